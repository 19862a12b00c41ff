// The shortcuts on the page: the dedupe-key index across an edit in the form
// and across books switched and restored, and the redraw from its one pass
// over the book drawing what each part draws by scanning for itself.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, recordMaker } = require('./lib.js');

const NOW = '2024-05-20T10:00:00';

const rec = recordMaker();

function boot(book = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(book) };
  const p = loadPage({ now: NOW, storage, beforeRun(w) { w.scrollTo = () => {}; } });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  return { ...p, w, $: (id) => w.document.getElementById(id), book: () => p.fw.state.state.book };
}

test('duplicate keys are refused across an edit in the form and across books', () => {
  const lunch = rec('2024-05-03', 36, 'out', '餐饮', { desc: '午饭' });
  const { fw, $, book } = boot({ txs: [lunch] });
  const { addTx } = fw['ledger/transactions'];
  const add = (amount = 36) => addTx(book(), '2024-05-03', '午饭', amount, 'out', '');
  assert.equal(add(), 'dup');

  // The edit rewrites the key in place: the old values are free, the new taken.
  $('tbody').querySelector(`[data-edit="${lunch.id}"]`).click();
  $('fAmount').value = '40';
  $('formBtn').click();
  assert.equal(book().txs[0].key, '2024-05-03|40.00|午饭|out');
  assert.equal(add(40), 'dup');
  assert.equal(add(36), true);
  assert.equal(add(36), 'dup');

  const { createBook, switchBook, restoreBackup } = fw.storage;
  const other = createBook('小店').id;
  switchBook(other);
  assert.equal(add(), true, 'another book has its own keys');
  switchBook('default');
  assert.equal(add(), 'dup', 'and back');
  restoreBackup({ txs: [rec('2024-05-09', 5, 'out', '交通', { desc: '地铁' })] });
  assert.equal(addTx(book(), '2024-05-09', '地铁', 5, 'out'), 'dup', 'a restored book');
  assert.equal(add(), true);
});

test('a redraw from its one pass over the book draws what scanning for each figure draws', () => {
  const accounts = [
    { id: 'cash', name: '现金', type: '现金', initial: 0.1 },
    { id: 'card', name: '信用卡', type: '信用卡', initial: 0, creditLimit: 5000, repayDay: 9 },
    { id: 'card', name: '同号的卡', type: '信用卡', initial: 3, repayDay: 1 },
    { id: 'bank', name: '银行卡', type: '银行卡' },
  ];
  const txs = [
    rec('2024-05-01', 0.1, 'in', '工资', { accountId: 'bank' }),
    rec('2024-05-02', 0.2, 'out', '餐饮', { reimburse: true }),
    rec('2024-05-02', 0.7, 'out', '餐饮', { accountId: 'card', desc: '店 · 午饭' }),
    rec('2024-05-31', 1e-9, 'out', '购物', { accountId: 'card' }),
    rec('2024-05-09', 300, 'out', '转账还款', { accountId: 'bank' }),
    rec('2024-05-10', 300, 'transfer', '转账', { accountId: 'bank', toAccountId: 'card' }),
    rec('2024-05-10', 7, 'transfer', '转账', { accountId: 'card', toAccountId: 'card' }),
    rec('2024-04-30', 123.45, 'out', '餐饮', { accountId: 'gone', reimburse: true }),
    rec('2024-04-03', 0.3, 'in', '退款', { source: '周期账单' }),
    rec('2024-03-15', 88.8, 'out', '住房'),
    rec('2024-02-29', 1000, 'in', '工资', { accountId: 'bank' }),
    rec('2023-12-31', 0.15, 'out', '其他支出', { accountId: null }),
    rec('2023-01-01', 5, 'in', '其他收入'),
    rec('2024-05', 9, 'out', '餐饮'),
    rec('2024-05-3', 4, 'out', '交通'),
    rec('2024-05-07', '12.5', 'out', '娱乐'),
    rec('2024-05-08', 'abc', 'out', '餐饮'),
    rec('2024-05-00', 5000, 'out', '餐饮', { accountId: 'gone' }),
    rec('2022-03-01', 50, 'transfer', '转账', { accountId: 'bank', toAccountId: 'cash' }),
  ];
  const state = { txs, accounts, catBudgets: { 餐饮: 1, 转账还款: 100, 交通: 0 }, budget: 500,
    recurring: [{ id: 'r1', name: '房租', amount: 10, type: 'out', cat: '住房', accountId: 'bank', freq: 'monthly', nextDate: '2099-01-01' }] };
  const { fw, $, w, book } = boot(state);
  const { render, drawPage } = fw['ui/render'];
  // Every card open, so every part is drawn.
  for (const d of w.document.querySelectorAll('details')) d.open = true;
  $('trendRange').value = '12';
  // How often the entries' amounts are read, as a measure of the scans made.
  let reads = 0;
  for (const t of book().txs) {
    let v = t.amount;
    Object.defineProperty(t, 'amount', { get() { reads++; return v; }, set(x) { v = x; }, enumerable: true, configurable: true });
  }
  const views = [['2024-05', false], ['2024-04', false], ['', false], ['2024-05', true], ['2022-07', false]];
  for (const [month, all] of views) {
    $('month').value = month;
    $('month').dispatchEvent(new w.Event('change'));
    if (all) $('allMonthBtn').click();
    reads = 0;
    render();
    const withPass = w.document.body.innerHTML;
    const passReads = reads;
    assert.equal(fw['ledger/transactions'].livePass(book()), null, 'the pass ends with the redraw');
    reads = 0;
    drawPage();
    assert.equal(w.document.body.innerHTML, withPass, `month "${month}", all months ${all}`);
    assert.ok(passReads < reads, `the pass saves scans: ${passReads} reads against ${reads}`);
  }
  // The figures drawn are the real ones, not two equal blanks.
  $('month').value = '2024-05';
  $('month').dispatchEvent(new w.Event('change'));
  assert.match($('stats').textContent, /待报销合计¥123\.65/);
  assert.match($('accountsList').textContent, /现金.*-¥59\.10/);
});
