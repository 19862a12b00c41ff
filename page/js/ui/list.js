// The transaction table draws only the rows that can be seen, plus a margin
// above and below: a long list keeps the rows out of sight as two spacers of
// the height those rows take (each row's height as measured when it was
// last drawn, the average of the measured ones where it never was). Rows
// stay in list order in the document, so Tab, Shift+Tab and a screen reader
// move through them as through the whole table, and the window follows the
// focus as the browser scrolls it into view. A short list, and the list on
// paper, is drawn whole.
//
// The check boxes stand for entries, not rows: the selection is a set of
// identifiers, and rows drawn later show it.

import { $ } from './dom.js';
import { trSourceText } from './translate.js';

// Up to this many rows the list is drawn whole, which costs less than a frame.
const WHOLE_MAX = 100;
// Height of a row never drawn, until rows have been measured.
const GUESS = 46;

let rows = [];
let makeRow = null;
// Counts the lists shown: a row drawn for the same list is not made again.
let generation = 0;
let sizerHtml = '';
// Drawn rows by entry: { tr, html, gen }; `drawnFrom`..`drawnTo` are the rows in the table.
let drawn = new Map();
let drawnFrom = 0;
let drawnTo = 0;
let windowed = false;
let printing = false;
// Measured heights of the current rows by position (0: not measured), the
// running average of all measured rows, and the rows' offsets from them:
// partial sums of the heights as a Fenwick tree (`sums[k]` the rows
// k - lowbit(k) .. k - 1), so that a row measured while scrolling moves the
// rows below it in a few steps, not in a pass over the whole list.
let heights = new Float64Array(0);
let measuredSum = 0;
let measuredCount = 0;
let sums = new Float64Array(1);
// The largest power of two up to the number of rows: where rowAt begins.
let topStep = 0;
// The height assumed for the current list's rows not measured yet: fixed
// while the list is shown, so that measuring some rows moves no others.
let assumed = GUESS;
const selected = new Set();

function guess() {
  return measuredCount ? measuredSum / measuredCount : GUESS;
}

function computeOffsets() {
  const n = rows.length;
  const g = assumed;
  const t = sums.length === n + 1 ? sums : new Float64Array(n + 1);
  for (let k = 1; k <= n; k++) t[k] = heights[k - 1] || g;
  for (let k = 1; k <= n; k++) {
    const up = k + (k & -k);
    if (up <= n) t[up] += t[k];
  }
  sums = t;
  topStep = 1;
  while (topStep * 2 <= n) topStep *= 2;
}

// The top of row `i` in the list (the list's height for i = rows.length).
function offsetOf(i) {
  let y = 0;
  for (let k = i; k > 0; k -= k & -k) y += sums[k];
  return y;
}

function addHeight(i, dy) {
  for (let k = i + 1; k < sums.length; k += k & -k) sums[k] += dy;
}

// The first row whose bottom is below `y`.
function rowAt(y) {
  const n = rows.length;
  let i = 0;
  let rest = y;
  for (let step = n ? topStep : 0; step; step >>= 1) {
    const k = i + step;
    if (k <= n && sums[k] <= rest) {
      i = k;
      rest -= sums[k];
    }
  }
  return i;
}

function pads() {
  const body = $('tbody');
  let top = body.previousElementSibling;
  if (!top || !top.classList.contains('list-pad')) {
    top = document.createElement('tbody');
    top.className = 'list-pad';
    top.setAttribute('aria-hidden', 'true');
    top.innerHTML = '<tr class="list-sizer"></tr><tr><td colspan="8"></td></tr>';
    body.parentNode.insertBefore(top, body);
    const bottom = document.createElement('tbody');
    bottom.className = 'list-pad';
    bottom.setAttribute('aria-hidden', 'true');
    bottom.innerHTML = '<tr><td colspan="8"></td></tr>';
    body.parentNode.insertBefore(bottom, body.nextSibling);
    body.parentNode.classList.add('list');
  }
  return { top, bottom: body.nextElementSibling };
}

function setPad(tbody, px) {
  const cell = tbody.rows[tbody.rows.length - 1].cells[0];
  const v = px > 0.5 ? px.toFixed(1) + 'px' : '';
  if (cell.style.height !== v) cell.style.height = v;
}

