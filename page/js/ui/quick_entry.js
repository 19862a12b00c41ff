// The quick-entry box: its sentence is added as one record, or the box is
// left as typed with the reason.

import { state } from '../state.js';
import { fmt } from '../format.js';
import { parseQuick } from '../ledger/quick.js';
import { repaymentEntry } from '../ledger/repayment.js';
import { addTx, freeKey } from '../ledger/transactions.js';
import { save } from '../storage.js';
import { $, toast } from './dom.js';
import { render } from './render.js';

function quickAdd() {
  const box = $('quick');
  const text = box.value.trim();
  if (!text) return;
  const q = parseQuick(text);
  if (!q) {
    toast('没找到金额，试试这样写：午饭 35');
    return;
  }
  // "还信用卡 3000" pays the card from the default account: never spending.
  const rp = repaymentEntry(state.book, q.desc, {});
  const type = rp ? rp.type : q.type;
  const opts = rp ? { cat: rp.cat, accountId: rp.accountId, toAccountId: rp.toAccountId } : {};
  // Never refused as a duplicate: two rides of 4 on one day are two entries.
  const fk = freeKey(state.book, q.date, q.desc, q.amount, type);
  const r = addTx(state.book, q.date, q.desc, q.amount, type, q.source, { ...opts, key: fk.key });
  if (r !== true) {
    toast('没记上，检查一下金额');
    return;
  }
  const t = state.book.txs[state.book.txs.length - 1];
  save();
  box.value = '';
  render();
  toast('已记：' + t.desc + ' ' + (t.type === 'in' ? '+' : t.type === 'out' ? '-' : '⇄ ') + fmt(t.amount) + '（' + t.cat + '）' + (fk.similar ? '（同一天已有一笔一样的）' : ''));
}

// Wires this part's controls; called once by init.
export function bindQuick() {
  $('quickBtn').onclick = quickAdd;
  $('quick').addEventListener('keydown', (e) => {
    // Enter that confirms an input-method candidate is not a submit.
    if (e.key === 'Enter' && !e.isComposing) quickAdd();
  });
}
