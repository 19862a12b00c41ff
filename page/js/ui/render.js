// The one redraw: month tiles, expense bars, the total-budget box, the
// automatic analysis, every panel and chart, and the transaction list with
// its filters and bulk actions.

import { state } from '../state.js';
import { fmt, pad2, today } from '../format.js';
import { LANG, trText } from '../i18n.js';
import { accountBalance, accountCurrency, fmtIn } from '../ledger/accounts.js';
import { catBudgetStatus, forecastMonths } from '../ledger/budgets.js';
import { expenseCats, incomeCats } from '../ledger/categories.js';
import { averageDays } from '../ledger/summary.js';
import { setBookPass, countView, dropTxKeyIndex, extendPass, findTx, isCounted, keepPass, lastPass, livePass, newViewSums, removeTxs, scanBook } from '../ledger/transactions.js';
import { listCmp, listOrder, listOrderAdd, listOrderAppended, listOrderVersion, monthRange } from '../ledger/list_order.js';
import { searchIndex, searchRange } from '../ledger/search_index.js';
import { save } from '../storage.js';
import { renderCatBudgets, renderRecurring } from './budget_panels.js';
import { renderCharts } from './charts.js';
import { $, esc, textWidths, toast } from './dom.js';
import { beginUndo } from './undo_bar.js';
import { editTx } from './form.js';
import { chooseCategory, copyRow, deleteRow } from './ledger_actions.js';
import { renderAccounts, renderAssets, renderGoals, renderLoans } from './panels.js';
import { renderRulesCats } from './rules_panel.js';
import { bindList, clearSelection, selectAllRows, selectedIds, showRows } from './list.js';
import { drawQuickPreview } from './quick_entry.js';
import { accHTML, catHTML, keep, sourceHTML } from './names.js';
import { isBuiltinCat } from '../i18n.js';

let showAll = false;

export function setShowAll(on) {
  showAll = on;
}

const FILTER_IDS = ['search', 'typeFilter', 'catFilter', 'accountFilter', 'dateFrom', 'dateTo', 'minAmt', 'maxAmt', 'tagFilter', 'reimburseFilter'];

function monthValue() {
  return $('month').value || '';
}

// The month key of the view, or '' when it shows every entry.
export function viewMonth() {
  const m = monthValue();
  return showAll || !m ? '' : m;
}

// During a redraw the view list comes from the redraw's pass over the book;
// it is not changed by anyone who reads it.
function currentList() {
  const m = viewMonth();
  const pass = livePass(state.book);
  if (pass && pass.viewMonth === m) return pass.view;
  if (!m) return state.book.txs.slice();
  return state.book.txs.filter((t) => String(t.date).startsWith(m));
}

export function budgetMonth() {
  const m = monthValue();
  return showAll || !m ? today().slice(0, 7) : m;
}

function prevMonthKey(m) {
  let y = Number(m.slice(0, 4));
  let mo = Number(m.slice(5, 7)) - 1;
  if (mo < 1) { mo = 12; y--; }
  return String(y).padStart(4, '0') + '-' + pad2(mo);
}

function wholePct(x) {
  return Math.round(x * 100);
}

// The sums the tiles, bars and analysis show of the view: the redraw's pass
// gathered them; called alone, one pass over the list.
function viewFigures(list) {
  const pass = livePass(state.book);
  let v = pass && pass.view === list ? pass.viewSums : null;
  if (!v) {
    v = newViewSums();
    for (const t of list) countView(v, t);
  }
  const { income, expense } = v;
  return {
    income, expense, balance: income - expense, outs: v.outs, days: averageDays(viewMonth(), today(), v.first, v.last),
    // The counted expenses by category, largest first; equal sums keep the
    // order in which the categories first occur.
    cats: [...v.cats.entries()].sort((x, y) => y[1] - x[1]),
    merchants: v.merchants,
    vague: v.vague,
  };
}

