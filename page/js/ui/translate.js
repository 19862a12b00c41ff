// Display translation on the page: the drawn texts and attributes are
// rewritten from the Chinese the script wrote (remembered per node), changes
// are picked up by an observer, and the dialogs show translated texts.

import { persistData } from '../bridge.js';
import { LANG, LOCALES, isLangCode, setLang, trExact, trText } from '../i18n.js';
import { PREFIX } from '../keys.js';
import { render } from './render.js';
import { fontOf, textWidths } from './dom.js';

const LANG_KEY = PREFIX + 'lang';

// Read after the bridge has copied the data file into local storage, so a
// language saved in the file wins over the browser's.
function pickLang() {
  try {
    const saved = localStorage.getItem(LANG_KEY);
    if (isLangCode(saved)) return saved;
    const nav = (navigator.language || navigator.userLanguage || 'zh') + '';
    const code = nav.slice(0, 2).toLowerCase();
    return isLangCode(code) ? code : 'zh';
  } catch (e) {
    return 'zh';
  }
}

// What the script wrote (src) and what the engine last showed (shown), per
// text node and per translated attribute. The record hangs on its node under
// a private symbol: it never keeps a node alive and goes with it, like a
// WeakMap entry, but costs far less when a redraw brings thousands of new
// nodes (a WeakMap then spends more time on its entries than the pass on the
// page).
const TR_REC = Symbol('untranslated');

// The text the script wrote into a text node, before any translation.
export function trSourceText(node) {
  const rec = node[TR_REC];
  return rec && rec.shown === node.data ? rec.src : node.data;
}
const TR_ATTRS = ['placeholder', 'title', 'aria-label'];
const TR_ATTR_SELECTOR = '[placeholder],[title],[aria-label]';
let trBusy = false;
let trPending = false;
let trObserver = null;

// What changed in the body since its last pass, from the observer's records:
// a pass over the body then visits only those nodes, which gives the same
// result as walking everything because every other node already shows its
// translation. Until the body has had a full pass in the current language,
// or when too much is pending, the next pass walks it all.
let trBodyLang = null;
let trDirtyAll = true;
const trDirtyNodes = new Set();
const trDirtyAttrs = new Set();
const TR_DIRTY_MAX = 5000;

function trNoteChanges(records) {
  if (trDirtyAll) return;
  for (const r of records) {
    if (r.type === 'childList') {
      // A container refilled as a whole is cheaper to walk once than child by child.
      if (r.addedNodes.length > 16) trDirtyNodes.add(r.target);
      else for (const n of r.addedNodes) trDirtyNodes.add(n);
    } else if (r.type === 'characterData') {
      trDirtyNodes.add(r.target);
    } else {
      trDirtyAttrs.add(r.target);
    }
  }
  if (trDirtyNodes.size + trDirtyAttrs.size > TR_DIRTY_MAX) trMarkAllDirty();
}

// In Chinese nothing is rewritten, so changes are not kept one by one.
function trAbsorb(records) {
  if (!records.length) return;
  if (LANG === 'zh') trMarkAllDirty();
  else trNoteChanges(records);
}

const TR_OBSERVE = {
  childList: true, subtree: true, characterData: true,
  attributes: true, attributeFilter: TR_ATTRS,
};

function trMarkAllDirty() {
  trDirtyAll = true;
  trDirtyNodes.clear();
  trDirtyAttrs.clear();
}

function trIsCode(name) {
  return name === 'SCRIPT' || name === 'STYLE' || name === 'script' || name === 'style';
}

// What the user or a file wrote is marked translate="no" and shown as written
// (HTML's own attribute, so the browser's page translators leave it alone too).
const TR_KEEP_SELECTOR = '[translate="no"]';

function trIsKept(el) {
  return el.getAttribute && el.getAttribute('translate') === 'no';
}

function trSkipElement(el, langSel) {
  if (langSel && langSel.contains(el)) return true;
  for (let e = el; e; e = e.parentElement) if (trIsCode(e.nodeName) || trIsKept(e)) return true;
  return false;
}

