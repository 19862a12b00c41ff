// The full entry form: adding and editing mode, its category selector, and its
// save button, which records an edit, a transfer, a split, a shared bill or a
// plain entry, the first that applies.

import { state } from '../state.js';
import { fmt, today } from '../format.js';
import { expenseCats, incomeCats } from '../ledger/categories.js';
import { addAATx, addSplitTx, parseSplitLines, parseTags } from '../ledger/split.js';
import { addTransfer, addTx, defaultAccountId, findTx, hasLike, txKey } from '../ledger/transactions.js';
import { fmtIn, sameCurrency } from '../ledger/accounts.js';
import { classifyEntry, typedCents } from '../ledger/quick.js';
import { REPAYMENT_CAT } from '../ledger/repayment.js';
import { save, uid } from '../storage.js';
import { $, toast } from './dom.js';
import { optionHTML } from './names.js';
import { isBuiltinCat, LANG } from '../i18n.js';
import { render } from './render.js';
import { beginUndo } from './undo_bar.js';

let editingId = '';
let editingCopy = null; // the entry as it was when the form took it, and its book
let editingBook = '';
// Whether the user chose the category, or the type, since the form was last
// fresh: until then the category (and where the words say so, the type)
// follows the description.
let catByHand = false;
let typeByHand = false;

function withOwnMoves(list) {
  return list.includes(REPAYMENT_CAT) ? list : list.concat(REPAYMENT_CAT);
}

// A refill keeps the category chosen while the new list still offers it.
export function updateFormCats() {
  const type = $('fType').value;
  // Money coming in that is the user's own (a fund redeemed, a card paid back
  // in) is recorded uncounted, as money going out to such places is.
  const cats = type === 'in' ? withOwnMoves(incomeCats(state.book)) : expenseCats(state.book);
  const keep = $('fCat').value;
  $('fCat').innerHTML = cats.map((c) => optionHTML(c, c, isBuiltinCat(c))).join('');
  if (keep && cats.includes(keep)) $('fCat').value = keep;
  $('catRow').hidden = type === 'transfer';
  $('toAccountRow').hidden = type !== 'transfer';
}

function setFormMode(editing) {
  $('formTitle').textContent = editing ? '✏️ 编辑账目' : '✏️ 记一笔（完整表单）';
  $('formBtn').textContent = editing ? '保存修改' : '保存这笔';
  $('cancelEditBtn').hidden = !editing;
}

// Back to a fresh form: nothing of one entry (its type, accounts, split lines,
// people or receivable choice) is silently carried into the next.
function resetForm() {
  editingId = '';
  editingCopy = null;
  catByHand = false;
  typeByHand = false;
  setFormMode(false);
  for (const f of ['fAmount', 'fDesc', 'fTags', 'fNote', 'fSplitText']) $(f).value = '';
  for (const f of ['fReimburse', 'fSplitCheck', 'fAAcheck']) $(f).checked = false;
  $('fAAreceivable').checked = true;
  $('fPeople').value = '2';
  for (const f of ['fType', 'fAccount', 'fToAccount']) $(f).selectedIndex = 0;
  $('fCat').innerHTML = '';
  updateFormCats();
  $('splitRow').hidden = true;
  $('aaRow').hidden = true;
  $('fDate').value = today();
}

// The description typed classified as quick entry classifies it (the book's
// rules and habits first). An entry being edited keeps its category: only
// the user changes it.
function followDesc() {
  if (editingId || catByHand) return;
  const type = $('fType').value;
  const desc = $('fDesc').value.trim();
  if (type === 'transfer' || !desc) return;
  const c = classifyEntry(state.book, desc, LANG, typeByHand ? type : '');
  if (c.type !== type) {
    $('fType').value = c.type;
    updateFormCats();
  }
  if (Array.from($('fCat').options).some((o) => o.value === c.cat)) $('fCat').value = c.cat;
}

export function editTx(id) {
  const t = findTx(state.book, id);
  if (!t) return;
  editingId = String(t.id);
  editingCopy = JSON.parse(JSON.stringify(t));
  editingBook = state.currentBookId;
  $('fType').value = t.type;
  updateFormCats();
  $('fDate').value = t.date || '';
  $('fAmount').value = String(t.amount);
  $('fDesc').value = t.desc || '';
  if (t.type !== 'transfer') $('fCat').value = t.cat;
  const first = (state.book.accounts || [])[0];
  $('fAccount').value = t.accountId || (first ? first.id : '');
  if (t.toAccountId) $('fToAccount').value = t.toAccountId;
  $('fTags').value = (t.tags || []).join(',');
  $('fNote').value = t.note || '';
  $('fReimburse').checked = !!t.reimburse;
  setFormMode(true);
  try { window.scrollTo({ top: 0, behavior: 'smooth' }); } catch (e) { /* no scrolling here */ }
}

