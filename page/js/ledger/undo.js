// The undo journal: each change that removes or overwrites entries is kept
// as exactly what it did (records removed with their place, records added,
// fields overwritten, the book's small parts changed), so that undoing it
// puts back only that and leaves later unrelated edits alone. A restore is
// kept as the books just before it, for storage to put back. The caller
// saves and draws.

import { dropTxKeyIndex } from './transactions.js';

export const UNDO_LIMIT = 20;

// The book's members besides its records that a change may touch.
const PARTS = ['learned', 'rules', 'customCats', 'accounts', 'importAccounts', 'notDuplicates'];

export function createJournal() {
  return { entries: [] };
}

const json = (v) => (v === undefined ? undefined : JSON.stringify(v));
const clone = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));
const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// What a change may touch, taken just before it: the list (references only)
// and, for the fields it may overwrite, their values; `only` (a record) when
// the change overwrites that one alone.
export function watch(book, fields, only) {
  const items = book.txs.slice();
  const fs = fields || [];
  const mine = (t) => t && (!only || t === only);
  return {
    items,
    fields: fs,
    only: only || null,
    values: fs.map((f) => items.map((t) => (mine(t) ? t[f] : undefined))),
    parts: PARTS.map((p) => json(book[p])),
  };
}

// The change between two values of a small part: a value set, an object's
// members one by one, an array's elements added and removed.
function diff(b, a) {
  if (json(b) === json(a)) return null;
  if (isObj(b) && isObj(a)) {
    const keys = {};
    for (const k of new Set([...Object.keys(b), ...Object.keys(a)])) {
      const d = diff(b[k], a[k]);
      if (d) keys[k] = d;
    }
    return { obj: keys };
  }
  if (Array.isArray(b) && Array.isArray(a)) {
    const left = new Map();
    b.forEach((v, i) => {
      const j = json(v);
      if (!left.has(j)) left.set(j, []);
      left.get(j).push(i);
    });
    const added = [];
    for (const v of a) {
      const j = json(v);
      const at = left.get(j);
      if (at && at.length) at.shift();
      else added.push(j);
    }
    const removed = [];
    for (const at of left.values()) for (const i of at) removed.push({ i, v: clone(b[i]) });
    removed.sort((x, y) => x.i - y.i);
    return { arr: { added, removed } };
  }
  return { set: { before: clone(b), after: json(a) } };
}

// Takes back one diff from the value as it is now; a member changed again
// since is left as it is.
function undoDiff(cur, d) {
  if (d.obj) {
    const out = isObj(cur) ? cur : {};
    for (const [k, sub] of Object.entries(d.obj)) {
      const v = undoDiff(out[k], sub);
      if (v === undefined) delete out[k];
      else out[k] = v;
    }
    return out;
  }
  if (d.arr) {
    const out = Array.isArray(cur) ? cur.slice() : [];
    for (const j of d.arr.added) {
      const i = out.findIndex((v) => json(v) === j);
      if (i >= 0) out.splice(i, 1);
    }
    for (const { i, v } of d.arr.removed) out.splice(Math.min(i, out.length), 0, clone(v));
    return out;
  }
  return json(cur) === d.set.after ? clone(d.set.before) : cur;
}

// Which records of the old list are gone (their places) and which of the
// new one were added (their ids). Changes keep the order and add at the end,
// so one walk over both lists tells; anything else is compared whole.
function listChange(old, now) {
  const removedAt = [];
  let j = 0;
  for (let i = 0; i < old.length; i++) {
    if (j < now.length && old[i] === now[j]) j++;
    else if (old[i]) removedAt.push(i);
  }
  const tail = now.slice(j);
  const fresh = new Set(tail);
  if (!tail.length || !old.some((t) => fresh.has(t))) return { removedAt, added: tail.filter(Boolean).map((t) => t.id) };
  const nowSet = new Set(now);
  const oldSet = new Set(old);
  const at = [];
  old.forEach((t, i) => { if (t && !nowSet.has(t)) at.push(i); });
  return { removedAt: at, added: now.filter((t) => t && !oldSet.has(t)).map((t) => t.id) };
}

