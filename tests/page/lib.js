// The one setup for page tests that need a DOM: the page's modules bundled
// (as the build does) with every module's exports kept on `window.fw`, keyed by
// path under page/js without ".js" (fw['ledger/transactions'].addTx, fw.state.state),
// loaded into jsdom as a document opened from disk, with the browser APIs jsdom
// lacks borrowed from Node. Pure modules are imported directly instead, or,
// for modules that keep state of their own (storage, bridge), as a fresh set
// with freshModules.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { JSDOM, VirtualConsole } = require('jsdom');

const ROOT = path.resolve(__dirname, '..', '..');
const JS = path.join(ROOT, 'page', 'js');
// The real-world samples: one setting for every test (see tests/support/fixtures.js).
const { FIXTURES, fixture } = require('../support/fixtures.js');

const { instrumentedPage: pageSource } = require('../support/page_bundle.js');

// jsdom gives file:// documents an opaque origin and so no localStorage, which
// browsers do give a page opened from disk. An ftp: address stands in for it:
// it has storage, and like file: its scheme does not begin with "http", so the
// page's host features stay off exactly as when opened from disk.
const DISK_URL = 'ftp://ferrowick.local/ferrowick.html';


// A Date whose "now" is fixed (local time of the test process), so tests do
// not depend on today. Constructing with arguments behaves as usual.
function fixedDate(RealDate, nowIso) {
  const fixed = new RealDate(nowIso).getTime();
  class FakeDate extends RealDate {
    constructor(...args) {
      if (args.length === 0) super(fixed);
      else super(...args);
    }
    static now() { return fixed; }
  }
  return FakeDate;
}

// A Storage with the Web Storage methods; `quota` (characters of keys plus
// values) makes setItem throw QuotaExceededError like a full browser store.
class MemoryStorage {
  constructor(initial = {}, quota = Infinity) {
    this._map = new Map(Object.entries(initial || {}).map(([k, v]) => [String(k), String(v)]));
    this._quota = quota;
  }
  get length() { return this._map.size; }
  key(i) { return [...this._map.keys()][i] ?? null; }
  getItem(k) { k = String(k); return this._map.has(k) ? this._map.get(k) : null; }
  setItem(k, v) {
    k = String(k); v = String(v);
    let used = k.length + v.length;
    for (const [kk, vv] of this._map) if (kk !== k) used += kk.length + vv.length;
    if (used > this._quota) {
      const e = new Error('The quota has been exceeded.');
      e.name = 'QuotaExceededError';
      e.code = 22;
      throw e;
    }
    this._map.set(k, v);
  }
  removeItem(k) { this._map.delete(String(k)); }
  clear() { this._map.clear(); }
  toJSON() { return Object.fromEntries(this._map); }
}

// Keys also show as properties (Object.keys(localStorage), localStorage.k),
// as in browsers.
function storageProxy(store) {
  return new Proxy(store, {
    get(t, k) {
      if (typeof k === 'symbol' || k in t) return typeof t[k] === 'function' ? t[k].bind(t) : t[k];
      return t._map.has(k) ? t._map.get(k) : undefined;
    },
    set(t, k, v) { if (k in t || typeof k === 'symbol') t[k] = v; else t.setItem(k, v); return true; },
    has(t, k) { return k in t || t._map.has(k); },
    deleteProperty(t, k) { t.removeItem(k); return true; },
    ownKeys(t) { return [...t._map.keys()]; },
    getOwnPropertyDescriptor(t, k) {
      return t._map.has(k) ? { value: t._map.get(k), enumerable: true, configurable: true, writable: true } : undefined;
    },
  });
}

/**
 * Load the page. Options:
 *   storage: {key: value} put into localStorage before the script runs
 *   session: {key: value} put into sessionStorage before the script runs
 *   quota:   size limit of localStorage in characters (setItem then throws QuotaExceededError)
 *   now:     ISO date-time; fixes Date.now() and new Date()
 *   url:     document URL (default: DISK_URL, standing in for the page opened from disk)
 *   beforeRun(window): called before the page script runs (install fakes here)
 *   confirm / prompt: functions answering the dialogs (default: confirm → true, prompt → null)
 * Returns { window, document, fw, errors, dialogs }: fw holds the modules' exports, errors
 * collects uncaught script errors.
 */
