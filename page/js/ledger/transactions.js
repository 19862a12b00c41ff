// Transaction records: the one way records enter a book (addTx), its dedupe
// keys, transfers, which records count as income or expense, the one pass a
// redraw makes over the book, copy, delete, sample data and clearing. Every
// function takes the book it reads or changes; saving and drawing are the
// caller's.

import { fix2, pad2, today } from '../format.js';
import { RECURRING_SOURCE } from './budgets.js';
import { classify } from './categories.js';
import { uid } from '../storage.js';

export function defaultAccountId(book) {
  const accs = (book && book.accounts) || [];
  return accs.length ? accs[0].id : null;
}

export function accountName(book, id) {
  if (id === null || id === undefined) return '未分配';
  const acc = ((book && book.accounts) || []).find((a) => String(a.id) === String(id));
  return acc ? acc.name : '未分配';
}

// Records in another currency than the yuan (t.currency) enter no yuan total.
export function isCounted(t) {
  return (t.type === 'in' || t.type === 'out') && t.cat !== '转账还款' && !t.currency;
}

export function txKey(date, amount, desc, type) {
  return date + '|' + fix2(amount) + '|' + desc + '|' + type;
}

// The k-th identical entry (k from 1): the first keeps the plain key, so keys
// stored before occurrences were counted still match.
export function occurrenceKey(base, k) {
  return k > 1 ? base + '#' + k : base;
}

// The dedupe keys of one book's list, so that a large import does not scan the
// whole book once per entry. There is one index, kept here rather than in the
// book (which is saved whole): it follows the list it was made from by
// identity and length (another book, a book loaded or restored, entries
// removed, entries appended elsewhere) and `render` drops it, because editing
// an entry rewrites its key in place and every edit ends with a redraw. A
// single look-up on a fresh list is a plain scan, which costs less than
// building the index for one quick entry.
let txKeyIndex = null;

export function dropTxKeyIndex() {
  txKeyIndex = null;
}

function keyTaken(book, key) {
  const txs = book.txs;
  let ix = txKeyIndex;
  if (!ix || ix.list !== txs || txs.length < ix.size) {
    ix = txKeyIndex = { list: txs, size: txs.length, keys: null, scans: 0 };
  }
  // An entry typed by hand looks up once or twice between redraws: scanning
  // is cheaper than indexing a large book for that. Imports ask many times.
  if (!ix.keys && ix.scans < 2) {
    ix.scans++;
    return txs.some((t) => t && t.key === key);
  }
  if (!ix.keys) {
    ix.keys = new Map();
    ix.size = 0;
  }
  for (; ix.size < txs.length; ix.size++) {
    const t = txs[ix.size];
    if (t && typeof t.key === 'string' && !ix.keys.has(t.key)) ix.keys.set(t.key, t);
  }
  const hit = ix.keys.get(key);
  if (!hit) return false;
  if (hit.key === key) return true;
  // That entry's key was rewritten without a redraw: start over.
  txKeyIndex = null;
  return keyTaken(book, key);
}

// The key of an entry typed by hand: never refused, an identical one the same
// day takes the next occurrence. `similar` says one like it was there.
// Only the entries that can matter are looked at, from the last redraw's
// pass; without one, one pass over the book: an entry typed by hand must not
// wait for an index.
export function freeKey(book, date, desc, amount, type) {
  const d = (desc === null || desc === undefined ? '' : String(desc).trim()) || '未命名';
  const base = txKey(date, Math.abs(Number(amount)), d, type);
  const amt = fix2(Math.abs(Number(amount)));
  const taken = new Set();
  let like = false;
  for (const part of entriesNear(book, date) || [book.txs]) {
    for (const t of part) {
      if (!t) continue;
      if (typeof t.key === 'string' && t.key.startsWith(base)) taken.add(t.key);
      if (!like && t.date === date && t.type === type && t.desc === d && fix2(t.amount) === amt) like = true;
    }
  }
  let k = 1;
  while (taken.has(occurrenceKey(base, k))) k++;
  return { key: occurrenceKey(base, k), similar: k > 1 || like };
}

