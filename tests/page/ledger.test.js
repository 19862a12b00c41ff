// Transactions and classification: addTx with its dedupe keys and options,
// two-decimal writing, transfers, copy and delete, sample data and clearing,
// the three classification layers, learning from a category change, and the
// custom-category and rule controls.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const NOW = '2024-05-15T10:00:00';

function boot(state = {}, opts = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(state), ...(opts.storage || {}) };
  const p = loadPage({ now: opts.now || NOW, storage, confirm: opts.confirm });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  return { ...p, w, $, run: (src) => w.eval(src), toastText: () => $('toast').textContent };
}

function rec(fields) {
  return { id: 'r' + Math.random().toString(36).slice(2), key: 'k' + Math.random(), date: '2024-05-10', desc: '午饭',
    amount: 10, type: 'out', cat: '餐饮', source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...fields };
}

function stored(w) {
  return JSON.parse(w.localStorage.getItem('ferrowick_v2_default'));
}

test('fix2 writes the exact value of the double with halves going up', () => {
  const { run } = boot();
  const cases = [
    [36, '36.00'], [0.125, '0.13'], [0.375, '0.38'], [12.5, '12.50'], [0, '0.00'],
    // 0.015 is really 0.01499999…: x*100 would give 1.5 and round up.
    [0.015, '0.01'], [1.005, '1.00'], [2.675, '2.67'], [0.135, '0.14'],
    [5e-324, '0.00'], [1e21, '1000000000000000000000.00'], [123456789.987, '123456789.99'],
  ];
  for (const [x, want] of cases) assert.equal(run(`fix2(${x})`), want, String(x));
  // toFixed is specified on the exact value too; they must agree everywhere.
  const agree = run(`(() => { const bad = [];
    for (let i = 0; i < 20000; i++) {
      const x = Math.round(Math.random() * 1e7) / 1000 + (i % 7) * 0.0005;
      if (fix2(x) !== x.toFixed(2)) bad.push(x);
    }
    return bad; })()`);
  assert.deepEqual([...agree], []);
});

test('display helpers: grouping by the display language, hidden amounts, local dates', () => {
  const { run } = boot();
  const cases = [
    ['zh', -1234567.005, '¥1,234,567.01'], ['zh', 0.125, '¥0.13'], ['zh', 'x', '¥0.00'],
    ['en', 1234.5, '¥1,234.50'], ['vi', 1234.5, '¥1.234,50'], ['fr', 1234.5, '¥1\u202f234,50'],
  ];
  for (const [lang, n, want] of cases) {
    assert.equal(run(`LANG = '${lang}'; fmtRaw(${JSON.stringify(n)})`), JSON.parse(`"${want}"`), lang + ' ' + n);
  }
  run("LANG = 'zh'");
  assert.equal(run('fmt(12)'), '¥12.00');
  assert.equal(run('settings.hideAmounts = true; fmt(12) + fmtRaw(12)'), '¥•••¥12.00');
  assert.equal(run('today()'), '2024-05-15');
  assert.equal(run('fmtDate(new Date(2024, 0, 5, 23, 59))'), '2024-01-05');
});