// What each container was last given, and the nodes that made of it: a
// redraw that would give it the same markup leaves it as it is (no nodes
// made again, no style and layout of them, no translation pass over them).
// Anyone else's writing into it shows as other nodes, and it is written again.
const written = new WeakMap();

export function setHTML(el, html) {
  const w = written.get(el);
  if (w && w.html === html && w.first === el.firstChild && w.last === el.lastChild && w.count === el.childNodes.length) return;
  el.innerHTML = html;
  written.set(el, { html, first: el.firstChild, last: el.lastChild, count: el.childNodes.length });
}

// One stat tile; the asset tiles are built the same way.
export function statTile(label, value, cls) {
  return '<div class="stat"><div class="label">' + label + '</div><div class="value' + (cls ? ' ' + cls : '') + '">' + value + '</div></div>';
}

function signed(n) {
  return (n < 0 ? '-' : '') + fmt(n);
}

function renderStats(list, sum) {
  const pass = livePass(state.book);
  const reimb = pass ? pass.reimburse : state.book.txs.reduce((s, t) => (t.type === 'out' && t.reimburse && !t.currency ? s + t.amount : s), 0);
  setHTML($('stats'), statTile('收入', fmt(sum.income), 'in')
    + statTile('支出', fmt(sum.expense), 'out')
    + statTile('结余', signed(sum.balance), sum.balance >= 0 ? 'in' : 'out')
    + statTile('日均支出', fmt(sum.expense / sum.days))
    + statTile('账目笔数', list.length + ' 笔')
    + statTile('待报销合计', fmt(reimb)));
}

function renderCatBars(cats, expense) {
  if (!cats.length) {
    setHTML($('cats'), '<p class="hint">这个月还没有支出记录。</p>');
    return;
  }
  const scale = cats[0][1];
  setHTML($('cats'), cats.map(([cat, v]) => '<div class="bar-row"><span>' + catHTML(cat) + '</span>'
    + '<div class="bar"><i style="width:' + Math.max(3, v / scale * 100) + '%"></i></div>'
    + '<span class="amt">' + fmt(v) + ' · ' + (expense ? wholePct(v / expense) : 0) + '%</span></div>').join(''));
}

function renderBudgetBox(expense) {
  const b = Number(state.book.budget) || 0;
  if (!b || showAll) {
    setHTML($('budgetBox'), '');
    return;
  }
  const over = expense > b;
  const fill = Math.max(0, Math.min(100, expense / b * 100));
  setHTML($('budgetBox'), '<p class="hint" style="margin-top:14px">本月总预算 ' + fmt(b) + '，已用 ' + fmt(expense)
    + '（' + wholePct(expense / b) + '%）'
    + (over ? '，<b class="out">已超支 ' + fmt(expense - b) + '</b>' : '，还剩 ' + fmt(b - expense)) + '</p>'
    + '<div class="progress"><i style="width:' + fill + '%;background:var(' + (over ? '--red' : '--green') + ')"></i></div>');
}