// Whether the book has an entry of that day, description, amount and type,
// whatever its key.
export function hasLike(book, date, desc, amount, type) {
  const amt = fix2(Math.abs(Number(amount)));
  const d = String(desc).trim() || '未命名';
  const like = (t) => t && t.date === date && t.type === type && t.desc === d && fix2(t.amount) === amt;
  return (entriesNear(book, date) || [book.txs]).some((part) => part.some(like));
}

export function addTx(book, date, desc, amount, type, source, opts) {
  opts = opts || {};
  const amt = Math.abs(Number(amount));
  // Infinity would be stored as null and break every sum after it.
  if (!amt || !Number.isFinite(amt)) return false;
  let d = desc === null || desc === undefined || desc === '' ? '未命名' : String(desc);
  d = d.trim() || '未命名';
  const key = opts.key ? String(opts.key) : txKey(date, amt, d, type);
  if (!opts.allowDup && keyTaken(book, key)) return 'dup';
  const t = {
    id: uid(),
    key,
    date,
    desc: d,
    amount: amt,
    type,
    cat: opts.cat ? opts.cat : type === 'transfer' ? '转账' : classify(book, d, type),
    source: source || '手动',
    accountId: opts.accountId ? opts.accountId : defaultAccountId(book),
    tags: Array.isArray(opts.tags) ? opts.tags.slice() : [],
    note: opts.note ? String(opts.note) : '',
    reimburse: !!opts.reimburse,
  };
  if (opts.toAccountId) t.toAccountId = opts.toAccountId;
  if (opts.invoiceNo) t.invoiceNo = opts.invoiceNo;
  if (opts.tax !== undefined && opts.tax !== null) t.tax = opts.tax;
  if (opts.sourceId) t.sourceId = String(opts.sourceId);
  // An account in another currency: its records carry it (ledger/accounts.js).
  const acc = (book.accounts || []).find((a) => a && a.currency && a.currency !== 'CNY' && String(a.id) === String(t.accountId));
  if (acc) t.currency = acc.currency;
  book.txs.push(t);
  return true;
}

export function addTransfer(book, date, amount, fromId, toId, desc, opts) {
  const d = desc && String(desc).trim() ? desc : '转账：' + accountName(book, fromId) + ' → ' + accountName(book, toId);
  return addTx(book, date, d, amount, 'transfer', '转账',
    Object.assign({}, opts || {}, { accountId: fromId, toAccountId: toId, cat: '转账' }));
}

// The figures one redraw takes from the whole book (view list, account
// balances, month and year sums), gathered in one pass over it by `render`.
// The ledger functions that would otherwise scan the book read from it while
// the redraw stands and the book is the one it was made from, unchanged in
// length; each sum adds the same entries in the same order as its own scan,
// so the figures are the same to the last bit.
let bookPass = null;

export function setBookPass(p) {
  bookPass = p;
}

export function livePass(book) {
  const p = bookPass;
  return p && book && p.list === book.txs && p.size === book.txs.length ? p : null;
}

// The pass of the last redraw, kept after it: the next redraw, when only
// entries were appended since, brings it up to date with those entries
// instead of passing over the book again (`extendPass`), and a typed entry's
// free key is looked for among the entries of its day (`freeKey`). Both rest
// on every change of the book ending in a redraw, so that between two redraws
// the list only grows.
let keptPass = null;

export function keepPass(p) {
  keptPass = p;
}

export function lastPass() {
  return keptPass;
}

// The facts of one date string, made once per distinct date; `txs` are the
// entries of that date (by String(t.date)).
function dateFacts(p, date) {
  const month = date.slice(0, 7);
  const day = date.startsWith(p.calPrefix) ? parseInt(date.slice(8, 10), 10) : 0;
  const f = {
    inView: !!p.viewMonth && date.startsWith(p.viewMonth),
    inBudget: date.startsWith(p.budgetMonth),
    inPrev: !!p.prevMonth && date.startsWith(p.prevMonth),
    day: day >= 1 && day <= 31 ? day : 0,
    month,
    year: date.slice(0, 4),
    forecast: p.fcMonths.has(month),
    // A date holding "|" cannot tell a key's date part from the rest.
    plain: !date.includes('|'),
    m: null,
    y: null,
    txs: [],
  };
  p.dates.set(date, f);
  return f;
}

// The merchant part of a description: before its first "·".
export function merchantOf(desc) {
  const s = String(desc);
  const cut = s.indexOf('·');
  return (cut < 0 ? s : s.slice(0, cut)).trim();
}

