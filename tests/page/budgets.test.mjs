// Budgets, recurring bills and the forecast as ledger functions of a book: the
// calendar arithmetic of due dates, posting with its cap and dedupe keys, the
// forecast figures and the category budget figures.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  addRecurringBill, advanceDate, catBudgetStatus, deleteCatBudget, deleteRecurring, forecast, generateRecurring,
  setCatBudget, setTotalBudget, toggleRecurring,
} from '../../page/js/ledger/budgets.js';

function newBook(fields = {}) {
  return {
    txs: [], learned: {}, budget: 0, catBudgets: {}, recurring: [], goals: [], loans: [], rules: [],
    customCats: { in: [], out: [] },
    accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }, { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }],
    ...fields,
  };
}

function bill(fields) {
  return { id: 'bill1', name: '房租', amount: 2500, type: 'out', cat: '住房', accountId: 'bank',
    freq: 'monthly', nextDate: '2024-01-31', active: true, ...fields };
}

function rec(date, amount, type, cat, extra = {}) {
  return { id: 'x' + date + amount + type + cat, key: 'k|' + date + '|' + amount + '|' + type + '|' + cat,
    date, desc: cat, amount, type, cat, source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...extra };
}

// The local month `back` months before the current one, as "YYYY-MM".
function monthBack(back) {
  const now = new Date();
  const d = new Date(now.getFullYear(), now.getMonth() - back, 1);
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0');
}

test('advanceDate: weeks, clamped months carried on, leap days', () => {
  const cases = [
    ['2024-01-31', 'monthly', '2024-02-29'],
    ['2024-02-29', 'monthly', '2024-03-29'],
    ['2023-01-31', 'monthly', '2023-02-28'],
    ['2024-03-31', 'monthly', '2024-04-30'],
    ['2024-12-15', 'monthly', '2025-01-15'],
    ['2024-12-31', 'monthly', '2025-01-31'],
    ['2024-05-10', 'bogus', '2024-06-10'],
    ['2024-05-10', undefined, '2024-06-10'],
    ['2024-02-26', 'weekly', '2024-03-04'],
    ['2024-12-28', 'weekly', '2025-01-04'],
    ['2024-03-28', 'weekly', '2024-04-04'],
    ['2024-10-25', 'weekly', '2024-11-01'],
    ['2024-02-29', 'yearly', '2025-03-01'],
    ['2025-03-01', 'yearly', '2026-03-01'],
    ['2023-02-28', 'yearly', '2024-02-28'],
    ['2024-12-31', 'yearly', '2025-12-31'],
    ['2024-6-1', 'monthly', '2024-6-1'],
  ];
  for (const [from, freq, want] of cases) {
    assert.equal(advanceDate(from, freq), want, `${from} ${freq}`);
  }
});

test('generateRecurring posts each due occurrence once, with its key, and moves the date on', () => {
  const b = newBook({ recurring: [bill({})] });
  const posted = generateRecurring(b, '2024-06-15');
  assert.deepEqual(posted.map((t) => t.date), ['2024-01-31', '2024-02-29', '2024-03-29', '2024-04-29', '2024-05-29']);
  assert.deepEqual(b.txs, posted, 'it returns what it added to the book');
  const first = posted[0];
  assert.equal(first.key, 'recurring:bill1:2024-01-31');
  assert.deepEqual([first.desc, first.amount, first.type, first.cat, first.accountId, first.source],
    ['房租', 2500, 'out', '住房', 'bank', '周期账单']);
  assert.deepEqual([first.tags, first.note, first.reimburse], [[], '', false]);
  assert.equal(b.recurring[0].nextDate, '2024-06-29');

  assert.deepEqual(generateRecurring(b, '2024-06-15'), [], 'nothing is due twice');
  // a deleted posting does not come back: the date has moved past it
  b.txs.splice(0, 1);
  assert.deepEqual(generateRecurring(b, '2024-06-30').map((t) => t.date), ['2024-06-29']);
  assert.equal(b.txs.filter((t) => t.date === '2024-01-31').length, 0);
});

