// Display translation. Everything the page stores stays Chinese; other languages
// exist only on screen, by rewriting the drawn page from the remembered Chinese.

import { persistData } from './bridge.js';
import { I18N } from './i18n-table.js';
import { render } from './ui/render.js';

export const LOCALES = { zh: 'zh-CN', en: 'en-US', vi: 'vi-VN', ms: 'ms-MY', fr: 'fr-FR', ja: 'ja-JP' };

export function isLangCode(code) {
  return typeof code === 'string' && Object.prototype.hasOwnProperty.call(LOCALES, code);
}

// Read after the bridge has copied the data file into local storage, so a
// language saved in the file wins over the browser's.
export let LANG = 'zh';

export function pickLang() {
  try {
    const saved = localStorage.getItem('ferrowick_lang');
    if (isLangCode(saved)) return saved;
    const nav = (navigator.language || navigator.userLanguage || 'zh') + '';
    const code = nav.slice(0, 2).toLowerCase();
    return isLangCode(code) ? code : 'zh';
  } catch (e) {
    return 'zh';
  }
}

// The phrase matcher: a trie over the keys (all columns share the English key
// set). Walking it from each position finds the longest key starting there in
// one pass, which is what one alternation sorted longest-first would match,
// without trying hundreds of alternatives at every character.
export let trTrieRoot = null;
export function phraseTrie() {
  if (trTrieRoot) return trTrieRoot;
  const root = new Map();
  for (const key of Object.keys(I18N.en)) {
    if (!key) continue;
    let node = null;
    let level = root;
    for (let i = 0; i < key.length; i++) {
      const c = key.charCodeAt(i);
      node = level.get(c);
      if (!node) { node = { key: null, next: new Map() }; level.set(c, node); }
      level = node.next;
    }
    node.key = key;
  }
  trTrieRoot = root;
  return root;
}

export function replacePhrases(s, column) {
  const root = phraseTrie();
  const n = s.length;
  let out = '';
  let last = 0;
  let i = 0;
  while (i < n) {
    let node = root.get(s.charCodeAt(i));
    if (!node) { i++; continue; }
    let end = node.key ? i + 1 : 0;
    let key = node.key;
    for (let j = i + 1; j < n; j++) {
      node = node.next.get(s.charCodeAt(j));
      if (!node) break;
      if (node.key) { end = j + 1; key = node.key; }
    }
    if (!end) { i++; continue; }
    const value = Object.prototype.hasOwnProperty.call(column, key) ? column[key] : '';
    if (value) { out += s.slice(last, i) + value; last = end; }
    i = end;
  }
  return last ? out + s.slice(last) : s;
}

export const TR_PUNCT = {
  '。': '. ', '，': ', ', '：': ': ', '；': '; ', '、': ', ', '？': '? ', '！': '! ',
  '（': ' (', '）': ') ', '「': '\u201c', '」': '\u201d',
};
export const TR_PUNCT_RE = /[。，：；、？！（）「」]/g;

export function adaptPunctuation(s) {
  return s.replace(TR_PUNCT_RE, (m) => TR_PUNCT[m])
    .replace(/\s+(?=[.,;:?!])/g, '')
    .replace(/\(\s+/g, '(')
    .replace(/\s+\)/g, ')');
}

export const trDateFormats = {};
export function dateFormat(kind) {
  const id = LANG + ':' + kind;
  if (!trDateFormats[id]) {
    const opts = kind === 'day' ? { year: 'numeric', month: 'short', day: 'numeric' } : { year: 'numeric', month: 'short' };
    trDateFormats[id] = new Intl.DateTimeFormat(LOCALES[LANG], opts);
  }
  return trDateFormats[id];
}

// A date that names no calendar day (2024-02-30) is left as written.
export function localDay(y, m, d) {
  const date = new Date(+y, +m - 1, +d);
  if (date.getFullYear() !== +y || date.getMonth() !== +m - 1 || date.getDate() !== +d) return null;
  return date;
}

export function rewriteDates(s) {
  if (!/\d{4}-\d\d/.test(s)) return s;
  try {
    const day = dateFormat('day');
    const month = dateFormat('month');
    return s
      .replace(/(?<!\d-)\b(\d{4})-(\d{2})-(\d{2})\b(?!-\d)/g, (m, y, mo, d) => {
        const date = localDay(y, mo, d);
        return date ? day.format(date) : m;
      })
      .replace(/(?<!\d-)\b(\d{4})-(\d{2})\b(?!-\d)/g, (m, y, mo) => {
        const date = localDay(y, mo, 1);
        return date ? month.format(date) : m;
      });
  } catch (e) {
    return s;
  }
}

// The page re-translates after every redraw and a redraw mostly repeats the
// same texts, so results are remembered per language.
export let trCache = new Map();
export let trCacheLang = null;
export const TR_CACHE_MAX = 20000;