test('addTx: dedupe key, results, and stored record shape', () => {
  const { run, w } = boot();
  assert.equal(run(`addTx('2024-05-03', '  美团外卖 午饭 ', 36, 'out')`), true);
  assert.equal(run(`addTx('2024-05-03', '美团外卖 午饭', '36.00', 'out')`), 'dup');
  assert.equal(run(`addTx('2024-05-03', '美团外卖 午饭', 36, 'in')`), true, 'type is part of the key');
  assert.equal(run(`addTx('2024-05-03', '午饭', 0, 'out')`), false);
  assert.equal(run(`addTx('2024-05-03', '午饭', 'abc', 'out')`), false);
  assert.equal(run(`addTx('2024-05-03', '午饭', Infinity, 'out')`), false);
  assert.equal(run(`addTx('2024-05-04', '   ', -12.5, 'out')`), true);
  assert.equal(run(`addTx('2024-05-05', '利息', 0.125, 'in', '银行流水')`), true);
  const txs = JSON.parse(run('JSON.stringify(txs)'));
  assert.equal(txs.length, 4);
  const [a, , c, d] = txs;
  assert.deepEqual(Object.keys(a), ['id', 'key', 'date', 'desc', 'amount', 'type', 'cat', 'source', 'accountId', 'tags', 'note', 'reimburse']);
  assert.equal(a.key, '2024-05-03|36.00|美团外卖 午饭|out');
  assert.equal(a.desc, '美团外卖 午饭');
  assert.equal(a.cat, '餐饮');
  assert.equal(a.source, '手动');
  assert.equal(a.accountId, 'cash');
  assert.deepEqual([a.tags, a.note, a.reimburse], [[], '', false]);
  assert.deepEqual([c.desc, c.amount, c.key], ['未命名', 12.5, '2024-05-04|12.50|未命名|out']);
  assert.equal(d.key, '2024-05-05|0.13|利息|in');
  assert.equal(d.source, '银行流水');
  assert.ok(txs.every((t) => typeof t.id === 'string' && t.id), 'every record has an id');
  assert.equal(new Set(txs.map((t) => t.id)).size, 4);
  // addTx never saves by itself.
  assert.equal(w.localStorage.getItem('ferrowick_v2_default'), '{}');
});

test('addTx options: own key, allowDup, and optional fields only when given', () => {
  const { run } = boot();
  const opts = `{ key: 'manual:1', cat: '娱乐', accountId: 'bank', tags: ['出差'], note: '报销', reimburse: 1, invoiceNo: 'N1', tax: 0 }`;
  assert.equal(run(`addTx('2024-05-03', '午饭', 35, 'out', '', ${opts})`), true);
  assert.equal(run(`addTx('2024-05-03', '午饭', 35, 'out', '', { key: 'manual:1' })`), 'dup');
  assert.equal(run(`addTx('2024-05-03', '午饭', 35, 'out', '', { key: 'manual:1', allowDup: true })`), true);
  assert.equal(run(`addTx('2024-05-03', '午饭', 35, 'out', '', { invoiceNo: '', toAccountId: '' })`), true);
  const [full, second, plain] = JSON.parse(run('JSON.stringify(txs)'));
  assert.deepEqual(full, { id: full.id, key: 'manual:1', date: '2024-05-03', desc: '午饭', amount: 35, type: 'out', cat: '娱乐',
    source: '手动', accountId: 'bank', tags: ['出差'], note: '报销', reimburse: true, invoiceNo: 'N1', tax: 0 });
  assert.equal(second.key, 'manual:1');
  assert.ok(!('invoiceNo' in plain) && !('toAccountId' in plain) && !('tax' in plain));
  // The caller's tag list is not shared with the record.
  assert.equal(run(`(() => { const tags = ['a']; addTx('2024-05-09', 'x', 1, 'out', '', { tags }); tags.push('b'); return txs[txs.length - 1].tags.length; })()`), 1);
});

test('addTransfer: account names in the description, transfer category, no account when the book has none', () => {
  const { run } = boot();
  assert.equal(run(`addTransfer('2024-05-03', 500, 'bank', 'alipay')`), true);
  assert.equal(run(`addTransfer('2024-05-03', 500, 'bank', 'alipay')`), 'dup');
  assert.equal(run(`addTransfer('2024-05-04', 20, 'cash', 'gone', '还钱', { cat: '餐饮', note: 'n' })`), true);
  const [t, u] = JSON.parse(run('JSON.stringify(txs)'));
  assert.equal(t.desc, '转账：银行卡 → 支付宝');
  assert.deepEqual([t.type, t.cat, t.source, t.accountId, t.toAccountId], ['transfer', '转账', '转账', 'bank', 'alipay']);
  assert.deepEqual([u.desc, u.cat, u.note, u.toAccountId], ['还钱', '转账', 'n', 'gone']);

  const empty = boot({ accounts: [] });
  assert.equal(empty.run(`addTx('2024-05-03', '午饭', 5, 'out')`), true);
  assert.equal(empty.run('txs[0].accountId'), null);
  assert.equal(empty.run('accountName(txs[0].accountId)'), '未分配');
  assert.equal(empty.run('defaultAccountId()'), null);
});

