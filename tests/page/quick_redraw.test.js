// The redraw after an entry typed or saved in the form counts only that entry
// into the last redraw's pass and puts it in the list's order: every panel,
// the list and the figures must then be what a full redraw of the same book
// draws, in a page that loads the stored book afresh.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, recordMaker } = require('./lib.js');

const NOW = '2024-05-20T10:00:00';

const rec = recordMaker();

function bookState() {
  const txs = [
    rec('2024-05-01', 8000, 'in', '工资', { accountId: 'bank' }),
    rec('2024-05-02', 0.1, 'out', '餐饮', { desc: '午饭', reimburse: true }),
    rec('2024-05-02', 0.2, 'out', '餐饮', { desc: '店 · 晚饭', accountId: 'card' }),
    rec('2024-05-03', 300, 'out', '购物', { accountId: 'card', tags: ['出差'] }),
    rec('2024-05-03', 12, 'out', 'EUR', { accountId: 'n26', currency: 'EUR', desc: 'café' }),
    rec('2024-05-04', 50, 'transfer', '转账', { accountId: 'bank', toAccountId: 'cash' }),
    rec('2024-04-30', 123.45, 'out', '餐饮', { reimburse: true }),
    rec('2024-04-10', 10, 'in', '退款', { source: '周期账单' }),
    rec('2024-03-15', 88.8, 'out', '住房'),
    rec('2024-02-29', 1000, 'in', '工资', { accountId: 'bank' }),
    rec('2023-12-31', 0.15, 'out', '其他支出'),
    // A key made for another day than the entry's: an entry typed for that
    // day with the same words is still another occurrence of it.
    rec('2024-05-19', 35, 'out', '餐饮', { desc: '午饭', key: '2024-05-20|35.00|午饭|out' }),
  ];
  for (let i = 0; i < 140; i++) txs.push(rec('2024-05-' + String(1 + (i % 19)).padStart(2, '0'), 1 + i, 'out', i % 2 ? '交通' : '餐饮', { desc: '商户' + i }));
  return {
    txs,
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 0.1 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 100 },
      { id: 'card', name: '信用卡', type: '信用卡', initial: 0, creditLimit: 5000, repayDay: 9 },
      { id: 'n26', name: 'N26', type: '银行卡', initial: 0, currency: 'EUR' },
    ],
    catBudgets: { 餐饮: 500, 交通: 100 },
    budget: 3000,
    recurring: [{ id: 'r1', name: '房租', amount: 10, type: 'out', cat: '住房', accountId: 'bank', freq: 'monthly', nextDate: '2099-01-01' }],
    goals: [{ id: 'g1', name: '换手机', target: 6000, saved: 2500, deadline: '' }],
    loans: [{ id: 'l1', person: '小李', dir: 'in', amount: 1200, date: '2024-04-03', due: '', settled: false, accountId: 'bank' }],
  };
}

// Every part a redraw draws from the book.
const PARTS = ['stats', 'cats', 'budgetBox', 'insights', 'assetStats', 'accountsList', 'goalsList', 'loansSummary', 'loansList',
  'catBudgetList', 'recurringList', 'upcomingList', 'forecastBox', 'trendChart', 'donutChart', 'accountDist', 'calendarBox',
  'yearlySummary', 'rulesList', 'tbody', 'searchNote'];

function boot(storage) {
  const p = loadPage({ now: NOW, storage, beforeRun(w) { w.scrollTo = () => {}; } });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  for (const d of w.document.querySelectorAll('details')) d.open = true;
  $('trendRange').value = '12';
  return { ...p, w, $, book: () => p.fw.state.state.book };
}

// The list draws a window of a long list, which depends on what was drawn and
// scrolled before: it is compared as the entries it holds, the rows of
// the window and the row of widest texts.
function drawn(app) {
  const out = {};
  for (const id of PARTS) out[id] = app.$(id).innerHTML;
  out.empty = app.$('empty').hidden;
  out.tbody = '';
  out.list = app.fw['ui/list'].shownRows().map((t) => t.id).join();
  const sizer = app.document.querySelector('.list-sizer');
  out.sizer = sizer ? sizer.innerHTML : '';
  out.rows = new Map([...app.$('tbody').rows].map((tr) => [tr.querySelector('.selTx').dataset.id, tr.outerHTML]));
  return out;
}

