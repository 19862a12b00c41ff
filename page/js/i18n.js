// Display translation, the engine: phrase table look-up, punctuation and
// dates for one display language. Everything the page stores stays Chinese;
// other languages exist only on screen (ui/translate.js rewrites the drawn
// page with these functions).

import { I18N } from './i18n-table.js';
import { EXPENSE_CATS, INCOME_CATS } from './ledger/categories.js';

export const LOCALES = { zh: 'zh-CN', en: 'en-US', vi: 'vi-VN', ms: 'ms-MY', fr: 'fr-FR', ja: 'ja-JP' };

export function isLangCode(code) {
  return typeof code === 'string' && Object.prototype.hasOwnProperty.call(LOCALES, code);
}

export let LANG = 'zh';

// An unknown code means Chinese; answers the language now shown.
export function setLang(code) {
  LANG = isLangCode(code) ? code : 'zh';
  return LANG;
}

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

// The same in a language that need not be the one shown: what a file
// written in that language holds.
export function trExactIn(lang, s) {
  if (typeof s !== 'string' || lang === 'zh') return s;
  const column = I18N[lang];
  if (column && Object.prototype.hasOwnProperty.call(column, s) && column[s]) return column[s];
  return s;
}

// The Chinese texts that trExactIn(lang, ·) turns into `text`, table order;
// empty when no entry of that language reads so.
const trReverse = {};
export function untranslated(lang, text) {
  if (lang === 'zh' || !I18N[lang]) return [];
  let map = trReverse[lang];
  if (!map) {
    map = trReverse[lang] = new Map();
    for (const [key, value] of Object.entries(I18N[lang])) {
      if (!value || !key) continue;
      if (map.has(value)) map.get(value).push(key);
      else map.set(value, [key]);
    }
  }
  return map.get(text) || [];
}

// ---- names the page brought and names the user wrote ----------------------
// Only the page's own names are translated (on screen and in exports); a name
// the user typed or a file brought is shown as written, even when it reads
// like one of the page's (an account the user called 信用卡). A default
// account counts as the page's while it keeps both its id and its name, so
// renaming it makes it the user's; a category is the page's when it is one of
// the built-in lists (a custom category can never take a built-in name), and
// the first book is the page's while it is called 个人账本.

const DEFAULT_ACCOUNT_NAMES = { cash: '现金', bank: '银行卡', alipay: '支付宝', wechat: '微信' };
// What the page writes as an entry's source; imports write the file's name.
const BUILTIN_SOURCES = ['手动', '一句话', '转账', '示例', '拆分', 'AA分摊', '周期账单', '发票PDF'];
let builtinCats = null;

export function isBuiltinAccount(id, name) {
  const k = id === null || id === undefined ? '' : String(id);
  return Object.prototype.hasOwnProperty.call(DEFAULT_ACCOUNT_NAMES, k) && DEFAULT_ACCOUNT_NAMES[k] === name;
}

// The book every start creates when there is none.
export function isBuiltinBook(id, name) {
  return id === 'default' && name === '个人账本';
}

export function isBuiltinCat(name) {
  // 转账 is the category the page gives every transfer.
  if (!builtinCats) builtinCats = new Set(EXPENSE_CATS.concat(INCOME_CATS, ['转账']));
  return builtinCats.has(name);
}

export function isBuiltinSource(name) {
  return BUILTIN_SOURCES.includes(name);
}

// A name as an export writes it: the page's own names in the display language.
export function trName(name, builtin) {
  return builtin ? trExact(name) : name;
}

export function trCat(name) {
  return trName(name, isBuiltinCat(name));
}

// "未分配" stands for an account that is gone and is the page's own.
export function trAccount(id, name) {
  return trName(name, name === '未分配' || isBuiltinAccount(id, name));
}

export function trSource(name) {
  return trName(name, isBuiltinSource(name));
}