// The viewport in list coordinates (0 at the top of the first row, which is
// where the upper spacer begins). Read where layout is clean (a scroll event,
// an animation frame, after layout), it costs nothing; each reading is kept.
function viewport() {
  const listTop = pads().top.rows[1].getBoundingClientRect().top;
  const h = window.innerHeight || document.documentElement.clientHeight || 800;
  seen = { top: -listTop, bottom: -listTop + h, height: h };
  return seen;
}

// A redraw after a change (the page above the list redrawn too) would lay
// the whole page out to read where the list is: it draws for the viewport
// of the last reading instead, and the rows are checked after the frame's
// own layout, before paint (`settle`). Rows are measured there too, so a
// frame lays the table out once.
let seen = null;
let observer = null;
let settleAsked = false;
let askedAt = 0;
let settling = false;
// The first row in sight before the rows changed and its offset in the
// list then: it is kept there as rows above it get measured.
let pendingAnchor = null;

// Only a row at the top of the screen is held: with the list's top in sight
// (or the list out of sight) what is first in sight is the page above it,
// which stays where it is as the list changes below it.
function anchorAt(v) {
  if (!windowed || !v || !(v.top > 0) || drawnTo <= drawnFrom) return null;
  const i = Math.max(drawnFrom, rowAt(v.top));
  return i < drawnTo ? { t: rows[i], i, off: offsetOf(i) } : null;
}

// Where entry `t`, at `i` in an earlier list, is in this one: a change moves
// it by a few rows at most.
function indexNear(t, i) {
  for (let d = 0; d < 64; d++) {
    if (rows[i + d] === t) return i + d;
    if (d && rows[i - d] === t) return i - d;
  }
  return rows.indexOf(t);
}

// Asks for `settle` after the next layout: a target observed anew is
// reported once it is laid out.
function askSettle() {
  settleAsked = true;
  askedAt = performance.now();
  const table = pads().top.parentNode;
  observer.unobserve(table);
  observer.observe(table);
}

// After layout: the drawn rows' heights, the first row in sight kept in
// place, and, if the viewport guessed was off (or the page above the list
// changed height), the rows now in sight drawn before paint.
function settle() {
  if (!settleAsked) return;
  settleAsked = false;
  const anchor = pendingAnchor;
  pendingAnchor = null;
  if (!windowed) return;
  settling = true;
  try {
    const items = [];
    for (let i = drawnFrom; i < drawnTo; i++) items.push(drawn.get(rows[i]));
    measure(items, drawnFrom);
    const held = anchor ? drawn.get(anchor.t) : null;
    const dy = held && held.i !== undefined ? offsetOf(held.i) - anchor.off : 0;
    if (Math.abs(dy) >= 1) window.scrollBy(0, dy);
    const v = viewport();
    const va = rowAt(v.top);
    const vb = Math.min(rows.length, rowAt(v.bottom) + 1);
    if (va < drawnFrom || vb > drawnTo) drawWindow(false);
    else {
      setBottomPad(drawnTo >= rows.length || Math.abs(dy) >= 1);
      // The margin, if it is short, from the next frame on.
      wantedRange(v, false);
    }
  } finally {
    settling = false;
  }
}

// The spacer below only sets how far the page scrolls: it is put right in
// the next frame's layout, not in one more, unless the list's end is near
// or the page was scrolled to keep a row in place.
function setBottomPad(now) {
  if (now || typeof requestAnimationFrame !== 'function') {
    setPad(pads().bottom, offsetOf(rows.length) - offsetOf(drawnTo));
  } else if (!padFrame) {
    padFrame = requestAnimationFrame(() => {
      padFrame = 0;
      if (windowed) setPad(pads().bottom, offsetOf(rows.length) - offsetOf(drawnTo));
    });
  }
}

// The rows to draw for the viewport: those in sight, and a margin of a third
// of a screen (300 px at least: a wheel step) above and below. Rows cost a
// frame most when they are new, so a redraw adds at most MARGIN_STEP rows of
// margin; the margin fills up afterwards, MARGIN_STEP rows at a time (a jump
// far away draws what is seen first). Where the browser says when it is idle,
// a scroll draws only the rows coming into sight that are not drawn yet and
// keeps the others, and the margin is filled and trimmed while it is idle,
// between frames; elsewhere each frame adds its share of the margin.
const MARGIN_STEP = 6;
let fillFrame = 0;
let filling = false;
let padFrame = 0;
const idle = typeof requestIdleCallback === 'function';
const IDLE_NEEDS = 5;