// `back`: the entry had been deleted and is put back, so undo takes it out again.
function saveEdit(t, f, back) {
  const step = back ? beginUndo([]) : beginUndo(['date', 'desc', 'amount', 'type', 'cat', 'accountId', 'toAccountId', 'tags', 'note', 'reimburse', 'key'], t);
  if (back) state.book.txs.push(t);
  t.date = f.date;
  if (f.desc) t.desc = f.desc;
  t.amount = f.amount;
  t.type = f.type;
  t.cat = f.type === 'transfer' ? '转账' : f.opts.cat;
  t.accountId = f.opts.accountId;
  t.tags = f.opts.tags;
  t.note = f.opts.note;
  t.reimburse = f.opts.reimburse;
  if (f.type === 'transfer') t.toAccountId = $('fToAccount').value;
  else delete t.toAccountId;
  // The default form again, so the edited entry blocks a later import of it.
  t.key = txKey(t.date, t.amount, t.desc, t.type);
  step.done('已修改一笔');
  save();
  resetForm();
  render();
  toast('账目已更新');
}

function readForm() {
  const type = $('fType').value;
  return {
    type,
    date: $('fDate').value || today(),
    amount: typedCents($('fAmount').value.trim() === '' ? NaN : Number($('fAmount').value)),
    desc: $('fDesc').value.trim(),
    opts: {
      accountId: $('fAccount').value || defaultAccountId(state.book),
      tags: parseTags($('fTags').value),
      note: $('fNote').value.trim(),
      reimburse: $('fReimburse').checked,
      cat: $('fCat').value,
    },
  };
}

function saveFullForm() {
  const f = readForm();
  if (Number.isNaN(f.amount)) { toast('先填金额'); return; }
  if (!(f.amount > 0) || !Number.isFinite(f.amount)) { toast('金额要大于 0'); return; }
  const { type, date, amount, desc, opts } = f;

  if (editingId) {
    const t = findTx(state.book, editingId);
    if (t) { saveEdit(t, f, false); return; }
    // Deleted meanwhile (in another window, say): the edit wins, as it does
    // when the windows' changes meet, so the entry comes back as edited under
    // its own id instead of as a new entry beside the one that went.
    if (editingCopy && editingBook === state.currentBookId) { saveEdit(editingCopy, f, true); return; }
    editingId = '';
    setFormMode(false);
  }

  if (type === 'transfer') {
    const to = $('fToAccount').value;
    if (!to || to === opts.accountId) { toast('转出和转入不能是同一个账户'); return; }
    if (!sameCurrency(state.book, opts.accountId, to)) { toast('两个账户的币种不同，还不能直接转账'); return; }
    const r = addTransfer(state.book, date, amount, opts.accountId, to, desc || undefined, {
      ...opts, allowDup: true, key: 'transfer:' + uid(),
    });
    if (r !== true) { toast('没记上，检查一下金额'); return; }
    save();
    resetForm();
    render([state.book.txs[state.book.txs.length - 1]]);
    toast('转账已记，不计入收支');
    return;
  }

  if ($('fSplitCheck').checked) {
    const parts = parseSplitLines($('fSplitText').value);
    if (!parts.length) { toast('拆分格式不对，每行写：分类 金额'); return; }
    const res = addSplitTx(state.book, date, desc || '拆分账单', amount, type, parts, opts);
    if (!res.ok) { toast(res.msg); return; }
    save();
    resetForm();
    render();
    toast('已拆成 ' + res.count + ' 笔记好');
    return;
  }

  if ($('fAAcheck').checked && type === 'out') {
    const res = addAATx(state.book, date, desc || 'AA聚餐', amount, Number($('fPeople').value), opts,
      $('fAAreceivable').checked);
    save();
    resetForm();
    render();
    toast('AA 已记：自己那份 ' + fmt(res.own) + (res.loan ? '，待收 ' + fmt(res.loan.amount) : ''));
    return;
  }

  const label = desc || opts.cat;
  const like = hasLike(state.book, date, label, amount, type);
  const r = addTx(state.book, date, label, amount, type, '手动', {
    ...opts, allowDup: true, key: 'manual:' + uid(),
  });
  if (r !== true) { toast('没记上，检查一下金额'); return; }
  const t = state.book.txs[state.book.txs.length - 1];
  save();
  resetForm();
  // Only that entry changed the book since the last redraw.
  render([t]);
  toast('已记：' + label + ' ' + (type === 'in' ? '+' : '-') + fmtIn(amount, t.currency) + (like ? '（同一天已有一笔一样的）' : ''));
}

// Wires this part's controls; called once by init.
export function bindForm() {
  $('formBtn').onclick = saveFullForm;
  $('cancelEditBtn').onclick = resetForm;
  $('fType').onchange = () => {
    // Another type by hand starts its list from the top, then follows the
    // description within that type.
    typeByHand = true;
    catByHand = false;
    $('fCat').innerHTML = '';
    updateFormCats();
    followDesc();
  };
  $('fCat').addEventListener('change', () => { catByHand = true; });
  $('fDesc').addEventListener('input', followDesc);
  $('fSplitCheck').onchange = () => { $('splitRow').hidden = !$('fSplitCheck').checked; };
  $('fAAcheck').onchange = () => { $('aaRow').hidden = !$('fAAcheck').checked; };
}
