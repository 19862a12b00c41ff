// Transactions and classification as ledger functions of a book: addTx with
// its dedupe keys and options, two-decimal writing, transfers, copy and
// delete, sample data and clearing, the three classification layers, learning
// from a category change, custom categories and rules.
import test from 'node:test';
import assert from 'node:assert/strict';
import { fix2, fmt, fmtDate, fmtRaw, today } from '../../page/js/format.js';
import { setLang } from '../../page/js/i18n.js';
import { state } from '../../page/js/state.js';
import {
  accountName, addTransfer, addTx, clearBook, copyTx, defaultAccountId, deleteTx, findTx, isCounted, loadSampleData,
  removeTxs, sortedTxs,
} from '../../page/js/ledger/transactions.js';
import {
  EXPENSE_CATS, INCOME_CATS, RULES, addCustomCat, addRule, allCats, applyRulesToExisting, classify, customCats,
  deleteCustomCat, deleteRule, expenseCats, forgetHabit, guessType, incomeCats, learnCategory,
} from '../../page/js/ledger/categories.js';

function newBook(fields = {}) {
  return {
    txs: [], learned: {}, rules: [], customCats: { in: [], out: [] },
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 0 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
      { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
    ],
    ...fields,
  };
}

let seq = 0;
function rec(fields) {
  seq++;
  return { id: 'r' + seq, key: 'k' + seq, date: '2024-05-10', desc: '午饭', amount: 10, type: 'out', cat: '餐饮',
    source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...fields };
}

// "Now" fixed for the test `t` (local time), as the page's clock.
function fixNow(t, iso) {
  const Real = Date;
  const fixed = new Real(iso).getTime();
  globalThis.Date = class extends Real {
    constructor(...args) { if (args.length) super(...args); else super(fixed); }
    static now() { return fixed; }
  };
  t.after(() => { globalThis.Date = Real; });
}

test('fix2 writes the exact value of the double with halves going up', () => {
  const cases = [
    [36, '36.00'], [0.125, '0.13'], [0.375, '0.38'], [12.5, '12.50'], [0, '0.00'],
    // 0.015 is really 0.01499999…: x*100 would give 1.5 and round up.
    [0.015, '0.01'], [1.005, '1.00'], [2.675, '2.67'], [0.135, '0.14'],
    [5e-324, '0.00'], [1e21, '1000000000000000000000.00'], [123456789.987, '123456789.99'],
  ];
  for (const [x, want] of cases) assert.equal(fix2(x), want, String(x));
  // toFixed is specified on the exact value too; they must agree everywhere.
  const bad = [];
  for (let i = 0; i < 20000; i++) {
    const x = Math.round(Math.random() * 1e7) / 1000 + (i % 7) * 0.0005;
    if (fix2(x) !== x.toFixed(2)) bad.push(x);
  }
  assert.deepEqual(bad, []);
});

test('display helpers: grouping by the display language, hidden amounts, local dates', (t) => {
  t.after(() => { setLang('zh'); state.settings = {}; });
  const cases = [
    ['zh', -1234567.005, '¥1,234,567.01'], ['zh', 0.125, '¥0.13'], ['zh', 'x', '¥0.00'],
    ['en', 1234.5, '¥1,234.50'], ['vi', 1234.5, '¥1.234,50'], ['fr', 1234.5, '¥1\u202f234,50'],
  ];
  for (const [lang, n, want] of cases) {
    setLang(lang);
    assert.equal(fmtRaw(n), want, lang + ' ' + n);
  }
  setLang('zh');
  state.settings = {};
  assert.equal(fmt(12), '¥12.00');
  state.settings = { hideAmounts: true };
  assert.equal(fmt(12) + fmtRaw(12), '¥•••¥12.00');
  fixNow(t, '2024-05-15T10:00:00');
  assert.equal(today(), '2024-05-15');
  assert.equal(fmtDate(new Date(2024, 0, 5, 23, 59)), '2024-01-05');
});