function analysisTips(sum) {
  const tips = [];
  const { income, expense, balance, outs, cats } = sum;
  if (cats.length) {
    const [cat, v] = cats[0];
    tips.push('最大支出是「' + catHTML(cat) + '」，共 ' + fmt(v) + '，占支出的 ' + (expense ? wholePct(v / expense) : 0) + '%。');
  }
  if (income > 0) {
    const rate = balance / income;
    tips.push('储蓄率 ' + wholePct(rate) + '%' + (rate >= 0.2 ? '，不错，继续保持。' : '，低于 20% 时建议看看大额支出。'));
  }
  if (outs.length >= 5) {
    const avg = expense / outs.length;
    let big = null;
    for (const t of outs) if (t.amount > 3 * avg && (!big || t.amount > big.amount)) big = t;
    if (big) {
      tips.push('有一笔明显偏大的支出：' + esc(big.date) + '「' + keep(big.desc) + '」' + fmt(big.amount)
        + '，是平均每笔的 ' + Math.round(big.amount / avg) + ' 倍。');
    }
  }
  if (outs.length >= 3) {
    let top = null;
    for (const e of sum.merchants) if (!top || e[1] > top[1]) top = e;
    tips.push('花钱最多的地方是「' + keep(top[0]) + '」，共 ' + fmt(top[1]) + '。');
  }
  const m = monthValue();
  if (!showAll && m) {
    const prev = prevMonthKey(m);
    const pass = livePass(state.book);
    const prevExp = pass && pass.prevMonth === prev ? pass.prevExpense
      : state.book.txs.reduce((s, t) => (t.type === 'out' && isCounted(t) && String(t.date).startsWith(prev) ? s + t.amount : s), 0);
    if (prevExp > 0) {
      const diff = expense - prevExp;
      tips.push('和上月比，支出' + (diff >= 0 ? '多了 ' : '少了 ') + fmt(Math.abs(diff)) + '（上月 ' + fmt(prevExp) + '）。');
    }
  }
  for (const s of catBudgetStatus(state.book, budgetMonth())) {
    if (s.left < 0) {
      tips.push('⚠️「' + catHTML(s.cat) + '」分类预算超支 ' + fmt(-s.left) + '（预算 ' + fmt(s.budget) + '，已用 ' + fmt(s.used) + '）。');
    }
  }
  for (const acc of state.book.accounts || []) {
    if (acc.type !== '信用卡' || !acc.repayDay) continue;
    const bal = accountBalance(state.book, acc);
    const debt = bal < 0 ? -bal : 0;
    if (debt > 0) tips.push('💳「' + accHTML(acc.id, acc.name) + '」欠款 ' + fmtIn(debt, accountCurrency(acc)) + '，每月 ' + esc(acc.repayDay) + ' 号还款，别忘了。');
  }
  const vague = sum.vague;
  if (vague > 0) tips.push('有 ' + vague + ' 笔还没分准类，在下面改一次分类，软件以后会自动记住。');
  return tips;
}

function renderInsights(sum) {
  const tips = analysisTips(sum);
  setHTML($('insights'), tips.length
    ? tips.map((t) => '<li>' + t + '</li>').join('')
    : '<li>记几笔账后，这里会自动生成分析。</li>');
}

// The month's rows after the filters; `month` ('' for every month) instead of the view's.
export function filteredRows(month) {
  const q = $('search').value.trim();
  const type = $('typeFilter').value;
  const cat = $('catFilter').value;
  const acc = $('accountFilter').value;
  const from = $('dateFrom').value;
  const to = $('dateTo').value;
  const min = Number($('minAmt').value) || 0;
  const max = Number($('maxAmt').value) || 0;
  const tag = $('tagFilter').value.trim();
  const reimb = $('reimburseFilter').checked;
  // The book is kept in list order between redraws: the view is a part of
  // it and filtering keeps the order.
  const order = listOrder(state.book, false);
  const m = month === undefined ? viewMonth() : month;
  const [a, b] = m ? monthRange(order, m) : [0, order.length];
  // Only the filters that are set are tested, each a pass of its own; the
  // text first, from the index, as it leaves the fewest.
  let rows = q ? searchRange(searchIndexOf(order), q, a, b) : order.slice(a, b);
  if (min > 0 || max || bookFacts(order).negative) rows = rows.filter((t) => !(t.amount < min) && !(max && t.amount > max));
  const tagsOf = (t) => (Array.isArray(t.tags) ? t.tags : []);
  if (type) rows = rows.filter((t) => t.type === type);
  if (cat) rows = rows.filter((t) => t.cat === cat);
  if (acc) rows = rows.filter((t) => (t.accountId != null && String(t.accountId) === acc) || (t.toAccountId != null && String(t.toAccountId) === acc));
  if (from) rows = rows.filter((t) => !(from > t.date));
  if (to) rows = rows.filter((t) => !(to < t.date));
  if (tag) rows = rows.filter((t) => tagsOf(t).some((g) => String(g).includes(tag)));
  if (reimb) rows = rows.filter((t) => t.reimburse);
  return rows;
}