export function trText(s) {
  if (typeof s !== 'string' || s === '' || LANG === 'zh') return s;
  const column = I18N[LANG];
  if (!column) return s;
  if (trCacheLang !== LANG) { trCache = new Map(); trCacheLang = LANG; }
  const hit = trCache.get(s);
  if (hit !== undefined) return hit;
  let t = replacePhrases(s, column);
  if (LANG !== 'ja') t = adaptPunctuation(t);
  t = rewriteDates(t);
  if (trCache.size >= TR_CACHE_MAX) trCache.clear();
  trCache.set(s, t);
  return t;
}

export function trExact(s) {
  if (typeof s !== 'string' || LANG === 'zh') return s;
  const column = I18N[LANG];
  if (column && Object.prototype.hasOwnProperty.call(column, s) && column[s]) return column[s];
  return s;
}

// What the script wrote (src) and what the engine last showed (shown), per
// text node and per translated attribute. The record hangs on its node under
// a private symbol: it never keeps a node alive and goes with it, like a
// WeakMap entry, but costs far less when a redraw brings thousands of new
// nodes (a WeakMap then spends more time on its entries than the pass on the
// page).
export const TR_REC = Symbol('untranslated');

// The text the script wrote into a text node, before any translation.
export function trSourceText(node) {
  const rec = node[TR_REC];
  return rec && rec.shown === node.data ? rec.src : node.data;
}
export const TR_ATTRS = ['placeholder', 'title', 'aria-label'];
export const TR_ATTR_SELECTOR = '[placeholder],[title],[aria-label]';
export let trBusy = false;
export let trPending = false;
export let trObserver = null;

// What changed in the body since its last pass, from the observer's records:
// a pass over the body then visits only those nodes, which gives the same
// result as walking everything because every other node already shows its
// translation. Until the body has had a full pass in the current language,
// or when too much is pending, the next pass walks it all.
export let trBodyLang = null;
export let trDirtyAll = true;
export const trDirtyNodes = new Set();
export const trDirtyAttrs = new Set();
export const TR_DIRTY_MAX = 5000;

export function trNoteChanges(records) {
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
export function trAbsorb(records) {
  if (!records.length) return;
  if (LANG === 'zh') trMarkAllDirty();
  else trNoteChanges(records);
}

export const TR_OBSERVE = {
  childList: true, subtree: true, characterData: true,
  attributes: true, attributeFilter: TR_ATTRS,
};

export function trMarkAllDirty() {
  trDirtyAll = true;
  trDirtyNodes.clear();
  trDirtyAttrs.clear();
}

export function trIsCode(name) {
  return name === 'SCRIPT' || name === 'STYLE' || name === 'script' || name === 'style';
}

export function trSkipElement(el, langSel) {
  if (langSel && langSel.contains(el)) return true;
  for (let e = el; e; e = e.parentElement) if (trIsCode(e.nodeName)) return true;
  return false;
}

// A node whose text reads the same translated needs no record: without one,
// its current text is taken as untranslated, which is then true.
export function trTextNode(node) {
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

export function trAttributes(el) {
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
export function trSubtree(root, langSel) {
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
  for (const el of root.querySelectorAll('script,style,' + TR_ATTR_SELECTOR)) {
    if (trIsCode(el.nodeName)) skipAll(el);
    else if (!(langSel && langSel.contains(el))) withAttrs.push(el);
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
  if (!isLangCode(lang)) lang = 'zh';
  LANG = lang;
  try {
    localStorage.setItem('ferrowick_lang', lang);
    persistData();
  } catch (e) { /* the language stays unsaved */ }
  if (typeof document === 'undefined') return;
  document.documentElement.lang = LOCALES[lang];
  document.title = (lang === 'zh' ? '青杉' : trExact('青杉')) + ' · Ferrowick v2';
  const sel = document.getElementById('langSelect');
  if (sel) sel.value = lang;
  if (rerender) {
    try { render(); } catch (e) { /* translate what is there */ }
  }
  translateDOM(document.body);
}

// Wires this part's controls; called once by init.
export function bindI18n() {
  LANG = pickLang();
  (function bindTranslation() {
    if (typeof document === 'undefined') return;
    const sel = document.getElementById('langSelect');
    if (sel) sel.onchange = () => applyLang(sel.value, true);

    if (typeof MutationObserver !== 'undefined' && document.body) {
      trObserver = new MutationObserver((records) => {
        trAbsorb(records);
        if (trBusy || trPending || LANG === 'zh') return;
        trPending = true;
        (typeof queueMicrotask === 'function' ? queueMicrotask : (f) => Promise.resolve().then(f))(() => {
          trPending = false;
          translateDOM(document.body);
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
  })();
}
