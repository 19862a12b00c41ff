// A book's plans: the total and per-category monthly budgets, recurring bills
// that post their own entries when due, and next month's forecast. Changes
// are made in the book given; saving them is the caller's part.

import { today } from '../format.js';
import { addTx, defaultAccountId, isCounted, livePass } from './transactions.js';
import { uid } from '../storage.js';

export const RECURRING_SOURCE = '周期账单';
// A bill far in the past catches up over several calls instead of at once.
const RECURRING_CAP = 120;

function planNumber(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Any number is a total budget; what is not one cancels it. Returns the new total.
export function setTotalBudget(book, value) {
  book.budget = planNumber(String(value).trim());
  return book.budget;
}

export function setCatBudget(book, cat, amount) {
  if (!book.catBudgets) book.catBudgets = {};
  book.catBudgets[cat] = amount;
}

export function deleteCatBudget(book, cat) {
  if (!book.catBudgets || !Object.prototype.hasOwnProperty.call(book.catBudgets, cat)) return false;
  delete book.catBudgets[cat];
  return true;
}

export function catBudgetStatus(book, month) {
  const budgets = book.catBudgets || {};
  const pass = livePass(book);
  let used = pass && pass.budgetMonth === month ? pass.budgetUsed : null;
  if (!used) {
    used = new Map();
    for (const t of book.txs) {
      if (t.type !== 'out' || t.currency || !String(t.date).startsWith(month)) continue;
      used.set(t.cat, (used.get(t.cat) || 0) + Number(t.amount));
    }
  }
  const list = Object.keys(budgets).map((cat) => {
    const b = planNumber(budgets[cat]);
    const u = used.get(cat) || 0;
    return { cat, budget: b, used: u, left: b - u };
  });
  // Array sort is stable, so equal amounts keep the order they were set in.
  return list.sort((a, b) => b.used - a.used);
}

// Calendar arithmetic on y/m/d numbers, so no time zone or daylight-saving
// shift can move a due date.
function daysInMonth(y, m) {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

function ymdText(y, m, d) {
  return String(y).padStart(4, '0') + '-' + String(m).padStart(2, '0') + '-' + String(d).padStart(2, '0');
}

function parseYmd(dateStr) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(dateStr));
  if (!m) return null;
  const y = +m[1], mo = +m[2], d = +m[3];
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return null;
  return { y, m: mo, d };
}

export function advanceDate(dateStr, freq) {
  const p = parseYmd(dateStr);
  if (!p) return dateStr;
  if (freq === 'weekly') {
    const t = new Date(Date.UTC(p.y, p.m - 1, p.d + 7));
    return ymdText(t.getUTCFullYear(), t.getUTCMonth() + 1, t.getUTCDate());
  }
  if (freq === 'yearly') {
    const y = p.y + 1;
    const last = daysInMonth(y, p.m);
    // 29 February in a year without it falls on 1 March.
    return p.d > last ? ymdText(y, p.m + 1, p.d - last) : ymdText(y, p.m, p.d);
  }
  const y = p.m === 12 ? p.y + 1 : p.y;
  const m = p.m === 12 ? 1 : p.m + 1;
  return ymdText(y, m, Math.min(p.d, daysInMonth(y, m)));
}

// Posts every occurrence due by `upto` (default today) and moves each bill's
// date past it. Returns the entries it added; an occurrence whose key the book
// already has is passed over but still moved past.
export function generateRecurring(book, upto) {
  const limit = upto || today();
  const posted = [];
  for (const bill of book.recurring || []) {
    if (bill.active === false) continue;
    // A bill whose due date is not a date (a hand-edited backup) would post
    // entries dated with garbage; it waits until it is fixed or deleted.
    if (!parseYmd(bill.nextDate)) continue;
    for (let n = 0; n < RECURRING_CAP && bill.nextDate <= limit; n++) {
      const r = addTx(book, bill.nextDate, bill.name, bill.amount, bill.type, RECURRING_SOURCE, {
        cat: bill.cat,
        accountId: bill.accountId,
        key: 'recurring:' + bill.id + ':' + bill.nextDate,
      });
      if (r === true) posted.push(book.txs[book.txs.length - 1]);
      bill.nextDate = advanceDate(bill.nextDate, bill.freq);
    }
  }
  return posted;
}