// The search index of the book in list order, made when first needed and kept
// while only the filters change: every change of the book ends in `render`,
// which drops it.
let searchIdx = null;

function searchIndexOf(order) {
  const v = listOrderVersion();
  if (!searchIdx || searchIdx.list !== order || searchIdx.version !== v) {
    searchIdx = searchIndex(order);
    searchIdx.version = v;
  }
  return searchIdx;
}

// The options of a row's category picker, written once per redraw for each
// category that can be chosen instead of once per row.
function pickerOptions(list) {
  const opts = list.map((c) => ['<option value="' + esc(c) + '"' + (isBuiltinCat(c) ? '' : ' translate="no"'), '>' + esc(c) + '</option>']);
  const plain = opts.map(([open, close]) => open + close).join('');
  const chosen = new Map();
  for (const c of list) {
    if (!chosen.has(c)) chosen.set(c, list.map((x, i) => opts[i][0] + (x === c ? ' selected' : '') + opts[i][1]).join(''));
  }
  const wide = widestCat(list);
  return { plain, chosen, holder: wide === null ? '' : '<option hidden' + (isBuiltinCat(wide) ? '' : ' translate="no"') + '>' + esc(wide) + '</option>' };
}

// A picker with a dozen options costs a table row far more than all its other
// cells, so rows are drawn with the entry's own category only and get their
// full list when the user reaches them. A select is as wide as its widest
// option, hidden or not: one hidden option holding the widest category keeps
// the short picker exactly as wide as the full one, on screen and on paper.
// Which category is widest depends on the display language and the font, so
// it is measured, once per language and list.
const widestCache = new Map();

function widestCat(list) {
  if (!list.length) return null;
  const key = LANG + '\u0001' + list.join('\u0001');
  let wide = widestCache.get(key);
  if (wide === undefined) {
    wide = measureWidestCat(list);
    if (widestCache.size > 50) widestCache.clear();
    widestCache.set(key, wide);
  }
  return wide;
}

// The category whose picker is widest in the display language (the pickers
// show what the translation engine makes of each name). Without layout (no
// widths at all) the longest name stands in.
function measureWidestCat(list) {
  const shown = list.map((c) => trText(c));
  let best = 0;
  let widths = null;
  if (typeof document !== 'undefined' && document.body) {
    // Every picker has the same padding and arrow: the widest option text
    // makes the widest picker.
    const probe = document.createElement('select');
    probe.className = 'cat';
    probe.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden';
    document.body.appendChild(probe);
    widths = textWidths(getComputedStyle(probe), shown);
    if (!widths) {
      const box = document.createElement('div');
      box.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden';
      box.innerHTML = shown.map((c) => '<select class="cat"><option>' + esc(c) + '</option></select>').join('');
      document.body.appendChild(box);
      widths = [...box.children].map((el) => el.getBoundingClientRect().width);
      box.remove();
    }
    probe.remove();
  }
  if (widths && widths.some((w) => w > 0)) {
    for (let i = 1; i < list.length; i++) if (widths[i] > widths[best]) best = i;
  } else {
    for (let i = 1; i < list.length; i++) if (shown[i].length > shown[best].length) best = i;
  }
  return list[best];
}

// What every row of one redraw shares: the pickers' options by type and the
// account names by identifier (the first account of an identifier wins).
function listKit() {
  const names = new Map();
  for (const a of (state.book && state.book.accounts) || []) {
    const k = String(a.id);
    if (!names.has(k)) names.set(k, a.name);
  }
  const inCats = incomeCats(state.book);
  const outCats = expenseCats(state.book);
  // Rows drawn with another kit may hold picker lists of other categories.
  const sig = LANG + '\u0002' + inCats.join('\u0001') + '\u0002' + outCats.join('\u0001');
  return { in: pickerOptions(inCats), out: pickerOptions(outCats), names, sig };
}

function kitAccountName(kit, id) {
  if (id === null || id === undefined) return '未分配';
  const k = String(id);
  return kit.names.has(k) ? kit.names.get(k) : '未分配';
}