test('isCounted and sortedTxs', () => {
  const { run } = boot({ txs: [
    rec({ id: 'b', date: '2024-05-02' }), rec({ id: 'a', date: '2024-05-02' }), rec({ id: 'c', date: '2024-05-01' }),
  ] });
  assert.deepEqual([...run('sortedTxs().map((t) => t.id)')], ['c', 'a', 'b']);
  assert.equal(run('sortedTxs() !== txs && txs[0].id'), 'b', 'the stored order is kept');
  const cases = [['out', '餐饮', true], ['in', '工资', true], ['out', '转账还款', false], ['transfer', '转账', false]];
  for (const [type, cat, want] of cases) assert.equal(run(`isCounted({ type: '${type}', cat: '${cat}' })`), want, cat);
});

test('copyTx copies to today without the invoice number; delete removes one record', () => {
  const inv = rec({ id: 'inv', date: '2024-01-02', invoiceNo: 'N1', tax: 2.83, tags: ['x'], source: '发票PDF' });
  const { run, w, toastText } = boot({ txs: [inv, rec({ id: 'other' })] });
  run(`copyTx('inv')`);
  assert.equal(toastText(), '已复制一笔到今天');
  const copy = stored(w).txs[2];
  assert.equal(copy.date, '2024-05-15');
  assert.match(copy.key, /^copy:./);
  assert.notEqual(copy.id, 'inv');
  assert.ok(!('invoiceNo' in copy));
  assert.deepEqual([copy.tax, copy.source, copy.tags], [2.83, '发票PDF', ['x']]);
  assert.equal(run(`txs[2].tags !== txs[0].tags`), true);
  run(`copyTx('nope')`);
  assert.equal(run('txs.length'), 3);

  run(`deleteTx('other')`);
  assert.equal(toastText(), '已删除');
  assert.deepEqual(stored(w).txs.map((t) => t.id), ['inv', copy.id]);
});

test('sample data: twelve classified records once per month, then the refusal', () => {
  const { $, run, w, toastText } = boot();
  $('month').value = '2023-01';
  run('showAll = true');
  $('sampleBtn').click();
  assert.equal(toastText(), '已载入 12 笔示例数据');
  const txs = stored(w).txs;
  assert.deepEqual(txs.map((t) => t.cat), ['工资', '住房', '餐饮', '交通', '购物', '水电通讯', '兼职副业', '交通', '餐饮', '娱乐', '水电通讯', '餐饮']);
  assert.ok(txs.every((t) => t.date.startsWith('2024-05-') && t.source === '示例'));
  assert.equal(txs[0].date, '2024-05-01');
  assert.equal($('month').value, '2024-05');
  assert.equal(run('showAll'), false);
  $('sampleBtn').click();
  assert.equal(toastText(), '示例数据已经载入过了');
  assert.equal(stored(w).txs.length, 12);

  // A later month gets its own twelve.
  const later = boot({ txs }, { now: '2024-06-03T09:00:00' });
  later.$('sampleBtn').click();
  assert.equal(later.toastText(), '已载入 12 笔示例数据');
  assert.equal(stored(later.w).txs.length, 24);
});

test('clearing empties only the records, and only when confirmed', () => {
  const state = { txs: [rec({})], rules: [{ keyword: 'a', cat: '餐饮' }], learned: { b: '娱乐' }, budget: 100 };
  const no = boot(state, { confirm: () => false });
  no.$('clearBtn').click();
  assert.equal(no.dialogs[0].msg, '确定清空全部账目吗？建议先备份。');
  assert.equal(no.run('txs.length'), 1);

  const yes = boot(state);
  yes.$('clearBtn').click();
  assert.equal(yes.toastText(), '账本已清空');
  const s = stored(yes.w);
  assert.deepEqual(s.txs, []);
  assert.deepEqual([s.rules, s.learned, s.budget, s.accounts.length], [state.rules, state.learned, 100, 4]);
});

