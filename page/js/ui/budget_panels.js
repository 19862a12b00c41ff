// Panels of the budget side of the book: category budgets, recurring bills
// with what falls due next, and the cash-flow forecast.

import { state } from '../state.js';
import { fmt } from '../format.js';
import { catBudgetStatus, forecast } from '../ledger/budgets.js';
import { expenseCats, incomeCats } from '../ledger/categories.js';
import { accountName } from '../ledger/transactions.js';
import { deleteCatBudgetClicked, deleteRecurringClicked, toggleRecurringClicked } from './budget_actions.js';
import { $, esc } from './dom.js';
import { accHTML, catHTML, keep, optionHTML } from './names.js';
import { isBuiltinCat } from '../i18n.js';
import { budgetMonth, setHTML } from './render.js';

const FREQ_LABELS = { monthly: '每月', weekly: '每周', yearly: '每年' };

function catBudgetRowHTML(s) {
  const over = s.left < 0;
  const pct = s.budget ? s.used / s.budget * 100 : 0;
  const fill = Math.max(0, Math.min(100, pct));
  const status = over
    ? '<span class="out">超支 ' + fmt(-s.left) + '</span>'
    : '<span class="in">还剩 ' + fmt(s.left) + '</span>';
  return '<div style="margin:10px 0">'
    + '<div class="row" style="justify-content:space-between">'
    + '<span><b>' + catHTML(s.cat) + '</b> 预算 ' + fmt(s.budget) + '</span>'
    + '<span class="row">' + status
    + '<button class="danger small" data-cb-del="' + esc(s.cat) + '">删除</button></span>'
    + '</div>'
    + '<div class="progress"><i style="width:' + fill + '%;background:var(' + (over ? '--red' : '--green') + ')"></i></div>'
    + '<p class="hint">已用 ' + fmt(s.used) + '（' + Math.round(pct) + '%）</p>'
    + '</div>';
}

export function renderCatBudgets() {
  const box = $('catBudgetList');
  const list = catBudgetStatus(state.book, budgetMonth());
  setHTML(box, list.length
    ? list.map(catBudgetRowHTML).join('')
    : '<p class="hint">还没有分类预算。比如给「餐饮」设每月 1500，花超了会标红提醒。</p>');
  box.querySelectorAll('[data-cb-del]').forEach((btn) => {
    btn.onclick = () => deleteCatBudgetClicked(btn.dataset.cbDel);
  });
}

function billAmountHTML(bill, tag) {
  const income = bill.type === 'in';
  return '<' + tag + ' class="' + (income ? 'in' : 'out') + '">' + (income ? '+' : '-') + fmt(bill.amount) + '</' + tag + '>';
}

function recurringItemHTML(bill) {
  const paused = bill.active === false;
  const freq = Object.prototype.hasOwnProperty.call(FREQ_LABELS, bill.freq) ? FREQ_LABELS[bill.freq] : bill.freq;
  const id = esc(bill.id);
  return '<div class="item"><div>'
    + '<b translate="no">' + esc(bill.name) + '</b> <span class="tag">' + esc(freq) + '</span>'
    + (paused ? ' <span class="tag">已暂停</span>' : '')
    + '<div class="sub">' + catHTML(bill.cat) + ' · ' + accHTML(bill.accountId, accountName(state.book, bill.accountId)) + ' · 下次 ' + esc(bill.nextDate) + '</div>'
    + '</div><div class="row">'
    + billAmountHTML(bill, 'b')
    + '<button class="ghost small" data-rec-toggle="' + id + '">' + (paused ? '启用' : '暂停') + '</button>'
    + '<button class="danger small" data-rec-del="' + id + '">删除</button>'
    + '</div></div>';
}

function upcomingHTML(bills) {
  const due = bills.filter((b) => b.active !== false)
    .sort((a, b) => (String(a.nextDate) < String(b.nextDate) ? -1 : String(a.nextDate) > String(b.nextDate) ? 1 : 0))
    .slice(0, 5);
  if (!due.length) return '';
  const lines = due.map((b) => '· ' + esc(b.nextDate) + ' ' + keep(b.name) + ' '
    + (b.type === 'in' ? '+' : '-') + fmt(b.amount));
  return '<p class="hint" style="margin-top:12px"><b>接下来到期：</b><br>' + lines.join('<br>') + '</p>';
}

// The verdict under the forecast figures.
function forecastText(f) {
  return f.predictedBalance >= 0
    ? '按这个节奏，下个月大概能剩下 ' + fmt(f.predictedBalance) + '，没问题。'
    : '按这个节奏，下个月大概会超支 ' + fmt(f.predictedBalance) + '，建议提前收一收大额支出。';
}

function forecastHTML(f) {
  return '<ul class="insights">'
    + '<li>近 3 个月平均：每月收入 ' + fmt(f.avgIn) + '，支出 ' + fmt(f.avgOut) + '（不含周期账单）。</li>'
    + (f.curIn || f.curOut
      ? '<li>本月至今：收入 ' + fmt(f.curIn) + '，支出 ' + fmt(f.curOut) + '（不含周期账单）；预测取它和平均中较大的。</li>'
      : '')
    + '<li>周期账单折算每月：收入 ' + fmt(f.recIn) + '，支出 ' + fmt(f.recOut) + '。</li>'
    + '<li>预测下个月：收入约 ' + fmt(f.predictedIn) + '，支出约 ' + fmt(f.predictedOut) + '。</li>'
    + '<li><b>' + esc(forecastText(f)) + '</b></li>'
    + '</ul>';
}

export function renderRecurring() {
  const bills = state.book.recurring || [];
  const box = $('recurringList');
  setHTML(box, bills.length
    ? bills.map(recurringItemHTML).join('')
    : '<p class="hint">还没有周期账单。房租、视频会员、工资这类每月都有的，加进来就不用每月手记。</p>');
  box.querySelectorAll('[data-rec-toggle]').forEach((btn) => {
    btn.onclick = () => toggleRecurringClicked(btn.dataset.recToggle);
  });
  box.querySelectorAll('[data-rec-del]').forEach((btn) => {
    btn.onclick = () => deleteRecurringClicked(btn.dataset.recDel);
  });
  setHTML($('upcomingList'), upcomingHTML(bills));
  setHTML($('forecastBox'), forecastHTML(forecast(state.book)));
}

export function updateRecurringCats() {
  const cats = $('rType').value === 'in' ? incomeCats(state.book) : expenseCats(state.book);
  $('rCat').innerHTML = cats.map((c) => optionHTML(c, c, isBuiltinCat(c))).join('');
}

// Wires this part's controls; called once by init.
export function bindBudgetPanels() {
  $('rType').onchange = updateRecurringCats;
}