test('addTx: dedupe key, results, and stored record shape', () => {
  const book = newBook();
  const add = (...args) => addTx(book, ...args);
  assert.equal(add('2024-05-03', '  美团外卖 午饭 ', 36, 'out'), true);
  assert.equal(add('2024-05-03', '美团外卖 午饭', '36.00', 'out'), 'dup');
  assert.equal(add('2024-05-03', '美团外卖 午饭', 36, 'in'), true, 'type is part of the key');
  assert.equal(add('2024-05-03', '午饭', 0, 'out'), false);
  assert.equal(add('2024-05-03', '午饭', 'abc', 'out'), false);
  assert.equal(add('2024-05-03', '午饭', Infinity, 'out'), false);
  assert.equal(add('2024-05-04', '   ', -12.5, 'out'), true);
  assert.equal(add('2024-05-05', '利息', 0.125, 'in', '银行流水'), true);
  const txs = book.txs;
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
});

test('addTx changes only the book it is given, classified by that book', () => {
  const mine = newBook({ rules: [{ keyword: '午饭', cat: '娱乐' }] });
  const other = newBook({ accounts: [{ id: 'x', name: '另一个', type: '现金', initial: 0 }] });
  assert.equal(addTx(mine, '2024-05-03', '午饭', 35, 'out'), true);
  assert.equal(addTx(other, '2024-05-03', '午饭', 35, 'out'), true, 'another book has its own keys');
  assert.deepEqual([mine.txs.length, other.txs.length], [1, 1]);
  assert.deepEqual([mine.txs[0].cat, mine.txs[0].accountId], ['娱乐', 'cash']);
  assert.deepEqual([other.txs[0].cat, other.txs[0].accountId], ['餐饮', 'x']);
});

test('addTx options: own key, allowDup, and optional fields only when given', () => {
  const book = newBook();
  const opts = { key: 'manual:1', cat: '娱乐', accountId: 'bank', tags: ['出差'], note: '报销', reimburse: 1, invoiceNo: 'N1', tax: 0 };
  assert.equal(addTx(book, '2024-05-03', '午饭', 35, 'out', '', opts), true);
  assert.equal(addTx(book, '2024-05-03', '午饭', 35, 'out', '', { key: 'manual:1' }), 'dup');
  assert.equal(addTx(book, '2024-05-03', '午饭', 35, 'out', '', { key: 'manual:1', allowDup: true }), true);
  assert.equal(addTx(book, '2024-05-03', '午饭', 35, 'out', '', { invoiceNo: '', toAccountId: '' }), true);
  const [full, second, plain] = book.txs;
  assert.deepEqual(full, { id: full.id, key: 'manual:1', date: '2024-05-03', desc: '午饭', amount: 35, type: 'out', cat: '娱乐',
    source: '手动', accountId: 'bank', tags: ['出差'], note: '报销', reimburse: true, invoiceNo: 'N1', tax: 0 });
  assert.equal(second.key, 'manual:1');
  assert.ok(!('invoiceNo' in plain) && !('toAccountId' in plain) && !('tax' in plain));
  // The caller's tag list is not shared with the record.
  const tags = ['a'];
  addTx(book, '2024-05-09', 'x', 1, 'out', '', { tags });
  tags.push('b');
  assert.equal(book.txs.at(-1).tags.length, 1);
});

