// Transaction records: the one way records enter a book (addTx), transfers,
// which records count as income or expense, copy and delete, and the sample
// and clear buttons.

import { state } from '../state.js';
import { fix2, pad2, today } from '../format.js';
import { RECURRING_SOURCE, forecast, forecastMonths } from './budgets.js';
import { classify } from './categories.js';
import { save, uid } from '../storage.js';
import { $, toast } from '../ui/dom.js';
import { budgetMonth, render, setShowAll, showAll, viewMonth } from '../ui/render.js';

export function defaultAccountId() {
  const accs = (state.book && state.book.accounts) || [];
  return accs.length ? accs[0].id : null;
}

export function accountName(id) {
  if (id === null || id === undefined) return '未分配';
  const acc = ((state.book && state.book.accounts) || []).find((a) => String(a.id) === String(id));
  return acc ? acc.name : '未分配';
}

export function isCounted(t) {
  return (t.type === 'in' || t.type === 'out') && t.cat !== '转账还款';
}

export function txKey(date, amount, desc, type) {
  return date + '|' + fix2(amount) + '|' + desc + '|' + type;
}

// The dedupe keys of the book, so that a large import does not scan the whole
// book once per entry. The index follows txs by identity and length (a book
// switched, loaded or restored, entries removed, entries appended elsewhere)
// and `render` drops it, because editing an entry rewrites its key in place
// and every edit ends with a redraw. A single look-up on a fresh book is a
// plain scan, which costs less than building the index for one quick entry.
export let txKeyIndex = null;

export function dropTxKeyIndex() {
  txKeyIndex = null;
}

export function keyTaken(key) {
  const ix = txKeyIndex;
  if (!ix || ix.list !== state.book.txs || state.book.txs.length < ix.size) {
    txKeyIndex = { list: state.book.txs, size: state.book.txs.length, keys: null };
    return state.book.txs.some((t) => t && t.key === key);
  }
  if (!ix.keys) {
    ix.keys = new Map();
    ix.size = 0;
  }
  for (; ix.size < state.book.txs.length; ix.size++) {
    const t = state.book.txs[ix.size];
    if (t && typeof t.key === 'string' && !ix.keys.has(t.key)) ix.keys.set(t.key, t);
  }
  const hit = ix.keys.get(key);
  if (!hit) return false;
  if (hit.key === key) return true;
  // That entry's key was rewritten without a redraw: start over.
  txKeyIndex = null;
  return keyTaken(key);
}

export function addTx(date, desc, amount, type, source, opts) {
  opts = opts || {};
  const amt = Math.abs(Number(amount));
  // Infinity would be stored as null and break every sum after it.
  if (!amt || !Number.isFinite(amt)) return false;
  let d = desc === null || desc === undefined || desc === '' ? '未命名' : String(desc);
  d = d.trim() || '未命名';
  const key = opts.key ? String(opts.key) : txKey(date, amt, d, type);
  if (!opts.allowDup && keyTaken(key)) return 'dup';
  const t = {
    id: uid(),
    key,
    date,
    desc: d,
    amount: amt,
    type,
    cat: opts.cat ? opts.cat : type === 'transfer' ? '转账' : classify(d, type),
    source: source || '手动',
    accountId: opts.accountId ? opts.accountId : defaultAccountId(),
    tags: Array.isArray(opts.tags) ? opts.tags.slice() : [],
    note: opts.note ? String(opts.note) : '',
    reimburse: !!opts.reimburse,
  };
  if (opts.toAccountId) t.toAccountId = opts.toAccountId;
  if (opts.invoiceNo) t.invoiceNo = opts.invoiceNo;
  if (opts.tax !== undefined && opts.tax !== null) t.tax = opts.tax;
  state.book.txs.push(t);
  return true;
}

export function addTransfer(date, amount, fromId, toId, desc, opts) {
  const d = desc && String(desc).trim() ? desc : '转账：' + accountName(fromId) + ' → ' + accountName(toId);
  return addTx(date, d, amount, 'transfer', '转账',
    Object.assign({}, opts || {}, { accountId: fromId, toAccountId: toId, cat: '转账' }));
}

// The figures one redraw takes from the whole book (view list, account
// balances, month and year sums), gathered in one pass over it by `render`
// and dropped when the redraw ends, so nothing is kept between redraws. The
// ledger functions that would otherwise scan the book read from it while it
// stands; each sum adds the same entries in the same order as its own scan,
// so the figures are the same to the last bit.
export let bookPass = null;

export function setBookPass(p) {
  bookPass = p;
}

export function livePass() {
  const p = bookPass;
  return p && p.list === state.book.txs && p.size === state.book.txs.length ? p : null;
}

