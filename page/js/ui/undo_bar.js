// The undo bar: every change that removes or overwrites entries offers
// "撤销" for a while in an element of its own (the toast line goes on with
// its messages meanwhile), and Ctrl+Z outside text fields walks back through
// the last changes. The journal lives in memory, one per window.

import { state } from '../state.js';
import { hasUndo, record, recordGroup, recordRestore, takeLast, undoChange, watch } from '../ledger/undo.js';
import { makeBackup, restoreBackup, save } from '../storage.js';
import { showRestored } from './books.js';
import { $, toast } from './dom.js';
import { render } from './render.js';
import { refreshSelects } from './selects.js';

// Long enough to notice and reach the button.
export const UNDO_SHOW_MS = 10000;

const journal = { entries: [] };
let hideTimer = null;
const afterChange = [];

// Called after every journaled change and every undo (the pairs card).
export function onUndoableChange(fn) {
  afterChange.push(fn);
}

// entry: the change just journaled, or null after an undo.
function changed(entry) {
  for (const fn of afterChange) fn(entry || null);
}

// Taken before a change to the current book; `done(label)` once it is made
// journals what it did and offers its undo. fields: the record fields the
// change may overwrite.
export function beginUndo(fields, only) {
  const book = state.book;
  const bookId = state.currentBookId;
  const snap = watch(book, fields, only);
  return {
    done(label) {
      if (state.book !== book) return null;
      const entry = record(journal, book, snap, label, bookId);
      if (entry) {
        offer(entry.label);
        changed(entry);
      }
      return entry;
    },
  };
}

// A change made in steps with the page free in between (files imported one
// after another): `before()` and `after()` around each step, so that what the
// user does meanwhile is not taken for part of it; `done(label)` journals the
// steps as one.
export function beginUndoBatch(fields) {
  const book = state.book;
  const bookId = state.currentBookId;
  const steps = [];
  let snap = null;
  return {
    before() {
      snap = state.book === book ? watch(book, fields) : null;
    },
    after() {
      if (snap && state.book === book) steps.push(record(journal, book, snap, '', bookId));
      snap = null;
    },
    done(label) {
      const entry = recordGroup(journal, steps, label, bookId);
      if (entry) {
        offer(label);
        changed(entry);
      }
      return entry;
    },
  };
}

// A restore about to replace the books: undo brings them back as they are now.
export function beginRestore() {
  const before = makeBackup();
  return {
    done(label) {
      recordRestore(journal, before, label);
      offer(label);
      changed();
    },
  };
}

function offer(label) {
  const bar = $('undoBar');
  if (!bar) return;
  $('undoMsg').textContent = label;
  bar.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hideBar, UNDO_SHOW_MS);
}

function hideBar() {
  clearTimeout(hideTimer);
  const bar = $('undoBar');
  if (bar) bar.hidden = true;
}

// Takes back the latest change of this book (or the latest restore); the
// data file follows through the save.
export function undoLast() {
  const entry = takeLast(journal, state.currentBookId);
  hideBar();
  if (!entry) {
    toast('没有可以撤销的更改');
    return null;
  }
  if (entry.kind === 'restore') {
    try {
      restoreBackup(entry.backup);
    } catch (e) {
      toast('没能撤销');
      return null;
    }
    showRestored();
  } else {
    undoChange(state.book, entry);
    try { save(); } catch (e) { /* the storage layer has told the user */ }
    refreshSelects();
    render();
  }
  changed();
  toast('已撤销：' + entry.label);
  if (hasUndo(journal, state.currentBookId)) offer(lastLabel());
  return entry;
}

function lastLabel() {
  for (let i = journal.entries.length - 1; i >= 0; i--) {
    const e = journal.entries[i];
    if (e.kind === 'restore' || e.bookId === state.currentBookId) return e.label;
  }
  return '';
}

function inTextField(el) {
  if (!el || !el.tagName) return false;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea' || el.isContentEditable) return true;
  if (tag !== 'input') return false;
  return !/^(?:button|checkbox|radio|submit|reset|file|range|color|image)$/i.test(el.type || 'text');
}

// Wires this part's controls; called once at start.
export function bindUndoBar() {
  $('undoBtn').onclick = () => undoLast();
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || String(e.key).toLowerCase() !== 'z') return;
    if (inTextField(e.target) || inTextField(document.activeElement)) return;
    if (document.getElementById('lockOverlay') && !document.getElementById('lockOverlay').hidden) return;
    e.preventDefault();
    undoLast();
  });
}
