// Side panels (asset tiles, accounts, goals, loans), the account, loan and
// goal controls, and the display switches. Each renderer writes its
// containers whole (left as they are when the markup is the same) and binds
// the rows' buttons.

import { state } from '../state.js';
import { fmt, today } from '../format.js';
import { accountBalance, accountCurrency, accountValues, addGoal, CURRENCIES, fmtIn, YUAN, addLoan, availableCredit, creditCardDebt, deleteGoal, deleteLoan, depositGoal, findRowById, loanFlows, loanTotals, netWorth, removeAccount, settleLoan, storeAccount } from '../ledger/accounts.js';
import { accountName, defaultAccountId } from '../ledger/transactions.js';
import { save } from '../storage.js';
import { renderAccountDist } from './charts.js';
import { $, esc, toast } from './dom.js';
import { accHTML, optionHTML } from './names.js';
import { isBuiltinAccount } from '../i18n.js';
import { render, setHTML, statTile } from './render.js';
import { refreshSelects } from './selects.js';
import { bindPanelMemory } from './panel_memory.js';

let editingAccountId = '';

function signedAmount(x) {
  return (x < 0 ? '-' : '') + fmt(x);
}

function signedIn(x, cur) {
  return (x < 0 ? '-' : '') + fmtIn(x, cur);
}

export function renderAssets() {
  const nw = netWorth(state.book);
  const lt = loanTotals(state.book);
  // Accounts in other currencies beside the yuan totals, one tile each.
  const others = (nw.others || []).map((o) => statTile('净资产 ' + o.currency,
    (o.net < 0 ? '-' : '') + fmtIn(o.net, o.currency), o.net >= 0 ? 'in' : 'out')).join('');
  setHTML($('assetStats'), statTile('总资产', fmt(nw.assets), 'in') +
    statTile('总负债', fmt(nw.liabilities), 'out') +
    statTile('净资产', signedAmount(nw.net), nw.net >= 0 ? 'in' : 'out') +
    statTile('待收（别人欠我）', fmt(lt.receivable), '') +
    statTile('待还（我欠别人）', fmt(lt.payable), '') + others);
}

function accountSubLine(acc) {
  // A card opened in debt shows its minus sign, as the balance does.
  const cur = accountCurrency(acc);
  const f = (x) => fmtIn(x, cur);
  let sub = esc(acc.type) + (cur !== YUAN ? ' · ' + esc(cur) : '') + ' · 初始 ' + signedIn(Number(acc.initial) || 0, cur);
  if (acc.type === '信用卡') {
    const debt = creditCardDebt(state.book, acc);
    sub += ' · 欠款 ' + f(debt);
    const limit = Number(acc.creditLimit) || 0;
    if (limit > 0) sub += ' · 额度 ' + f(limit) + ' · 还可用 ' + f(availableCredit(state.book, acc));
    const day = Number(acc.repayDay) || 0;
    if (day > 0) sub += ' · 每月 ' + esc(day) + ' 号还款';
  }
  return sub;
}

export function renderAccounts() {
  const list = state.book.accounts || [];
  const box = $('accountsList');
  if (!list.length) {
    setHTML(box, '<p class="hint">还没有账户，在下面添加。</p>');
  } else {
    const flows = loanFlows(state.book);
    setHTML(box, list.map((acc) => {
      const bal = accountBalance(state.book, acc, flows);
      const id = esc(acc.id);
      return '<div class="item"><div><b>' + accHTML(acc.id, acc.name) + '</b><div class="sub">' +
        accountSubLine(acc) + '</div></div><div><b class="' + (bal < 0 ? 'out' : 'in') + '">' +
        signedIn(bal, accountCurrency(acc)) + '</b> <button class="ghost small" data-acc-edit="' + id +
        '">编辑</button> <button class="danger small" data-acc-del="' + id + '">删除</button></div></div>';
    }).join(''));
    box.querySelectorAll('[data-acc-edit]').forEach((b) => {
      b.onclick = () => editAccount(b.dataset.accEdit);
    });
    box.querySelectorAll('[data-acc-del]').forEach((b) => {
      b.onclick = () => deleteAccountAsked(b.dataset.accDel);
    });
  }
  renderAccountDist();
}

