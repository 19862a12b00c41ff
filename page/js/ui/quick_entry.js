// The quick-entry box: while typing, the line under it shows the record
// Enter would add; Enter adds exactly that record, or leaves the box as typed
// with the reason.

import { state } from '../state.js';
import { fmt, today } from '../format.js';
import { LANG } from '../i18n.js';
import { parseQuick, quickPreview } from '../ledger/quick.js';
import { addTx, freeKey } from '../ledger/transactions.js';
import { addLoan, fmtIn, settleLoan } from '../ledger/accounts.js';
import { save } from '../storage.js';
import { $, toast } from './dom.js';
import { render } from './render.js';

function readBox() {
  const text = $('quick').value.trim();
  return text ? parseQuick(text, { today: today(), lang: LANG, book: state.book }) : null;
}

// Also called by every redraw: another book, hidden amounts or another
// language change the line.
export function drawQuickPreview() {
  const el = $('quickPreview');
  if (!el) return;
  const line = quickPreview(state.book, readBox(), fmtIn);
  if (el.textContent !== line) el.textContent = line;
  el.hidden = !line;
}

function quickAdd() {
  const box = $('quick');
  if (!box.value.trim()) return;
  const q = readBox();
  if (!q) {
    toast('没找到金额，试试这样写：午饭 35');
    return;
  }
  if (q.error) {
    toast(q.error);
    return;
  }
  if (q.loan) {
    if (!(q.amount > 0)) { toast('金额要大于 0'); return; }
    // As the loans panel books it: the money leaves or reaches the account,
    // and nothing is counted as income or spending.
    addLoan(state.book, q.loan.person, q.loan.dir, q.amount, q.date, '', q.accountId === null ? '' : q.accountId);
    save();
    box.value = '';
    // No entry changed: the loans are not part of the redraw's pass.
    render([]);
    toast((q.loan.dir === 'out' ? '已记为借出：' : '已记为借入：') + q.loan.person + ' ' + fmt(q.amount) + '（不计入收支）');
    return;
  }
  if (q.settle) {
    // As the loans panel settles it, on the day the sentence says.
    if (!settleLoan(state.book, q.settle.id, q.accountId === null ? '' : q.accountId, q.date)) return;
    save();
    box.value = '';
    render([]);
    toast('已标记还清：' + q.settle.person + ' ' + fmt(q.amount) + '（不计入收支）');
    return;
  }
  // Never refused as a duplicate: two rides of 4 on one day are two entries.
  const fk = freeKey(state.book, q.date, q.desc, q.amount, q.type);
  // That key is free: addTx need not look again.
  const opts = { key: fk.key, allowDup: true, cat: q.cat, accountId: q.accountId };
  if (q.toAccountId) opts.toAccountId = q.toAccountId;
  if (q.reimburse) opts.reimburse = true;
  if (q.tags) opts.tags = q.tags;
  const r = addTx(state.book, q.date, q.desc, q.amount, q.type, q.source, opts);
  if (r !== true) {
    toast('没记上，检查一下金额');
    return;
  }
  const t = state.book.txs[state.book.txs.length - 1];
  save();
  box.value = '';
  // Only that entry changed the book since the last redraw.
  render([t]);
  const sign = t.type === 'in' ? '+' : t.type === 'out' ? '-' : '⇄ ';
  toast('已记：' + t.desc + ' ' + sign + fmtIn(t.amount, t.currency) + '（' + t.cat + '）' + (fk.similar ? '（同一天已有一笔一样的）' : ''));
}

// Wires this part's controls; called once by init.
export function bindQuick() {
  $('quickBtn').onclick = quickAdd;
  $('quick').addEventListener('input', drawQuickPreview);
  $('quick').addEventListener('keydown', (e) => {
    // Enter that confirms an input-method candidate is not a submit.
    if (e.key === 'Enter' && !e.isComposing) quickAdd();
  });
}
