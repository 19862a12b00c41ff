// The printed report: a document of its own, made for A4 paper, of what the
// list shows (the month or all months, with the filters): a title naming the
// book, the period and the filters, the figures, the expense by category and
// the entries. It is drawn into #printReport just before printing; on paper
// it stands alone (the page's controls and panels are not printed) and on
// screen it is never seen.

import { state } from '../state.js';
import { fmt, today } from '../format.js';
import { accountName, isCounted } from '../ledger/transactions.js';
import { $, esc } from './dom.js';
import { accHTML, catHTML, keep } from './names.js';
import { isBuiltinBook } from '../i18n.js';
import { filteredRows, viewMonth } from './render.js';

function bookHTML() {
  const b = (state.books || []).find((x) => x.id === state.currentBookId);
  if (!b) return '';
  return isBuiltinBook(b.id, b.name) ? esc(b.name) : keep(b.name);
}

function selectedText(id) {
  const sel = $(id);
  if (!sel || !sel.value) return '';
  const opt = sel.options[sel.selectedIndex];
  return opt ? opt.text : sel.value;
}

// The filters in force, as the report's title names them; each part is markup.
function filterParts() {
  const parts = [];
  const val = (id) => ($(id) ? $(id).value.trim() : '');
  if (val('search')) parts.push('搜索「' + keep(val('search')) + '」');
  if (val('typeFilter')) parts.push(esc(selectedText('typeFilter')));
  if (val('catFilter')) parts.push('分类 ' + catHTML(val('catFilter')));
  if (val('accountFilter')) parts.push('账户 ' + accHTML(val('accountFilter'), accountName(state.book, val('accountFilter'))));
  if (val('dateFrom') || val('dateTo')) {
    parts.push((val('dateFrom') ? '从 ' + esc(val('dateFrom')) + ' ' : '') + (val('dateTo') ? '到 ' + esc(val('dateTo')) : ''));
  }
  if (Number(val('minAmt')) > 0) parts.push('最小金额 ' + fmt(Number(val('minAmt'))));
  if (Number(val('maxAmt')) > 0) parts.push('最大金额 ' + fmt(Number(val('maxAmt'))));
  if (val('tagFilter')) parts.push('标签 ' + keep(val('tagFilter')));
  if ($('reimburseFilter') && $('reimburseFilter').checked) parts.push('只看待报销');
  return parts;
}

function summary(rows) {
  let income = 0;
  let expense = 0;
  const cats = new Map();
  for (const t of rows) {
    if (!isCounted(t)) continue;
    if (t.type === 'in') income += t.amount;
    else {
      expense += t.amount;
      cats.set(t.cat, (cats.get(t.cat) || 0) + t.amount);
    }
  }
  return { income, expense, cats: [...cats.entries()].sort((a, b) => b[1] - a[1]) };
}

function figure(label, value, cls) {
  return '<div class="pr-fig"><div class="pr-label">' + label + '</div><div class="pr-value' + (cls ? ' ' + cls : '') + '">' + value + '</div></div>';
}

function entryRow(t) {
  const sign = t.type === 'in' ? '+' : t.type === 'out' ? '-' : '⇄ ';
  const tags = (Array.isArray(t.tags) ? t.tags : []).map((g) => ' <span class="pr-tag" translate="no">' + esc(g) + '</span>').join('')
    + (t.reimburse ? ' <span class="pr-tag">待报销</span>' : '');
  const note = t.note ? '<div class="pr-note" translate="no">' + esc(t.note) + '</div>' : '';
  const acc = accHTML(t.accountId, accountName(state.book, t.accountId))
    + (t.type === 'transfer' ? ' → ' + accHTML(t.toAccountId, accountName(state.book, t.toAccountId)) : '');
  return '<tr><td class="pr-date">' + esc(t.date) + '</td>'
    + '<td>' + keep(t.desc) + tags + note + '</td>'
    + '<td>' + (t.type === 'transfer' ? '转账' : catHTML(t.cat)) + '</td>'
    + '<td>' + acc + '</td>'
    + '<td class="pr-amt' + (t.type === 'in' ? ' in' : t.type === 'out' ? ' out' : '') + '">' + sign + fmt(t.amount) + '</td></tr>';
}

// The report's markup for the list as it is now filtered; newest first like
// the list on screen.
export function reportHTML() {
  const rows = filteredRows();
  const m = viewMonth();
  const sum = summary(rows);
  const filters = filterParts();
  const balance = sum.income - sum.expense;
  let html = '<header class="pr-head"><h1>' + bookHTML() + ' · ' + (m ? esc(m) : '全部月份') + '</h1>'
    + '<p class="pr-sub">青杉 · 账目报表' + (filters.length ? ' · 筛选：' + filters.join('，') : '') + ' · 打印于 ' + esc(today()) + '</p></header>'
    + '<section class="pr-figs">'
    + figure('收入', fmt(sum.income), 'in')
    + figure('支出', fmt(sum.expense), 'out')
    + figure('结余', (balance < 0 ? '-' : '') + fmt(balance), balance < 0 ? 'out' : 'in')
    + figure('账目笔数', rows.length + ' 笔')
    + '</section>';
  if (sum.cats.length) {
    html += '<h2>支出分类</h2><table class="pr-cats"><thead><tr><th>分类</th><th class="pr-amt">金额</th><th class="pr-amt">占比</th></tr></thead><tbody>'
      + sum.cats.map(([c, v]) => '<tr><td>' + catHTML(c) + '</td><td class="pr-amt">' + fmt(v) + '</td><td class="pr-amt">'
        + (sum.expense ? Math.round(v / sum.expense * 100) : 0) + '%</td></tr>').join('')
      + '</tbody></table>';
  }
  html += '<h2>账目明细</h2>';
  html += rows.length
    ? '<table class="pr-list"><thead><tr><th>日期</th><th>说明</th><th>分类</th><th>账户</th><th class="pr-amt">金额</th></tr></thead><tbody>'
      + rows.map(entryRow).join('') + '</tbody></table>'
    : '<p class="pr-sub">没有符合条件的账目。</p>';
  return html;
}

// Draws the report for the next print; nothing while the lock hides the books.
export function prepareReport() {
  const box = $('printReport');
  if (!box) return false;
  const locked = $('lockOverlay') && !$('lockOverlay').hidden;
  if (locked || !state.book.txs.length) {
    clearReport();
    return false;
  }
  box.innerHTML = reportHTML();
  document.body.classList.add('has-report');
  return true;
}

export function clearReport() {
  const box = $('printReport');
  if (box) box.innerHTML = '';
  document.body.classList.remove('has-report');
}

// Page numbers at the foot of every page. Added as a rule of its own: a
// style sheet reader that does not know page margin boxes drops only this.
const PAGE_RULE = '@page { size: A4 portrait; margin: 14mm 12mm 16mm; '
  + '@bottom-center { content: counter(page) " / " counter(pages); font-size: 9pt; color: #555; } }';

let pageNumbers = null;

function addPageNumbers() {
  if (pageNumbers) return;
  const el = pageNumbers = document.createElement('style');
  el.media = 'print';
  document.head.appendChild(el);
  try {
    el.sheet.insertRule(PAGE_RULE, 0);
  } catch (e) { /* the report prints without numbers */ }
}

// The browser's own print command prints the report too.
export function bindPrintReport() {
  addPageNumbers();
  window.addEventListener('beforeprint', prepareReport);
  window.addEventListener('afterprint', clearReport);
}