test('addTransfer: account names in the description, transfer category, no account when the book has none', () => {
  const book = newBook();
  assert.equal(addTransfer(book, '2024-05-03', 500, 'bank', 'alipay'), true);
  assert.equal(addTransfer(book, '2024-05-03', 500, 'bank', 'alipay'), 'dup');
  assert.equal(addTransfer(book, '2024-05-04', 20, 'cash', 'gone', '还钱', { cat: '餐饮', note: 'n' }), true);
  const [t, u] = book.txs;
  assert.equal(t.desc, '转账：银行卡 → 支付宝');
  assert.deepEqual([t.type, t.cat, t.source, t.accountId, t.toAccountId], ['transfer', '转账', '转账', 'bank', 'alipay']);
  assert.deepEqual([u.desc, u.cat, u.note, u.toAccountId], ['还钱', '转账', 'n', 'gone']);
  assert.equal(accountName(book, 'gone'), '未分配');

  const empty = newBook({ accounts: [] });
  assert.equal(addTx(empty, '2024-05-03', '午饭', 5, 'out'), true);
  assert.equal(empty.txs[0].accountId, null);
  assert.equal(accountName(empty, empty.txs[0].accountId), '未分配');
  assert.equal(defaultAccountId(empty), null);
});

test('isCounted, sortedTxs and findTx', () => {
  const book = newBook({ txs: [rec({ id: 'b', date: '2024-05-02' }), rec({ id: 'a', date: '2024-05-02' }), rec({ id: 'c', date: '2024-05-01' })] });
  assert.deepEqual(sortedTxs(book).map((t) => t.id), ['c', 'a', 'b']);
  assert.equal(book.txs[0].id, 'b', 'the stored order is kept');
  assert.equal(findTx(book, 'a'), book.txs[1]);
  assert.equal(findTx(book, 'nope'), undefined);
  const cases = [['out', '餐饮', true], ['in', '工资', true], ['out', '转账还款', false], ['transfer', '转账', false]];
  for (const [type, cat, want] of cases) assert.equal(isCounted({ type, cat }), want, cat);
});

test('copyTx copies to today without the invoice number; deleteTx and removeTxs remove', (t) => {
  fixNow(t, '2024-05-15T10:00:00');
  const inv = rec({ id: 'inv', date: '2024-01-02', invoiceNo: 'N1', tax: 2.83, tags: ['x'], source: '发票PDF' });
  const book = newBook({ txs: [inv, rec({ id: 'other' }), rec({ id: 'third' })] });
  const copy = copyTx(book, 'inv');
  assert.equal(book.txs[3], copy);
  assert.equal(copy.date, '2024-05-15');
  assert.match(copy.key, /^copy:./);
  assert.notEqual(copy.id, 'inv');
  assert.ok(!('invoiceNo' in copy));
  assert.deepEqual([copy.tax, copy.source, copy.tags], [2.83, '发票PDF', ['x']]);
  assert.notEqual(copy.tags, inv.tags);
  assert.equal(copyTx(book, 'nope'), null);
  assert.equal(book.txs.length, 4);

  assert.equal(deleteTx(book, 'other'), true);
  assert.equal(deleteTx(book, 'other'), false, 'nothing left to delete');
  assert.deepEqual(book.txs.map((x) => x.id), ['inv', 'third', copy.id]);
  assert.equal(removeTxs(book, (x) => x.id !== 'third'), 2);
  assert.deepEqual(book.txs.map((x) => x.id), ['third']);
});

test('sample data: twelve classified records once per month', (t) => {
  fixNow(t, '2024-05-15T10:00:00');
  const book = newBook();
  assert.equal(loadSampleData(book), 12, 'this month when none is given');
  assert.deepEqual(book.txs.map((x) => x.cat), ['工资', '住房', '餐饮', '交通', '购物', '水电通讯', '兼职副业', '交通', '餐饮', '娱乐', '水电通讯', '餐饮']);
  assert.ok(book.txs.every((x) => x.date.startsWith('2024-05-') && x.source === '示例'));
  assert.equal(book.txs[0].date, '2024-05-01');
  assert.equal(loadSampleData(book, '2024-05'), 0);
  assert.equal(loadSampleData(book, '2024-06'), 12, 'a later month gets its own twelve');
  assert.equal(book.txs.length, 24);
  assert.equal(book.txs[12].date, '2024-06-01');
});

