// Money that adds up, on the pure ledger: a table of the cases that went wrong
// (shared bills, loans, repayments, forecast, daily average, donut, workbook
// totals, old loans), then 1,000 random operations over a random book after
// each of which balances, loans and net worth agree, net worth moves only by
// what the operation earned or spent, and every total of the workbook is the
// sum of its column. The random run is seeded: FW_SEED=n repeats run n.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  accountBalance, addLoan, deleteLoan, loanTotals, netWorth, roundCents, settleLoan,
} from '../../page/js/ledger/accounts.js';
import { forecast } from '../../page/js/ledger/budgets.js';
import { addAATx, addSplitTx } from '../../page/js/ledger/split.js';
import { isRepayment, repaymentEntry } from '../../page/js/ledger/repayment.js';
import { averageDays, donutSlices } from '../../page/js/ledger/summary.js';
import { addTransfer, addTx, deleteTx, isCounted, scanBook } from '../../page/js/ledger/transactions.js';
import { workbookSheets } from '../../page/js/export/workbook.js';
import { classify } from '../../page/js/ledger/categories.js';

const TODAY = '2024-05-20';
const CARD = { id: 'card', name: '招行信用卡 6688', type: '信用卡', initial: -1000, creditLimit: 10000, repayDay: 8 };

function newBook(extra = []) {
  return {
    txs: [], learned: {}, budget: 0, catBudgets: {}, recurring: [], goals: [], loans: [], rules: [],
    customCats: { in: [], out: [] },
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 0 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 10000 },
      { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
      { id: 'wechat', name: '微信', type: '微信', initial: 0 },
      ...extra,
    ],
  };
}

const bal = (b, id) => accountBalance(b, b.accounts.find((a) => a.id === id));
const net = (b) => netWorth(b).net;
const near = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-6, `${msg}: ${a} vs ${b}`);

