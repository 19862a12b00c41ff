#!/usr/bin/env node
// Page start-up over the real host with a large data file, in headless
// chromium: from the start of the navigation to the first drawing
// (first-contentful-paint: the page keeps its books hidden until they are
// drawn, so this is the frame that shows them), also as a multiple of the
// empty page's, with where the time goes: the page's own bytes, the page
// read (its script run), the read of "/api/data" (asked for as the page
// begins loading) and what follows both.
//   cold  the host just started with the file (as when the app is opened) and
//         a fresh browser profile: the file is copied into memory and, as far
//         as it fits, into local storage
//   warm  a reload in the same profile, once the first page has settled
// Two books of the same size: one whose entries fill the last twelve months
// (the first drawing lists the current month's), one whose entries all lie
// in earlier years (the current month is empty: loading the file and the
// summaries, without the list). Prints medians and maxima of several loads,
// and the JS heap once the first page has settled with the book. Run:
//   FERROWICK_BIN=build-x/ferrowick scripts/netns.sh node bench/startup.js [MiB]
'use strict';
const fs = require('node:fs');
const { chromium } = require('playwright-core');
const { startHost, BASE } = require('../tests/support/host');
const { chromiumPath } = require('../tests/e2e/lib.js');

const MIB = Number(process.argv[2] || 5);
const RUNS = Number(process.env.FERROWICK_RUNS) || 9;

// A default book of about `mib` MiB of data file, as the page stores it now
// (no first-version mirror), spread over twelve months ending `monthsBack`
// months ago.
function dataFile(mib, monthsBack) {
  const now = new Date();
  const months = [];
  for (let i = 0; i < 12; i++) {
    const d = new Date(now.getFullYear(), now.getMonth() - i - monthsBack, 1);
    months.push(d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0'));
  }
  const list = [];
  const file = () => ({
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }]),
    ferrowick_current_book: 'default',
    ferrowick_settings: '{}',
    ferrowick_lang: 'zh',
    ferrowick_v2_default: JSON.stringify({ txs: list, learned: {}, budget: 3000 }),
  });
  const entry = (i) => {
    const date = months[i % 12] + '-' + String(1 + (i % 28)).padStart(2, '0');
    const amount = 1 + (i % 997) / 10;
    return { id: 's' + i.toString(36), key: date + '|' + amount.toFixed(2) + '|商户' + (i % 700), date, desc: '商户' + (i % 700) + ' 午饭',
      amount, type: i % 9 ? 'out' : 'in', cat: i % 9 ? '餐饮' : '工资', source: '支付宝账单', tags: [], note: '', reimburse: false, accountId: 'alipay' };
  };
  // Bytes of one entry in the file: its JSON, escaped once more as a string value.
  const perEntry = Buffer.byteLength(JSON.stringify(JSON.stringify(entry(5000))));
  const n = Math.round((mib * 1024 * 1024) / perEntry);
  for (let i = 0; i < n; i++) list.push(entry(i));
  return { text: JSON.stringify(file()), entries: n };
}

async function measure(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const done = () => {
      const nav = performance.getEntriesByType('navigation')[0];
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      if (!fcp) return;
      const data = performance.getEntriesByType('resource').find((r) => r.name.endsWith('/api/data') && (r.initiatorType === 'fetch' || r.initiatorType === 'xmlhttprequest'));
      resolve({
        fcp: fcp.startTime,
        html: nav.responseEnd,
        read: data ? data.responseEnd - data.startTime : NaN,
        readEnd: data ? data.responseEnd : NaN,
        domReady: nav.domInteractive,
      });
    };
    done();
    new PerformanceObserver(done).observe({ type: 'paint', buffered: true });
  }));
}

const med = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (xs) => `median ${med(xs).toFixed(1).padStart(6)} ms, max ${Math.max(...xs).toFixed(1).padStart(6)} ms`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `text` null: no data file at all (the empty page).
function putFile(host, text) {
  if (text === null) fs.rmSync(host.dataFile, { force: true });
  else fs.writeFileSync(host.dataFile, text);
}

// `hosts.now` is the running host, started again for every cold load.
async function run(browser, hosts, text, entries) {
  await sleep(500); // the last page's beacon lands first
  const results = { cold: [], warm: [], heap: [] };
  for (let i = 0; i < RUNS; i++) {
    await hosts.now.stop();
    putFile(hosts.now, text);
    hosts.now = await startHost({ dataDir: hosts.now.dir });
    await sleep(300); // the app opens its window this long after it starts
    const host = hosts.now;
    const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(BASE + '/');
    results.cold.push(await measure(page));
    if (i === 0) {
      // The JS heap once the page has settled with the book, after a full collection.
      await sleep(1500);
      const cdp = await context.newCDPSession(page);
      await cdp.send('HeapProfiler.enable');
      await cdp.send('HeapProfiler.collectGarbage');
      results.heap.push((await cdp.send('Runtime.getHeapUsage')).usedSize / 1048576);
      await cdp.detach();
    }
    await sleep(1500); // settled: the start-up push sent, local storage written
    await page.reload();
    results.warm.push(await measure(page));
    await context.close();
    // Each start (and close) sends the snapshot back: the book it sent must be whole.
    await sleep(300);
    if (text !== null) {
      const sent = JSON.parse(JSON.parse(fs.readFileSync(host.dataFile, 'utf8')).ferrowick_v2_default).txs.length;
      if (sent !== entries) throw new Error(`the page kept ${sent} of ${entries} entries`);
    }
  }
  return results;
}

(async () => {
  const hosts = { now: await startHost() };
  const browser = await chromium.launch({
    executablePath: chromiumPath(), headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    // The empty page first: every first drawing is also given as a multiple of its.
    const cases = [['the empty page (no data file)', 0, 0], ['entries in the last 12 months', MIB, 0],
      ['entries in earlier years (current month empty)', MIB, 24], ['for comparison: a book of 10 entries', 10 * 760 / 1048576, 0]];
    const empty = {};
    for (const [label, mib, back] of cases) {
      const { text, entries } = mib ? dataFile(mib, back) : { text: null, entries: 0 };
      const results = await run(browser, hosts, text, entries);
      console.log(text === null ? `${label}; ${RUNS} loads each`
        : `data file ${(Buffer.byteLength(text) / 1024 / 1024).toFixed(2)} MiB, ${entries} entries in the default book, ${label}; ${RUNS} loads each`);
      console.log(`  JS heap after loading, settled: ${results.heap[0].toFixed(1)} MiB`);
      for (const kind of ['cold', 'warm']) {
        const r = results[kind];
        const first = med(r.map((x) => x.fcp));
        if (text === null) empty[kind] = first;
        console.log(`  ${kind}  first drawing      ${fmt(r.map((x) => x.fcp))}   (${(first / empty[kind]).toFixed(2)}× the empty page's)`);
        console.log(`  ${kind}    page bytes in    ${fmt(r.map((x) => x.html))}`);
        console.log(`  ${kind}    page read        ${fmt(r.map((x) => x.domReady))}`);
        console.log(`  ${kind}    /api/data read   ${fmt(r.map((x) => x.read))} (in by ${med(r.map((x) => x.readEnd)).toFixed(1)} ms)`);
        console.log(`  ${kind}    after the file   ${fmt(r.map((x) => x.fcp - Math.max(x.readEnd || 0, x.domReady)))}`);
      }
    }
  } finally {
    await browser.close();
    await hosts.now.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