// The entry's own category as the picker's chosen option.
function ownCatOption(c) {
  return '<option value="' + esc(c) + '" selected' + (isBuiltinCat(c) ? '' : ' translate="no"') + '>' + esc(c) + '</option>';
}

function catPicker(t, kit) {
  const opts = t.type === 'in' ? kit.in : kit.out;
  return '<select class="cat" data-id="' + esc(t.id) + '">' + ownCatOption(t.cat)
    + opts.holder + '</select>';
}

// The full list of an entry's picker. A category the picker does not offer
// (a deleted custom category, or one taken from an imported file) stays the
// first option, so the row never claims a category the entry does not have.
function fullPickerOptions(t, kit) {
  const opts = t.type === 'in' ? kit.in : kit.out;
  const chosen = opts.chosen.get(t.cat);
  return chosen !== undefined ? chosen : ownCatOption(t.cat) + opts.plain;
}

// The rows on screen were drawn with this kit; their pickers are filled from
// it. A filled picker is marked in the document: a row the list reuses for
// another entry takes the markup's attributes and loses the mark with its list.
let shownKit = null;

// Gives a row's picker its full list before the browser opens it or moves
// through it: on the first focus, press, touch or key. A row whose entry is
// gone keeps its one option (its change would be ignored anyway).
function fillPicker(sel) {
  if (sel.hasAttribute('data-full') || !shownKit) return;
  sel.setAttribute('data-full', '');
  const t = findTx(state.book, sel.getAttribute('data-id'));
  if (!t || t.type === 'transfer') return;
  sel.innerHTML = fullPickerOptions(t, shownKit);
}

function txRow(t, kit) {
  const id = esc(t.id);
  const tags = (Array.isArray(t.tags) ? t.tags : []).map((g) => ' <span class="tag" translate="no">' + esc(g) + '</span>').join('')
    + (t.reimburse ? ' <span class="tag">待报销</span>' : '');
  const note = t.note ? '<div class="hint" style="margin:2px 0 0" translate="no">' + esc(t.note) + '</div>' : '';
  const isTransfer = t.type === 'transfer';
  const amtCls = t.type === 'in' ? 'amt in' : t.type === 'out' ? 'amt out' : 'amt';
  const sign = t.type === 'in' ? '+' : t.type === 'out' ? '-' : '⇄ ';
  return '<tr><td><input type="checkbox" class="selTx" data-id="' + id + '"></td>'
    + '<td style="white-space:nowrap">' + esc(t.date) + '</td>'
    + '<td class="desc">' + keep(t.desc) + tags + note + '</td>'
    + '<td>' + (isTransfer ? '<span class="tag">转账</span>' : catPicker(t, kit)) + '</td>'
    + '<td class="acc">' + accHTML(t.accountId, kitAccountName(kit, t.accountId)) + (isTransfer ? ' → ' + accHTML(t.toAccountId, kitAccountName(kit, t.toAccountId)) : '') + '</td>'
    + '<td class="src"><span class="tag">' + sourceHTML(t.source) + '</span></td>'
    + '<td class="' + amtCls + '">' + sign + (t.currency ? fmtIn(t.amount, t.currency) : fmt(t.amount)) + '</td>'
    + '<td class="acts" style="white-space:nowrap"><button class="ghost small row-more" aria-label="操作" aria-expanded="false">⋯</button>'
    + '<span class="row-acts"><button class="ghost small" data-edit="' + id + '">编辑</button> '
    + '<button class="ghost small" data-copy="' + id + '">复制</button> '
    + '<button class="danger small" data-del="' + id + '">删除</button></span></td></tr>';
}

// The cells of a row as wide as the widest of each column of the book,
// judged by length of text: a long list draws only some of its rows, and this
// row, laid out but never seen, keeps the columns as wide as the whole list
// needs while it scrolls and while a search narrows it.
let widest = null;

