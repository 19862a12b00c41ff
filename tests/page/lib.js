// Loads the assembled page into jsdom as a file:// document, the way a user
// opening it from disk would, with the browser APIs jsdom lacks borrowed from Node.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { JSDOM, VirtualConsole } = require('jsdom');

const ROOT = path.resolve(__dirname, '..', '..');
const PAGE = process.env.FERROWICK_PAGE || path.join(ROOT, 'build', 'ferrowick.html');
const FIXTURES = path.resolve(ROOT, '..', 'shared', 'fixtures');

let pageHtml = null;
function pageSource() {
  if (pageHtml === null) pageHtml = fs.readFileSync(PAGE, 'utf8');
  return pageHtml;
}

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

/**
 * Load the page. Options:
 *   storage: {key: value} put into localStorage before the script runs
 *   session: {key: value} put into sessionStorage before the script runs
 *   now:     ISO date-time; fixes Date.now() and new Date()
 *   url:     document URL (default: the file:// URL of the assembled page)
 *   beforeRun(window): called before the page script runs (install fakes here)
 *   confirm / prompt: functions answering the dialogs (default: confirm → true, prompt → null)
 * Returns { window, document, errors, dialogs } where errors collects uncaught script errors.
 */
function loadPage(opts = {}) {
  const errors = [];
  const dialogs = [];
  const vc = new VirtualConsole();
  vc.on('jsdomError', (e) => errors.push(e));
  const dom = new JSDOM(pageSource(), {
    url: opts.url || pathToFileURL(PAGE).href,
    runScripts: 'dangerously',
    pretendToBeVisual: true,
    virtualConsole: vc,
    beforeParse(window) {
      for (const [k, v] of Object.entries(opts.storage || {})) window.localStorage.setItem(k, v);
      for (const [k, v] of Object.entries(opts.session || {})) window.sessionStorage.setItem(k, v);
      // Browser APIs the page relies on that jsdom does not provide.
      window.TextDecoder = TextDecoder;
      window.TextEncoder = TextEncoder;
      window.DecompressionStream = DecompressionStream;
      window.CompressionStream = CompressionStream;
      window.ReadableStream = ReadableStream;
      window.structuredClone = structuredClone;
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
  return { dom, window, document: window.document, errors, dialogs };
}

/** A File for the page's file inputs, from bytes or text. */
function makeFile(window, content, name, type = '') {
  const bytes = typeof content === 'string' ? Buffer.from(content, 'utf8') : content;
  return new window.File([bytes], name, { type });
}

function fixture(rel) { return path.join(FIXTURES, rel); }

module.exports = { loadPage, makeFile, fixture, FIXTURES, ROOT, PAGE };