// viewMonth: the month key of the view, or '' for every entry; budgetMonth:
// the month of category budgets and the calendar; prevMonth: the month before
// the view's, or ''; forecastMonths: the three months the forecast averages.
export function scanBook(viewMonth, budgetMonth, prevMonth, forecastMonths) {
  const accs = (state.book && state.book.accounts) || [];
  const balances = [];
  const accIndex = new Map();
  const byId = new Map();
  accs.forEach((acc, k) => {
    let bal = Number(acc && acc.initial);
    if (!Number.isFinite(bal)) bal = 0;
    balances.push(bal);
    accIndex.set(acc, k);
    const id = acc && acc.id;
    if (byId.has(id)) byId.get(id).push(k);
    else byId.set(id, [k]);
  });
  const view = viewMonth ? [] : state.book.txs.slice();
  const months = new Map();
  const years = new Map();
  const budgetUsed = new Map();
  const calPrefix = budgetMonth + '-';
  const calendar = new Array(32).fill(0);
  const fcMonths = new Set(forecastMonths);
  const fcActive = new Set();
  let fcIn = 0;
  let fcOut = 0;
  let reimburse = 0;
  let prevExpense = 0;
  // What a date string says about every question below, worked out once per
  // distinct date; the month and year sums are made when first counted into.
  const dates = new Map();
  const dateFacts = (date) => {
    const month = date.slice(0, 7);
    const day = date.startsWith(calPrefix) ? parseInt(date.slice(8, 10), 10) : 0;
    const f = {
      inView: !!viewMonth && date.startsWith(viewMonth),
      inBudget: date.startsWith(budgetMonth),
      inPrev: !!prevMonth && date.startsWith(prevMonth),
      day: day >= 1 && day <= 31 ? day : 0,
      month,
      year: date.slice(0, 4),
      forecast: fcMonths.has(month),
      m: null,
      y: null,
    };
    dates.set(date, f);
    return f;
  };
  for (const t of state.book.txs) {
    const date = String(t.date);
    const f = dates.get(date) || dateFacts(date);
    if (f.inView) view.push(t);
    const type = t.type;
    const amt = Number(t.amount) || 0;
    if (type === 'transfer') {
      const from = byId.get(t.accountId);
      if (from) for (const k of from) balances[k] -= amt;
      const to = byId.get(t.toAccountId);
      if (to) for (const k of to) balances[k] += amt;
    } else if (type === 'in' || type === 'out') {
      const own = byId.get(t.accountId);
      if (own) for (const k of own) balances[k] += type === 'in' ? amt : -amt;
    }
    if (type === 'out') {
      if (t.reimburse) reimburse = reimburse + t.amount;
      if (f.inBudget) budgetUsed.set(t.cat, (budgetUsed.get(t.cat) || 0) + Number(t.amount));
    }
    if (!isCounted(t)) continue;
    const n = Number(t.amount);
    let m = f.m;
    if (!m) {
      m = months.get(f.month);
      if (!m) months.set(f.month, m = { income: 0, expense: 0 });
      f.m = m;
    }
    let y = f.y;
    if (!y) {
      y = years.get(f.year);
      if (!y) years.set(f.year, y = { income: 0, expense: 0, count: 0 });
      f.y = y;
    }
    if (type === 'in') {
      m.income += n;
      y.income += n;
    } else {
      m.expense += n;
      y.expense += n;
      if (f.inPrev) prevExpense = prevExpense + t.amount;
      if (f.day) calendar[f.day] += n;
    }
    y.count++;
    if (f.forecast && t.source !== RECURRING_SOURCE) {
      fcActive.add(f.month);
      if (type === 'in') fcIn += n;
      else fcOut += n;
    }
  }
  return {
    list: state.book.txs, size: state.book.txs.length, viewMonth, budgetMonth, prevMonth, forecastMonths: forecastMonths.join(),
    view, balances, accIndex, months, years, budgetUsed, calendar, reimburse, prevExpense,
    forecast: { active: fcActive.size, inSum: fcIn, outSum: fcOut },
  };
}

export function cmpText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function sortedTxs() {
  return state.book.txs.slice().sort((a, b) => cmpText(String(a.date), String(b.date)) || cmpText(String(a.id), String(b.id)));
}

export function findTx(id) {
  const key = String(id);
  return state.book.txs.find((t) => String(t.id) === key);
}

export function copyTx(id) {
  const src = findTx(id);
  if (!src) return;
  const t = Object.assign({}, src);
  t.id = uid();
  t.date = today();
  t.key = 'copy:' + uid();
  t.tags = Array.isArray(src.tags) ? src.tags.slice() : [];
  delete t.invoiceNo;
  state.book.txs.push(t);
  save();
  render();
  toast('已复制一笔到今天');
}

export function deleteTx(id) {
  const key = String(id);
  const before = state.book.txs.length;
  state.book.txs = state.book.txs.filter((t) => String(t.id) !== key);
  if (state.book.txs.length === before) return;
  save();
  render();
  toast('已删除');
}

export const SAMPLE_ROWS = [
  [1, '工资到账', 8500, 'in'],
  [2, '房租', 2500, 'out'],
  [3, '美团外卖 午饭', 36, 'out'],
  [3, '地铁充值', 50, 'out'],
  [5, '淘宝购物 日用品', 129, 'out'],
  [6, '电费', 86, 'out'],
  [8, '兼职稿费', 600, 'in'],
  [9, '滴滴打车', 28, 'out'],
  [10, '超市买菜', 95, 'out'],
  [12, '视频会员', 25, 'out'],
  [13, '话费充值', 50, 'out'],
  [14, '咖啡', 22, 'out'],
];

export function loadSampleData() {
  const ym = today().slice(0, 7);
  let count = 0;
  for (const [day, desc, amount, type] of SAMPLE_ROWS) {
    if (addTx(ym + '-' + pad2(day), desc, amount, type, '示例') === true) count++;
  }
  save();
  $('month').value = ym;
  setShowAll(false);
  render();
  toast(count ? '已载入 ' + count + ' 笔示例数据' : '示例数据已经载入过了');
}

export function clearBook() {
  if (!confirm('确定清空全部账目吗？建议先备份。')) return;
  state.book.txs = [];
  save();
  render();
  toast('账本已清空');
}

// Wires this part's controls; called once by init.
export function bindTransactions() {
  $('sampleBtn').onclick = loadSampleData;
  $('clearBtn').onclick = clearBook;
}