// A node whose text reads the same translated needs no record: without one,
// its current text is taken as untranslated, which is then true.
function trTextNode(node) {
  const current = node.data;
  const rec = node[TR_REC];
  if (rec && rec.shown === current) {
    const t = trText(rec.src);
    if (t !== current) node.data = t;
    rec.shown = t;
    return;
  }
  const t = trText(current);
  if (t === current) {
    if (rec) rec.src = rec.shown = current;
    return;
  }
  node[TR_REC] = { src: current, shown: t };
  node.data = t;
}

function trAttributes(el) {
  let recs = el[TR_REC];
  for (const name of TR_ATTRS) {
    const current = el.getAttribute(name);
    if (current === null) continue;
    if (!recs) recs = el[TR_REC] = {};
    let rec = recs[name];
    if (!rec || rec.shown !== current) rec = recs[name] = { src: current, shown: current };
    const t = trText(rec.src);
    if (t !== current) el.setAttribute(name, t);
    rec.shown = t;
  }
}

// Text nodes in document order, then the attributes, of one subtree. Nothing
// inside a script, a style or the language selector is translated; those few
// text nodes are gathered first, so the walk over thousands of others asks
// nothing of their parents.
function trSubtree(root, langSel) {
  if (root.nodeType === 3) {
    const p = root.parentElement;
    if (p && !trSkipElement(p, langSel)) trTextNode(root);
    return;
  }
  if (root.nodeType !== 1 && root.nodeType !== 9 && root.nodeType !== 11) return;
  if (root.nodeType === 1 && trSkipElement(root, langSel)) return;
  const skip = new Set();
  const skipAll = (el) => {
    const w = document.createTreeWalker(el, 4);
    for (let n = w.nextNode(); n; n = w.nextNode()) skip.add(n);
  };
  if (langSel && root.contains(langSel)) skipAll(langSel);
  const withAttrs = [];
  if (root.nodeType === 1 && root.matches(TR_ATTR_SELECTOR)) withAttrs.push(root);
  let anyKept = false;
  for (const el of root.querySelectorAll('script,style,' + TR_KEEP_SELECTOR)) {
    skipAll(el);
    if (!trIsCode(el.nodeName)) anyKept = true;
  }
  for (const el of root.querySelectorAll(TR_ATTR_SELECTOR)) {
    if (langSel && langSel.contains(el)) continue;
    if (anyKept && el.closest(TR_KEEP_SELECTOR)) continue;
    withAttrs.push(el);
  }
  const texts = [];
  const walker = document.createTreeWalker(root, 4 /* text nodes */);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
  for (const n of texts) if (!skip.has(n)) trTextNode(n);
  for (const el of withAttrs) trAttributes(el);
}

export function translateDOM(root) {
  if (typeof document === 'undefined' || !document || !document.createTreeWalker || !root) return;
  trBusy = true;
  const body = document.body;
  // The pass's own writes describe nothing new, so the observer is detached
  // while it runs (after taking what it has seen so far) instead of recording
  // thousands of changes only to drop them.
  const observing = !!trObserver && !!body;
  if (observing) {
    trAbsorb(trObserver.takeRecords());
    trObserver.disconnect();
  }
  try {
    const langSel = document.getElementById('langSelect');
    if (root !== body || !observing) {
      trSubtree(root, langSel);
    } else if (trDirtyAll || trBodyLang !== LANG) {
      trMarkAllDirty();
      trSubtree(body, langSel);
      trBodyLang = LANG;
      trDirtyAll = false;
    } else {
      const nodes = Array.from(trDirtyNodes);
      const attrs = Array.from(trDirtyAttrs);
      trDirtyNodes.clear();
      trDirtyAttrs.clear();
      for (const n of nodes) if (n.isConnected && body.contains(n)) trSubtree(n, langSel);
      for (const el of attrs) {
        if (el.isConnected && body.contains(el) && !trSkipElement(el, langSel)) trAttributes(el);
      }
    }
  } finally {
    if (observing) trObserver.observe(body, TR_OBSERVE);
    trBusy = false;
  }
}

