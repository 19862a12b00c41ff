// One scenario = one fresh host (temp data dir) + one fresh browser context in
// Debian's headless chromium, driven by playwright-core.
'use strict';
const fs = require('node:fs');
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
 *   opts.goto:     false to skip loading the page
 * Returns { host, context, page, dataFile, readData(), close() }.
 */
async function openApp(opts = {}) {
  const host = await startHost(opts.host || {});
  const browser = await sharedBrowser();
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 1280, height: 880 },
    acceptDownloads: true,
    locale: 'zh-CN',
  });
  if (opts.time) await context.clock.install({ time: new Date(opts.time) });
  const page = await context.newPage();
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

async function closeBrowser() {
  if (browserPromise) {
    const b = await browserPromise;
    browserPromise = null;
    await b.close();
  }
}

module.exports = { openApp, closeBrowser, chromiumPath, storedState, waitForData, BASE };
