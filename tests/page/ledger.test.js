// The controls that change the book outside the forms: sample data and
// clearing, the row category picker, and the custom-category and rule panel.
// Each change is saved, redrawn and told.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain } = require('./lib.js');

const NOW = '2024-05-15T10:00:00';

function boot(book = {}, opts = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(book), ...(opts.storage || {}) };
  const p = loadPage({ now: opts.now || NOW, storage, confirm: opts.confirm });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  const stored = () => JSON.parse(w.localStorage.getItem('ferrowick_v2_default'));
  return { ...p, w, $, stored, book: () => p.fw.state.state.book, toastText: () => $('toast').textContent };
}

let seq = 0;
function rec(fields) {
  seq++;
  return { id: 'r' + seq, key: 'k' + seq, date: '2024-05-10', desc: '午饭', amount: 10, type: 'out', cat: '餐饮',
    source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...fields };
}

test('sample data: loaded into this month, shown, and refused the second time', () => {
  const { $, fw, stored, toastText } = boot();
  $('month').value = '2023-01';
  $('allMonthBtn').click();
  $('sampleBtn').click();
  assert.equal(toastText(), '已载入 12 笔示例数据');
  assert.equal(stored().txs.length, 12);
  assert.ok(stored().txs.every((t) => t.date.startsWith('2024-05-') && t.source === '示例'));
  assert.equal($('month').value, '2024-05');
  assert.equal(fw['ui/render'].viewMonth(), '2024-05', 'the all-months view is left');
  assert.equal($('tbody').rows.length, 12);
  $('sampleBtn').click();
  assert.equal(toastText(), '示例数据已经载入过了');
  assert.equal(stored().txs.length, 12);
});

test('clearing empties only the records, and only when confirmed', () => {
  const book = { txs: [rec({})], rules: [{ keyword: 'a', cat: '餐饮' }], learned: { b: '娱乐' }, budget: 100 };
  const no = boot(book, { confirm: () => false });
  no.$('clearBtn').click();
  assert.equal(no.dialogs[0].msg, '确定清空全部账目吗？建议先备份。');
  assert.equal(no.book().txs.length, 1);
  assert.equal(no.$('tbody').rows.length, 1);

  const yes = boot(book);
  yes.$('clearBtn').click();
  assert.equal(yes.toastText(), '账本已清空');
  const s = yes.stored();
  assert.deepEqual(s.txs, []);
  assert.deepEqual([s.rules, s.learned, s.budget, s.accounts.length], [book.rules, book.learned, 100, 4]);
  assert.equal(yes.$('tbody').rows.length, 0);
  assert.equal(yes.$('empty').hidden, false);
});

test('the row category picker learns, saves and tells; an entry that is gone is ignored', () => {
  const { w, $, stored, toastText, book } = boot({ txs: [rec({ id: 'a1', desc: '星巴克' }), rec({ id: 'a2', desc: '星巴克 美式' })] });
  const choose = (sel, cat) => {
    sel.focus();
    sel.value = cat;
    sel.dispatchEvent(new w.Event('change', { bubbles: true }));
  };
  choose($('tbody').querySelector('select.cat[data-id="a1"]'), '娱乐');
  assert.equal(toastText(), '已记住：「星巴克」以后都算「娱乐」（本次更新 2 笔）');
  assert.deepEqual(stored().txs.map((t) => t.cat), ['娱乐', '娱乐']);
  assert.deepEqual(stored().learned, { 星巴克: '娱乐' });
  assert.equal($('tbody').querySelector('select.cat[data-id="a2"]').value, '娱乐', 'the list is redrawn');

  book().txs = [];
  $('toast').textContent = '';
  choose($('tbody').querySelector('select.cat'), '餐饮');
  assert.equal(toastText(), '');
  assert.deepEqual(plain(book().learned), { 星巴克: '娱乐' });
});

test('custom categories: add, refuse, list, delete', () => {
  const { $, stored, toastText } = boot();
  const add = (name, type) => { $('ccName').value = name; $('ccType').value = type; $('customCatBtn').click(); return toastText(); };
  assert.equal(add('  ', 'out'), '先填分类名');
  assert.equal(add('工资', 'out'), '这个分类已经有了');
  assert.equal($('ccName').value, '工资', 'a refused name stays in the box');
  assert.equal(add(' 宠物 ', 'out'), '分类「宠物」已添加');
  assert.equal($('ccName').value, '');
  assert.equal(add('宠物', 'in'), '这个分类已经有了');
  assert.equal(add('奖学金', 'in'), '分类「奖学金」已添加');
  assert.deepEqual(stored().customCats, { in: ['奖学金'], out: ['宠物'] });
  assert.ok([...$('cbCat').options].some((o) => o.value === '宠物'), 'selectors are refreshed');
  assert.equal([...$('ruleCat').options].at(-1).value, '奖学金');
  assert.equal($('customCatList').textContent, '宠物（支出） ✕奖学金（收入） ✕');
  $('customCatList').querySelector('[data-cc-del="宠物"]').click();
  assert.equal(toastText(), '分类已删除（已有账目保留原分类名）');
  assert.deepEqual(stored().customCats, { in: ['奖学金'], out: [] });
  assert.ok(![...$('cbCat').options].some((o) => o.value === '宠物'));
  $('customCatList').querySelector('[data-cc-del]').click();
  assert.equal($('customCatList').textContent, '还没有自定义分类。');
});

test('rules: add with re-classification, apply, list with habits, delete both', () => {
  const { $, stored, toastText, book } = boot({ txs: [rec({ desc: '星巴克', cat: '其他支出' })], learned: { 瑞幸: '餐饮' } });
  $('ruleKeyword').value = '  ';
  $('ruleBtn').click();
  assert.equal(toastText(), '填关键词并选分类');
  $('ruleKeyword').value = ' 星巴克 ';
  $('ruleCat').value = '娱乐';
  $('ruleBtn').click();
  assert.equal(toastText(), '规则已添加，已更新 1 笔旧账');
  assert.equal($('ruleKeyword').value, '');
  $('ruleKeyword').value = '<b>';
  $('ruleBtn').click();
  assert.equal(toastText(), '规则已添加');
  const s = stored();
  assert.deepEqual(s.rules, [{ keyword: '星巴克', cat: '娱乐' }, { keyword: '<b>', cat: '娱乐' }]);
  assert.equal(s.txs[0].cat, '娱乐');
  const labels = [...$('rulesList').querySelectorAll('.item')].map((i) => i.firstChild.textContent);
  assert.deepEqual(labels, ['「星巴克」→ 娱乐', '「<b>」→ 娱乐', '记住的习惯：「瑞幸」→ 餐饮']);

  // Applying again: a hand choice is overwritten and saved, then nothing is left to do.
  book().txs[0].cat = '餐饮';
  $('applyRulesBtn').click();
  assert.equal(toastText(), '已按规则更新 1 笔');
  assert.equal(stored().txs[0].cat, '娱乐');
  $('applyRulesBtn').click();
  assert.equal(toastText(), '没有需要更新的账目');

  $('rulesList').querySelector('[data-rule-del="0"]').click();
  assert.equal(toastText(), '规则已删除');
  $('rulesList').querySelector('[data-learned-del="瑞幸"]').click();
  assert.equal(toastText(), '已忘掉这条习惯');
  const after = stored();
  assert.deepEqual([after.rules, after.learned, after.txs[0].cat], [[{ keyword: '<b>', cat: '娱乐' }], {}, '娱乐']);
  $('rulesList').querySelector('[data-rule-del]').click();
  assert.equal($('rulesList').textContent, '还没有自动规则。导入账单时按关键词自动分类。');
});