function setAccountEditing(id) {
  editingAccountId = id || '';
  $('accountBtn').textContent = editingAccountId ? '保存账户' : '添加账户';
  $('cancelAccountBtn').hidden = !editingAccountId;
}

function editAccount(id) {
  const acc = findRowById(state.book.accounts, id);
  if (!acc) return;
  const orEmpty = (v) => (Number(v) ? String(v) : '');
  $('aName').value = acc.name;
  $('aType').value = acc.type;
  $('aInitial').value = String(Number(acc.initial) || 0);
  $('aLimit').value = orEmpty(acc.creditLimit);
  $('aRepayDay').value = orEmpty(acc.repayDay);
  if ($('aCurrency')) $('aCurrency').value = accountCurrency(acc);
  setAccountEditing(String(acc.id));
}

function saveAccountForm() {
  const name = $('aName').value.trim();
  if (!name) { toast('先填账户名'); return; }
  const values = accountValues(name, $('aType').value, $('aInitial').value,
    $('aLimit').value, $('aRepayDay').value, $('aCurrency') ? $('aCurrency').value : YUAN);
  const how = storeAccount(state.book, editingAccountId, values);
  setAccountEditing('');
  resetAccountForm();
  save();
  refreshSelects();
  render();
  toast(how === 'updated' ? '账户已更新' : '账户已添加');
}

// Nothing of one account is carried into the next.
function resetAccountForm() {
  for (const f of ['aName', 'aInitial', 'aLimit', 'aRepayDay']) $(f).value = '';
  $('aType').selectedIndex = 0;
  if ($('aCurrency')) $('aCurrency').value = YUAN;
}

function deleteAccountAsked(id) {
  const acc = findRowById(state.book.accounts, id);
  if (!acc) return;
  if (!confirm('删除账户「' + acc.name + '」？已有账目会保留，只是账户显示为未分配。')) return;
  removeAccount(state.book, acc.id);
  save();
  refreshSelects();
  render();
  toast('账户已删除');
}

function goalPercent(g) {
  const target = Number(g.target) || 0;
  if (!target) return 0;
  return Math.min(100, (Number(g.saved) || 0) / target * 100);
}

export function renderGoals() {
  const list = state.book.goals || [];
  const box = $('goalsList');
  if (!list.length) {
    setHTML(box, '<p class="hint">还没有存钱目标。比如「换手机 6000」，每次存一点看进度条涨。</p>');
    return;
  }
  setHTML(box, list.map((g) => {
    const saved = Number(g.saved) || 0;
    const target = Number(g.target) || 0;
    const pct = goalPercent(g);
    const id = esc(g.id);
    return '<div style="margin:12px 0">' +
      '<div style="display:flex;justify-content:space-between;gap:10px;flex-wrap:wrap">' +
      '<span><b translate="no">' + esc(g.name) + '</b> ' + fmt(saved) + ' / ' + fmt(target) + '</span>' +
      '<span>' + Math.round(pct) + '%' + (g.deadline ? ' · 截止 ' + esc(g.deadline) : '') + '</span></div>' +
      '<div class="progress"><i style="width:' + pct + '%;background:var(--green)"></i></div>' +
      '<div class="row" style="margin-top:8px">' +
      '<input type="number" id="dep-' + id + '" min="0" step="50" placeholder="存入金额" style="width:120px">' +
      '<button class="ghost small" data-goal-dep="' + id + '">存入</button>' +
      '<button class="danger small" data-goal-del="' + id + '">删除</button>' +
      (saved >= target ? '<b class="in">🎉 已达成</b>'
        : '<span class="hint">还差 ' + fmt(target - saved) + '</span>') +
      '</div></div>';
  }).join(''));
  box.querySelectorAll('[data-goal-dep]').forEach((b) => {
    b.onclick = () => depositFromField(b.dataset.goalDep);
  });
  box.querySelectorAll('[data-goal-del]').forEach((b) => {
    b.onclick = () => {
      if (!deleteGoal(state.book, b.dataset.goalDel)) return;
      save();
      render();
      toast('目标已删除');
    };
  });
}

