// Categories and automatic classification: the user's rules first, then the
// habits learned from corrections, then the built-in keyword table.

import { state } from '../state.js';
import { save } from '../storage.js';
import { $, toast } from '../ui/dom.js';
import { render } from '../ui/render.js';
import { refreshSelects } from '../ui/selects.js';

export const EXPENSE_CATS = ['餐饮', '交通', '购物', '住房', '水电通讯', '医疗', '教育', '娱乐', '人情往来', '办公经营', '转账还款', '其他支出'];
export const INCOME_CATS = ['工资', '兼职副业', '经营收入', '理财收益', '红包转账', '退款', '其他收入'];

// Keyword patterns: words separated by "|", matched as plain substrings.
export const RULES = [
  ['工资|薪资|月薪|绩效奖金', '工资'],
  ['兼职|副业|稿费|佣金|返佣', '兼职副业'],
  ['利息|理财|基金|分红|收益', '理财收益'],
  ['退款|退货|返现', '退款'],
  ['红包', '红包转账'],
  ['货款|营业款|收款码|店铺收入', '经营收入'],
  ['餐饮|餐费|食品|美团|饿了么|外卖|餐厅|饭店|食堂|咖啡|奶茶|麦当劳|肯德基|必胜客|超市买菜|菜市场|早餐|午饭|午餐|晚饭|晚餐|夜宵|火锅|烧烤|面馆|包子|盒饭', '餐饮'],
  ['运输服务|客运|滴滴|打车|出租车|地铁|公交|高铁|火车票|机票|加油|充电桩|停车|高速|ETC|共享单车|哈啰|青桔', '交通'],
  ['淘宝|天猫|京东|拼多多|抖音商城|闲鱼|超市|便利店|商场|服装|鞋|数码|手机壳|日用品', '购物'],
  ['房租|租金|物业费|房贷', '住房'],
  ['水费|电费|燃气|话费|宽带|流量包|网费|云服务器|域名|服务器', '水电通讯'],
  ['医院|药店|药房|门诊|挂号|体检|牙科|眼镜', '医疗'],
  ['学费|培训|课程|书店|教材|考试报名', '教育'],
  ['电影|游戏|会员|视频|音乐|KTV|旅游|酒店|门票|健身', '娱乐'],
  ['礼金|份子|请客|送礼', '人情往来'],
  ['技术服务|软件|咨询服务|租赁|办公|打印|快递|顺丰|京东快递|广告费|进货|采购', '办公经营'],
  ['信用卡还款|花呗还款|借呗|转账|还款', '转账还款'],
];
export const RULE_WORDS = RULES.map(([pattern, cat]) => [pattern.split('|'), cat]);

// Every word of the table in one trie, each word's end marked with the lowest
// rule that holds it: the first rule with a word in a text is then the lowest
// mark met walking the trie from each position, without trying every word.
export const RULE_TRIE = (function ruleTrie() {
  const root = new Map();
  RULE_WORDS.forEach(([words], rule) => {
    for (const w of words) {
      let level = root;
      let node = null;
      for (let i = 0; i < w.length; i++) {
        const c = w.charCodeAt(i);
        node = level.get(c);
        if (!node) { node = { rule: Infinity, next: new Map() }; level.set(c, node); }
        level = node.next;
      }
      if (node && rule < node.rule) node.rule = rule;
    }
  });
  return root;
})();

export function tableRule(d) {
  let best = Infinity;
  for (let i = 0; i < d.length && best > 0; i++) {
    let level = RULE_TRIE;
    for (let j = i; j < d.length; j++) {
      const node = level.get(d.charCodeAt(j));
      if (!node) break;
      if (node.rule < best) best = node.rule;
      level = node.next;
    }
  }
  return best;
}

export const INCOME_WORDS = '工资|到账|收入|收款|红包|退款|利息|兼职|稿费|佣金|返佣|奖金|报销'.split('|');
export const INCOME_VETO = ['支出', '付款'];

export function customCats() {
  if (!state.book.customCats) state.book.customCats = { in: [], out: [] };
  if (!Array.isArray(state.book.customCats.in)) state.book.customCats.in = [];
  if (!Array.isArray(state.book.customCats.out)) state.book.customCats.out = [];
  return state.book.customCats;
}

export function expenseCats() {
  return EXPENSE_CATS.concat(customCats().out.filter((c) => !EXPENSE_CATS.includes(c)));
}