test('the cases that did not add up', async (t) => {
  await t.test('an AA bill paid by card: the card pays it all, the rest is owed back and settles into an account', () => {
    const b = newBook([{ ...CARD }]);
    const before = net(b);
    const r = addAATx(b, '2024-05-03', '聚餐', 300, 3, { accountId: 'card', cat: '餐饮' }, true);
    assert.equal(r.own, 100);
    assert.equal(bal(b, 'card'), -1300, 'the card matches its statement');
    assert.deepEqual(loanTotals(b), { receivable: 200, payable: 0 });
    near(net(b) - before, -100, 'net worth falls by the own share only');
    assert.equal(settleLoan(b, r.loan.id, 'wechat', '2024-05-04'), true);
    assert.deepEqual([bal(b, 'card'), bal(b, 'wechat')], [-1300, 200]);
    near(net(b) - before, -100, 'settling moves money, nothing is earned');
    // Without a receivable the others paid their part: only the own share leaves.
    const c = newBook([{ ...CARD }]);
    addAATx(c, '2024-05-03', '聚餐', 300, 3, { accountId: 'card', cat: '餐饮' }, false);
    assert.deepEqual([bal(c, 'card'), c.loans.length], [-1100, 0]);
  });

  await t.test('loans move money with an account; 不动账户 records the loan only', () => {
    const b = newBook();
    const before = net(b);
    const lent = addLoan(b, '小王', 'out', 500, '2024-05-01', '', 'cash');
    assert.equal(bal(b, 'cash'), -500);
    near(net(b), before, 'lending keeps net worth');
    const borrowed = addLoan(b, '老李', 'in', 300, '2024-05-01', '', 'bank');
    assert.equal(bal(b, 'bank'), 10300);
    near(net(b), before, 'borrowing keeps net worth');
    settleLoan(b, lent.id, 'bank');
    settleLoan(b, borrowed.id, 'bank');
    assert.deepEqual([bal(b, 'cash'), bal(b, 'bank')], [-500, 10500]);
    near(net(b), before, 'settling with an account keeps net worth');
    assert.deepEqual(loanTotals(b), { receivable: 0, payable: 0 });

    const still = addLoan(b, '老同学', 'out', 500, '2023-01-01', '', '');
    near(net(b) - before, 500, 'a loan from before the book adds its receivable');
    settleLoan(b, still.id, '');
    near(net(b), before, 'and settling it without an account takes it away again');
    assert.equal(bal(b, 'cash'), -500, 'no account moved');
  });

  await t.test('loans and AA receivables saved before loans took accounts keep their meaning', () => {
    const b = newBook();
    addTx(b, '2024-05-01', '工资', 8000, 'in', '手动', { accountId: 'bank', cat: '工资' });
    b.loans.push(
      { id: 'old1', person: '小王', dir: 'out', amount: 500, date: '2024-04-01', due: '', settled: false },
      { id: 'old2', person: 'AA聚餐', dir: 'out', amount: 66.67, date: '2024-04-02', due: '', settled: false },
      { id: 'old3', person: '老李', dir: 'in', amount: 100, date: '2024-04-03', due: '', settled: true },
    );
    assert.equal(bal(b, 'bank'), 18000, 'no loan moved money');
    near(net(b), 18000 + 566.67, 'open receivables count, a settled loan does not');
    assert.equal(settleLoan(b, 'old3', 'bank'), false, 'a settled loan is not settled again');
    assert.equal(settleLoan(b, 'old1', 'cash'), true);
    near(net(b), 18000 + 566.67, 'paid back into cash: net worth stays');
  });

  await t.test('repayments are transfers into a card, or uncounted when the book has none', () => {
    const withCard = newBook([{ ...CARD }, { id: 'hb', name: '花呗', type: '信用卡', initial: 0 }]);
    const plain = newBook();
    const card = (id, name) => ({ id, name, type: '信用卡', initial: 0 });
    const banks = newBook([card('cmb', '招商银行信用卡'), card('ccb', '建行信用卡')]);
    const onlyCmb = newBook([card('cmb', '招商银行信用卡')]);
    const unnamed = newBook([card('c1234', '信用卡 1234')]);
    const cases = [
      // desc, book, opts, want
      ['还信用卡', withCard, {}, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
      ['信用卡还款', withCard, { fromAccountId: 'bank' }, { type: 'transfer', cat: '转账', accountId: 'bank', toAccountId: 'card' }],
      ['还款 尾号6688', withCard, { fromAccountId: 'card' }, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
      ['还花呗', withCard, { fromAccountId: 'alipay' }, { type: 'transfer', cat: '转账', accountId: 'alipay', toAccountId: 'hb' }],
      ['白条还款', withCard, {}, { type: 'out', cat: '转账还款', accountId: 'cash' }],
      ['还款', withCard, { intoAccountId: 'card' }, { type: 'in', cat: '转账还款', accountId: 'card' }],
      ['还信用卡', plain, { fromAccountId: 'wechat' }, { type: 'out', cat: '转账还款', accountId: 'wechat' }],
      ['还花呗', plain, {}, { type: 'out', cat: '转账还款', accountId: 'cash' }],
      // A bank named: its card, else a card of no known bank, never another bank's.
      ['还建行信用卡', banks, {}, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'ccb' }],
      ['还招行信用卡', banks, {}, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'cmb' }],
      ['还建设银行信用卡', onlyCmb, {}, { type: 'out', cat: '转账还款', accountId: 'cash' }],
      ['还招行信用卡', unnamed, {}, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'c1234' }],
    ];
    for (const [desc, book, opts, want] of cases) {
      assert.deepEqual(repaymentEntry(book, desc, opts), want, desc + ' ' + JSON.stringify(opts));
    }
    for (const d of ['午饭', '退还押金', '还有一笔', '房贷', '小王还款到账', '收到还款', '还没用信用卡', '还要办信用卡', '还刷了信用卡买菜']) assert.equal(isRepayment(d), false, d);
    for (const d of ['还信用卡', '还白条', '还借呗', 'Credit card payment', '还招商信用卡', '还招行信用卡', '还建设银行信用卡', '还CMB信用卡']) assert.equal(isRepayment(d), true, d);
    // Classified on its own, a repayment is never an expense of 其他支出.
    for (const d of ['还信用卡', '还花呗', '还白条']) assert.equal(classify(plain, d, 'out'), '转账还款', d);

    // Recorded as the rule says: 3000 to the card is no expense and no analysis figure.
    const b = newBook([{ ...CARD }]);
    const r = repaymentEntry(b, '还信用卡', {});
    addTransfer(b, '2024-05-10', 3000, r.accountId, r.toAccountId, '还信用卡');
    assert.deepEqual([bal(b, 'cash'), bal(b, 'card')], [-3000, 2000]);
    assert.equal(b.txs.filter(isCounted).length, 0);
  });

  await t.test('the forecast stands recorded income against expense', () => {
    const b = newBook();
    addTx(b, '2024-05-01', '工资', 8000, 'in', '手动', { cat: '工资' });
    addTx(b, '2024-05-05', '超市', 300, 'out', '手动', { cat: '购物' });
    b.recurring.push(
      { id: 'r', name: '房租', amount: 2500, type: 'out', cat: '住房', accountId: 'cash', freq: 'monthly', nextDate: '2024-06-01', active: true },
      { id: 'v', name: '会员', amount: 25, type: 'out', cat: '娱乐', accountId: 'cash', freq: 'monthly', nextDate: '2024-06-12', active: true },
    );
    const f = forecast(b, TODAY);
    assert.deepEqual([f.avgIn, f.avgOut, f.curIn, f.curOut], [0, 0, 8000, 300], 'no month before: this month stands');
    assert.deepEqual([f.predictedIn, f.predictedOut, f.predictedBalance], [8000, 2825, 5175]);
    // A month with more income before: the average stands where it is larger.
    addTx(b, '2024-04-01', '工资', 9000, 'in', '手动', { cat: '工资' });
    addTx(b, '2024-04-09', '房租', 100, 'out', '手动', { cat: '住房' });
    const g = forecast(b, TODAY);
    assert.deepEqual([g.predictedIn, g.predictedOut], [9000, 300 + 2525]);
  });

  await t.test('the daily average divides by the days of the month so far', () => {
    const cases = [
      ['2025-12', '2025-12-03', 3], ['2025-12', '2025-12-20', 20], ['2025-11', '2025-12-20', 30],
      ['2024-02', '2024-03-01', 29], ['2026-01', '2025-12-20', 31], ['', '2025-12-20', 20, '2025-12-01', '2025-12-03'],
      ['', '2025-12-20', 1], ['', '2025-01-01', 32, '2024-12-01', '2024-12-31'],
    ];
    for (const [month, today, want, first, last] of cases) {
      assert.equal(averageDays(month, today, first, last), want, `${month || 'all'} on ${today}`);
    }
  });

  await t.test('one total everywhere: donut slices, workbook columns, counts', () => {
    const b = newBook();
    for (let i = 0; i < 12; i++) addTx(b, '2024-05-0' + ((i % 9) + 1), 'x' + i, 100 + i * 7.31, 'out', '手动', { cat: 'c' + i });
    addTx(b, '2024-05-10', '还信用卡', 3000, 'out', '手动', { cat: '转账还款' });
    addTx(b, '2024-05-11', '工资', 8000, 'in', '手动', { cat: '工资' });
    addTransfer(b, '2024-05-12', 200, 'cash', 'bank');
    const expense = b.txs.filter((t) => isCounted(t) && t.type === 'out').reduce((s, t) => s + t.amount, 0);
    const cats = new Map();
    for (const t of b.txs) if (isCounted(t) && t.type === 'out') cats.set(t.cat, (cats.get(t.cat) || 0) + t.amount);
    const slices = donutSlices([...cats].sort((x, y) => y[1] - x[1]), 10);
    assert.equal(slices.length, 10);
    assert.equal(slices[9][0], '其他');
    near(slices.reduce((s, x) => s + x[1], 0), expense, 'the ring is the whole expense');
    const sheets = workbookSheets(b, '2024-05');
    checkSheets(sheets, b);
    const detail = sheets[0].rows;
    assert.equal(detail.at(-1)[4], roundCents(expense), 'the 支出 total is the expense tile');
    const shares = sheets[2].rows.slice(1).map((r) => r[4]);
    assert.ok(shares.every((s) => typeof s.pct === 'number'), 'shares are numbers');
  });
});