// The sums of a view's entries (`list`, in stored order) that its tiles, bars
// and analysis show, as one pass gathers them.
export function newViewSums() {
  return { income: 0, expense: 0, first: '', last: '', outs: [], cats: new Map(), merchants: new Map(), vague: 0 };
}

export function countView(v, t) {
  if (String(t.cat).includes('其他')) v.vague++;
  if (!isCounted(t)) return;
  const d = String(t.date);
  if (!v.first || d < v.first) v.first = d;
  if (d > v.last) v.last = d;
  if (t.type === 'in') {
    v.income += t.amount;
    return;
  }
  v.expense += t.amount;
  v.outs.push(t);
  v.cats.set(t.cat, (v.cats.get(t.cat) || 0) + t.amount);
  const m = merchantOf(t.desc);
  v.merchants.set(m, (v.merchants.get(m) || 0) + t.amount);
}

// One entry counted into a pass; the entries must come in stored order.
function countInto(p, t) {
  const date = String(t.date);
  const f = p.dates.get(date) || dateFacts(p, date);
  f.txs.push(t);
  if (f.inView || !p.viewMonth) countView(p.viewSums, t);
  // Keys that do not begin with the entry's own date and "|" (most are
  // "manual:…", "copy:…" and the like, without a "|"): the only ones a
  // key typed for another day can be found among, beside that day's entries.
  const k = t.key;
  if (typeof k === 'string' && !(f.plain && k.length > date.length && k.charCodeAt(date.length) === 124 && k.startsWith(date)) && k.includes('|')) p.oddKeys.push(t);
  if (f.inView) p.view.push(t);
  const type = t.type;
  const amt = Number(t.amount) || 0;
  const balances = p.balances;
  if (type === 'transfer') {
    const from = p.byId.get(t.accountId);
    if (from) for (const j of from) balances[j] -= amt;
    const to = p.byId.get(t.toAccountId);
    if (to) for (const j of to) balances[j] += amt;
  } else if (type === 'in' || type === 'out') {
    const own = p.byId.get(t.accountId);
    if (own) for (const j of own) balances[j] += type === 'in' ? amt : -amt;
  }
  // Amounts in another currency enter no yuan sum.
  if (type === 'out' && !t.currency) {
    if (t.reimburse) p.reimburse = p.reimburse + t.amount;
    if (f.inBudget) p.budgetUsed.set(t.cat, (p.budgetUsed.get(t.cat) || 0) + Number(t.amount));
  }
  // A year's count is of every record, as the list and the monthly export count.
  let y = f.y;
  if (!y) {
    y = p.years.get(f.year);
    if (!y) p.years.set(f.year, y = { income: 0, expense: 0, count: 0 });
    f.y = y;
  }
  y.count++;
  if (!isCounted(t)) return;
  const n = Number(t.amount);
  let m = f.m;
  if (!m) {
    m = p.months.get(f.month);
    if (!m) p.months.set(f.month, m = { income: 0, expense: 0 });
    f.m = m;
  }
  if (type === 'in') {
    m.income += n;
    y.income += n;
  } else {
    m.expense += n;
    y.expense += n;
    if (f.inPrev) p.prevExpense = p.prevExpense + t.amount;
    if (f.day) p.calendar[f.day] += n;
  }
  if (f.forecast && t.source !== RECURRING_SOURCE) {
    p.fcActive.add(f.month);
    const fc = p.forecast;
    if (type === 'in') fc.inSum += n;
    else fc.outSum += n;
  }
}

// viewMonth: the month key of the view, or '' for every entry; budgetMonth:
// the month of category budgets and the calendar; prevMonth: the month before
// the view's, or ''; forecastMonths: the three months the forecast averages.
export function scanBook(book, viewMonth, budgetMonth, prevMonth, forecastMonths) {
  const txs = book.txs;
  const accs = book.accounts || [];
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
  const p = {
    list: txs, size: txs.length, viewMonth, budgetMonth, prevMonth, forecastMonths: forecastMonths.join(),
    view: viewMonth ? [] : txs.slice(), balances, accIndex, months: new Map(), years: new Map(),
    budgetUsed: new Map(), calendar: new Array(32).fill(0), reimburse: 0, prevExpense: 0,
    forecast: { active: 0, inSum: 0, outSum: 0 }, viewSums: newViewSums(),
    // What the pass was made from and with, beside the list.
    accounts: book.accounts, accountFacts: accs.map((a) => [a, a && a.id, a && a.initial]),
    byId, calPrefix: budgetMonth + '-', fcMonths: new Set(forecastMonths), fcActive: new Set(),
    dates: new Map(), oddKeys: [],
  };
  for (const t of txs) countInto(p, t);
  p.forecast.active = p.fcActive.size;
  return p;
}