// What the sizer row needs of the whole book: the longest date, description
// (with tags, note and the reimbursement mark) and source, the largest amount,
// whether there are transfers or negative amounts. Each longest is the first
// of its length in list order. Entries only added since the last time widen
// it; anything else makes it again.
function bookFacts(order) {
  const v = listOrderVersion();
  if (widest && widest.version === v) return widest;
  const added = widest ? listOrderAppended(widest.version) : null;
  const f = added ? widest : { date: '', dateT: null, desc: null, descLen: -1, source: '', sourceT: null, amount: 0, transfer: false, negative: false };
  // A tie goes to the entry the list shows first: in a full pass that is the
  // one met first; an added entry takes it only when it sorts before.
  const wins = (t, held) => (added ? held === null || listCmp(t, held) < 0 : false);
  for (const t of added || order) {
    const d = t.date;
    if (typeof d === 'string' && (d.length > f.date.length || (d.length === f.date.length && d !== f.date && wins(t, f.dateT)))) { f.date = d; f.dateT = t; }
    let len = (typeof t.desc === 'string' ? t.desc.length : 9) + (t.reimburse ? 4 : 0);
    const tags = t.tags;
    if (Array.isArray(tags)) for (const g of tags) len += String(g).length + 2;
    if (typeof t.note === 'string' && t.note.length > len) len = t.note.length;
    if (len > f.descLen || (len === f.descLen && wins(t, f.desc))) { f.descLen = len; f.desc = t; }
    const src = t.source;
    if (typeof src === 'string' && (src.length > f.source.length || (src.length === f.source.length && src !== f.source && wins(t, f.sourceT)))) { f.source = src; f.sourceT = t; }
    const a = t.amount;
    if (a > f.amount) f.amount = a;
    else if (a < 0 || !(a >= 0)) {
      if (a < 0) f.negative = true;
      if (-a > f.amount) f.amount = -a;
    }
    if (t.type === 'transfer') f.transfer = true;
  }
  f.amount = Number(f.amount) || 0;
  f.version = v;
  widest = f;
  return widest;
}

function sizerCells(kit) {
  const w = bookFacts(listOrder(state.book, false));
  if (!w.desc) return '';
  let account = '未分配';
  for (const name of kit.names.values()) if (String(name).length > account.length) account = String(name);
  if (w.transfer) account = account + ' → ' + account;
  const cells = txRow(w.desc, kit).match(/<td[^]*?<\/td>/g);
  const wide = [kit.in.holder, kit.out.holder].join('');
  return '<td><input type="checkbox" tabindex="-1"></td>'
    + '<td style="white-space:nowrap">' + esc(w.date) + '</td>'
    + cells[2]
    + '<td><select class="cat" tabindex="-1">' + wide + '</select></td>'
    + '<td>' + esc(account) + '</td>'
    + '<td><span class="tag">' + esc(w.source) + '</span></td>'
    // The wider sign, and digits that are as wide as any.
    + '<td class="amt">' + (w.transfer ? '⇄ ' : '+') + fmt(w.amount).replace(/[0-9]/g, '8') + '</td>'
    + cells[7].replace(/ data-(edit|copy|del)="[^"]*"/g, ' tabindex="-1"');
}

let shownSig = null;
// The filter values the list was last drawn with.
let drawnFilters = '';

function renderList() {
  const rows = filteredRows();
  const kit = listKit();
  shownKit = kit;
  const fresh = kit.sig !== shownSig;
  shownSig = kit.sig;
  // Redrawing leaves the header box as it is and the rows unchecked.
  clearSelection();
  showRows(rows, (t) => txRow(t, kit), rows.length > 100 ? sizerCells(kit) : '', fresh);
  const empty = state.book.txs.length === 0;
  if ($('empty').hidden === empty) $('empty').hidden = !empty;
  drawnFilters = filterValues();
  showSearchNote(rows.length);
}

function filterValues() {
  return FILTER_IDS.map((id) => ($(id).type === 'checkbox' ? String($(id).checked) : $(id).value)).join('\u0001');
}