// Every 合计 of the workbook is the sum of the column above it (to the cent),
// and the monthly counts, the yearly counts and the detail rows agree.
function checkSheets(sheets, book) {
  const [detail, months, cats] = sheets;
  const body = detail.rows.slice(1, -1);
  const total = detail.rows.at(-1);
  for (const col of [3, 4, 11, 12, 13]) {
    const sum = body.reduce((s, r) => s + (typeof r[col] === 'number' ? r[col] : 0), 0);
    assert.equal(total[col], roundCents(sum), `detail column ${col}`);
  }
  const mRows = months.rows.slice(1);
  const mTotal = mRows.length ? mRows.pop() : null;
  assert.equal(mRows.reduce((s, r) => s + r[4], 0), book.txs.length, 'monthly counts are every record');
  if (mTotal) {
    for (const col of [1, 2, 3, 4]) near(mTotal[col], roundCents(mRows.reduce((s, r) => s + r[col], 0)), `month column ${col}`);
    near(mTotal[1], total[3], 'month and detail income');
    near(mTotal[2], total[4], 'month and detail expense');
  }
  const pass = scanBook(book, '', TODAY.slice(0, 7), '', []);
  const yearCounts = [...pass.years].map(([y, r]) => [y, r.count]).sort();
  const fromMonths = new Map();
  for (const r of mRows) fromMonths.set(r[0].slice(0, 4), (fromMonths.get(r[0].slice(0, 4)) || 0) + r[4]);
  assert.deepEqual(yearCounts, [...fromMonths].sort(), 'yearly and monthly counts count the same records');
  for (const type of ['收入', '支出']) {
    const rows = cats.rows.slice(1).filter((r) => r[1] === type);
    near(roundCents(rows.reduce((s, r) => s + r[2], 0)), total[type === '收入' ? 3 : 4], 'category sums, ' + type);
    const pct = rows.reduce((s, r) => s + (r[4] ? r[4].pct : 0), 0);
    if (rows.length) near(pct, 1, 'shares of ' + type);
  }
}