export function applyLang(lang, rerender) {
  lang = setLang(lang);
  // Start-up chooses the stored language again: nothing to send then (a
  // large book's snapshot would go back to the host for nothing).
  try {
    if (localStorage.getItem(LANG_KEY) !== lang) {
      localStorage.setItem(LANG_KEY, lang);
      persistData();
    }
  } catch (e) { /* the language stays unsaved */ }
  document.documentElement.lang = LOCALES[lang];
  // The product's name once: 青杉 · Ferrowick, or the name alone where it
  // is Ferrowick in that language.
  const name = lang === 'zh' ? '青杉' : trExact('青杉');
  document.title = name === 'Ferrowick' ? name : name + ' · Ferrowick';
  const sel = document.getElementById('langSelect');
  if (sel) sel.value = lang;
  if (rerender) {
    try { render(); } catch (e) { /* translate what is there */ }
  }
  translateDOM(document.body);
  // In the next frame's script, before its style and layout: the styles read
  // then are the frame's own, not made once more mid-drawing.
  if (typeof requestAnimationFrame === 'function') {
    if (!fitFrame) fitFrame = requestAnimationFrame(() => { fitFrame = 0; fitPlaceholders(); });
  } else {
    fitPlaceholders();
  }
}

let fitFrame = 0;

// A field is at least as wide as its placeholder in the display language (up
// to the width of its row), so no hint is cut off. Measured from computed
// styles, without a layout of the page where a canvas can measure text;
// without widths nothing changes.
function fitPlaceholders() {
  const fields = [...document.querySelectorAll('input[placeholder]:not(#quick), textarea[placeholder]')];
  if (!fields.length || !document.body) return;
  const texts = fields.map((el) => el.getAttribute('placeholder'));
  const styles = fields.map((el) => getComputedStyle(el));
  // One measure per font.
  const groups = new Map();
  styles.forEach((cs, i) => {
    const font = fontOf(cs);
    if (!groups.has(font)) groups.set(font, []);
    groups.get(font).push(i);
  });
  let widths = new Array(fields.length).fill(0);
  for (const idx of groups.values()) {
    const w = textWidths(styles[idx[0]], idx.map((i) => texts[i]));
    if (!w) { widths = measureInBox(styles, texts); break; }
    idx.forEach((i, k) => { widths[i] = w[k]; });
  }
  fields.forEach((el, i) => {
    if (!(widths[i] > 0)) return;
    const cs = styles[i];
    const edges = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'].reduce((s, k) => s + (parseFloat(cs[k]) || 0), 0);
    // A number field keeps room for its spin buttons.
    const need = Math.ceil(widths[i] + edges + (el.type === 'number' ? 22 : 4));
    el.style.minWidth = 'min(' + need + 'px, 100%)';
  });
}

// The placeholders' widths laid out in a hidden box, where no canvas measures.
function measureInBox(styles, texts) {
  const box = document.createElement('div');
  box.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden;white-space:pre';
  const spans = styles.map((cs, i) => {
    const span = document.createElement('span');
    span.style.font = cs.font;
    if (!span.style.font) { span.style.fontSize = cs.fontSize; span.style.fontFamily = cs.fontFamily; }
    span.textContent = texts[i];
    box.appendChild(span);
    return span;
  });
  document.body.appendChild(box);
  const widths = spans.map((span) => span.getBoundingClientRect().width);
  box.remove();
  return widths;
}

// Chooses the language and wires the selector, the observer and the dialogs;
// called once at start.
export function bindTranslate() {
  setLang(pickLang());
  const sel = document.getElementById('langSelect');
  if (sel) sel.onchange = () => applyLang(sel.value, true);

  if (typeof MutationObserver !== 'undefined' && document.body) {
    trObserver = new MutationObserver((records) => {
      trAbsorb(records);
      if (trBusy || trPending || LANG === 'zh') return;
      trPending = true;
      (typeof queueMicrotask === 'function' ? queueMicrotask : (f) => Promise.resolve().then(f))(() => {
        trPending = false;
        // A page closed meanwhile has no document left to translate.
        if (typeof document !== 'undefined' && document) translateDOM(document.body);
      });
    });
    trObserver.observe(document.body, TR_OBSERVE);
  }

  const nativeConfirm = window.confirm;
  const nativePrompt = window.prompt;
  const asText = (v) => (v === undefined ? '' : String(v));
  if (typeof nativeConfirm === 'function') {
    window.confirm = function (message) {
      return nativeConfirm.call(window, trText(asText(message)));
    };
  }
  if (typeof nativePrompt === 'function') {
    window.prompt = function (message, answer) {
      if (answer === undefined) return nativePrompt.call(window, trText(asText(message)));
      return nativePrompt.call(window, trText(asText(message)), trText(String(answer)));
    };
  }
}