test('generateRecurring: taken keys, paused bills, empty category and account, bad dates', () => {
  const b = newBook({
    recurring: [
      bill({ id: 'a', nextDate: '2024-06-01' }),
      bill({ id: 'p', nextDate: '2024-06-01', active: false }),
      bill({ id: 'e', name: '滴滴打车', cat: '', accountId: '', freq: 'weekly', nextDate: '2024-06-10' }),
      bill({ id: 'bad', nextDate: '' }),
      bill({ id: 'bad2', nextDate: '2024-6-1' }),
    ],
  });
  b.txs.push(rec('2024-06-01', 2500, 'out', '住房', { key: 'recurring:a:2024-06-01' }));
  const added = generateRecurring(b, '2024-06-20');
  assert.deepEqual(added.map((t) => [t.key, t.cat, t.accountId]), [
    ['recurring:e:2024-06-10', '交通', 'cash'],
    ['recurring:e:2024-06-17', '交通', 'cash'],
  ], 'the taken key is not posted again; an empty category is classified, an empty account is the first');
  assert.equal(b.txs.length, 3);
  assert.equal(b.recurring[0].nextDate, '2024-07-01', 'moved on although the key was taken');
  assert.equal(b.recurring[1].nextDate, '2024-06-01', 'paused bill untouched');
  assert.deepEqual(b.recurring.slice(3).map((r) => r.nextDate), ['', '2024-6-1']);

  // resumed, it catches up on the missed occurrences at the next call
  assert.equal(toggleRecurring(b, 'p'), true);
  assert.equal(b.recurring[1].active, true);
  assert.equal(generateRecurring(b, '2024-06-20').length, 1);
  assert.equal(toggleRecurring(b, 'p'), true);
  assert.equal(b.recurring[1].active, false);
  assert.equal(toggleRecurring(b, 'gone'), false);
});

test('generateRecurring handles at most 120 occurrences per bill per call', () => {
  // 200 weeks before 2024-06-15 (a Saturday)
  const start = new Date(Date.UTC(2024, 5, 15 - 200 * 7)).toISOString().slice(0, 10);
  const b = newBook({ recurring: [bill({ freq: 'weekly', nextDate: start }), bill({ id: 'two', nextDate: '2024-06-15' })] });
  assert.equal(generateRecurring(b, '2024-06-15').length, 121);
  assert.equal(generateRecurring(b, '2024-06-15').length, 81);
  assert.equal(generateRecurring(b, '2024-06-15').length, 0);
  assert.equal(b.recurring[0].nextDate, '2024-06-22');
});

test('a new bill is active, on the first account and due today unless told', () => {
  const b = newBook();
  const fields = { name: '健身卡', amount: 60, type: 'out', cat: '娱乐', accountId: '', freq: 'weekly', nextDate: '' };
  const one = addRecurringBill(b, fields);
  const now = new Date();
  const today = now.getFullYear() + '-' + String(now.getMonth() + 1).padStart(2, '0') + '-' + String(now.getDate()).padStart(2, '0');
  assert.deepEqual(b.recurring, [{ id: one.id, ...fields, accountId: 'cash', nextDate: today, active: true }]);
  const two = addRecurringBill(b, { ...fields, accountId: 'bank', nextDate: '2024-09-01' });
  assert.deepEqual([two.accountId, two.nextDate], ['bank', '2024-09-01']);
  assert.notEqual(one.id, two.id);

  // deleting a bill keeps what it posted
  b.txs.push(rec('2024-06-01', 60, 'out', '娱乐', { key: 'recurring:' + one.id + ':2024-06-01', source: '周期账单' }));
  assert.equal(deleteRecurring(b, one.id), true);
  assert.equal(deleteRecurring(b, one.id), false);
  assert.deepEqual(b.recurring.map((r) => r.id), [two.id]);
  assert.equal(b.txs.length, 1);
});