// Filters that hold something (the list then says when they find nothing).
function filtersSet() {
  return FILTER_IDS.some((id) => ($(id).type === 'checkbox' ? $(id).checked : $(id).value.trim() !== ''));
}

// An empty result says so; when other months hold matches, how many, with a
// way to see them.
function showSearchNote(shown) {
  const note = $('searchNote');
  if (!note) return;
  let html = '';
  if (!shown && state.book.txs.length && filtersSet()) {
    const others = viewMonth() ? filteredRows('').length : 0;
    html = others
      ? '这个月没有符合条件的账目，其他月份有 ' + others + ' 笔。 <button class="ghost small" id="searchAllBtn">看全部月份</button>'
      : '没有符合条件的账目。';
  }
  if (note.innerHTML !== html) note.innerHTML = html;
  if (note.hidden !== !html) note.hidden = !html;
}

// Every part of the page drawn from the book. Within `render` the parts read
// its one pass over the book; called alone, each part scans for itself.
export function drawPage() {
  const list = currentList();
  const sum = viewFigures(list);
  const cats = sum.cats;
  renderStats(list, sum);
  renderCatBars(cats, sum.expense);
  renderBudgetBox(sum.expense);
  renderInsights(sum);
  renderAssets();
  renderAccounts();
  renderCatBudgets();
  renderRecurring();
  renderGoals();
  renderLoans();
  renderRulesCats();
  renderCharts(budgetMonth(), cats, sum.expense);
  renderList();
}

// `added`: the entries appended to the book's list since the last redraw,
// from a caller that knows nothing else changed (an entry typed, an entry
// from the form; [] when only loans changed). The redraw then counts them
// into the last redraw's pass and puts them in the list's order, instead of
// passing over the book and checking the order; whenever that is not what
// happened (another redraw since, another list or book, another month or
// accounts) it makes them again as for any change.
export function render(added) {
  cancelSearchFrame();
  searchIdx = null;
  const book = state.book;
  const m = viewMonth();
  const bm = budgetMonth();
  const prev = m ? prevMonthKey(m) : '';
  const fc = forecastMonths();
  const kept = lastPass();
  // Until this redraw has its pass, no other may trust the last one.
  keepPass(null);
  let pass = Array.isArray(added) ? extendPass(kept, book, added, m, bm, prev, fc) : null;
  if (pass) {
    listOrderAdd(book, added);
  } else {
    // Every change ends here, edits of an entry's key included.
    dropTxKeyIndex();
    // Entries edited in place are put in their order here, once per change.
    listOrder(book);
    pass = scanBook(book, m, bm, prev, fc);
  }
  keepPass(pass);
  setBookPass(pass);
  try {
    drawPage();
  } finally {
    setBookPass(null);
  }
  drawQuickPreview();
}

// The selection is of entries (by identifier), whichever rows are drawn;
// the question counts the entries it would remove.
function deleteSelected() {
  const set = new Set(selectedIds());
  const count = set.size ? state.book.txs.reduce((n, t) => (set.has(String(t.id)) ? n + 1 : n), 0) : 0;
  if (!count) return toast('先勾选要删除的账目');
  if (!confirm('删除选中的 ' + count + ' 笔账目？')) return;
  const step = beginUndo([]);
  const removed = removeTxs(state.book, (t) => set.has(String(t.id)));
  step.done('已删除所选账目');
  save();
  render();
  toast('已删除 ' + removed + ' 笔');
}

function deleteFiltered() {
  const rows = filteredRows();
  if (!rows.length) return toast('当前筛选结果是空的');
  if (!confirm('删除当前筛选出的全部 ' + rows.length + ' 笔账目？建议先备份。')) return;
  const set = new Set(rows);
  const step = beginUndo([]);
  const removed = removeTxs(state.book, (t) => set.has(t));
  step.done('已删除筛选出的账目');
  save();
  render();
  toast('已删除 ' + removed + ' 笔');
}