test('clearBook empties only the records', () => {
  const book = newBook({ txs: [rec({})], rules: [{ keyword: 'a', cat: '餐饮' }], learned: { b: '娱乐' }, budget: 100 });
  clearBook(book);
  assert.deepEqual(book.txs, []);
  assert.deepEqual([book.rules, book.learned, book.budget, book.accounts.length], [[{ keyword: 'a', cat: '餐饮' }], { b: '娱乐' }, 100, 3]);
});

test('classify: built-in table order, case, fallback by type', () => {
  const book = newBook();
  const cases = [
    ['超市买菜', 'out', '餐饮'], ['超市', 'out', '购物'], ['京东快递', 'out', '购物'],
    ['etc 通行费', 'out', '其他支出'], ['ETC 通行费', 'out', '交通'], ['退款手续费', undefined, '退款'], ['退款手续费', 'out', '其他支出'],
    ['花呗还款', 'out', '转账还款'], ['无名', 'in', '其他收入'], ['无名', 'out', '其他支出'], ['', 'out', '其他支出'],
    [null, 'in', '其他收入'],
  ];
  for (const [d, type, want] of cases) assert.equal(classify(book, d, type), want, String(d));
  assert.equal(classify({}, '午饭', 'out'), '餐饮', 'a book without rules or habits');
  assert.equal(RULES.length, 17);
  assert.equal(EXPENSE_CATS.length + INCOME_CATS.length, 19);
});

test('classify: user rules before learned habits before the table; older rule wins', () => {
  const withRule = newBook({ rules: [{ keyword: '星巴克', cat: '餐饮' }, { keyword: '星巴克咖啡', cat: '办公经营' }], learned: { 星巴: '娱乐' } });
  assert.equal(classify(withRule, '星巴克咖啡', 'out'), '餐饮');
  const habitOnly = newBook({ learned: { 星巴: '娱乐', '': '工资' } });
  assert.equal(classify(habitOnly, '星巴克咖啡', 'out'), '娱乐');
  assert.equal(classify(habitOnly, '午饭', 'out'), '餐饮', 'an empty habit keyword matches nothing');
  // Learned keys follow object key order: integer-like keys come first.
  const ordered = newBook({ learned: { 店: '娱乐', 12: '医疗' } });
  assert.equal(classify(ordered, '12号店', 'out'), '医疗');
});

test('guessType', () => {
  const cases = [['工资到账', 'in'], ['红包付款', 'out'], ['房租', 'out'], ['报销款', 'in'], ['收入支出', 'out'], ['', 'out']];
  for (const [d, want] of cases) assert.equal(guessType(d, -2500), want, d);
});

test('applyRulesToExisting: overwrites hand choices except with 其他, skips transfers', () => {
  const book = newBook({ txs: [
    rec({ desc: '午饭', cat: '娱乐' }),
    rec({ desc: '无名小店', cat: '娱乐' }),
    rec({ desc: '转账给小王', type: 'transfer', cat: '转账' }),
    rec({ desc: '星巴克', cat: '餐饮' }),
  ], rules: [{ keyword: '星巴克', cat: '其他支出' }] });
  assert.equal(applyRulesToExisting(book), 1);
  assert.deepEqual(book.txs.map((t) => t.cat), ['餐饮', '娱乐', '转账', '餐饮']);
  assert.equal(applyRulesToExisting(book), 0);
});