function loadPage(opts = {}) {
  const errors = [];
  const dialogs = [];
  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => errors.push(e));
  const dom = new JSDOM(pageSource(), {
    url: opts.url || DISK_URL,
    runScripts: 'dangerously',
    pretendToBeVisual: true,
    virtualConsole: vc,
    beforeParse(window) {
      // jsdom gives a file:// document no storage (opaque origin); browsers do.
      const local = storageProxy(new MemoryStorage(opts.storage, opts.quota));
      const session = storageProxy(new MemoryStorage(opts.session));
      Object.defineProperty(window, 'localStorage', { configurable: true, get: () => local });
      Object.defineProperty(window, 'sessionStorage', { configurable: true, get: () => session });
      // Browser APIs the page relies on that jsdom does not provide.
      window.TextDecoder = TextDecoder;
      window.TextEncoder = TextEncoder;
      window.DecompressionStream = DecompressionStream;
      window.CompressionStream = CompressionStream;
      window.ReadableStream = ReadableStream;
      window.structuredClone = structuredClone;
      // jsdom's crypto has no subtle (the PIN hash needs PBKDF2).
      if (!window.crypto || !window.crypto.subtle) {
        Object.defineProperty(window, 'crypto', { value: globalThis.crypto, configurable: true });
      }
      // jsdom's Blob has no promise readers; browsers do.
      const readAs = (blob, how) => new Promise((resolve, reject) => {
        const r = new window.FileReader();
        r.onload = () => resolve(r.result);
        r.onerror = () => reject(r.error);
        r[how](blob);
      });
      if (!window.Blob.prototype.arrayBuffer) {
        window.Blob.prototype.arrayBuffer = function () { return readAs(this, 'readAsArrayBuffer'); };
      }
      if (!window.Blob.prototype.text) {
        window.Blob.prototype.text = function () { return readAs(this, 'readAsText'); };
      }
      if (!window.URL.createObjectURL) window.URL.createObjectURL = () => 'blob:fake';
      if (!window.URL.revokeObjectURL) window.URL.revokeObjectURL = () => {};
      window.confirm = (msg) => { dialogs.push({ type: 'confirm', msg }); return opts.confirm ? opts.confirm(msg) : true; };
      window.prompt = (msg, def) => { dialogs.push({ type: 'prompt', msg }); return opts.prompt ? opts.prompt(msg, def) : null; };
      window.alert = (msg) => { dialogs.push({ type: 'alert', msg }); };
      window.print = () => { dialogs.push({ type: 'print' }); };
      if (opts.now) window.Date = fixedDate(window.Date, opts.now);
      if (opts.beforeRun) opts.beforeRun(window);
    },
  });
  const { window } = dom;
  return { dom, window, document: window.document, fw: window.fw, errors, dialogs };
}

// Stored records with identifiers in the order they are made (id001, id002 …),
// each maker counting on its own.
function recordMaker() {
  let seq = 0;
  return (date, amount, type, cat, extra = {}) => {
    seq++;
    const desc = extra.desc || cat;
    return { id: 'id' + String(seq).padStart(3, '0'), key: date + '|' + Number(amount).toFixed(2) + '|' + desc + '|' + type,
      date, desc, amount, type, cat, source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...extra };
  };
}

/** A File for the page's file inputs, from bytes or text. */
function makeFile(window, content, name, type = '') {
  const bytes = typeof content === 'string' ? Buffer.from(content, 'utf8') : content;
  return new window.File([bytes], name, { type });
}

// A stored transaction record for preset book states (fields in record order).
function tx(date, amount, type, cat, extra = {}) {
  return { id: 'x' + date + amount + type + cat, key: 'k|' + date + '|' + amount + '|' + type + '|' + cat,
    date, desc: cat, amount, type, cat, source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...extra };
}

// Timers that run only when the test advances the clock: install setTimeout
// and clearTimeout where the code under test looks (a window, or globals);
// advance(ms) runs what falls due in time order, including timers set meanwhile.
function fakeTimers() {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  return {
    setTimeout: (fn, ms = 0) => { const id = nextId++; pending.set(id, { fn, at: now + ms }); return id; },
    clearTimeout: (id) => { pending.delete(id); },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...pending.entries()].filter(([, x]) => x.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

// Values from the page's realm as plain data of this one, so deepEqual
// compares content and not prototypes.
function plain(v) {
  return v === undefined ? v : JSON.parse(JSON.stringify(v));
}

// Module instances are cached by URL, so a module's own variables live as long
// as the test process. A resolve hook hands the "?fresh=N" of an importing page
// module on to what it imports, so each freshModules call gets a whole new set.
const FRESH_HOOKS = `
let root;
export function initialize(data) { root = data.root; }
export async function resolve(specifier, context, next) {
  const r = await next(specifier, context);
  const m = context.parentURL && /[?&]fresh=(\\d+)/.exec(context.parentURL);
  if (m && r.url.startsWith(root) && !r.url.includes('?')) return { ...r, url: r.url + '?fresh=' + m[1] };
  return r;
}`;
let freshCount = 0;

/**
 * Imports page modules (paths under page/js without ".js") as new instances
 * sharing one graph: freshModules('storage', 'state') gives { storage, state }
 * where storage's state is that state. The modules read browser APIs as
 * globals: install them first (withGlobals).
 */
async function freshModules(...names) {
  if (freshCount === 0) {
    require('node:module').register('data:text/javascript,' + encodeURIComponent(FRESH_HOOKS),
      { data: { root: pathToFileURL(JS).href + '/' } });
  }
  const n = ++freshCount;
  const out = {};
  for (const name of names) out[name] = await import(pathToFileURL(path.join(JS, name + '.js')).href + '?fresh=' + n);
  return out;
}

// Sets globals (localStorage, fetch, ...) for the test `t`; when it ends the
// ones before its first call come back, however often it was called.
const globalsSaved = new WeakMap();
function withGlobals(t, values) {
  let saved = globalsSaved.get(t);
  if (!saved) {
    saved = [];
    globalsSaved.set(t, saved);
    t.after(() => {
      for (const [k, d] of saved.reverse()) {
        if (d) Object.defineProperty(globalThis, k, d); else delete globalThis[k];
      }
    });
  }
  for (const [k, v] of Object.entries(values)) {
    saved.push([k, Object.getOwnPropertyDescriptor(globalThis, k)]);
    Object.defineProperty(globalThis, k, { value: v, configurable: true, writable: true, enumerable: true });
  }
}

module.exports = { MemoryStorage, tx, recordMaker, loadPage, makeFile, fixture, fixedDate, fakeTimers, plain, freshModules, withGlobals, FIXTURES, ROOT, DISK_URL };
