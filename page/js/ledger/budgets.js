// The book's plans: the total and per-category monthly budgets, recurring
// bills that post their own entries when due, and next month's forecast.

import { state } from '../state.js';
import { fmt, today } from '../format.js';
import { addTx, defaultAccountId, isCounted, livePass } from './transactions.js';
import { save, uid } from '../storage.js';
import { $, toast } from '../ui/dom.js';
import { render } from '../ui/render.js';

export const RECURRING_SOURCE = '周期账单';
// A bill far in the past catches up over several calls instead of at once.
export const RECURRING_CAP = 120;

export function planNumber(value) {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

export function catBudgetStatus(month) {
  const budgets = state.book.catBudgets || {};
  const pass = livePass();
  let used = pass && pass.budgetMonth === month ? pass.budgetUsed : null;
  if (!used) {
    used = new Map();
    for (const t of state.book.txs) {
      if (t.type !== 'out' || !String(t.date).startsWith(month)) continue;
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
export function daysInMonth(y, m) {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

export function ymdText(y, m, d) {
  return String(y).padStart(4, '0') + '-' + String(m).padStart(2, '0') + '-' + String(d).padStart(2, '0');
}

export function parseYmd(dateStr) {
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

export function generateRecurring(upto) {
  const limit = upto || today();
  let posted = 0;
  for (const bill of state.book.recurring || []) {
    if (bill.active === false) continue;
    // A bill whose due date is not a date (a hand-edited backup) would post
    // entries dated with garbage; it waits until it is fixed or deleted.
    if (!parseYmd(bill.nextDate)) continue;
    for (let n = 0; n < RECURRING_CAP && bill.nextDate <= limit; n++) {
      const r = addTx(bill.nextDate, bill.name, bill.amount, bill.type, RECURRING_SOURCE, {
        cat: bill.cat,
        accountId: bill.accountId,
        key: 'recurring:' + bill.id + ':' + bill.nextDate,
      });
      if (r === true) posted++;
      bill.nextDate = advanceDate(bill.nextDate, bill.freq);
    }
  }
  if (posted) save();
  return posted;
}

export function monthlyEquivalent(bill) {
  const amount = planNumber(bill.amount);
  if (bill.freq === 'weekly') return amount * 52 / 12;
  if (bill.freq === 'yearly') return amount / 12;
  return amount;
}

// The three calendar months before the current one, newest first.
export function forecastMonths() {
  const now = new Date();
  const months = [];
  for (let k = 1; k <= 3; k++) {
    const d = new Date(now.getFullYear(), now.getMonth() - k, 1);
    months.push(d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0'));
  }
  return months;
}

export function forecast() {
  const months = forecastMonths();
  const pass = livePass();
  let activeMonths = 0;
  let inSum = 0;
  let outSum = 0;
  if (pass && pass.forecastMonths === months.join()) {
    ({ active: activeMonths, inSum, outSum } = pass.forecast);
  } else {
    const active = new Set();
    for (const t of state.book.txs) {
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
  for (const bill of state.book.recurring || []) {
    if (bill.active === false) continue;
    if (bill.type === 'in') recIn += monthlyEquivalent(bill);
    else recOut += monthlyEquivalent(bill);
  }
  const predictedIn = avgIn + recIn;
  const predictedOut = avgOut + recOut;
  const predictedBalance = predictedIn - predictedOut;
  const text = predictedBalance >= 0
    ? '按这个节奏，下个月大概能剩下 ' + fmt(predictedBalance) + '，没问题。'
    : '按这个节奏，下个月大概会超支 ' + fmt(predictedBalance) + '，建议提前收一收大额支出。';
  return { avgIn, avgOut, recIn, recOut, predictedIn, predictedOut, predictedBalance, text };
}

// ---- controls ----

export function saveTotalBudget() {
  state.book.budget = planNumber(String($('budget').value).trim());
  save();
  render();
  toast(state.book.budget !== 0 ? '总预算已保存：每月 ' + fmt(state.book.budget) : '总预算已取消');
}

export function setCatBudget() {
  const cat = $('cbCat').value;
  const amount = Number($('cbAmount').value);
  if (!cat || !(amount > 0) || !Number.isFinite(amount)) {
    toast('选分类并填每月预算');
    return;
  }
  if (!state.book.catBudgets) state.book.catBudgets = {};
  state.book.catBudgets[cat] = amount;
  $('cbAmount').value = '';
  save();
  render();
  toast('「' + cat + '」每月预算 ' + fmt(amount));
}

export function deleteCatBudget(cat) {
  if (!state.book.catBudgets || !Object.prototype.hasOwnProperty.call(state.book.catBudgets, cat)) return;
  delete state.book.catBudgets[cat];
  save();
  render();
  toast('分类预算已删除');
}

export function addRecurringBill() {
  const name = $('rName').value.trim();
  const amount = Number($('rAmount').value);
  if (!name || !(amount > 0) || !Number.isFinite(amount)) {
    toast('填名称和金额');
    return;
  }
  if (!state.book.recurring) state.book.recurring = [];
  state.book.recurring.push({
    id: uid(),
    name,
    amount,
    type: $('rType').value,
    cat: $('rCat').value,
    accountId: $('rAccount').value || defaultAccountId(),
    freq: $('rFreq').value,
    nextDate: $('rNext').value || today(),
    active: true,
  });
  $('rName').value = '';
  $('rAmount').value = '';
  const posted = generateRecurring();
  save();
  render();
  toast('周期账单已添加' + (posted ? '，已自动生成 ' + posted + ' 笔到期账目' : ''));
}

export function findBill(id) {
  return (state.book.recurring || []).find((b) => String(b.id) === String(id));
}

export function toggleRecurring(id) {
  const bill = findBill(id);
  if (!bill) return;
  bill.active = bill.active === false;
  save();
  render();
}

export function deleteRecurring(id) {
  if (!findBill(id)) return;
  state.book.recurring = state.book.recurring.filter((b) => String(b.id) !== String(id));
  save();
  render();
  toast('周期账单已删除（已生成的账目保留）');
}

// Wires this part's controls; called once by init.
export function bindBudgets() {
  $('budgetBtn').onclick = saveTotalBudget;
  $('catBudgetBtn').onclick = setCatBudget;
  $('recurringBtn').onclick = addRecurringBill;
}
