// One scenario = one fresh host (temp data dir) + one fresh browser context in
// Debian's headless chromium, driven by playwright-core.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startHost, BASE } = require('../support/host');

function chromiumPath() {
  if (process.env.FERROWICK_CHROMIUM) return process.env.FERROWICK_CHROMIUM;
  for (const p of ['/usr/bin/chromium', '/usr/bin/chromium-browser', '/usr/bin/google-chrome']) {
    if (fs.existsSync(p)) return p;
  }
  throw new Error('no chromium found; install Debian\'s chromium');
}

let browserPromise = null;
function sharedBrowser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({
      executablePath: chromiumPath(),
      headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--disable-quic'],
    });
  }
  return browserPromise;
}

/**
 * Starts a host and opens the page in a new context.
 *   opts.time:     fixed clock (Date or ISO string) installed before the page loads
 *   opts.viewport: {width, height}
 *   opts.host:     options for startHost (env, dataDir…)
 *   opts.data:     an object of texts the data file holds before the host starts
 *   opts.goto:     false to skip loading the page
 * Returns { host, context, page, dataFile, readData(), close() }.
 */
// Served by the host, the page starts once the data file is in, which can be
// after its load event: every navigation of a test waits for that too (a page
// that is not the app, or is closed meanwhile, is not waited for).
let navigationsWait = false;
function waitForStart(page) {
  if (navigationsWait) return;
  navigationsWait = true;
  const proto = Object.getPrototypeOf(page);
  for (const name of ['goto', 'reload']) {
    const navigate = proto[name];
    proto[name] = async function (...args) {
      const res = await navigate.apply(this, args);
      await this.waitForFunction(() => !document.getElementById('quick') || document.documentElement.hasAttribute('data-started'),
        null, { timeout: 20000 }).catch(() => {});
      return res;
    };
  }
}

async function openApp(opts = {}) {
  const hostOpts = { ...(opts.host || {}) };
  if (opts.data) {
    hostOpts.dataDir = hostOpts.dataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-'));
    fs.writeFileSync(path.join(hostOpts.dataDir, 'data.json'), JSON.stringify(opts.data));
  }
  const host = await startHost(hostOpts);
  const browser = await sharedBrowser();
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 1280, height: 880 },
    acceptDownloads: true,
    locale: 'zh-CN',
  });
  if (opts.time) await context.clock.install({ time: new Date(opts.time) });
  const page = await context.newPage();
  waitForStart(page);
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  page.on('dialog', (d) => (opts.onDialog ? opts.onDialog(d) : d.accept()));
  if (opts.goto !== false) await page.goto(BASE + '/');
  return {
    host, context, page, pageErrors,
    dataFile: host.dataFile,
    readData() {
      try { return JSON.parse(fs.readFileSync(host.dataFile, 'utf8')); } catch { return null; }
    },
    async close() {
      await context.close();
      await host.stop();
    },
  };
}

// The default book's state as the data file holds it, or null.
function storedState(data) {
  return data && data.ferrowick_v2_default ? JSON.parse(data.ferrowick_v2_default) : null;
}

// Polls the data file until the default book's state satisfies `pred`.
async function waitForData(app, pred) {
  for (let i = 0; i < 100; i++) {
    const s = storedState(app.readData());
    if (s && pred(s)) return s;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('the data file never reached the expected state');
}

// What the page itself keeps, as the browser's local storage holds it: the
// text of a key, or null.
// Served by the host a change's texts are made when the page is next idle:
// read local storage after that.
function localText(page, key) {
  return page.evaluate((k) => new Promise((resolve) => {
    const read = () => resolve(localStorage.getItem(k));
    if (typeof requestIdleCallback === 'function') requestIdleCallback(() => setTimeout(read, 0), { timeout: 150 });
    else setTimeout(read, 0);
  }), key);
}

// Polls the page's local storage until a book's state is there and satisfies
// `pred`; large states are copied there only after the first drawing.
async function localBook(page, id = 'default', pred = () => true, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let last = null;
  for (;;) {
    const text = await localText(page, 'ferrowick_v2_' + id);
    last = text === null ? null : JSON.parse(text);
    if (last && pred(last)) return last;
    if (Date.now() > end) throw new Error(`local storage never held the expected state of book ${id}; last: ${text && text.slice(0, 300)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The settings record in the page's local storage.
async function localSettings(page) {
  return JSON.parse((await localText(page, 'ferrowick_settings')) || '{}');
}

// The entries the page shows in its yearly summary (income and expense of
// every year; transfers are not counted), read where a book is too large for
// local storage.
async function countedEntries(page) {
  const counts = await page.$$eval('#yearlySummary tbody tr', (rows) => rows.map((r) => r.cells[4].textContent));
  return counts.reduce((sum, c) => sum + Number(c), 0);
}

// Events (requests, downloads) reach this process some time after the browser
// saw them: waits, bounded, until `list` holds at least `atLeast` entries and
// has stopped growing for `quietMs`, and answers its length.
async function countSettled(list, atLeast, quietMs = 300, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let n = -1;
  let since = Date.now();
  while (Date.now() < end) {
    if (list.length !== n) {
      n = list.length;
      since = Date.now();
    } else if (n >= atLeast && Date.now() - since >= quietMs) {
      break;
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  return list.length;
}

async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    browserPromise = null;
    await b.close();
  }
}

module.exports = {
  openApp, closeBrowser, chromiumPath, storedState, waitForData, localText, localBook, localSettings,
  countedEntries, countSettled, BASE,
};