// A small seeded generator (mulberry32), so a failing run can be repeated.
function rng(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
    cents: (max) => Math.max(1, Math.floor(next() * max * 100)) / 100,
  };
}

const OUT_CATS = ['餐饮', '交通', '购物', '住房', '娱乐'];
const IN_CATS = ['工资', '兼职副业', '退款'];

// What a record adds to net worth: income and expense in `earned`, repayments
// of debts outside the book (uncounted income or expense) in `outside`.
function effectOf(t) {
  const sign = t.type === 'in' ? 1 : t.type === 'out' ? -1 : 0;
  return isCounted(t) ? { earned: sign * t.amount, outside: 0 } : { earned: 0, outside: sign * t.amount };
}

// One random operation on the book; returns what it should change net worth
// by: { earned, outside, still } (still: loans that move no account).
function randomOperation(r, b, state) {
  const date = '2024-0' + (1 + r.int(5)) + '-' + String(1 + r.int(28)).padStart(2, '0');
  const acc = () => r.pick(b.accounts).id;
  const none = { earned: 0, outside: 0, still: 0 };
  const kind = r.pick(['entry', 'entry', 'transfer', 'split', 'aa', 'loan', 'settle', 'delete', 'deleteLoan', 'import', 'repay']);
  if (kind === 'entry') {
    const type = r.next() < 0.3 ? 'in' : 'out';
    const amount = r.cents(type === 'in' ? 5000 : 500);
    const cat = r.pick(type === 'in' ? IN_CATS : OUT_CATS);
    addTx(b, date, '随机' + r.int(50), amount, type, '手动', { cat, accountId: acc(), allowDup: true, key: 'manual:' + r.next() });
    return { ...none, earned: type === 'in' ? amount : -amount };
  }
  if (kind === 'transfer') {
    const from = acc();
    const to = r.pick(b.accounts.filter((a) => a.id !== from)).id;
    addTransfer(b, date, r.cents(1000), from, to, '', { allowDup: true, key: 'transfer:' + r.next() });
    return none;
  }
  if (kind === 'split') {
    const parts = Array.from({ length: 1 + r.int(3) }, () => ({ cat: r.pick(OUT_CATS), amount: r.cents(200) }));
    const total = roundCents(parts.reduce((s, p) => s + p.amount, 0));
    const res = addSplitTx(b, date, '拆分账单', total, 'out', parts, { accountId: acc() });
    assert.equal(res.ok, true);
    return { ...none, earned: -parts.reduce((s, p) => s + p.amount, 0) };
  }
  if (kind === 'aa') {
    const total = r.cents(900);
    const res = addAATx(b, date, 'AA' + r.int(9), total, 2 + r.int(4), { accountId: acc(), cat: '餐饮' }, r.next() < 0.8);
    return { ...none, earned: res.ok ? -res.own : 0 };
  }
  if (kind === 'loan') {
    const dir = r.next() < 0.5 ? 'out' : 'in';
    const amount = r.cents(2000);
    const still = r.next() < 0.2;
    addLoan(b, '某人' + r.int(9), dir, amount, date, '', still ? '' : acc());
    return { ...none, still: still ? (dir === 'out' ? amount : -amount) : 0 };
  }
  if (kind === 'settle') {
    const open = b.loans.filter((l) => !l.settled);
    if (!open.length) return none;
    const l = r.pick(open);
    const intoNone = r.next() < 0.15;
    assert.equal(settleLoan(b, l.id, intoNone ? '' : acc(), date), true);
    // Without an account the receivable or payable goes and no money moves.
    return { ...none, still: intoNone ? (l.dir === 'out' ? -l.amount : l.amount) : 0 };
  }
  if (kind === 'delete') {
    if (!b.txs.length) return none;
    const t = r.pick(b.txs);
    const e = effectOf(t);
    deleteTx(b, t.id);
    return { earned: -e.earned, outside: -e.outside, still: 0 };
  }
  if (kind === 'deleteLoan') {
    if (!b.loans.length) return none;
    const l = r.pick(b.loans);
    deleteLoan(b, l.id);
    // A loan gone undoes its money as well as its claim; only a loan that
    // moved no account changes net worth by going.
    const sign = l.dir === 'out' ? 1 : -1;
    const openStill = !l.settled && !l.accountId ? -sign * l.amount : 0;
    const settledLost = l.settled && l.accountId && !l.settledAccountId ? sign * l.amount : 0;
    const settledFound = l.settled && !l.accountId && l.settledAccountId ? -sign * l.amount : 0;
    return { ...none, still: openStill + settledLost + settledFound };
  }
  if (kind === 'import') {
    // A statement file: rows with the default key, some of them seen before
    // (imported again: refused), some repayments routed by the repayment rule.
    const into = acc();
    const want = { ...none };
    const rows = Array.from({ length: 1 + r.int(5) }, () => (state.seen.length && r.next() < 0.3
      ? r.pick(state.seen)
      : { date, desc: r.next() < 0.2 ? '信用卡还款' : '商户' + r.int(99), amount: r.cents(300), type: r.next() < 0.2 ? 'in' : 'out' }));
    for (const row of rows) {
      const rp = repaymentEntry(b, row.desc, { fromAccountId: into, intoAccountId: into });
      const type = rp ? rp.type : row.type;
      const opts = rp ? { cat: rp.cat, accountId: rp.accountId, toAccountId: rp.toAccountId } : { accountId: into };
      const res = addTx(b, row.date, row.desc, row.amount, type, 'statement', opts);
      if (res !== true) continue;
      state.seen.push(row);
      const e = effectOf(b.txs.at(-1));
      want.earned += e.earned;
      want.outside += e.outside;
    }
    return want;
  }
  // A typed repayment, as quick entry records it.
  const amount = r.cents(3000);
  const rp = repaymentEntry(b, r.pick(['还信用卡', '信用卡还款', '还花呗']), { fromAccountId: acc() });
  if (rp.type === 'transfer') {
    addTransfer(b, date, amount, rp.accountId, rp.toAccountId, '还信用卡', { allowDup: true, key: 'transfer:' + r.next() });
    return none;
  }
  addTx(b, date, '还信用卡', amount, rp.type, '一句话', { cat: rp.cat, accountId: rp.accountId, allowDup: true, key: 'q:' + r.next() });
  return { ...none, outside: rp.type === 'in' ? amount : -amount };
}