test('classify: built-in table order, case, fallback by type', () => {
  const { run } = boot();
  const cases = [
    ['超市买菜', 'out', '餐饮'], ['超市', 'out', '购物'], ['京东快递', 'out', '购物'],
    ['etc 通行费', 'out', '其他支出'], ['ETC 通行费', 'out', '交通'], ['退款手续费', 'out', '退款'],
    ['花呗还款', 'out', '转账还款'], ['无名', 'in', '其他收入'], ['无名', 'out', '其他支出'], ['', 'out', '其他支出'],
  ];
  for (const [d, type, want] of cases) assert.equal(run(`classify(${JSON.stringify(d)}, '${type}')`), want, d);
  assert.equal(run('RULES.length'), 17);
  assert.equal(run('EXPENSE_CATS.length + INCOME_CATS.length'), 19);
});

test('classify: user rules before learned habits before the table; older rule wins', () => {
  const withRule = boot({ rules: [{ keyword: '星巴克', cat: '餐饮' }, { keyword: '星巴克咖啡', cat: '办公经营' }], learned: { 星巴: '娱乐' } });
  assert.equal(withRule.run(`classify('星巴克咖啡', 'out')`), '餐饮');
  const habitOnly = boot({ learned: { 星巴: '娱乐', '': '工资' } });
  assert.equal(habitOnly.run(`classify('星巴克咖啡', 'out')`), '娱乐');
  assert.equal(habitOnly.run(`classify('午饭', 'out')`), '餐饮', 'an empty habit keyword matches nothing');
  // Learned keys follow object key order: integer-like keys come first.
  const ordered = boot({ learned: { 店: '娱乐', 12: '医疗' } });
  assert.equal(ordered.run(`classify('12号店', 'out')`), '医疗');
});

test('guessType', () => {
  const { run } = boot();
  const cases = [['工资到账', 'in'], ['红包付款', 'out'], ['房租', 'out'], ['报销款', 'in'], ['收入支出', 'out'], ['', 'out']];
  for (const [d, want] of cases) assert.equal(run(`guessType(${JSON.stringify(d)}, -2500)`), want, d);
});

test('applyRulesToExisting: overwrites hand choices except with 其他, skips transfers', () => {
  const state = { txs: [
    rec({ id: '1', desc: '午饭', cat: '娱乐' }),
    rec({ id: '2', desc: '无名小店', cat: '娱乐' }),
    rec({ id: '3', desc: '转账给小王', type: 'transfer', cat: '转账' }),
    rec({ id: '4', desc: '星巴克', cat: '餐饮' }),
  ], rules: [{ keyword: '星巴克', cat: '其他支出' }] };
  const { run, w, $, toastText } = boot(state);
  $('applyRulesBtn').click();
  assert.equal(toastText(), '已按规则更新 1 笔');
  assert.deepEqual(stored(w).txs.map((t) => t.cat), ['餐饮', '娱乐', '转账', '餐饮']);
  assert.equal(run('applyRulesToExisting()'), 0);
  $('applyRulesBtn').click();
  assert.equal(toastText(), '没有需要更新的账目');
});

test('learning from a category change', () => {
  const state = { txs: [
    rec({ id: '1', desc: '星巴克 · 拿铁', date: '2024-01-03' }),
    rec({ id: '2', desc: '星巴克 美式', cat: '餐饮', date: '2023-12-01' }),
    rec({ id: '3', desc: '星巴克退款', type: 'in', cat: '退款' }),
    rec({ id: '4', desc: '· 无名', cat: '购物' }),
    rec({ id: '5', desc: '社区菜市场东门第三排水果摊位', cat: '餐饮' }),
    rec({ id: '6', desc: '😀😀😀😀😀😀xyz', cat: '餐饮' }),
  ] };
  const { run, w, toastText } = boot(state);
  run(`learnCategory(findTx('1'), '娱乐')`);
  assert.equal(toastText(), '已记住：「星巴克」以后都算「娱乐」（本次更新 2 笔）');
  let s = stored(w);
  assert.deepEqual(s.txs.map((t) => t.cat), ['娱乐', '娱乐', '退款', '购物', '餐饮', '餐饮']);
  assert.deepEqual(s.learned, { 星巴克: '娱乐' });

  run(`learnCategory(findTx('4'), '医疗')`);
  s = stored(w);
  assert.equal(s.txs[3].cat, '医疗');
  assert.deepEqual(s.learned, { 星巴克: '娱乐' }, 'nothing learned from an empty merchant');

  run(`learnCategory(findTx('5'), '购物')`);
  assert.ok('社区菜市场东门第三排水果' in stored(w).learned);
  // Twelve UTF-16 units hold six emoji; no half character is kept.
  run(`learnCategory(findTx('6'), '娱乐')`);
  assert.ok('😀😀😀😀😀😀' in stored(w).learned);
});