function wantedRange(v, redraw) {
  if (!windowed) return [0, rows.length];
  const margin = Math.max(300, v.height / 3);
  const va = rowAt(v.top);
  const vb = Math.min(rows.length, rowAt(v.bottom) + 1);
  const ta = rowAt(v.top - margin);
  const tb = Math.min(rows.length, rowAt(v.bottom + margin) + 1);
  // A scroll keeps what is drawn up to twice the margin out, for the idle fill to trim.
  const lazy = idle && !redraw && !filling;
  const ka = lazy ? rowAt(v.top - 2 * margin) : ta;
  const kb = lazy ? Math.min(rows.length, rowAt(v.bottom + 2 * margin) + 1) : tb;
  let a = va;
  let b = vb;
  let fresh = vb - va;
  if (drawnFrom < vb && drawnTo > va) {
    a = Math.max(ka, Math.min(va, drawnFrom));
    b = Math.min(kb, Math.max(vb, drawnTo));
    fresh -= Math.min(vb, drawnTo) - Math.max(va, drawnFrom);
  }
  // While scrolling, rows coming into sight take the frame's share of the margin.
  for (let k = redraw || filling ? 0 : lazy ? MARGIN_STEP : fresh; k < MARGIN_STEP && (a > ta || b < tb); k++) {
    if ((k % 2 && a > ta) || b >= tb) a--;
    else b++;
  }
  if ((a !== ta || b !== tb) && !fillFrame) scheduleFill();
  return [Math.min(a, b), b];
}

function scheduleFill() {
  if (idle) {
    // Drawn while idle, the rows are measured at once: their layout is the
    // idle time's too, not the next frame's. A few rows take a few ms: with
    // less left before the next frame they wait for the next idle time.
    const fill = (deadline) => {
      fillFrame = 0;
      if (!windowed) return;
      // Rows placed since the last layout are checked after the next one first.
      if (settleAsked || (deadline && !deadline.didTimeout && deadline.timeRemaining() < IDLE_NEEDS)) {
        fillFrame = requestIdleCallback(fill, { timeout: Math.max(1, due - performance.now()) });
        return;
      }
      filling = true;
      settling = true;
      try {
        drawWindow(false);
      } finally {
        filling = false;
        settling = false;
      }
    };
    // Filled within 300 ms even when the browser is never idle that long.
    const due = performance.now() + 300;
    fillFrame = requestIdleCallback(fill, { timeout: 300 });
    return;
  }
  if (typeof requestAnimationFrame !== 'function') return;
  // The next frame's: asked for outside a frame's callbacks (a scroll
  // event), a callback would still run in the frame being drawn.
  const fill = () => {
    // Rows placed in this frame already (its scroll event): the margin
    // waits for the next, so that a frame lays the table out once.
    if (settleAsked) {
      fillFrame = requestAnimationFrame(fill);
      return;
    }
    fillFrame = 0;
    filling = true;
    try {
      if (windowed) drawWindow(false);
    } finally {
      filling = false;
    }
  };
  fillFrame = filling ? requestAnimationFrame(fill) : requestAnimationFrame(() => { fillFrame = requestAnimationFrame(fill); });
}