test('1,000 random operations: balances, loans, net worth and the workbook agree after each', () => {
  const seed = Number(process.env.FW_SEED) || 17;
  const r = rng(seed);
  const b = newBook(r.next() < 0.5 ? [{ ...CARD }] : []);
  for (const a of b.accounts) a.initial = roundCents((r.next() - 0.3) * 5000);
  const state = { seen: [] };
  let prev = net(b);
  for (let i = 0; i < 1000; i++) {
    const want = randomOperation(r, b, state);
    const where = `seed ${seed}, operation ${i}`;
    const lt = loanTotals(b);
    const balances = b.accounts.reduce((s, a) => s + accountBalance(b, a), 0);
    const nw = netWorth(b);
    near(balances + lt.receivable - lt.payable, nw.net, where + ': balances + receivable - payable');
    near(nw.assets - nw.liabilities, nw.net, where);
    near(nw.net - prev, want.earned + want.outside + want.still, where + ': net worth moved by');
    prev = nw.net;
    if (i % 25 === 0 || i === 999) {
      checkSheets(workbookSheets(b, '2024-05'), b);
      const f = forecast(b, TODAY);
      const recorded = b.txs.filter((t) => isCounted(t) && t.type === 'in' && t.date.startsWith('2024-05'))
        .reduce((s, t) => s + t.amount, 0);
      assert.ok(f.predictedIn >= recorded - 1e-6, where + ': the forecast counts the income recorded this month');
    }
  }
});