// fields: name, amount, type, cat, accountId (empty: the book's first
// account), freq, nextDate (empty: today). Returns the new bill.
export function addRecurringBill(book, fields) {
  if (!book.recurring) book.recurring = [];
  const bill = {
    id: uid(),
    name: fields.name,
    amount: fields.amount,
    type: fields.type,
    cat: fields.cat,
    accountId: fields.accountId || defaultAccountId(book),
    freq: fields.freq,
    nextDate: fields.nextDate || today(),
    active: true,
  };
  book.recurring.push(bill);
  return bill;
}

function findBill(book, id) {
  return (book.recurring || []).find((b) => String(b.id) === String(id));
}

// Pauses a running bill or resumes a paused one; false when there is none.
export function toggleRecurring(book, id) {
  const bill = findBill(book, id);
  if (!bill) return false;
  bill.active = bill.active === false;
  return true;
}

// The bill goes; the entries it posted stay.
export function deleteRecurring(book, id) {
  if (!findBill(book, id)) return false;
  book.recurring = book.recurring.filter((b) => String(b.id) !== String(id));
  return true;
}

function monthlyEquivalent(bill) {
  const amount = planNumber(bill.amount);
  if (bill.freq === 'weekly') return amount * 52 / 12;
  if (bill.freq === 'yearly') return amount / 12;
  return amount;
}

function monthKeyOf(d) {
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0');
}

// The month of a date string, or of today.
function currentMonth(todayStr) {
  return /^\d{4}-\d{2}/.test(String(todayStr || '')) ? String(todayStr).slice(0, 7) : monthKeyOf(new Date());
}

// The three calendar months before the current one, newest first.
export function forecastMonths(todayStr) {
  const [y, m] = currentMonth(todayStr).split('-').map(Number);
  const months = [];
  for (let k = 1; k <= 3; k++) months.push(monthKeyOf(new Date(y, m - 1 - k, 1)));
  return months;
}

// The current month's counted income and expense, bills' own postings left
// out. A redraw's view of the current month already holds its entries.
function currentMonthSums(book, month) {
  const pass = livePass(book);
  const list = pass && pass.viewMonth === month ? pass.view : book.txs;
  let inSum = 0;
  let outSum = 0;
  for (const t of list) {
    if (!isCounted(t) || t.source === RECURRING_SOURCE || !String(t.date).startsWith(month)) continue;
    if (t.type === 'in') inSum += Number(t.amount);
    else outSum += Number(t.amount);
  }
  return { inSum, outSum };
}

// Next month's income and expense: each the larger of the monthly average of
// the three months before this one (those with entries; bills' own postings
// left out) and what this month has recorded so far, which a whole month will
// at least reach; then the active bills as monthly amounts on top. So a book
// begun this month forecasts from this month, and income already received
// always stands against the expense it covers.
export function forecast(book, todayStr) {
  const months = forecastMonths(todayStr);
  const pass = livePass(book);
  let activeMonths = 0;
  let inSum = 0;
  let outSum = 0;
  if (pass && pass.forecastMonths === months.join()) {
    ({ active: activeMonths, inSum, outSum } = pass.forecast);
  } else {
    const active = new Set();
    for (const t of book.txs) {
      if (!isCounted(t) || t.source === RECURRING_SOURCE) continue;
      const key = String(t.date).slice(0, 7);
      if (!months.includes(key)) continue;
      active.add(key);
      if (t.type === 'in') inSum += Number(t.amount);
      else outSum += Number(t.amount);
    }
    activeMonths = active.size;
  }
  const divisor = activeMonths || 1;
  const avgIn = inSum / divisor;
  const avgOut = outSum / divisor;
  let recIn = 0;
  let recOut = 0;
  for (const bill of book.recurring || []) {
    if (bill.active === false) continue;
    if (bill.type === 'in') recIn += monthlyEquivalent(bill);
    else recOut += monthlyEquivalent(bill);
  }
  const month = currentMonth(todayStr);
  const cur = currentMonthSums(book, month);
  const predictedIn = Math.max(avgIn, cur.inSum) + recIn;
  const predictedOut = Math.max(avgOut, cur.outSum) + recOut;
  return {
    avgIn, avgOut, recIn, recOut, predictedIn, predictedOut, predictedBalance: predictedIn - predictedOut,
    month, curIn: cur.inSum, curOut: cur.outSum, activeMonths,
  };
}