function clearFilters() {
  for (const id of ['search', 'dateFrom', 'dateTo', 'minAmt', 'maxAmt', 'tagFilter']) $(id).value = '';
  for (const id of ['typeFilter', 'catFilter', 'accountFilter']) $(id).selectedIndex = 0;
  $('reimburseFilter').checked = false;
  redrawList();
}

// The filters decide only the list: a filter's input redraws the list alone.
function redrawList() {
  cancelSearchFrame();
  renderList();
  drawQuickPreview();
}

// Typing in a large book filters once per frame, however fast the keys come;
// a small book follows each key at once.
const TYPED_AT_ONCE = 2000;
let searchFrame = 0;

function cancelSearchFrame() {
  if (searchFrame) cancelAnimationFrame(searchFrame);
  searchFrame = 0;
}

// A large book's index is made as the search box is entered, in time left
// over before the first key.
function prepareSearch() {
  if (state.book.txs.length <= TYPED_AT_ONCE) return;
  const make = () => searchIndexOf(listOrder(state.book, false));
  if (typeof requestIdleCallback === 'function') requestIdleCallback(make, { timeout: 300 });
  else setTimeout(make, 0);
}

function searchTyped() {
  if (state.book.txs.length <= TYPED_AT_ONCE || typeof requestAnimationFrame !== 'function') return redrawList();
  if (!searchFrame) searchFrame = requestAnimationFrame(() => { searchFrame = 0; redrawList(); });
}


// Row controls are handled on the table body, so every redraw's new rows
// answer without binding each one.
// Capture, so the list is in place before anything else sees the event and
// before the browser's own handling (opening the list, moving the choice).
function reachPicker(e) {
  const el = e.target;
  const sel = el && el.closest ? el.closest('select.cat') : null;
  if (sel) fillPicker(sel);
}

// Wires this part's controls; called once by init.
export function bindRender() {
  bindList();
  for (const id of FILTER_IDS) {
    $(id).addEventListener('input', id === 'search' ? searchTyped : redrawList);
    // Leaving a field sends change: nothing to redraw when the input events
    // already drew its value, and redrawing then could swallow the click that
    // moved the focus (on 编辑 or 复制 in the list).
    $(id).addEventListener('change', () => {
      if (filterValues() !== drawnFilters) redrawList();
    });
  }
  $('search').addEventListener('focus', prepareSearch);
  $('month').addEventListener('change', () => {
    showAll = false;
    render();
  });
  $('allMonthBtn').onclick = () => {
    showAll = true;
    render();
  };
  $('selectAll').addEventListener('change', () => selectAllRows($('selectAll').checked));
  $('deleteSelectedBtn').onclick = deleteSelected;
  $('deleteFilteredBtn').onclick = deleteFiltered;
  $('clearFilterBtn').onclick = clearFilters;
  $('tbody').addEventListener('change', (e) => {
    const sel = e.target.closest('select.cat');
    if (!sel) return;
    chooseCategory(sel.getAttribute('data-id'), sel.value);
  });
  for (const type of ['focus', 'pointerdown', 'mousedown', 'keydown']) $('tbody').addEventListener(type, reachPicker, true);
  $('tbody').addEventListener('touchstart', reachPicker, { capture: true, passive: true });
  $('searchNote').addEventListener('click', (e) => {
    if (!e.target.closest('#searchAllBtn')) return;
    showAll = true;
    render();
  });
  $('tbody').addEventListener('click', (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    // The phone's compact menu of a row's actions.
    if (b.classList.contains('row-more')) {
      const open = b.getAttribute('aria-expanded') !== 'true';
      for (const other of document.querySelectorAll('#tbody .row-more[aria-expanded="true"]')) other.setAttribute('aria-expanded', 'false');
      b.setAttribute('aria-expanded', String(open));
      return;
    }
    if (b.hasAttribute('data-edit')) editTx(b.getAttribute('data-edit'));
    else if (b.hasAttribute('data-copy')) copyRow(b.getAttribute('data-copy'));
    else if (b.hasAttribute('data-del')) deleteRow(b.getAttribute('data-del'));
  });
}
