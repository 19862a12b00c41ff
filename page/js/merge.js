// One window's own changes carried onto a newer data file: what changed from
// `base` (the version the window last saw confirmed) to `mine` is applied to
// `theirs`, key by key; inside book states and the book list record by record
// (added and changed records by id, deletions by id). A record changed here
// and deleted there is kept: nothing is dropped without the user.

import { PREFIX } from './keys.js';

const STATE_PREFIX = PREFIX + 'v2_';
const BOOKS_KEY = PREFIX + 'books';
const V1_TXS_KEY = PREFIX + 'txs';
const V1_LEARNED_KEY = PREFIX + 'learned';
const V1_BUDGET_KEY = PREFIX + 'budget';
const RECORD_LISTS = ['txs', 'accounts', 'recurring', 'goals', 'loans', 'rules'];
const MAPS = ['learned', 'catBudgets'];

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (v === undefined ? undefined : JSON.stringify(v));

function parse(t) {
  if (typeof t !== 'string') return undefined;
  try { return JSON.parse(t); } catch (e) { return undefined; }
}

// A record's identity: its id, or for a record without one its whole text.
function identity(r) {
  return isObj(r) && (typeof r.id === 'string' || typeof r.id === 'number') && r.id !== '' ? 'i:' + r.id : 't:' + JSON.stringify(r);
}

export function mergeRecords(base, mine, theirs) {
  const b = new Map((Array.isArray(base) ? base : []).map((r) => [identity(r), JSON.stringify(r)]));
  const m = Array.isArray(mine) ? mine : [];
  const out = Array.isArray(theirs) ? theirs.slice() : [];
  const at = new Map(out.map((r, i) => [identity(r), i]));
  const kept = new Set();
  for (const r of m) {
    const id = identity(r);
    kept.add(id);
    const before = b.get(id);
    if (before !== undefined && before === JSON.stringify(r)) continue; // untouched here
    if (at.has(id)) out[at.get(id)] = r;
    else { at.set(id, out.length); out.push(r); }
  }
  const gone = new Set([...b.keys()].filter((id) => !kept.has(id)));
  return gone.size ? out.filter((r) => !gone.has(identity(r))) : out;
}

function mergeMap(base, mine, theirs) {
  const b = isObj(base) ? base : {};
  const m = isObj(mine) ? mine : {};
  const out = isObj(theirs) ? { ...theirs } : {};
  for (const k of Object.keys(m)) if (text(m[k]) !== text(b[k])) out[k] = m[k];
  for (const k of Object.keys(b)) if (!(k in m)) delete out[k];
  return out;
}

// The page fills a member a stored state lacks with an empty value; that is no change.
function blank(v) {
  return v === 0 || v === '' || v === null || v === false || (Array.isArray(v) && v.length === 0) || (isObj(v) && Object.values(v).every(blank));
}

export function mergeBookState(base, mine, theirs) {
  const b = isObj(base) ? base : {};
  const out = { ...theirs };
  for (const k of new Set([...Object.keys(mine), ...Object.keys(b)])) {
    if (!(k in b) && k in theirs && blank(mine[k])) continue;
    if (RECORD_LISTS.includes(k) && (Array.isArray(mine[k]) || Array.isArray(theirs[k]))) {
      out[k] = mergeRecords(b[k], mine[k], theirs[k]);
    } else if (MAPS.includes(k)) {
      out[k] = mergeMap(b[k], mine[k], theirs[k]);
    } else if (text(mine[k]) !== text(b[k])) {
      if (k in mine) out[k] = mine[k]; else delete out[k];
    }
  }
  return out;
}

// Objects of stored texts in, one out. Keys that changed only on one side take
// that side; keys changed on both are merged where their meaning is known, and
// otherwise take this window's text.
export function mergeSnapshots(base, mine, theirs) {
  base = base || {};
  const out = {};
  const keys = new Set([...Object.keys(base), ...Object.keys(mine), ...Object.keys(theirs)]);
  for (const k of keys) {
    const b = base[k];
    const m = mine[k];
    const t = theirs[k];
    let v;
    if (m === b) v = t;
    else if (t === b || t === m) v = m;
    else if (m === undefined) v = t;      // deleted here, changed there: kept
    else if (t === undefined) v = m;      // changed here, deleted there: kept
    else if (k.startsWith(STATE_PREFIX) || k === BOOKS_KEY) {
      const pm = parse(m);
      const pt = parse(t);
      if (k === BOOKS_KEY && Array.isArray(pm) && Array.isArray(pt)) v = JSON.stringify(mergeRecords(parse(b), pm, pt));
      else if (k !== BOOKS_KEY && isObj(pm) && isObj(pt)) v = JSON.stringify(mergeBookState(parse(b), pm, pt));
      else v = m;
    } else v = m;
    if (v !== undefined) out[k] = v;
  }
  // A book whose state survived keeps its place in the list.
  const list = parse(out[BOOKS_KEY]);
  if (Array.isArray(list)) {
    const listed = new Set(list.map((x) => isObj(x) && x.id));
    const mineList = parse(mine[BOOKS_KEY]);
    const theirList = parse(theirs[BOOKS_KEY]);
    const named = new Map([...(Array.isArray(theirList) ? theirList : []), ...(Array.isArray(mineList) ? mineList : [])].filter(isObj).map((x) => [x.id, x]));
    let added = false;
    for (const k of Object.keys(out)) {
      const id = k.startsWith(STATE_PREFIX) ? k.slice(STATE_PREFIX.length) : null;
      if (id && !listed.has(id) && named.has(id) && (out[k] !== base[k])) { list.push(named.get(id)); added = true; }
    }
    if (added) out[BOOKS_KEY] = JSON.stringify(list);
  }
  // The first version's keys mirror the default book.
  const def = parse(out[STATE_PREFIX + 'default']);
  if (isObj(def) && out[STATE_PREFIX + 'default'] !== theirs[STATE_PREFIX + 'default']) {
    if (V1_TXS_KEY in out && Array.isArray(def.txs)) out[V1_TXS_KEY] = JSON.stringify(def.txs);
    if (V1_LEARNED_KEY in out && isObj(def.learned)) out[V1_LEARNED_KEY] = JSON.stringify(def.learned);
    if (V1_BUDGET_KEY in out && def.budget !== undefined) out[V1_BUDGET_KEY] = String(def.budget);
  }
  return out;
}