// The same random operations on the book of a page: after every few, the
// tiles, the donut's centre, the asset tiles, the yearly table and the
// workbook the page would export show the same totals.
test('on the page, tiles, donut, asset tiles, yearly table and workbook agree', async () => {
  const { createRequire } = await import('node:module');
  const { loadPage } = createRequire(import.meta.url)('./lib.js');
  const p = loadPage({ now: TODAY + 'T10:00:00', storage: { ferrowick_lang: 'zh' } });
  assert.deepEqual(p.errors.map(String), []);
  const $ = (id) => p.document.getElementById(id);
  const fw = p.fw;
  const b = fw.state.state.book;
  b.accounts.push({ ...CARD });
  const seed = Number(process.env.FW_SEED) || 17;
  const r = rng(seed + 1);
  const state = { seen: [] };
  $('allMonthBtn').click();
  const tile = (box, label) => [...$(box).querySelectorAll('.stat')]
    .find((s) => s.querySelector('.label').textContent === label).querySelector('.value').textContent;
  const money = (x) => (x < 0 ? '-' : '') + fw.format.fmt(x);
  for (let i = 0; i < 200; i++) {
    randomOperation(r, b, state);
    if (i % 20 !== 19) continue;
    fw['ui/render'].render();
    const where = `seed ${seed}, operation ${i}`;
    const sheets = fw['export/workbook'].workbookSheets(b, TODAY.slice(0, 7));
    const total = sheets[0].rows.at(-1);
    assert.equal(tile('stats', '收入'), money(total[3]), where + ': income tile and workbook');
    assert.equal(tile('stats', '支出'), money(total[4]), where + ': expense tile and workbook');
    const centre = $('donutChart').querySelectorAll('text')[1];
    if (total[4]) assert.equal(centre.textContent, tile('stats', '支出'), where + ': donut centre and tile');
    assert.ok($('donutChart').querySelectorAll('circle').length <= 10);
    const accounts = sheets.find((s) => s.name === '账户').rows;
    assert.equal(tile('assetStats', '净资产'), money(accounts.at(-1)[3]), where + ': net worth tile and workbook');
    const years = [...$('yearlySummary').querySelectorAll('tbody tr')].reduce((s, row) => s + Number(row.cells[4].textContent), 0);
    assert.equal(years, b.txs.length, where + ': yearly counts');
    assert.equal(tile('stats', '账目笔数'), b.txs.length + ' 笔', where + ': the count tile');
    checkSheets(sheets, b);
  }
});

test('quick entry: 还信用卡 3000 pays the card, or is an uncounted repayment without one', async () => {
  const { createRequire } = await import('node:module');
  const { loadPage } = createRequire(import.meta.url)('./lib.js');
  for (const [card, want] of [
    [true, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card', toast: '已记：还信用卡 ⇄ ¥3,000.00（转账）' }],
    [false, { type: 'out', cat: '转账还款', accountId: 'cash', toAccountId: undefined, toast: '已记：还信用卡 -¥3,000.00（转账还款）' }],
  ]) {
    const book = { accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 5000 }, ...(card ? [{ ...CARD }] : [])] };
    const p = loadPage({ now: TODAY + 'T10:00:00', storage: { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(book) } });
    const $ = (id) => p.document.getElementById(id);
    $('quick').value = '还信用卡 3000';
    $('quickBtn').click();
    const t = p.fw.state.state.book.txs.at(-1);
    assert.deepEqual({ type: t.type, cat: t.cat, accountId: t.accountId, toAccountId: t.toAccountId, toast: $('toast').textContent }, want);
    const tiles = [...$('stats').querySelectorAll('.value')].map((v) => v.textContent);
    assert.deepEqual(tiles.slice(0, 2), ['¥0.00', '¥0.00'], 'neither income nor expense');
    assert.ok(![...$('insights').querySelectorAll('li')].some((li) => li.textContent.includes('3,000')), 'nor in the analysis');
  }
});
