// The book's entries in the list's order (newest date first, then the larger
// identifier; ties keep the stored order), kept from one redraw to the next
// so that a filter, a keystroke or one new entry does not sort the whole book
// again. The order is checked against the book on every use: entries added,
// removed or edited in place (a changed date) are found and put right.

import { cmpText } from './transactions.js';

export function listCmp(a, b) {
  return cmpText(String(b.date), String(a.date)) || cmpText(String(b.id), String(a.id));
}

// One cache: the list it was made from (by identity), how many entries of it
// are in `order`, the order, and the date of each of those entries, by its
// place in the list, as it was sorted (an edit in place shows as a
// difference). `version` counts the changes of the order.
let cache = null;
let version = 0;
// When the newest order only added entries of the same list to the one
// before it: that order's version and the entries added.
let appended = null;

export function listOrderVersion() {
  return version;
}

// The entries added since the order of version `since`, when nothing else
// changed the order since then (else null).
export function listOrderAppended(since) {
  return appended && appended.from === since && appended.to === version ? appended.entries : null;
}

// Where `t` goes in `order`: after every entry that sorts before it or equal
// to it, as a stable sort of the stored order would put an entry added last.
function upperBound(order, t) {
  let lo = 0;
  let hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (listCmp(order[mid], t) <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// A stable sort of the stored order by listCmp. A book has far fewer dates
// than entries: entries are grouped by date in stored order, the dates
// sorted, and identifiers compared only within a day (a 50k book sorts in
// about half the time).
function fullSort(txs) {
  const byDate = new Map();
  for (const t of txs) {
    const d = String(t.date);
    const group = byDate.get(d);
    if (group) group.push(t);
    else byDate.set(d, [t]);
  }
  const dates = [...byDate.keys()].sort((a, b) => cmpText(b, a));
  const out = new Array(txs.length);
  let k = 0;
  for (const d of dates) {
    const group = byDate.get(d);
    if (group.length > 1) sortDay(group);
    for (const t of group) out[k++] = t;
  }
  return out;
}

// A day's entries, larger identifier first. A day is usually stored in the
// order its entries were made, identifiers rising: one look tells, and the
// sort (whose comparator calls are most of a large book's sorting) is left out.
function sortDay(group) {
  let up = true;
  let down = true;
  let last = String(group[0].id);
  for (let i = 1; i < group.length && (up || down); i++) {
    const id = String(group[i].id);
    if (!(last < id)) up = false;
    if (!(last > id)) down = false;
    last = id;
  }
  if (down) return;
  if (up) { group.reverse(); return; }
  group.sort((a, b) => cmpText(String(b.id), String(a.id)));
}

// Whether the entries still have the dates they were sorted by (an entry's
// identifier never changes once it is in a book); those that do not are
// checked against their neighbours. The entries are read in stored order,
// the order they lie in memory, which a large book reads several times faster.
function stillSorted(c) {
  const { list, size, order, dates } = c;
  if (list.length < size) return false;
  let at = null;
  for (let i = 0; i < size; i++) {
    const t = list[i];
    if (t.date === dates[i]) continue;
    c.edited = true;
    if (!at) at = new Map(order.map((x, k) => [x, k]));
    const k = at.get(t);
    if (k === undefined) return false;
    if ((k > 0 && listCmp(order[k - 1], t) > 0) || (k + 1 < order.length && listCmp(t, order[k + 1]) > 0)) return false;
    dates[i] = t.date;
  }
  return true;
}

// The entries of `book` in list order. The array is shared: callers read it
// and never change it.
// `check` false trusts an order made from the same list of the same length
// (a filter redrawn between two changes, each of which checked it).
export function listOrder(book, check = true) {
  const txs = book.txs;
  let order = null;
  let added = null;
  let dates = null;
  if (!check && cache && cache.list === txs && cache.size === txs.length) return cache.order;
  const from = version;
  if (cache && cache.list === txs && cache.size <= txs.length) {
    cache.edited = false;
    if (stillSorted(cache)) {
      if (cache.size === txs.length) return cache.order;
      order = cache.order;
      added = txs.slice(cache.size);
      dates = cache.dates;
      for (const t of added) dates.push(t.date);
    }
  } else if (cache && Math.abs(cache.size - txs.length) < txs.length / 2 && stillSorted(cache)) {
    // Another list, mostly the same entries (a delete replaces the list).
    const live = new Set(txs);
    order = cache.order.filter((t) => live.has(t));
    if (order.length < txs.length) {
      const had = new Set(order);
      added = txs.filter((t) => !had.has(t));
    }
  }
  if (!order) order = fullSort(txs);
  // Most of another book new to the order: sorted afresh, which is cheaper.
  else if (added && added.length * 8 > txs.length) order = fullSort(txs);
  else if (added && added.length > 64) order = order.concat(added).sort(listCmp);
  else if (added) for (const t of added) order.splice(upperBound(order, t), 0, t);
  const onlyAdded = dates !== null && !cache.edited;
  cache = { list: txs, size: txs.length, order, dates: dates || txs.map((t) => t.date) };
  version++;
  appended = onlyAdded ? { from, to: version, entries: added } : null;
  return order;
}

// The order after `added` were appended to the list the order was last made
// from, with nothing else changed since (the caller knows: every other change
// ends in a full redraw, which checks the order): the new entries are put in
// their places without checking the others. Anything else checks it all.
export function listOrderAdd(book, added) {
  const txs = book.txs;
  const c = cache;
  if (!c || c.list !== txs || !Array.isArray(added) || c.size + added.length !== txs.length) return listOrder(book);
  for (let i = 0; i < added.length; i++) if (txs[c.size + i] !== added[i]) return listOrder(book);
  if (!added.length) return c.order;
  const from = version;
  const order = c.order;
  if (added.length > 64) c.order = order.concat(added).sort(listCmp);
  else for (const t of added) order.splice(upperBound(order, t), 0, t);
  for (const t of added) c.dates.push(t.date);
  c.size = txs.length;
  version++;
  appended = { from, to: version, entries: added.slice() };
  return c.order;
}

// Where the entries of `month` ("YYYY-MM") are in `order`: positions
// [from, to); text order keeps them together.
export function monthRange(order, month) {
  const hiKey = month + '\uffff';
  const first = (pred) => {
    let lo = 0;
    let hi = order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pred(String(order[mid].date))) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const a = first((d) => d < hiKey);
  const b = first((d) => d < month);
  return [a, Math.max(a, b)];
}

// The part of `order` whose dates begin with `month`.
export function monthSlice(order, month) {
  const [a, b] = monthRange(order, month);
  return order.slice(a, b);
}