test('forecast: three previous active months, bills as monthly equivalents', () => {
  const b = newBook();
  const zero = forecast(b);
  assert.deepEqual(zero, { avgIn: 0, avgOut: 0, recIn: 0, recOut: 0, predictedIn: 0, predictedOut: 0, predictedBalance: 0,
    month: monthBack(0), curIn: 0, curOut: 0, activeMonths: 0 });

  b.txs.push(
    rec(monthBack(1) + '-02', 9000, 'in', '工资'),
    rec(monthBack(1) + '-20', 6000, 'out', '餐饮'),
    rec(monthBack(0) + '-01', 777, 'out', '餐饮'), // current month
    rec(monthBack(4) + '-28', 888, 'out', '餐饮'), // four months back
    rec(monthBack(1) + '-03', 500, 'out', '转账还款'), // not counted
    rec(monthBack(1) + '-04', 400, 'transfer', '转账'),
    rec(monthBack(2) + '-05', 2500, 'out', '住房', { source: '周期账单' }), // replaced by the bill itself
  );
  let f = forecast(b);
  assert.equal(f.avgIn, 9000, 'only the active month divides');
  assert.equal(f.avgOut, 6000);
  assert.deepEqual([f.curIn, f.curOut], [0, 777], 'this month so far, below the average here');

  b.txs.push(rec(monthBack(3) + '-09', 300, 'out', '餐饮'));
  f = forecast(b);
  assert.equal(f.avgIn, 4500);
  assert.equal(f.avgOut, 3150);

  b.recurring = [
    bill({ id: 'w', amount: 100, freq: 'weekly' }),
    bill({ id: 'y', amount: 1200, freq: 'yearly' }),
    bill({ id: 'm', amount: 50, freq: 'whatever' }),
    bill({ id: 'i', amount: 1000, type: 'in', freq: 'monthly' }),
    bill({ id: 's', amount: 'oops' }),
    bill({ id: 'off', amount: 99999, active: false }),
  ];
  f = forecast(b);
  assert.ok(Math.abs(f.recOut - (100 * 52 / 12 + 100 + 50)) < 1e-9, String(f.recOut));
  assert.equal(f.recIn, 1000);
  assert.equal(f.predictedIn, 5500);
  assert.ok(Math.abs(f.predictedOut - (3150 + 100 * 52 / 12 + 150)) < 1e-9);
  assert.ok(Math.abs(f.predictedBalance - (5500 - f.predictedOut)) < 1e-9);

  b.recurring.push(bill({ id: 'big', amount: 5000 }));
  assert.ok(Math.abs(forecast(b).predictedBalance - (5500 - 3150 - 100 * 52 / 12 - 5150)) < 1e-9);
});

test('catBudgetStatus: every "out" record of the month, most used first, ties in set order', () => {
  const b = newBook({
    catBudgets: { 餐饮: 1500, 交通: 300, 娱乐: 200, 转账还款: 1000, 购物: 'oops' },
    txs: [
      rec('2024-06-01', 400, 'out', '餐饮'),
      rec('2024-06-20', 1250.5, 'out', '餐饮'),
      rec('2024-05-31', 999, 'out', '餐饮'), // other month
      rec('2024-06-03', 200, 'in', '餐饮'), // income never uses a budget
      rec('2024-06-04', 100, 'out', '交通'),
      rec('2024-06-05', 100, 'out', '娱乐'),
      rec('2024-06-06', 800, 'out', '转账还款'), // not counted elsewhere, counted here
    ],
  });
  assert.deepEqual(catBudgetStatus(b, '2024-06'), [
    { cat: '餐饮', budget: 1500, used: 1650.5, left: -150.5 },
    { cat: '转账还款', budget: 1000, used: 800, left: 200 },
    { cat: '交通', budget: 300, used: 100, left: 200 },
    { cat: '娱乐', budget: 200, used: 100, left: 100 },
    { cat: '购物', budget: 0, used: 0, left: 0 },
  ]);
  assert.deepEqual(catBudgetStatus(b, '2024-07').map((s) => s.cat), ['餐饮', '交通', '娱乐', '转账还款', '购物']);
  assert.deepEqual(catBudgetStatus(newBook({ catBudgets: undefined }), '2024-06'), []);
});

test('budgets: any number is a total, anything else cancels; category budgets set in place', () => {
  const b = newBook();
  for (const [value, want] of [['5000', 5000], ['', 0], [' -200 ', -200], ['0', 0], ['1234.5', 1234.5], ['abc', 0], ['Infinity', 0]]) {
    assert.equal(setTotalBudget(b, value), want, JSON.stringify(value));
    assert.equal(b.budget, want);
  }

  const c = newBook({ catBudgets: undefined });
  setCatBudget(c, '餐饮', 1500);
  setCatBudget(c, '交通', 200);
  setCatBudget(c, '餐饮', 2000);
  assert.deepEqual(Object.entries(c.catBudgets), [['餐饮', 2000], ['交通', 200]]);
  assert.equal(deleteCatBudget(c, '交通'), true);
  assert.equal(deleteCatBudget(c, '交通'), false);
  assert.equal(deleteCatBudget(c, 'toString'), false, 'only the book\'s own entries');
  assert.deepEqual(c.catBudgets, { 餐饮: 2000 });
});