// Part by part, the first difference shown in its context (a diff of whole
// panels' markup takes the assertion minutes to write).
function sameDrawing(a, b, what) {
  for (const k of Object.keys(b)) {
    if (k === 'rows') {
      for (const [id, tr] of a.rows) if (b.rows.has(id)) sameDrawing({ row: tr }, { row: b.rows.get(id) }, what + ' (' + id + ')');
      assert.ok(a.rows.size && b.rows.size, what + ': rows are drawn');
      continue;
    }
    const x = String(a[k]);
    const y = String(b[k]);
    if (x === y) continue;
    let i = 0;
    while (x[i] === y[i]) i++;
    assert.fail(what + ': #' + k + ' differs at ' + i + ':\n  ' + x.slice(Math.max(0, i - 80), i + 80) + '\n  ' + y.slice(Math.max(0, i - 80), i + 80));
  }
}

// The figures of a pass as texts (each sum to the last bit).
function figures(p) {
  const map = (m) => [...m.entries()];
  const f = {
    size: p.size, view: p.view.map((t) => t.id), balances: p.balances, months: map(p.months), years: map(p.years),
    budgetUsed: map(p.budgetUsed), calendar: p.calendar, reimburse: p.reimburse, prevExpense: p.prevExpense,
    forecast: { ...p.forecast }, fcActive: [...p.fcActive].sort(),
    dates: [...p.dates.entries()].map(([d, f]) => [d, f.txs.map((t) => t.id)]).sort((a, b) => (a[0] < b[0] ? -1 : 1)),
    oddKeys: p.oddKeys.map((t) => t.id).sort(),
    viewSums: { ...p.viewSums, outs: p.viewSums.outs.map((t) => t.id), cats: map(p.viewSums.cats), merchants: map(p.viewSums.merchants) },
  };
  return Object.fromEntries(Object.entries(f).map(([k, v]) => [k, JSON.stringify(v)]));
}

// The same book, loaded afresh from what the first page stored, in the same
// view, drawn by a full redraw.
function fullRedraw(app) {
  const storage = {};
  for (let i = 0; i < app.w.localStorage.length; i++) {
    const k = app.w.localStorage.key(i);
    storage[k] = app.w.localStorage.getItem(k);
  }
  const fresh = boot(storage);
  const r = fresh.fw['ui/render'];
  const all = !app.fw['ui/render'].viewMonth() && !!app.$('month').value;
  fresh.$('month').value = app.$('month').value;
  r.setShowAll(all);
  r.render();
  return fresh;
}