test('learnCategory: the merchant keyword is remembered and moves entries of the same type', () => {
  const book = newBook({ txs: [
    rec({ id: '1', desc: '星巴克 · 拿铁', date: '2024-01-03' }),
    rec({ id: '2', desc: '星巴克 美式', cat: '餐饮', date: '2023-12-01' }),
    rec({ id: '3', desc: '星巴克退款', type: 'in', cat: '退款' }),
    rec({ id: '4', desc: '· 无名', cat: '购物' }),
    rec({ id: '5', desc: '社区菜市场东门第三排水果摊位', cat: '餐饮' }),
    rec({ id: '6', desc: '😀😀😀😀😀😀xyz', cat: '餐饮' }),
  ] });
  assert.deepEqual(learnCategory(book, findTx(book, '1'), '娱乐'), { keyword: '星巴克', count: 2 });
  assert.deepEqual(book.txs.map((t) => t.cat), ['娱乐', '娱乐', '退款', '购物', '餐饮', '餐饮']);
  assert.deepEqual(book.learned, { 星巴克: '娱乐' });

  assert.deepEqual(learnCategory(book, findTx(book, '4'), '医疗'), { keyword: '', count: 0 });
  assert.equal(book.txs[3].cat, '医疗');
  assert.deepEqual(book.learned, { 星巴克: '娱乐' }, 'nothing learned from an empty merchant');

  assert.equal(learnCategory(book, findTx(book, '5'), '购物').keyword, '社区菜市场东门第三排水果');
  // Twelve UTF-16 units hold six emoji; no half character is kept.
  assert.equal(learnCategory(book, findTx(book, '6'), '娱乐').keyword, '😀😀😀😀😀😀');
  assert.ok('😀😀😀😀😀😀' in book.learned);
});

test('custom categories: added once across both lists, offered after the built-in ones, deleted', () => {
  const book = newBook({ customCats: undefined });
  assert.equal(addCustomCat(book, '  ', 'out'), 'empty');
  assert.equal(addCustomCat(book, '工资', 'out'), 'exists');
  assert.equal(addCustomCat(book, ' 宠物 ', 'out'), true);
  assert.equal(addCustomCat(book, '宠物', 'in'), 'exists');
  assert.equal(addCustomCat(book, '奖学金', 'in'), true);
  assert.deepEqual(book.customCats, { in: ['奖学金'], out: ['宠物'] });
  assert.deepEqual(expenseCats(book), [...EXPENSE_CATS, '宠物']);
  assert.deepEqual(incomeCats(book), [...INCOME_CATS, '奖学金']);
  assert.deepEqual(allCats(book), [...EXPENSE_CATS, '宠物', ...INCOME_CATS, '奖学金']);
  deleteCustomCat(book, '宠物');
  assert.deepEqual(book.customCats, { in: ['奖学金'], out: [] });

  // A custom name equal to a built-in one is offered once; broken lists are made whole.
  const odd = newBook({ customCats: { in: 'x', out: ['餐饮', '进货'] } });
  assert.deepEqual(expenseCats(odd), [...EXPENSE_CATS, '进货']);
  assert.deepEqual(customCats(odd), { in: [], out: ['餐饮', '进货'] });
});

test('rules: added with re-classification, deleted by index; habits forgotten', () => {
  const book = newBook({ txs: [rec({ desc: '星巴克', cat: '其他支出' })], learned: { 瑞幸: '餐饮' }, rules: undefined });
  assert.deepEqual(addRule(book, '  ', '娱乐'), { ok: false });
  assert.deepEqual(addRule(book, '星巴克', ''), { ok: false });
  assert.deepEqual(addRule(book, ' 星巴克 ', '娱乐'), { ok: true, count: 1 });
  assert.deepEqual(addRule(book, '<b>', '娱乐'), { ok: true, count: 0 });
  assert.deepEqual(book.rules, [{ keyword: '星巴克', cat: '娱乐' }, { keyword: '<b>', cat: '娱乐' }]);
  assert.equal(book.txs[0].cat, '娱乐');
  for (const bad of [2, -1, 'x']) assert.equal(deleteRule(book, bad), false, String(bad));
  assert.equal(deleteRule(book, '0'), true);
  assert.deepEqual(book.rules, [{ keyword: '<b>', cat: '娱乐' }]);
  assert.equal(forgetHabit(book, 'toString'), false, 'only the book\'s own habits');
  assert.equal(forgetHabit(book, '瑞幸'), true);
  assert.equal(forgetHabit(book, '瑞幸'), false);
  assert.deepEqual([book.learned, book.txs[0].cat], [{}, '娱乐']);
});
