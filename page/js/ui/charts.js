// The charts card, drawn as SVG and plain markup text on every redraw:
// income/expense trend, expense donut, spending calendar, yearly table and
// the account distribution.

import { state } from '../state.js';
import { fmt, fmtRaw, fmtShort, today } from '../format.js';
import { accountBalance, accountCurrency, fmtIn, loanFlows, YUAN } from '../ledger/accounts.js';
import { donutSlices } from '../ledger/summary.js';
import { isCounted, livePass } from '../ledger/transactions.js';
import { $, esc } from './dom.js';
import { render, setHTML } from './render.js';
import { accHTML, catHTML } from './names.js';

const CHART_COLORS = ['#2563eb', '#0e9f6e', '#f59e0b', '#e05252', '#8b5cf6',
  '#06b6d4', '#ec4899', '#84cc16', '#f97316', '#64748b'];
const CAL_DOW = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'];

export function monthKeysBack(n) {
  const now = new Date();
  const keys = [];
  for (let i = n - 1; i >= 0; i--) {
    const d = new Date(now.getFullYear(), now.getMonth() - i, 1);
    keys.push(d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0'));
  }
  return keys;
}

export function trendData(n) {
  const rows = monthKeysBack(n).map((month) => ({ month, income: 0, expense: 0 }));
  const pass = livePass(state.book);
  if (pass) {
    for (const r of rows) {
      const m = pass.months.get(r.month);
      if (m) { r.income = m.income; r.expense = m.expense; }
    }
    return rows;
  }
  const byMonth = new Map(rows.map((r) => [r.month, r]));
  for (const t of state.book.txs) {
    if (!isCounted(t)) continue;
    const row = byMonth.get(String(t.date).slice(0, 7));
    if (!row) continue;
    if (t.type === 'in') row.income += Number(t.amount);
    else row.expense += Number(t.amount);
  }
  return rows;
}

// width: the drawing's width in CSS pixels where the card is narrower than
// the usual 720 units, so that labels keep their 11 px on a phone.
export function trendSVG(data, width) {
  const W = width > 0 && width < 720 ? Math.max(240, Math.round(width)) : 720, H = 220, pad = 34;
  const base = H - 40;
  const scale = Math.max(1, ...data.map((d) => Math.max(d.income, d.expense)));
  const slot = data.length ? (W - 2 * pad) / data.length : 0;
  const bar = (x, amount, fill, tip) => {
    const h = amount / scale * (H - 70);
    return '<rect x="' + x + '" y="' + (base - h) + '" width="' + slot * 0.28 + '" height="' + h
      + '" rx="3" fill="' + fill + '"><title>' + esc(tip) + '</title></rect>';
  };
  let out = '<svg viewBox="0 0 ' + W + ' ' + H + '" width="100%" style="width:100%;height:auto;display:block"'
    + ' role="img" aria-label="收支趋势图">';
  data.forEach((d, i) => {
    const x = pad + i * slot;
    out += bar(x + slot * 0.18, d.income, '#0e9f6e', d.month + ' 收入 ' + fmtRaw(d.income));
    out += bar(x + slot * 0.52, d.expense, '#e05252', d.month + ' 支出 ' + fmtRaw(d.expense));
    // Where a month has too little room for 24-05, its month alone.
    const label = slot < 40 ? String(d.month).slice(5) : String(d.month).slice(2);
    out += '<text x="' + (x + slot / 2) + '" y="' + (H - 18) + '" text-anchor="middle" font-size="11"'
      + ' fill="currentColor">' + esc(label) + '</text>';
  });
  out += '<line x1="' + pad + '" y1="' + base + '" x2="' + (W - pad) + '" y2="' + base
    + '" stroke="currentColor" stroke-opacity="0.25"></line>';
  return out + '</svg>';
}

// entries: [category, amount] pairs, largest first; total: what they add up
// to (the expense tile's figure), their own sum when not given.
export function donutSVG(entries, total) {
  if (total === undefined || total === null) total = entries.reduce((s, e) => s + Number(e[1]), 0);
  if (!total) return '<p class="hint">这个月还没有支出。</p>';
  const R = 70, C = 2 * Math.PI * R;
  let offset = 0;
  let rings = '';
  let legend = '';
  entries.forEach(([name, value], i) => {
    const v = Number(value);
    const color = CHART_COLORS[i % 10];
    const len = v / total * C;
    rings += '<circle cx="90" cy="90" r="' + R + '" fill="none" stroke="' + color + '" stroke-width="26"'
      + ' stroke-dasharray="' + Math.max(0, len - 2) + ' ' + (C - len + 2) + '"'
      + ' stroke-dashoffset="' + -offset + '" transform="rotate(-90 90 90)">'
      + '<title>' + esc(name) + ' ' + fmtRaw(v) + '</title></circle>';
    offset += len;
    legend += '<div><i style="background:' + color + '"></i>' + catHTML(name) + ' ' + fmt(v)
      + '（' + Math.round(v / total * 100) + '%）</div>';
  });
  const svg = '<svg viewBox="0 0 180 180" width="170" height="170" role="img" aria-label="支出分类占比图">'
    + rings
    + '<text x="90" y="86" text-anchor="middle" font-size="12" fill="currentColor">总支出</text>'
    + '<text x="90" y="106" text-anchor="middle" font-size="15" font-weight="700" fill="currentColor">'
    + fmt(total) + '</text></svg>';
  return '<div style="display:flex;flex-wrap:wrap;gap:16px;align-items:center">' + svg
    + '<div class="legend" style="flex:1 1 auto;min-width:180px;flex-direction:column;align-items:flex-start;text-align:left">'
    + legend + '</div></div>';
}

export function calendarHTML(month) {
  const m = /^(\d{4})-(\d{2})$/.exec(String(month));
  if (!m) return '';
  const y = +m[1], mo = +m[2];
  const days = new Date(y, mo, 0).getDate();
  const lead = (new Date(y, mo - 1, 1).getDay() + 6) % 7;
  const prefix = month + '-';
  const pass = livePass(state.book);
  let sums;
  if (pass && pass.budgetMonth === month) {
    sums = pass.calendar.slice(0, days + 1);
  } else {
    sums = new Array(days + 1).fill(0);
    for (const t of state.book.txs) {
      if (t.type !== 'out' || !isCounted(t) || !String(t.date).startsWith(prefix)) continue;
      const d = parseInt(String(t.date).slice(8, 10), 10);
      if (d >= 1 && d <= days) sums[d] += Number(t.amount);
    }
  }
  const scale = Math.max(1, ...sums);
  const todayStr = today();
  let out = '<div class="cal">' + CAL_DOW.map((w) => '<div class="dow">' + w + '</div>').join('');
  out += '<div></div>'.repeat(lead);
  for (let d = 1; d <= days; d++) {
    const date = prefix + String(d).padStart(2, '0');
    const sum = sums[d];
    const alpha = sum ? 0.12 + 0.5 * sum / scale : 0;
    out += '<div class="day' + (date === todayStr ? ' today' : '') + '" style="background:rgba(224,82,82,'
      + alpha.toFixed(2) + ')"><b>' + d + '</b>' + (sum ? '<span class="amt"><span class="amt-full">' + fmt(sum) + '</span><span class="amt-short">' + fmtShort(sum) + '</span></span>' : '') + '</div>';
  }
  return out + '</div>';
}

export function yearlySummaryHTML() {
  const pass = livePass(state.book);
  const years = pass ? pass.years : new Map();
  if (!pass) {
    // Sums of what is counted; the count is of every record, as the list's.
    for (const t of state.book.txs) {
      const y = String(t.date).slice(0, 4);
      if (!years.has(y)) years.set(y, { income: 0, expense: 0, count: 0 });
      const row = years.get(y);
      row.count++;
      if (!isCounted(t)) continue;
      if (t.type === 'in') row.income += Number(t.amount);
      else row.expense += Number(t.amount);
    }
  }
  if (!years.size) return '<p class="hint">还没有数据。</p>';
  const keys = [...years.keys()].sort((a, b) => (a < b ? 1 : a > b ? -1 : 0));
  const rows = keys.map((y) => {
    const r = years.get(y);
    const bal = r.income - r.expense;
    return '<tr><td>' + esc(y) + '</td>'
      + '<td class="amt in">' + fmt(r.income) + '</td>'
      + '<td class="amt out">' + fmt(r.expense) + '</td>'
      + '<td class="amt">' + (bal < 0 ? '-' : '') + fmt(bal) + '</td>'
      + '<td style="text-align:right">' + r.count + '</td></tr>';
  });
  return '<div style="overflow-x:auto"><table><thead><tr><th>年份</th><th class="amt">收入</th>'
    + '<th class="amt">支出</th><th class="amt">结余</th><th class="amt">笔数</th></tr></thead><tbody>'
    + rows.join('') + '</tbody></table></div>';
}

// Yuan accounts first; accounts in each other currency after them, each
// currency on its own scale, since no bar may compare a euro with a yuan.
function accountDistHTML() {
  const flows = loanFlows(state.book);
  const rows = (state.book.accounts || []).map((a) => ({ id: a.id, name: a.name, cur: accountCurrency(a), bal: accountBalance(state.book, a, flows) }))
    .filter((r) => r.bal !== 0);
  if (!rows.length) return '<p class="hint">账户还没有余额。</p>';
  const curs = [YUAN];
  for (const r of rows) if (!curs.includes(r.cur)) curs.push(r.cur);
  return curs.map((cur) => {
    const group = rows.filter((r) => r.cur === cur);
    if (!group.length) return '';
    const scale = Math.max(1, ...group.map((r) => Math.abs(r.bal)));
    return (cur !== YUAN ? '<div class="sub" data-currency="' + cur + '">' + cur + '</div>' : '') + group.map((r) => {
      const neg = r.bal < 0;
      const width = Math.max(3, Math.abs(r.bal) / scale * 100);
      return '<div class="bar-row"><span>' + accHTML(r.id, r.name) + '</span>'
        + '<div class="bar"><i style="width:' + width + '%;background:var(' + (neg ? '--red' : '--green') + ')"></i></div>'
        + '<span class="amt">' + (neg ? '-' : '') + fmtIn(r.bal, cur) + '</span></div>';
    }).join('');
  }).join('');
}

// Redrawn by the accounts panel, which knows when balances change.
export function renderAccountDist() {
  setHTML($('accountDist'), accountDistHTML());
}

// cats: the view's expense by category, largest first; expense: their total
// as the tiles show it.
export function renderCharts(month, cats, expense) {
  drawTrend();
  setHTML($('donutChart'), donutSVG(donutSlices(cats, 10), expense));
  setHTML($('calendarBox'), calendarHTML(month));
  setHTML($('yearlySummary'), yearlySummaryHTML());
}

// Wires this part's controls; called once by init.
export function bindCharts() {
  $('trendRange').onchange = () => render();
  // The trend's box is measured by an observer, after layout: reading its
  // width while drawing would lay out the whole page once more at every
  // redraw. A phone turned sideways (or a window resized) gets its trend
  // drawn again for its width, before that frame is painted.
  if (typeof ResizeObserver !== 'function') return;
  new ResizeObserver(() => {
    // Layout is done here: reading the width costs nothing.
    const w = $('trendChart').clientWidth || 0;
    trendBoxWidth = w > 0 && w < 720 ? w : 0;
    if (trendBoxWidth !== trendDrawnFor) drawTrend();
  }).observe($('trendChart'));
}

// The trend box's last measured width while it is narrower than 720 (0 when
// it is not, or before layout), and the width the trend on screen was drawn for.
let trendBoxWidth = 0;
let trendDrawnFor = null;

function drawTrend() {
  const n = Number($('trendRange').value);
  trendDrawnFor = trendBoxWidth;
  setHTML($('trendChart'), trendSVG(trendData(Number.isInteger(n) && n > 0 ? n : 6), trendBoxWidth));
}