function depositFromField(id) {
  const field = document.getElementById('dep-' + id);
  const amount = Number(field ? field.value : '');
  if (!(amount > 0)) { toast('先填存入金额'); return; }
  if (!depositGoal(state.book, id, amount)) return;
  save();
  render();
  toast('已存入 ' + fmt(amount));
}

function addGoalFromForm() {
  const name = $('gName').value.trim();
  const target = Number($('gTarget').value);
  if (!name || !(target > 0)) { toast('填目标名和目标金额'); return; }
  addGoal(state.book, name, target, Number($('gSaved').value) || 0, $('gDeadline').value);
  save();
  for (const f of ['gName', 'gTarget', 'gSaved', 'gDeadline']) $(f).value = '';
  render();
  toast('存钱目标已添加');
}

// Open loans first, then settled ones; each group by date (stable).
function sortedLoans() {
  return (state.book.loans || []).slice().sort((a, b) => {
    if (!!a.settled !== !!b.settled) return a.settled ? 1 : -1;
    const da = String(a.date || '');
    const db = String(b.date || '');
    return da < db ? -1 : da > db ? 1 : 0;
  });
}

const STILL = '不动账户';

// Accounts to move a loan's money with, then "不动账户" (value "").
function loanAccountOptions(chosen) {
  const accs = state.book.accounts || [];
  return accs.map((a) => optionHTML(a.id, a.name, isBuiltinAccount(a.id, a.name), String(a.id) === chosen)).join('')
    + '<option value=""' + (chosen === '' ? ' selected' : '') + '>' + STILL + '</option>';
}

function loanAccountText(id) {
  return id ? accHTML(id, accountName(state.book, id)) : STILL;
}

// The form's account picker follows the accounts and keeps its choice while
// that account exists.
function refillLoanAccount(value) {
  const sel = $('lAccount');
  if (!sel) return;
  // An empty picker has not been filled yet: it starts on the default account.
  const keep = value !== undefined ? value : sel.options.length ? sel.value : null;
  const ids = (state.book.accounts || []).map((a) => String(a.id));
  const first = defaultAccountId(state.book);
  const chosen = keep === '' || ids.includes(keep) ? keep : (first === null ? '' : String(first));
  setHTML(sel, loanAccountOptions(chosen));
  sel.value = chosen;
}

// Money lent comes back into, and money borrowed is paid from, the account it
// moved with unless another is chosen; a loan from before the book began is
// settled into the default account.
function settleDefault(l) {
  const ids = (state.book.accounts || []).map((a) => String(a.id));
  if (l.accountId && ids.includes(String(l.accountId))) return String(l.accountId);
  const first = defaultAccountId(state.book);
  return first === null ? '' : String(first);
}

function loanItemHTML(l) {
  const id = esc(l.id);
  const sub = esc(l.date) + (l.due ? ' · 到期 ' + esc(l.due) : '') + ' · ' + loanAccountText(l.accountId)
    + (l.settled ? ' · 结清账户 ' + loanAccountText(l.settledAccountId) : '');
  return '<div class="item"><div><b translate="no">' + esc(l.person) + '</b> <span class="tag">' +
    (l.dir === 'out' ? '我借出 · 待收' : '我借入 · 待还') + '</span>' +
    (l.settled ? ' <span class="tag">已还清</span>' : '') +
    '<div class="sub">' + sub + '</div></div>' +
    '<div><b>' + fmt(Number(l.amount) || 0) + '</b> ' +
    (l.settled ? '' : '<select id="settleAcc-' + id + '">' + loanAccountOptions(settleDefault(l)) + '</select> '
      + '<button class="ghost small" data-loan-settle="' + id + '">标记已还清</button> ') +
    '<button class="danger small" data-loan-del="' + id + '">删除</button></div></div>';
}