// Puts rows from..to in the table: rows already drawn for the same entry
// with the same markup stay (and keep focus and their filled pickers), the
// others are made from markup in one parse.
function place(from, to) {
  const body = $('tbody');
  const want = [];
  const fresh = [];
  const keep = new Map();
  for (let i = from; i < to; i++) {
    const t = rows[i];
    const old = drawn.get(t);
    if (old && old.gen === generation) {
      keep.set(t, old);
      want.push(old);
      continue;
    }
    const html = makeRow(t);
    if (old && old.html === html) {
      old.gen = generation;
      keep.set(t, old);
      want.push(old);
    } else {
      const item = { tr: null, html, gen: generation };
      keep.set(t, item);
      want.push(item);
      fresh.push(item);
    }
  }
  // When the window moves past every drawn row (a jump), the rows going
  // out become the rows coming in where they stand, changed to them from
  // their markup without the parser: changing a row's text and values costs
  // a frame far less than making its controls anew. The row holding the
  // focus is not reused for another entry.
  const spare = [];
  const focus = document.activeElement;
  const jump = fresh.length === want.length;
  for (const [t, item] of drawn) {
    if (keep.get(t) === item) continue;
    if (jump && !keep.has(t) && !item.tr.contains(focus)) spare.push(item.tr);
    else item.tr.remove();
  }
  if (spare.length > 1) spare.sort((x, y) => (x.compareDocumentPosition(y) & 4 ? -1 : 1));
  const made = [];
  let used = 0;
  for (const item of fresh) {
    const light = used < spare.length ? readRow(item.html) : null;
    if (light) {
      item.tr = spare[used++];
      morph(item.tr, light);
    } else made.push(item);
  }
  for (let i = used; i < spare.length; i++) spare[i].remove();
  if (made.length) {
    const box = document.createElement('tbody');
    box.innerHTML = made.map((x) => x.html).join('');
    const trs = Array.from(box.rows);
    for (let i = 0; i < made.length; i++) made[i].tr = trs[i];
  }
  let cur = body.firstElementChild;
  for (const item of want) {
    if (item.tr === cur) cur = cur.nextElementSibling;
    else body.insertBefore(item.tr, cur);
  }
  while (cur) {
    const next = cur.nextElementSibling;
    cur.remove();
    cur = next;
  }
  for (let i = from; i < to; i++) {
    const item = want[i - from];
    item.i = i;
    const box = item.tr.cells[0] && item.tr.cells[0].firstElementChild;
    if (box) {
      const on = selected.has(String(rows[i].id));
      if (box.checked !== on) box.checked = on;
    }
    if (windowed) {
      const at = String(i + 2);
      if (item.tr.getAttribute('aria-rowindex') !== at) item.tr.setAttribute('aria-rowindex', at);
    }
    else if (item.tr.hasAttribute('aria-rowindex')) item.tr.removeAttribute('aria-rowindex');
  }
  drawn = keep;
  drawnFrom = from;
  drawnTo = to;
  return want;
}

// A row's markup (the list's own, every text escaped) read as a light node:
// text, or [tag, [[name, value]…], children]. Anything the browser's parser
// would read differently (a carriage return, a NUL, a lone surrogate, another
// entity) gives null, and the row is made by the parser instead.
const VOID = new Set(['input', 'br', 'img', 'hr', 'wbr']);
const ENTITY = /&(amp|lt|gt|quot|#39);|&/g;
const ODD = /[\r\0]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const CHARS = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" };

function unescape(s) {
  if (s.indexOf('&') < 0) return s;
  let ok = true;
  const out = s.replace(ENTITY, (m, name) => {
    if (!name) ok = false;
    return name ? CHARS[name] : m;
  });
  return ok ? out : null;
}

// The white space of \s in a regular expression.
function space(c) {
  return c === 32 || (c >= 9 && c <= 13) || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a)
    || c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}
const lower = (c) => c >= 97 && c <= 122;
const tagChar = (c) => lower(c) || (c >= 48 && c <= 57);
const attrChar = (c) => tagChar(c) || c === 45;

function readRow(html) {
  if (ODD.test(html)) return null;
  const top = [];
  const stack = [];
  let kids = top;
  const n = html.length;
  let i = 0;
  while (i < n) {
    if (html.charCodeAt(i) !== 60) {
      let j = html.indexOf('<', i);
      if (j < 0) j = n;
      const text = unescape(html.slice(i, j));
      if (text === null) return null;
      kids.push(text);
      i = j;
      continue;
    }
    const closing = html.charCodeAt(i + 1) === 47;
    const from = closing ? i + 2 : i + 1;
    if (!lower(html.charCodeAt(from))) return null;
    let j = from + 1;
    while (j < n && tagChar(html.charCodeAt(j))) j++;
    const tag = html.slice(from, j);
    if (closing) {
      if (html.charCodeAt(j) !== 62) return null;
      const open = stack.pop();
      if (!open || open[0] !== tag) return null;
      kids = stack.length ? stack[stack.length - 1][2] : top;
      i = j + 1;
      continue;
    }
    const attrs = [];
    for (;;) {
      let k = j;
      while (k < n && space(html.charCodeAt(k))) k++;
      if (html.charCodeAt(k) === 62) {
        j = k + 1;
        break;
      }
      if (k === j || !lower(html.charCodeAt(k))) return null;
      let e = k + 1;
      while (e < n && attrChar(html.charCodeAt(e))) e++;
      const name = html.slice(k, e);
      let value = '';
      if (html.charCodeAt(e) === 61 && html.charCodeAt(e + 1) === 34) {
        const q = html.indexOf('"', e + 2);
        if (q < 0) return null;
        const raw = html.slice(e + 2, q);
        if (raw.indexOf('<') >= 0 || raw.indexOf('>') >= 0) return null;
        value = unescape(raw);
        if (value === null) return null;
        e = q + 1;
      }
      attrs.push([name, value]);
      j = e;
    }
    const node = [tag, attrs, []];
    kids.push(node);
    if (!VOID.has(tag)) {
      stack.push(node);
      kids = node[2];
    }
    i = j;
  }
  return stack.length || top.length !== 1 || typeof top[0] === 'string' || top[0][0] !== 'tr' ? null : top[0];
}

