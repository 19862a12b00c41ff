// Display translation. Everything the page stores stays Chinese; other languages
// exist only on screen, by rewriting the drawn page from the remembered Chinese.

const LOCALES = { zh: 'zh-CN', en: 'en-US', vi: 'vi-VN', ms: 'ms-MY', fr: 'fr-FR', ja: 'ja-JP' };

function isLangCode(code) {
  return typeof code === 'string' && Object.prototype.hasOwnProperty.call(LOCALES, code);
}

// Read after the bridge has copied the data file into local storage, so a
// language saved in the file wins over the browser's.
let LANG = (function chooseLang() {
  try {
    const saved = localStorage.getItem('ferrowick_lang');
    if (isLangCode(saved)) return saved;
    const nav = (navigator.language || navigator.userLanguage || 'zh') + '';
    const code = nav.slice(0, 2).toLowerCase();
    return isLangCode(code) ? code : 'zh';
  } catch (e) {
    return 'zh';
  }
})();

// The phrase matcher: a trie over the keys (all columns share the English key
// set). Walking it from each position finds the longest key starting there in
// one pass, which is what one alternation sorted longest-first would match,
// without trying hundreds of alternatives at every character.
let trTrieRoot = null;
function phraseTrie() {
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

function replacePhrases(s, column) {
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

const TR_PUNCT = {
  '。': '. ', '，': ', ', '：': ': ', '；': '; ', '、': ', ', '？': '? ', '！': '! ',
  '（': ' (', '）': ') ', '「': '\u201c', '」': '\u201d',
};
const TR_PUNCT_RE = /[。，：；、？！（）「」]/g;

function adaptPunctuation(s) {
  return s.replace(TR_PUNCT_RE, (m) => TR_PUNCT[m])
    .replace(/\s+(?=[.,;:?!])/g, '')
    .replace(/\(\s+/g, '(')
    .replace(/\s+\)/g, ')');
}

const trDateFormats = {};
function dateFormat(kind) {
  const id = LANG + ':' + kind;
  if (!trDateFormats[id]) {
    const opts = kind === 'day' ? { year: 'numeric', month: 'short', day: 'numeric' } : { year: 'numeric', month: 'short' };
    trDateFormats[id] = new Intl.DateTimeFormat(LOCALES[LANG], opts);
  }
  return trDateFormats[id];
}

// A date that names no calendar day (2024-02-30) is left as written.
function localDay(y, m, d) {
  const date = new Date(+y, +m - 1, +d);
  if (date.getFullYear() !== +y || date.getMonth() !== +m - 1 || date.getDate() !== +d) return null;
  return date;
}

function rewriteDates(s) {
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
let trCache = new Map();
let trCacheLang = null;
const TR_CACHE_MAX = 20000;

function trText(s) {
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

function trExact(s) {
  if (typeof s !== 'string' || LANG === 'zh') return s;
  const column = I18N[LANG];
  if (column && Object.prototype.hasOwnProperty.call(column, s) && column[s]) return column[s];
  return s;
}

// What the script wrote (src) and what the engine last showed (shown), per
// text node and per translated attribute; weak, so they go with their nodes.
const trTextRecords = new WeakMap();
const trAttrRecords = new WeakMap();
const TR_ATTRS = ['placeholder', 'title', 'aria-label'];
let trBusy = false;
let trPending = false;
let trObserver = null;

function trSkipped(el) {
  const name = el.nodeName;
  return name === 'SCRIPT' || name === 'STYLE' || el.id === 'langSelect';
}

function translateDOM(root) {
  if (typeof document === 'undefined' || !document || !document.createTreeWalker || !root) return;
  trBusy = true;
  try {
    const start = root.nodeType === 1 ? root : root.parentElement;
    if (start && start.closest && start.closest('script,style,#langSelect')) return;

    const texts = [];
    if (root.nodeType === 3) {
      texts.push(root);
    } else {
      // Rejecting an element skips its whole subtree, so nothing inside a
      // script, a style or the language selector is even visited.
      const walker = document.createTreeWalker(root, 0x1 | 0x4, {
        acceptNode(node) {
          if (node.nodeType === 1) return trSkipped(node) ? 2 : 3;
          return 1;
        },
      });
      for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node);
    }
    for (const node of texts) {
      if (!node.parentElement) continue;
      const current = node.data;
      let rec = trTextRecords.get(node);
      if (!rec || rec.shown !== current) {
        rec = { src: current, shown: current };
        trTextRecords.set(node, rec);
      }
      const t = trText(rec.src);
      if (t !== current) node.data = t;
      rec.shown = t;
    }

    if (root.nodeType === 1 || root.nodeType === 9 || root.nodeType === 11) {
      const els = Array.from(root.querySelectorAll('[placeholder],[title],[aria-label]'));
      if (root.nodeType === 1 && root.matches('[placeholder],[title],[aria-label]')) els.unshift(root);
      for (const el of els) {
        if (el.id === 'langSelect' || (el.closest && el.closest('script,style,#langSelect'))) continue;
        let recs = trAttrRecords.get(el);
        if (!recs) { recs = {}; trAttrRecords.set(el, recs); }
        for (const name of TR_ATTRS) {
          const current = el.getAttribute(name);
          if (current === null) continue;
          let rec = recs[name];
          if (!rec || rec.shown !== current) rec = recs[name] = { src: current, shown: current };
          const t = trText(rec.src);
          if (t !== current) el.setAttribute(name, t);
          rec.shown = t;
        }
      }
    }
    // A pass over the whole body has seen every change made so far; dropping
    // the notifications of its own writes keeps the observer at rest.
    if (trObserver && root === document.body) trObserver.takeRecords();
  } finally {
    trBusy = false;
  }
}

function applyLang(lang, rerender) {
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

(function bindTranslation() {
  if (typeof document === 'undefined') return;
  const sel = document.getElementById('langSelect');
  if (sel) sel.onchange = () => applyLang(sel.value, true);

  if (typeof MutationObserver !== 'undefined' && document.body) {
    trObserver = new MutationObserver(() => {
      if (trBusy || trPending || LANG === 'zh') return;
      trPending = true;
      (typeof queueMicrotask === 'function' ? queueMicrotask : (f) => Promise.resolve().then(f))(() => {
        trPending = false;
        translateDOM(document.body);
      });
    });
    trObserver.observe(document.body, {
      childList: true, subtree: true, characterData: true,
      attributes: true, attributeFilter: TR_ATTRS,
    });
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
