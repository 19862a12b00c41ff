// The review card "可能重复的账目": one payment seen in a platform's and a
// bank's statement, or one move between own accounts seen in both of theirs.
// Each pair is merged or kept apart only on the user's click; the card is
// hidden while there is nothing to review.

import { state } from '../state.js';
import { fmt } from '../format.js';
import { accountName } from '../ledger/transactions.js';
import { MERGE_FIELDS, findPairs, markNotDuplicate, mergePair } from '../ledger/pairs.js';
import { save } from '../storage.js';
import { $, esc, toast } from './dom.js';
import { accHTML, keep, sourceHTML } from './names.js';
import { render } from './render.js';
import { beginUndo, onUndoableChange } from './undo_bar.js';

let shown = [];

function line(t) {
  return '<div class="pair-side"><span>' + esc(t.date) + '</span> ' + keep(t.desc)
    + ' <b>' + esc(fmt(t.amount)) + '</b> <span class="hint">' + accHTML(t.accountId, accountName(state.book, t.accountId))
    + ' · ' + sourceHTML(t.source) + '</span></div>';
}

// Looks for pairs in the current book and draws them.
export function refreshPairs() {
  if (!$('pairsCard') || !state.book) return;
  draw(findPairs(state.book));
}

// After a change that only removed records or set categories, the pairs
// shown are those whose records are both still there: no new pair can arise,
// and a large book is not searched again after every delete.
function afterChange(entry) {
  const narrow = entry && entry.kind === 'change' && !entry.added.length && entry.changed.every((c) => c.f === 'cat');
  if (!narrow) return soon();
  if (!shown.length) return;
  const ids = new Set();
  for (const p of shown) ids.add(p.a).add(p.b);
  const still = new Set(state.book.txs.filter((t) => ids.has(t)));
  draw(shown.filter((p) => still.has(p.a) && still.has(p.b)));
}

// Once the change has been drawn and told: after a large import the summary
// comes first.
let pending = null;
function soon() {
  if (pending !== null) return;
  pending = setTimeout(() => {
    pending = null;
    refreshPairs();
  }, 0);
}

function draw(pairs) {
  const card = $('pairsCard');
  shown = pairs;
  card.hidden = shown.length === 0;
  $('pairsList').innerHTML = shown.map((p, i) => '<div class="pair" data-pair="' + i + '">'
    + '<div class="pair-kind">' + (p.kind === 'transfer' ? '可能是同一笔转账' : '可能是同一笔付款') + '</div>'
    + line(p.a) + line(p.b)
    + '<div class="row"><button class="small" data-pair-merge="' + i + '">合并</button>'
    + '<button class="ghost small" data-pair-apart="' + i + '">不是重复</button></div></div>').join('');
}

function merge(i) {
  const pair = shown[i];
  if (!pair) return;
  const step = beginUndo(MERGE_FIELDS);
  if (!mergePair(state.book, pair)) {
    refreshPairs();
    return;
  }
  step.done('已合并重复账目');
  try { save(); } catch (e) { /* the storage layer has told the user */ }
  render();
  toast('已合并为一笔');
}

function keepApart(i) {
  const pair = shown[i];
  if (!pair) return;
  markNotDuplicate(state.book, pair);
  try { save(); } catch (e) { /* the storage layer has told the user */ }
  refreshPairs();
  toast('已记住：这两笔不是重复');
}

// Wires this part's controls; called once at start.
export function bindPairsPanel() {
  onUndoableChange(afterChange);
  $('pairsList').addEventListener('click', (e) => {
    const m = e.target.closest('[data-pair-merge]');
    if (m) return merge(Number(m.getAttribute('data-pair-merge')));
    const a = e.target.closest('[data-pair-apart]');
    if (a) keepApart(Number(a.getAttribute('data-pair-apart')));
  });
}