export function renderLoans() {
  refillLoanAccount();
  const lt = loanTotals(state.book);
  setHTML($('loansSummary'), '<p style="margin-bottom:8px">待收 <b class="in">' + fmt(lt.receivable) +
    '</b> · 待还 <b class="out">' + fmt(lt.payable) + '</b></p>');
  const list = sortedLoans();
  const box = $('loansList');
  if (!list.length) {
    setHTML(box, '<p class="hint">还没有借贷记录。</p>');
    return;
  }
  setHTML(box, list.map(loanItemHTML).join(''));
  box.querySelectorAll('[data-loan-settle]').forEach((b) => {
    b.onclick = () => {
      const id = b.dataset.loanSettle;
      const sel = document.getElementById('settleAcc-' + id);
      if (!settleLoan(state.book, id, sel ? sel.value : '', today())) return;
      save();
      render();
      toast('已标记还清');
    };
  });
  box.querySelectorAll('[data-loan-del]').forEach((b) => {
    b.onclick = () => {
      if (!deleteLoan(state.book, b.dataset.loanDel)) return;
      save();
      render();
      toast('借贷记录已删除');
    };
  });
}

function resetLoanForm() {
  for (const f of ['lPerson', 'lAmount', 'lDate', 'lDue']) $(f).value = '';
  $('lDir').selectedIndex = 0;
  const first = defaultAccountId(state.book);
  refillLoanAccount(first === null ? '' : String(first));
}

function addLoanFromForm() {
  const person = $('lPerson').value.trim();
  const amount = Number($('lAmount').value);
  if (!person || !(amount > 0) || !Number.isFinite(amount)) { toast('填对方和金额'); return; }
  addLoan(state.book, person, $('lDir').value, amount, $('lDate').value || today(), $('lDue').value,
    $('lAccount') ? $('lAccount').value : '');
  save();
  resetLoanForm();
  render();
  toast('借贷已记录');
}

// Until the user picks a theme with darkBtn (settings.dark then holds the
// choice) the page follows the system's light or dark setting.
function systemDark() {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches;
}

function isDark() {
  return typeof state.settings.dark === 'boolean' ? state.settings.dark : systemDark();
}

export function applySettings() {
  const dark = isDark();
  document.body.classList.toggle('dark', dark);
  document.body.classList.toggle('light', !dark);
  $('hideBtn').textContent = state.settings.hideAmounts ? '👀 显示金额' : '🙈 隐藏金额';
  $('darkBtn').textContent = dark ? '☀️ 浅色模式' : '🌙 深色模式';
  $('pinBtn').textContent = state.settings.pinHash ? '🔐 取消密码锁' : '🔐 设置密码锁';
}

// Wires this part's controls; called once by init.
export function bindPanels() {
  const cur = $('aCurrency');
  if (cur && !cur.options.length) cur.innerHTML = CURRENCIES.map((c) => '<option value="' + c + '">' + c + '</option>').join('');
  $('accountBtn').onclick = saveAccountForm;
  $('cancelAccountBtn').onclick = () => setAccountEditing('');
  $('goalBtn').onclick = addGoalFromForm;
  $('loanBtn').onclick = addLoanFromForm;
  $('hideBtn').onclick = () => {
    state.settings.hideAmounts = !state.settings.hideAmounts;
    save();
    applySettings();
    render();
  };
  $('darkBtn').onclick = () => {
    state.settings.dark = !isDark();
    save();
    applySettings();
  };
  if (typeof window.matchMedia === 'function') {
    const media = window.matchMedia('(prefers-color-scheme: dark)');
    const follow = () => {
      if (typeof state.settings.dark !== 'boolean') applySettings();
    };
    if (media.addEventListener) media.addEventListener('change', follow);
    else if (media.addListener) media.addListener(follow);
  }
  bindPanelMemory();
}