function build(node) {
  if (typeof node === 'string') return document.createTextNode(node);
  const el = document.createElement(node[0]);
  for (const [name, value] of node[1]) el.setAttribute(name, value);
  for (const kid of node[2]) el.appendChild(build(kid));
  return el;
}

// Makes `el` (in the table) what the light node `node` describes:
// attributes, text and children, reusing the elements of the same kind.
function morph(el, node) {
  if (typeof node === 'string') {
    // Text shown translated is compared by what the script wrote there.
    if (trSourceText(el) !== node) el.data = node;
    return;
  }
  // Attributes by name (reading them in order would make an object of each):
  // once every wanted one is set, any more are not the markup's.
  const wanted = node[1];
  let checked = false;
  let selected = false;
  for (let i = 0; i < wanted.length; i++) {
    const name = wanted[i][0];
    const value = wanted[i][1];
    if (el.getAttribute(name) !== value) el.setAttribute(name, value);
    if (name === 'checked') checked = true;
    else if (name === 'selected') selected = true;
  }
  const have = el.attributes;
  if (have.length !== wanted.length) {
    const names = new Set(wanted.map((w) => w[0]));
    for (let i = have.length - 1; i >= 0; i--) if (!names.has(have[i].name)) el.removeAttribute(have[i].name);
  }
  const kids = node[2];
  let a = el.firstChild;
  for (let k = 0; k < kids.length; k++) {
    const kid = kids[k];
    const next = a ? a.nextSibling : null;
    if (!a) el.appendChild(build(kid));
    else if (typeof kid === 'string' ? a.nodeType === 3 : a.nodeType === 1 && a.localName === kid[0]) morph(a, kid);
    else el.replaceChild(build(kid), a);
    a = next;
  }
  while (a) {
    const next = a.nextSibling;
    a.remove();
    a = next;
  }
  // A reused control shows what the markup says, not what was chosen in it.
  const tag = node[0];
  if (tag === 'option') {
    if (el.selected !== selected) el.selected = selected;
  } else if (tag === 'input' && el.type === 'checkbox' && el.checked !== checked) el.checked = checked;
}

// Records the heights of drawn rows (and moves the rows below each one that
// changed); returns whether any differed from what the offsets assumed.
function measure(items, from) {
  let changed = false;
  for (let k = 0; k < items.length; k++) {
    const h = items[k].tr.getBoundingClientRect().height;
    if (!(h > 0)) continue;
    const old = heights[from + k];
    if (old === h) continue;
    if (!old) { measuredSum += h; measuredCount++; } else measuredSum += h - old;
    heights[from + k] = h;
    addHeight(from + k, h - (old || assumed));
    changed = true;
  }
  return changed;
}

// Draws the window for the current scroll position, keeping the first row
// in sight where it was in the list while heights above it become known.
// `view`: the viewport to draw for, when it is not read (a redraw after a change).
function drawWindow(force, view) {
  const v = !windowed ? null : view || viewport();
  const [a, b] = wantedRange(v, force);
  if (!force && a === drawnFrom && b === drawnTo) return;
  const anchor = pendingAnchor || anchorAt(v);
  const items = place(a, b);
  const { top, bottom } = pads();
  const table = top.closest('table');
  const count = String(rows.length + 1);
  if (table.getAttribute('aria-rowcount') !== count) table.setAttribute('aria-rowcount', count);
  setPad(top, windowed ? offsetOf(a) : 0);
  setPad(bottom, windowed ? offsetOf(rows.length) - offsetOf(b) : 0);
  if (!windowed) return;
  if (observer && !settling) {
    pendingAnchor = anchor;
    askSettle();
    return;
  }
  pendingAnchor = null;
  // Here (no observer, or after layout already) the new rows are measured
  // at once: one layout. Only rows from a on are measured, so the upper
  // spacer stays as it is.
  const changed = measure(items, a);
  const held = anchor ? drawn.get(anchor.t) : null;
  const dy = held ? offsetOf(held.i) - anchor.off : 0;
  if (changed) setBottomPad(filling || Math.abs(dy) >= 1);
  if (Math.abs(dy) >= 1) window.scrollBy(0, dy);
}

