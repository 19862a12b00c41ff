// Categories and automatic classification: the user's rules first, then the
// habits learned from corrections, then the built-in keyword table. Every
// function takes the book it reads or changes; saving and drawing are the
// caller's.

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
  ['信用卡还款|花呗还款|借呗|转账|还款|还信用卡|还花呗|还白条|白条还款', '转账还款'],
];
export const RULE_WORDS = RULES.map(([pattern, cat]) => [pattern.split('|'), cat]);

// Every word of the table in one trie, each word's end marked with the lowest
// rule that holds it: the first rule with a word in a text is then the lowest
// mark met walking the trie from each position, without trying every word.
const RULE_TRIE = (function ruleTrie() {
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

function tableRule(d) {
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

const INCOME_WORDS = '工资|到账|收入|收款|红包|退款|利息|兼职|稿费|佣金|返佣|奖金|报销'.split('|');
const INCOME_VETO = ['支出', '付款'];

// The book's own categories, its lists made whole first (a hand-edited backup
// may lack them).
export function customCats(book) {
  if (!book.customCats) book.customCats = { in: [], out: [] };
  if (!Array.isArray(book.customCats.in)) book.customCats.in = [];
  if (!Array.isArray(book.customCats.out)) book.customCats.out = [];
  return book.customCats;
}

export function expenseCats(book) {
  return EXPENSE_CATS.concat(customCats(book).out.filter((c) => !EXPENSE_CATS.includes(c)));
}

export function incomeCats(book) {
  return INCOME_CATS.concat(customCats(book).in.filter((c) => !INCOME_CATS.includes(c)));
}

export function allCats(book) {
  return expenseCats(book).concat(incomeCats(book));
}

export function classify(book, desc, type) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  for (const r of book.rules || []) {
    if (r && r.keyword && d.includes(r.keyword)) return r.cat;
  }
  const learned = book.learned || {};
  for (const k of Object.keys(learned)) {
    // An empty keyword would be "contained" in everything.
    if (k && d.includes(k)) return learned[k];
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

// Returns how many entries changed category.
export function applyRulesToExisting(book) {
  let count = 0;
  for (const t of book.txs) {
    if (t.type === 'transfer') continue;
    const c = classify(book, t.desc, t.type);
    if (c !== t.cat && !String(c).startsWith('其他')) {
      t.cat = c;
      count++;
    }
  }
  return count;
}

// The habit keyword: the merchant part of a description, at most 12 UTF-16
// units; a character that would be cut in half is left out whole.
function learnKeyword(desc) {
  let k = String(desc || '').split('·')[0].trim().slice(0, 12);
  if (/[\uD800-\uDBFF]$/.test(k)) k = k.slice(0, -1);
  return k;
}

// The entry takes the category; its merchant keyword is remembered for it and
// every entry of the same type holding the keyword follows. Returns the
// keyword ('' when the description has no merchant part, and nothing is
// remembered) and how many entries the keyword moved.
export function learnCategory(book, t, cat) {
  t.cat = cat;
  const keyword = learnKeyword(t.desc);
  if (!keyword) return { keyword, count: 0 };
  if (!book.learned) book.learned = {};
  book.learned[keyword] = cat;
  let count = 0;
  for (const x of book.txs) {
    if (x.type === t.type && String(x.desc).includes(keyword)) {
      x.cat = cat;
      count++;
    }
  }
  return { keyword, count };
}

// Returns true when added, 'empty' for a blank name, 'exists' for a name
// that either list already has.
export function addCustomCat(book, name, type) {
  const n = String(name || '').trim();
  if (!n) return 'empty';
  if (allCats(book).includes(n)) return 'exists';
  const cc = customCats(book);
  (type === 'in' ? cc.in : cc.out).push(n);
  return true;
}

// Entries keep the name they have.
export function deleteCustomCat(book, name) {
  const cc = customCats(book);
  cc.in = cc.in.filter((c) => c !== name);
  cc.out = cc.out.filter((c) => c !== name);
}

// A new rule is applied to the entries already in the book at once. Returns
// { ok: false } without a keyword or category, else { ok: true, count } with
// how many entries changed category.
export function addRule(book, keyword, cat) {
  const k = String(keyword || '').trim();
  if (!k || !cat) return { ok: false };
  if (!Array.isArray(book.rules)) book.rules = [];
  book.rules.push({ keyword: k, cat });
  return { ok: true, count: applyRulesToExisting(book) };
}

// Returns whether a rule was removed.
export function deleteRule(book, index) {
  const i = Number(index);
  if (!Array.isArray(book.rules) || !(i >= 0 && i < book.rules.length)) return false;
  book.rules.splice(i, 1);
  return true;
}

// Returns whether there was such a habit.
export function forgetHabit(book, keyword) {
  if (!book.learned || !Object.prototype.hasOwnProperty.call(book.learned, keyword)) return false;
  delete book.learned[keyword];
  return true;
}
