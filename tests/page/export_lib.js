// Shared by the export tests: books built with the ledger's own functions for
// the writers, a page whose downloads and timers are recorded for the
// buttons, and the outside readers (python's zipfile, csv and openpyxl) run
// on the bytes the writers produced.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { loadPage } = require('./lib.js');

// Debian's python, where python3-openpyxl lives.
const PYTHON = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const READER = path.join(__dirname, 'export_read.py');

function hasOpenpyxl() {
  try {
    execFileSync(PYTHON, ['-c', 'import openpyxl'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

/**
 * The writers and what builds a book, from the source modules:
 * { buildXLSX, sheetXML, ..., buildCSV, zipArchive, crc32, CRC_TABLE, addTx,
 *   addTransfer, emptyState, setLang, I18N, book(fill) }.
 */
async function exportModules() {
  const mods = await Promise.all([
    import('../../page/js/export/workbook.js'),
    import('../../page/js/export/csv_print.js'),
    import('../../page/js/export/zip.js'),
    import('../../page/js/ledger/transactions.js'),
    import('../../page/js/storage.js'),
    import('../../page/js/i18n.js'),
    import('../../page/js/i18n-table.js'),
  ]);
  const m = Object.assign({}, ...mods);
  // An empty book that `fill(book)` then fills.
  m.book = (fill) => {
    const b = m.emptyState();
    fill(b);
    return b;
  };
  return m;
}

/**
 * Runs fn with the display language set to lang (and table entries removed
 * for the time, given as [lang, key] pairs), then puts both back.
 */
async function inLanguage(m, lang, fn, without = []) {
  const removed = without.map(([l, k]) => [l, k, m.I18N[l][k]]);
  for (const [l, k] of without) delete m.I18N[l][k];
  m.setLang(lang);
  try {
    return await fn();
  } finally {
    m.setLang('zh');
    for (const [l, k, v] of removed) m.I18N[l][k] = v;
  }
}

/**
 * The page in Chinese (or opts.lang) at a fixed clock. Every download is
 * recorded as {name, blob, type}; every setTimeout as {delay, fn} while still
 * being scheduled as usual.
 */
function openExport(opts = {}) {
  const downloads = [];
  const timers = [];
  const storage = { ferrowick_lang: opts.lang || 'zh', ...(opts.storage || {}) };
  const p = loadPage({
    now: '2024-05-15T10:00:00',
    ...opts,
    storage,
    beforeRun(window) {
      const blobs = new Map();
      let n = 0;
      window.URL.createObjectURL = (blob) => { const u = 'blob:test/' + (++n); blobs.set(u, blob); return u; };
      window.URL.revokeObjectURL = () => {};
      window.HTMLAnchorElement.prototype.click = function () {
        const blob = blobs.get(this.href);
        downloads.push({ name: this.download, blob, type: blob && blob.type });
      };
      const realSetTimeout = window.setTimeout.bind(window);
      window.setTimeout = (fn, delay, ...args) => {
        timers.push({ delay, fn });
        return realSetTimeout(fn, delay, ...args);
      };
      if (opts.beforeRun) opts.beforeRun(window);
    },
  });
  const $ = (id) => p.document.getElementById(id);
  const click = (el) => el.dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));
  const book = () => p.fw.state.state.book;
  // Records added to the open book through the page's own ledger.
  const add = (fill) => fill(p.fw['ledger/transactions'], book());
  return { ...p, $, click, book, add, downloads, timers, toastText: () => $('toast').textContent };
}

/** Bytes of a Blob as a Node Buffer. */
async function blobBytes(blob) {
  return Buffer.from(await blob.arrayBuffer());
}

/** Runs export_read.py on the bytes and returns its JSON view. */
function readWith(mode, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-export-'));
  const file = path.join(dir, 'out.' + mode);
  try {
    fs.writeFileSync(file, bytes);
    return JSON.parse(execFileSync(PYTHON, [READER, mode, file], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

/** `unzip -t` on the bytes; returns its exit status and output. */
function unzipTest(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-export-'));
  const file = path.join(dir, 'out.zip');
  try {
    fs.writeFileSync(file, bytes);
    try {
      return { status: 0, out: execFileSync('unzip', ['-t', file], { encoding: 'utf8' }) };
    } catch (e) {
      return { status: e.status, out: String(e.stdout) + String(e.stderr) };
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function hasUnzip() {
  try {
    execFileSync('unzip', ['-v'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

module.exports = { exportModules, inLanguage, openExport, blobBytes, readWith, unzipTest, hasUnzip, hasOpenpyxl, PYTHON };