// The list shows `list` (entries in list order); `rowHtml(t)` gives a row's
// markup, `sizer` the cells of a row as wide as the widest of each column
// (kept out of sight, it holds the columns still while other rows scroll in).
// Rows already drawn with the same markup are kept. `fresh` drops them all
// (the markup says nothing of what a row's picker was filled with).
export function showRows(list, rowHtml, sizer, fresh) {
  // With an observer, the viewport of the last reading, checked after layout.
  const was = !windowed || printing ? null : observer && seen ? seen : viewport();
  const anchor = was ? pendingAnchor || anchorAt(was) : null;
  // Heights are of positions in the list; another list is measured afresh
  // as it is drawn (the average carries over).
  if (list !== rows || heights.length !== list.length) {
    heights = new Float64Array(list.length);
    assumed = guess();
  }
  rows = list;
  makeRow = rowHtml;
  generation++;
  windowed = !printing && list.length > WHOLE_MAX;
  if (fresh) {
    for (const item of drawn.values()) item.tr.remove();
    drawn = new Map();
  }
  const top = pads().top;
  const sizerRow = top.rows[0];
  const want = windowed ? sizer : '';
  if (sizerHtml !== want) {
    sizerHtml = want;
    sizerRow.innerHTML = want;
  }
  computeOffsets();
  let view = null;
  pendingAnchor = null;
  if (was && windowed) {
    // The rows' offsets are guessed afresh for the new list: the viewport
    // goes with the first row that was in sight, as far as it moved.
    view = was;
    const j = anchor ? indexNear(anchor.t, anchor.i) : -1;
    if (j >= 0) {
      const dy = offsetOf(j) - anchor.off;
      view = { top: was.top + dy, bottom: was.bottom + dy, height: was.height };
      pendingAnchor = anchor;
    }
  }
  drawWindow(true, view);
}

// The window for the scroll position now: run on every scroll and resize
// (the browser sends scroll events once per frame, before drawing it).
export function syncWindow() {
  // Rows placed since the last layout are checked against the viewport
  // after the next one anyway, once the row kept in place has moved the
  // page back to it: drawing for the viewport now would lose that row. (A
  // check not reported for long, the list being out of layout, runs now.)
  if (settleAsked && performance.now() - askedAt > 100) settle();
  if (windowed && !settleAsked) drawWindow(false);
}

export function shownRows() {
  return rows;
}

export function isSelected(id) {
  return selected.has(String(id));
}

// The identifiers chosen with the check boxes, in list order.
export function selectedIds() {
  return rows.filter((t) => selected.has(String(t.id))).map((t) => String(t.id));
}

export function clearSelection() {
  selected.clear();
  for (const item of drawn.values()) {
    const box = item.tr.cells[0] && item.tr.cells[0].firstElementChild;
    if (box && box.checked) box.checked = false;
  }
}

// Every entry of the list, or none.
export function selectAllRows(on) {
  selected.clear();
  if (on) for (const t of rows) selected.add(String(t.id));
  for (const item of drawn.values()) {
    const box = item.tr.cells[0] && item.tr.cells[0].firstElementChild;
    if (box) box.checked = on;
  }
}

// Paper gets every row of the list; the screen its window again afterwards.
function setPrinting(on) {
  if (printing === on) return;
  printing = on;
  if (makeRow) showRows(rows, makeRow, sizerHtml || '', false);
}

// Wires the list's own events; called once by bindRender.
export function bindList() {
  const body = $('tbody');
  body.addEventListener('change', (e) => {
    const box = e.target;
    if (!box.classList || !box.classList.contains('selTx')) return;
    const id = box.getAttribute('data-id');
    if (box.checked) selected.add(id);
    else selected.delete(id);
  });
  if (typeof ResizeObserver === 'function') {
    observer = new ResizeObserver(() => {
      observer.disconnect();
      settle();
    });
  }
  window.addEventListener('scroll', syncWindow, { passive: true });
  window.addEventListener('resize', () => {
    if (windowed) drawWindow(true);
  });
  window.addEventListener('beforeprint', () => setPrinting(true));
  window.addEventListener('afterprint', () => setPrinting(false));
}