// The pass `p` brought up to date with `added`, the entries appended to its
// list since it was made, for a redraw of the same months; null when that
// is not what happened (another list, other entries, the accounts changed),
// and the caller passes over the book again. The sums then hold what a new
// pass would: the same entries added in the same order.
export function extendPass(p, book, added, viewMonth, budgetMonth, prevMonth, forecastMonths) {
  const txs = book.txs;
  if (!p || p.list !== txs || !Array.isArray(added) || p.size + added.length !== txs.length) return null;
  if (p.viewMonth !== viewMonth || p.budgetMonth !== budgetMonth || p.prevMonth !== prevMonth
    || p.forecastMonths !== forecastMonths.join()) return null;
  const accs = book.accounts || [];
  if (book.accounts !== p.accounts || accs.length !== p.accountFacts.length) return null;
  for (let k = 0; k < accs.length; k++) {
    const [a, id, initial] = p.accountFacts[k];
    if (accs[k] !== a || (a && (!Object.is(a.id, id) || !Object.is(a.initial, initial)))) return null;
  }
  for (let i = 0; i < added.length; i++) if (txs[p.size + i] !== added[i]) return null;
  if (!viewMonth) for (const t of added) p.view.push(t);
  for (const t of added) countInto(p, t);
  p.size = txs.length;
  p.forecast.active = p.fcActive.size;
  return p;
}

// The entries that can have the date `date` or a key beginning with `date`
// and "|", from the last redraw's pass and the entries appended since: the
// day's entries, those whose key does not begin with their own date, and the
// new ones. Null when there is no such pass for this list (or the date holds
// a "|"): the caller looks through the whole book.
function entriesNear(book, date) {
  const p = keptPass;
  const txs = book.txs;
  if (!p || p.list !== txs || p.size > txs.length || typeof date !== 'string' || date.includes('|')) return null;
  const f = p.dates.get(date);
  return [f ? f.txs : [], p.oddKeys, p.size < txs.length ? txs.slice(p.size) : []];
}

export function cmpText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function sortedTxs(book) {
  return book.txs.slice().sort((a, b) => cmpText(String(a.date), String(b.date)) || cmpText(String(a.id), String(b.id)));
}

export function findTx(book, id) {
  const key = String(id);
  return book.txs.find((t) => String(t.id) === key);
}

// A copy dated today that never blocks nor is blocked by an import; it keeps
// no invoice number, which belongs to the invoice's own entry. Returns the
// copy, or null when there is no such entry.
export function copyTx(book, id) {
  const src = findTx(book, id);
  if (!src) return null;
  const t = Object.assign({}, src);
  t.id = uid();
  t.date = today();
  t.key = 'copy:' + uid();
  t.tags = Array.isArray(src.tags) ? src.tags.slice() : [];
  delete t.invoiceNo;
  book.txs.push(t);
  return t;
}

// The list is replaced, not changed in place: the key index and the redraw's
// pass see another list and start over. Returns how many were removed.
export function removeTxs(book, pred) {
  const before = book.txs.length;
  book.txs = book.txs.filter((t) => !pred(t));
  return before - book.txs.length;
}

export function deleteTx(book, id) {
  const key = String(id);
  return removeTxs(book, (t) => String(t.id) === key) > 0;
}

const SAMPLE_ROWS = [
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

// The sample entries in a month ("YYYY-MM", this month when not given); each
// only once. Returns how many were added.
export function loadSampleData(book, month) {
  const ym = month || today().slice(0, 7);
  let count = 0;
  for (const [day, desc, amount, type] of SAMPLE_ROWS) {
    if (addTx(book, ym + '-' + pad2(day), desc, amount, type, '示例') === true) count++;
  }
  return count;
}

// Every entry goes; rules, habits, budgets and accounts stay.
export function clearBook(book) {
  book.txs = [];
}