test('the row category picker learns, and ignores an entry that is gone', () => {
  const { run, w, $, toastText } = boot({ txs: [rec({ id: 'a1', desc: '星巴克' })] });
  const sel = $('tbody').querySelector('select.cat');
  sel.focus();
  sel.value = '娱乐';
  sel.dispatchEvent(new w.Event('change', { bubbles: true }));
  assert.match(toastText(), /^已记住：「星巴克」/);
  assert.equal(stored(w).txs[0].cat, '娱乐');
  run('txs = []');
  const again = $('tbody').querySelector('select.cat');
  again.focus();
  again.value = '餐饮';
  again.dispatchEvent(new w.Event('change', { bubbles: true }));
  assert.deepEqual(run('JSON.stringify(learned)'), '{"星巴克":"娱乐"}');
});

test('custom categories: add, refuse, list, delete', () => {
  const { $, w, toastText } = boot();
  const add = (name, type) => { $('ccName').value = name; $('ccType').value = type; $('customCatBtn').click(); return toastText(); };
  assert.equal(add('  ', 'out'), '先填分类名');
  assert.equal(add('工资', 'out'), '这个分类已经有了');
  assert.equal(add(' 宠物 ', 'out'), '分类「宠物」已添加');
  assert.equal($('ccName').value, '');
  assert.equal(add('宠物', 'in'), '这个分类已经有了');
  assert.equal(add('奖学金', 'in'), '分类「奖学金」已添加');
  assert.deepEqual(stored(w).customCats, { in: ['奖学金'], out: ['宠物'] });
  assert.ok([...$('cbCat').options].some((o) => o.value === '宠物'), 'selectors are refreshed');
  assert.equal([...$('ruleCat').options].at(-1).value, '奖学金');
  assert.equal($('customCatList').textContent, '宠物（支出） ✕奖学金（收入） ✕');
  $('customCatList').querySelector('[data-cc-del="宠物"]').click();
  assert.equal(toastText(), '分类已删除（已有账目保留原分类名）');
  assert.deepEqual(stored(w).customCats, { in: ['奖学金'], out: [] });
  $('customCatList').querySelector('[data-cc-del]').click();
  assert.equal($('customCatList').textContent, '还没有自定义分类。');
});

test('rules: add with re-classification, list with habits, delete both', () => {
  const { $, w, toastText } = boot({ txs: [rec({ desc: '星巴克', cat: '其他支出' })], learned: { 瑞幸: '餐饮' } });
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
  const s = stored(w);
  assert.deepEqual(s.rules, [{ keyword: '星巴克', cat: '娱乐' }, { keyword: '<b>', cat: '娱乐' }]);
  assert.equal(s.txs[0].cat, '娱乐');
  const labels = [...$('rulesList').querySelectorAll('.item')].map((i) => i.firstChild.textContent);
  assert.deepEqual(labels, ['「星巴克」→ 娱乐', '「<b>」→ 娱乐', '记住的习惯：「瑞幸」→ 餐饮']);
  $('rulesList').querySelector('[data-rule-del="0"]').click();
  assert.equal(toastText(), '规则已删除');
  $('rulesList').querySelector('[data-learned-del="瑞幸"]').click();
  assert.equal(toastText(), '已忘掉这条习惯');
  const after = stored(w);
  assert.deepEqual([after.rules, after.learned, after.txs[0].cat], [[{ keyword: '<b>', cat: '娱乐' }], {}, '娱乐']);
  $('rulesList').querySelector('[data-rule-del]').click();
  assert.equal($('rulesList').textContent, '还没有自动规则。导入账单时按关键词自动分类。');
});
