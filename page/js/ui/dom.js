// Display helpers shared by every part of the page: element lookup, the
// toast line, and escaping of free text before it goes into markup.

import { trText } from '../i18n.js';

export function $(id) {
  return document.getElementById(id);
}

// A message stays on screen TOAST_MS. One that comes while the shown one is
// still fresh (up for less than FRESH_MS) takes the line, and the fresh one
// moves above it, in the same box, until its own time is up: both can be
// read, so an import's summary is not wiped by the notice that follows it.
// The earlier lines live in the box's shadow tree, so the box's own text is
// always the newest message.
const TOAST_MS = 3200;
const FRESH_MS = 1500;
const EARLIER_MAX = 3;
const EARLIER_STYLE = '.earlier{opacity:.8;font-size:13px;padding-bottom:6px;margin-bottom:6px;' +
  'border-bottom:1px solid rgba(255,255,255,.25)}';
let fresh = false;
let freshTimer = null;
let hideTimer = null;
let current = null; // { text, line }: the message on the line, and its earlier line once it has moved up

function earlierLines(el) {
  if (!el.attachShadow) return null;
  let root = el.shadowRoot;
  if (!root) {
    root = el.attachShadow({ mode: 'open' });
    root.innerHTML = '<style>' + EARLIER_STYLE + '</style><div></div><slot></slot>';
  }
  return root.querySelector('div');
}

export function toast(message) {
  const el = $('toast');
  if (!el) return; // the body is gone after the user quit
  const text = message == null ? '' : String(message);
  const box = earlierLines(el);
  if (current && fresh && text !== current.text && el.textContent !== '' && box) {
    // In the display language, as the translation pass draws the line.
    const line = document.createElement('div');
    line.className = 'earlier';
    line.textContent = trText(current.text);
    box.appendChild(line);
    while (box.children.length > EARLIER_MAX) box.firstChild.remove();
    current.line = line;
  }
  const msg = { text, line: null };
  current = msg;
  el.textContent = text;
  el.classList.add('show');
  fresh = true;
  clearTimeout(freshTimer);
  freshTimer = setTimeout(() => { fresh = false; }, FRESH_MS);
  // Each message's own time: its earlier line goes when it is up.
  setTimeout(() => { if (msg.line) msg.line.remove(); }, TOAST_MS);
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    el.classList.remove('show');
    if (box) box.textContent = '';
  }, TOAST_MS);
}

export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => (
    c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : c === '"' ? '&quot;' : '&#39;'
  ));
}

// A drop area and its hidden file input: a click opens the chooser, a file
// dragged over it shows `over`, and dropped or chosen files go to `onFiles`.
// The input is cleared after each choice so the same file can be chosen again.
export function bindDropArea(areaId, inputId, onFiles) {
  const area = $(areaId);
  const input = $(inputId);
  area.onclick = () => input.click();
  const over = (e) => { e.preventDefault(); area.classList.add('over'); };
  const leave = (e) => { e.preventDefault(); area.classList.remove('over'); };
  area.addEventListener('dragenter', over);
  area.addEventListener('dragover', over);
  area.addEventListener('dragleave', leave);
  area.addEventListener('drop', (e) => {
    leave(e);
    onFiles(e.dataTransfer ? e.dataTransfer.files : []);
  });
  input.addEventListener('change', () => {
    onFiles(input.files);
    input.value = '';
  });
}

// Widths of texts in the font of a computed style, measured on a canvas: no
// layout is made, so measuring while the page is being drawn costs no extra
// pass over the page. Null where there is no canvas (nor widths).
let measureCtx;
export function textWidths(cs, texts) {
  if (measureCtx === undefined) {
    measureCtx = null;
    try {
      if (typeof OffscreenCanvas === 'function') measureCtx = new OffscreenCanvas(1, 1).getContext('2d') || null;
    } catch (e) { measureCtx = null; }
  }
  if (!measureCtx || !cs) return null;
  const font = fontOf(cs);
  if (!font.trim()) return null;
  measureCtx.font = font;
  const widths = texts.map((t) => measureCtx.measureText(String(t)).width);
  return widths.some((w) => w > 0) ? widths : null;
}

export function fontOf(cs) {
  return cs.font || [cs.fontStyle, cs.fontWeight, cs.fontSize, cs.fontFamily].join(' ');
}
