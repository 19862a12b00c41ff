// The budget card's controls: the total and category budget forms, the
// recurring bill form, and the buttons on budget and bill rows.

import { state } from '../state.js';
import { fmt, today } from '../format.js';
import { addRecurringBill, deleteCatBudget, deleteRecurring, generateRecurring, setCatBudget, setTotalBudget, toggleRecurring } from '../ledger/budgets.js';
import { save } from '../storage.js';
import { $, toast } from './dom.js';
import { updateRecurringCats } from './budget_panels.js';
import { render } from './render.js';

function saveTotalBudgetFromForm() {
  const total = setTotalBudget(state.book, $('budget').value);
  save();
  render();
  toast(total !== 0 ? '总预算已保存：每月 ' + fmt(total) : '总预算已取消');
}

function setCatBudgetFromForm() {
  const cat = $('cbCat').value;
  const amount = Number($('cbAmount').value);
  if (!cat || !(amount > 0) || !Number.isFinite(amount)) {
    toast('选分类并填每月预算');
    return;
  }
  setCatBudget(state.book, cat, amount);
  $('cbAmount').value = '';
  save();
  render();
  toast('「' + cat + '」每月预算 ' + fmt(amount));
}

export function deleteCatBudgetClicked(cat) {
  if (!deleteCatBudget(state.book, cat)) return;
  save();
  render();
  toast('分类预算已删除');
}

// Nothing of one bill is carried into the next: a kept date or frequency
// would silently go with it.
function resetRecurringForm() {
  for (const f of ['rName', 'rAmount', 'rNext']) $(f).value = '';
  for (const f of ['rType', 'rFreq', 'rAccount']) $(f).selectedIndex = 0;
  updateRecurringCats();
}

// A new bill posts what is already due at once.
function addRecurringFromForm() {
  const name = $('rName').value.trim();
  const amount = Number($('rAmount').value);
  if (!name || !(amount > 0) || !Number.isFinite(amount)) {
    toast('填名称和金额');
    return;
  }
  addRecurringBill(state.book, {
    name,
    amount,
    type: $('rType').value,
    cat: $('rCat').value,
    accountId: $('rAccount').value,
    freq: $('rFreq').value,
    nextDate: $('rNext').value,
  });
  resetRecurringForm();
  const posted = generateRecurring(state.book, today()).length;
  save();
  render();
  toast('周期账单已添加' + (posted ? '，已自动生成 ' + posted + ' 笔到期账目' : ''));
}

export function toggleRecurringClicked(id) {
  if (!toggleRecurring(state.book, id)) return;
  save();
  render();
}

export function deleteRecurringClicked(id) {
  if (!deleteRecurring(state.book, id)) return;
  save();
  render();
  toast('周期账单已删除（已生成的账目保留）');
}

// Wires this part's controls; called once by init.
export function bindBudgets() {
  $('budgetBtn').onclick = saveTotalBudgetFromForm;
  $('catBudgetBtn').onclick = setCatBudgetFromForm;
  $('recurringBtn').onclick = addRecurringFromForm;
}