// The journal entry of a change made since `snap` was taken, or null when it
// changed nothing. The entry joins the journal (the oldest beyond the limit
// goes). bookId: the book it was made in.
export function record(journal, book, snap, label, bookId) {
  const { removedAt, added } = listChange(snap.items, book.txs);
  const removed = [];
  const changed = [];
  for (const i of removedAt) {
    const t = snap.items[i];
    const prev = i > 0 && snap.items[i - 1] ? snap.items[i - 1].id : null;
    const next = snap.items[i + 1] ? snap.items[i + 1].id : null;
    removed.push({ t, i, prev, next });
  }
  if (snap.fields.length) {
    const gone = new Set(removedAt);
    snap.items.forEach((t, i) => {
      if (!t || gone.has(i) || (snap.only && t !== snap.only)) return;
      snap.fields.forEach((f, k) => {
        const before = snap.values[k][i];
        if (t[f] !== before) changed.push({ id: t.id, f, before: clone(before), after: json(t[f]) });
      });
    });
  }
  const parts = [];
  PARTS.forEach((p, k) => {
    const before = snap.parts[k] === undefined ? undefined : JSON.parse(snap.parts[k]);
    const d = diff(before, book[p]);
    if (d) parts.push({ p, d });
  });
  if (!removed.length && !changed.length && !added.length && !parts.length) return null;
  const entry = { kind: 'change', label, bookId, removed, added, changed, parts };
  push(journal, entry);
  return entry;
}

// Entries already journaled taken as one step (a batch of files imported
// one after another, with the page free in between): undone last first.
export function recordGroup(journal, entries, label, bookId) {
  const parts = entries.filter(Boolean);
  if (!parts.length) return null;
  journal.entries = journal.entries.filter((e) => !parts.includes(e));
  const entry = { kind: 'group', label, bookId, entries: parts };
  push(journal, entry);
  return entry;
}

// A restore: the books just before it (a backup storage can restore).
export function recordRestore(journal, before, label) {
  const entry = { kind: 'restore', label, backup: before };
  push(journal, entry);
  return entry;
}

function push(journal, entry) {
  journal.entries.push(entry);
  if (journal.entries.length > UNDO_LIMIT) journal.entries.splice(0, journal.entries.length - UNDO_LIMIT);
}

// The latest entry that can be undone in this book (a restore in any), taken
// out of the journal; null when there is none.
export function takeLast(journal, bookId) {
  for (let i = journal.entries.length - 1; i >= 0; i--) {
    const e = journal.entries[i];
    if (e.kind === 'restore' || e.bookId === bookId) {
      journal.entries.splice(i, 1);
      return e;
    }
  }
  return null;
}

export function hasUndo(journal, bookId) {
  return journal.entries.some((e) => e.kind === 'restore' || e.bookId === bookId);
}

// Takes back a change entry in the book: the records it added go, the fields
// it overwrote get their values back where nobody changed them since, the
// records it removed come back with their ids and keys where they stood
// (after the record that preceded them), and the small parts follow.
export function undoChange(book, entry) {
  if (entry.kind === 'group') {
    for (let i = entry.entries.length - 1; i >= 0; i--) undoChange(book, entry.entries[i]);
    return entry;
  }
  const added = new Set(entry.added.map(String));
  let list = book.txs.filter((t) => !(t && added.has(String(t.id))));
  const byId = new Map();
  for (const t of list) if (t) byId.set(String(t.id), t);
  for (const c of entry.changed) {
    const t = byId.get(String(c.id));
    if (!t || json(t[c.f]) !== c.after) continue;
    if (c.before === undefined) delete t[c.f];
    else t[c.f] = c.before;
  }
  if (entry.removed.length) {
    const back = entry.removed.filter((r) => !byId.has(String(r.t.id)));
    const backIds = new Set(back.map((r) => String(r.t.id)));
    const follows = new Map();
    const precedes = new Map();
    const loose = [];
    const add = (map, k, t) => {
      if (!map.has(k)) map.set(k, []);
      map.get(k).push(t);
    };
    for (const r of back) {
      const anchor = r.prev === null ? null : String(r.prev);
      if (anchor === null || byId.has(anchor) || backIds.has(anchor)) add(follows, anchor, r.t);
      else if (r.next !== null && byId.has(String(r.next))) add(precedes, String(r.next), r.t);
      else loose.push(r);
    }
    const out = [];
    // A whole book cleared is one chain: walked without recursion.
    const emit = (first) => {
      const stack = [first];
      while (stack.length) {
        const t = stack.pop();
        const before = t ? precedes.get(String(t.id)) : null;
        if (before) {
          precedes.delete(String(t.id));
          stack.push(t);
          for (let k = before.length - 1; k >= 0; k--) stack.push(before[k]);
          continue;
        }
        out.push(t);
        const next = t ? follows.get(String(t.id)) : null;
        if (next) for (let k = next.length - 1; k >= 0; k--) stack.push(next[k]);
      }
    };
    for (const t of follows.get(null) || []) emit(t);
    for (const t of list) emit(t);
    // Whose neighbour has gone since: back at the place it had.
    for (const r of loose) out.splice(Math.min(r.i, out.length), 0, r.t);
    list = out;
  }
  book.txs = list;
  for (const { p, d } of entry.parts) {
    const v = undoDiff(book[p], d);
    if (v === undefined) delete book[p];
    else book[p] = v;
  }
  dropTxKeyIndex();
  return entry;
}