export function incomeCats() {
  return INCOME_CATS.concat(customCats().in.filter((c) => !INCOME_CATS.includes(c)));
}

export function allCats() {
  return expenseCats().concat(incomeCats());
}

export function classify(desc, type) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  for (const r of state.book.rules || []) {
    if (r && r.keyword && d.includes(r.keyword)) return r.cat;
  }
  for (const k of Object.keys(state.book.learned || {})) {
    // An empty keyword would be "contained" in everything.
    if (k && d.includes(k)) return state.book.learned[k];
  }
  const rule = tableRule(d);
  if (rule < RULE_WORDS.length) return RULE_WORDS[rule][1];
  return type === 'in' ? '其他收入' : '其他支出';
}

// The sign of the amount plays no part: statements write expenses both ways.
export function guessType(desc, amount) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  if (INCOME_WORDS.some((w) => d.includes(w)) && !INCOME_VETO.some((w) => d.includes(w))) return 'in';
  return 'out';
}

export function applyRulesToExisting() {
  let count = 0;
  for (const t of state.book.txs) {
    if (t.type === 'transfer') continue;
    const c = classify(t.desc, t.type);
    if (c !== t.cat && !String(c).startsWith('其他')) {
      t.cat = c;
      count++;
    }
  }
  if (count) save();
  return count;
}

// The habit keyword: the merchant part of a description, at most 12 UTF-16
// units; a character that would be cut in half is left out whole.
export function learnKeyword(desc) {
  let k = String(desc || '').split('·')[0].trim().slice(0, 12);
  if (/[\uD800-\uDBFF]$/.test(k)) k = k.slice(0, -1);
  return k;
}

export function learnCategory(t, cat) {
  t.cat = cat;
  const keyword = learnKeyword(t.desc);
  if (!keyword) {
    save();
    render();
    return;
  }
  state.book.learned[keyword] = cat;
  let count = 0;
  for (const x of state.book.txs) {
    if (x.type === t.type && String(x.desc).includes(keyword)) {
      x.cat = cat;
      count++;
    }
  }
  save();
  render();
  toast('已记住：「' + keyword + '」以后都算「' + cat + '」（本次更新 ' + count + ' 笔）');
}

export function addCustomCat() {
  const name = $('ccName').value.trim();
  if (!name) return toast('先填分类名');
  if (allCats().includes(name)) return toast('这个分类已经有了');
  const cc = customCats();
  ($('ccType').value === 'in' ? cc.in : cc.out).push(name);
  $('ccName').value = '';
  save();
  refreshSelects();
  render();
  toast('分类「' + name + '」已添加');
}

export function deleteCustomCat(name) {
  const cc = customCats();
  cc.in = cc.in.filter((c) => c !== name);
  cc.out = cc.out.filter((c) => c !== name);
  save();
  refreshSelects();
  render();
  toast('分类已删除（已有账目保留原分类名）');
}

export function addRule() {
  const keyword = $('ruleKeyword').value.trim();
  const cat = $('ruleCat').value;
  if (!keyword || !cat) return toast('填关键词并选分类');
  if (!Array.isArray(state.book.rules)) state.book.rules = [];
  state.book.rules.push({ keyword, cat });
  $('ruleKeyword').value = '';
  const count = applyRulesToExisting();
  save();
  render();
  toast('规则已添加' + (count ? '，已更新 ' + count + ' 笔旧账' : ''));
}

export function applyRulesNow() {
  const count = applyRulesToExisting();
  render();
  toast(count ? '已按规则更新 ' + count + ' 笔' : '没有需要更新的账目');
}

export function deleteRule(index) {
  const i = Number(index);
  if (!Array.isArray(state.book.rules) || !(i >= 0 && i < state.book.rules.length)) return;
  state.book.rules.splice(i, 1);
  save();
  render();
  toast('规则已删除');
}

export function forgetHabit(keyword) {
  if (!Object.prototype.hasOwnProperty.call(state.book.learned, keyword)) return;
  delete state.book.learned[keyword];
  save();
  render();
  toast('已忘掉这条习惯');
}

// Wires this part's controls; called once by init.
export function bindCategories() {
  $('customCatBtn').onclick = addCustomCat;
  $('ruleBtn').onclick = addRule;
  $('applyRulesBtn').onclick = applyRulesNow;
}