test('entries typed or saved in the form draw what a full redraw of the same book draws', () => {
  const app = boot({ ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(bookState()) });
  const { $, w, fw, book } = app;
  const { lastPass, scanBook } = fw['ledger/transactions'];
  const { forecastMonths } = fw['ledger/budgets'];
  const r = fw['ui/render'];
  $('month').value = '2024-05';
  $('month').dispatchEvent(new w.Event('change'));
  const enter = (text) => {
    $('quick').value = text;
    $('quick').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return $('toast').textContent;
  };
  const form = (desc, amount, type = 'out') => {
    $('fType').value = type;
    $('fType').dispatchEvent(new w.Event('change'));
    $('fDesc').value = desc;
    $('fAmount').value = String(amount);
    $('formBtn').click();
  };
  const undo = () => w.document.body.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
  const del = () => $('tbody').querySelector('[data-del]').click();
  const month = (m) => { $('month').value = m; $('month').dispatchEvent(new w.Event('change')); };
  // Each step, and whether its redraw may count into the last pass (true) or
  // must pass over the book again (false).
  const steps = [
    ['an entry today', () => enter('午饭 35'), true],
    ['the same again: another occurrence', () => enter('午饭 35'), true],
    ['an entry in another month', () => enter('3月5日 打车 20'), true],
    ['in the month before the view', () => enter('4月3号 理发 40'), true],
    ['income', () => enter('工资到账 12345.5'), true],
    ['a repayment: a move to the card', () => enter('还信用卡 300'), true],
    ['money lent: a loan, no entry', () => enter('借给小王 500'), true],
    ['an amount in another currency', () => enter('café 3,50 €'), true],
    ['a reimbursable expense in the form', () => form('打印', 12.3), true],
    ['a transfer in the form', () => { $('fToAccount').value = 'bank'; form('', 7, 'transfer'); }, true],
    ['a deleted entry', () => del(), false],
    ['its undo', () => undo(), false],
    ['an entry after the undo', () => enter('咖啡 18'), true],
    ['a category chosen in the list (an edit in place)', () => fw['ui/ledger_actions'].chooseCategory(book().txs[1].id, '购物'), false],
    ['an entry after the edit', () => enter('晚饭 52'), true],
    ['another month viewed', () => month('2024-03'), false],
    ['an entry in the viewed month', () => enter('3月8日 午饭 30'), true],
    ['every month viewed', () => $('allMonthBtn').click(), false],
    ['an entry with every month viewed', () => enter('夜宵 25'), true],
  ];
  const fastSteps = [];
  for (const [what, act, fast] of steps) {
    const before = lastPass();
    const size = book().txs.length;
    act();
    const after = lastPass();
    assert.ok(after, what + ': the redraw keeps its pass');
    assert.equal(after === before, fast, what + (fast ? ': counted into the last pass' : ': a new pass'));
    if (fast) fastSteps.push(book().txs.length - size);
    const m = r.viewMonth();
    const prev = m ? (m === '2024-05' ? '2024-04' : '2024-02') : '';
    const fresh = scanBook(book(), m, r.budgetMonth(), prev, forecastMonths());
    sameDrawing(figures(after), figures(fresh), what + ': the figures of a new pass');
    const full = fullRedraw(app);
    sameDrawing(drawn(app), drawn(full), what + ': what a full redraw draws');
    assert.equal(full.book().txs.length, book().txs.length);
  }
  // The entries were really added (one each, none for the loan), and drawn.
  assert.deepEqual(fastSteps, [1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1]);
  const keys = Array.from(book().txs.filter((t) => t.desc === '午饭' && t.date === '2024-05-20'), (t) => t.key);
  assert.deepEqual(keys, ['2024-05-20|35.00|午饭|out#2', '2024-05-20|35.00|午饭|out#3'], 'occurrences after the key of another day');
  assert.match($('stats').textContent, /账目笔数\d+ 笔/);
  assert.match($('tbody').textContent, /夜宵/);
});

test('a hint that does not hold is not trusted: the redraw passes over the book', () => {
  const app = boot({ ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(bookState()) });
  const { $, w, fw, book } = app;
  const { lastPass } = fw['ledger/transactions'];
  const { render } = fw['ui/render'];
  $('month').value = '2024-05';
  $('month').dispatchEvent(new w.Event('change'));
  const cases = [
    // Already counted by the redraw before.
    ['an entry drawn already', () => [book().txs[book().txs.length - 1]]],
    ['an entry that is not the one appended', () => { fw['ledger/transactions'].addTx(book(), '2024-05-20', '早饭', 8, 'out', '手动'); return [book().txs[0]]; }],
    ['entries removed', () => { book().txs = book().txs.slice(1); return []; }],
    ['an account changed', () => { book().accounts[0].initial = 99; return []; }],
    ['an account added', () => { book().accounts = [...book().accounts, { id: 'x', name: '新账户', type: '现金', initial: 5 }]; return []; }],
    ['another month in view', () => { $('month').value = '2024-04'; return []; }],
    ['an event instead of entries', () => new w.Event('click')],
  ];
  for (const [what, change] of cases) {
    const before = lastPass();
    const added = change();
    render(added);
    assert.notEqual(lastPass(), before, what);
    fw.storage.save();
    sameDrawing(drawn(app), drawn(fullRedraw(app)), what);
  }
});
