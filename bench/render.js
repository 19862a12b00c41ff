#!/usr/bin/env node
// Figures for the page's redraws, in headless chromium, on books spread
// evenly over five years of months ending with the current one, each measured
// to the end of the frame that shows it (js is its synchronous part):
//   month   `render` of the current month of a 100k book (3 accounts, no
//           panels; then 20 accounts with every panel filled and every card
//           open), beside a bare filter + sort + innerHTML of the same rows
//   all     `render` of the all-months view of 1k, 10k and 100k
//   search  a keystroke in `search` and clearing it again (all months), with
//           the list out of sight below, then with the search box at the top
//           of the screen and the list's first rows in sight
//   scroll  300 frames of scrolling the all-months list of 100k: each frame's
//           script and layout (resize observers' callbacks included), the
//           longest gap between frames; the garbage of building the book is
//           collected first (its size, and the heap's growth, are shown)
//   add     one entry typed in the quick box and Enter, in the month view of 100k
//           (with FERROWICK_BIN, under scripts/netns.sh: also served by that host)
//   heap    JS heap with a 100k book in memory and drawn
//   english the month view displayed in English, with its translation pass
// With FERROWICK_BASELINE=<revision> every figure is also measured on the
// page as it was at that revision, in the same run, and printed beside it.
// Prints figures only.
//   [FERROWICK_BASELINE=HEAD~3] node bench/render.js [month|all|search|scroll|add|heap|english…]
'use strict';
const fs = require('node:fs');
const { fileURLToPath } = require('node:url');
const { openUrl, pages, closeAll, ms } = require('./page_lib.js');

const WANT = new Set(process.argv.slice(2));
const want = (k) => !WANT.size || WANT.has(k);
// The old page draws every row; past this many its all-months figures take
// minutes and are left out.
const SLOW_ROWS = Number(process.env.FERROWICK_BENCH_SLOW_ROWS || 20000);

const results = new Map();
let pageLabel = '';
function put(key, label, x) {
  if (!results.has(key)) results.set(key, { label, by: {} });
  results.get(key).by[pageLabel] = x;
}

// One entry typed in the quick box and Enter, in the month view of 100k.
async function addOne() {
  const month = benchBook({ n: 100000, months: 60, accounts: 3, panels: false });
  benchView(month);
  fw['ui/render'].render();
  const box = document.getElementById('quick');
  const runs = [];
  for (let i = 0; i < 5; i++) {
    box.value = '午饭 ' + (30 + i);
    box.dispatchEvent(new Event('input', { bubbles: true }));
    runs.push(await benchFrame(() => {
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    }));
  }
  const mid = (xs) => xs.slice().sort((a, b) => a - b)[2];
  return { js: mid(runs.map((x) => x.js)), frame: mid(runs.map((x) => x.frame)), size: fw.state.state.book.txs.length };
}

// Run in the page before its script: every resize observer's callback is
// timed, with the layout it leaves for the frame, into `benchObserved` (ms).
function timeResizeObservers() {
  const Native = window.ResizeObserver;
  if (!Native) return;
  window.benchObserved = 0;
  window.ResizeObserver = class extends Native {
    constructor(callback) {
      super((entries, observer) => {
        const t0 = performance.now();
        try {
          callback(entries, observer);
        } finally {
          void document.body.offsetHeight;
          window.benchObserved += performance.now() - t0;
        }
      });
    }
  };
}

async function runCases(label, url) {
  pageLabel = label;
  const { page, context } = await openUrl(url);
  // A rough guess, used only to leave out what the old page cannot do in time.
  const windowed = await page.evaluate(() => !!window.fw['ui/list']);
  const rowsDrawnFor = (n) => windowed || n <= SLOW_ROWS;

  if (want('month')) {
    for (const [accounts, panels] of [[3, false], [20, true]]) {
      const r = await page.evaluate(async ({ accounts, panels }) => {
        const month = benchBook({ n: 100000, months: 60, accounts, panels });
        document.querySelectorAll('details').forEach((d) => { d.open = panels || d.open; });
        benchView(month);
        const out = await benchMedian(fw['ui/render'].render, 7);
        out.rows = document.querySelectorAll('#tbody tr[data-id], #tbody tr:not([aria-hidden])').length;
        // The bare floor: the same month's rows filtered, sorted and written
        // as plain markup, with no picker lists, panels or summary.
        const tbody = document.getElementById('tbody');
        out.bare = await benchMedian(() => {
          const rows = fw.state.state.book.txs.filter((t) => t.date.startsWith(month))
            .sort((a, b) => (b.date > a.date ? 1 : b.date < a.date ? -1 : b.id > a.id ? 1 : -1));
          let h = '';
          for (const t of rows) {
            h += '<tr><td><input type="checkbox"></td><td>' + t.date + '</td><td>' + t.desc + '</td><td><select><option>'
              + t.cat + '</option></select></td><td>' + t.accountId + '</td><td>' + t.source + '</td><td>' + t.amount
              + '</td><td><button>编辑</button> <button>复制</button> <button>删除</button></td></tr>';
          }
          tbody.innerHTML = h;
        }, 7);
        out.bareRows = tbody.rows.length;
        fw['ui/render'].render();
        return out;
      }, { accounts, panels });
      const what = 'month of 100k/5y, ' + accounts + ' accounts' + (panels ? ', all panels' : '');
      put('month' + accounts, what, r);
      put('bare' + accounts, what + ': bare filter+sort+innerHTML (' + r.bareRows + ' rows)', r.bare);
    }
  }

  if (want('all')) {
    for (const n of [1000, 10000, 100000]) {
      if (!rowsDrawnFor(n)) { put('all' + n, 'all months of ' + n / 1000 + 'k', null); continue; }
      const r = await page.evaluate(async (n) => {
        benchBook({ n, months: 60, accounts: 3, panels: false });
        benchView('');
        return benchMedian(fw['ui/render'].render, n > 20000 ? 3 : 5);
      }, n);
      put('all' + n, 'all months of ' + n / 1000 + 'k', r);
    }
  }

  if (want('search')) {
    for (const n of [10000, 100000]) {
      if (!rowsDrawnFor(n)) {
        put('search' + n, 'search keystroke "商户42", all months of ' + n / 1000 + 'k', null);
        put('clear' + n, 'clearing the search, all months of ' + n / 1000 + 'k', null);
        put('searchSeen' + n, 'search keystroke, all months of ' + n / 1000 + 'k, list in sight', null);
        put('clearSeen' + n, 'clearing the search, all months of ' + n / 1000 + 'k, list in sight', null);
        continue;
      }
      const r = await page.evaluate(async (n) => {
        benchBook({ n, months: 60, accounts: 3, panels: false });
        benchView('');
        fw['ui/render'].render();
        const search = document.getElementById('search');
        const type = (q) => () => { search.value = q; search.dispatchEvent(new Event('input', { bubbles: true })); };
        const out = {};
        // A key that narrows the whole book to a few hundred, then clearing it.
        const runs = [];
        for (let i = 0; i < 3; i++) {
          const key = await benchFrame(type('商户42'));
          const clear = await benchFrame(type(''));
          runs.push({ key, clear });
        }
        const mid = (xs) => xs.slice().sort((a, b) => a - b)[1];
        out.key = { js: mid(runs.map((x) => x.key.js)), frame: mid(runs.map((x) => x.key.frame)) };
        out.clear = { js: mid(runs.map((x) => x.clear.js)), frame: mid(runs.map((x) => x.clear.frame)) };
        // The same with the search box at the top of the screen, the list's
        // first rows in sight below it (as while typing there).
        search.scrollIntoView();
        await frameEnd();
        const seen = [];
        for (let i = 0; i < 3; i++) {
          const key = await benchFrame(type('商户42'));
          const clear = await benchFrame(type(''));
          seen.push({ key, clear });
        }
        out.keySeen = { js: mid(seen.map((x) => x.key.js)), frame: mid(seen.map((x) => x.key.frame)) };
        out.clearSeen = { js: mid(seen.map((x) => x.clear.js)), frame: mid(seen.map((x) => x.clear.frame)) };
        scrollTo(0, 0);
        return out;
      }, n);
      put('search' + n, 'search keystroke "商户42", all months of ' + n / 1000 + 'k', r.key);
      put('clear' + n, 'clearing the search, all months of ' + n / 1000 + 'k', r.clear);
      put('searchSeen' + n, 'search keystroke, all months of ' + n / 1000 + 'k, list in sight', r.keySeen);
      put('clearSeen' + n, 'clearing the search, all months of ' + n / 1000 + 'k, list in sight', r.clearSeen);
    }
  }

  if (want('scroll')) {
    const n = 100000;
    if (!rowsDrawnFor(n)) {
      put('scroll', 'scroll all months of 100k: worst frame js+layout of 300', null);
      put('scrollgap', 'scroll all months of 100k: worst gap between frames', null);
    } else {
      // A page of its own, whose resize observers' callbacks are timed with
      // the layout they leave to do: work a list does after layout is part
      // of the frame.
      const { page: p, context: ctx } = await openUrl(url, { before: (pg) => pg.addInitScript(timeResizeObservers) });
      await p.evaluate(async (n) => {
        benchBook({ n, months: 60, accounts: 3, panels: false });
        benchView('');
        fw['ui/render'].render();
        await frameEnd();
      }, n);
      // Building the book here leaves MiB of garbage whose major collection
      // would land in the middle of the scrolling: it is the bench's, not
      // the list's, so it is collected first (and its size shown).
      const cdp = await ctx.newCDPSession(p);
      const heapBefore = await p.evaluate(() => performance.memory.usedJSHeapSize);
      await cdp.send('HeapProfiler.enable');
      await cdp.send('HeapProfiler.collectGarbage');
      await cdp.detach();
      const r = await p.evaluate(async () => {
        const top = document.getElementById('tbody').getBoundingClientRect().top + scrollY;
        scrollTo(0, top);
        await frameEnd();
        const heap0 = performance.memory.usedJSHeapSize;
        // Every frame's script and layout, frame after frame: the page is
        // scrolled between frames (as a wheel or the scroll bar does), and
        // the frame that shows it is measured from the first thing it runs
        // (the scroll event the list answers, or an animation callback) to
        // the end of its layout, with the resize observers' callbacks after
        // it (and the scroll call itself).
        let start = Infinity;
        const mark = () => { if (start === Infinity) start = performance.now(); };
        addEventListener('scroll', mark, { capture: true, passive: true });
        const raf = window.requestAnimationFrame;
        window.requestAnimationFrame = (f) => raf.call(window, (t) => { mark(); f(t); });
        const afterFrame = () => new Promise((res) => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => res();
          ch.port2.postMessage(0);
        });
        const work = [];
        let collections = 0;
        let heap = heap0;
        for (let i = 0; i < 300; i++) {
          start = Infinity;
          const ro0 = window.benchObserved;
          const t0 = performance.now();
          scrollBy(0, i % 50 === 49 ? 4000 : 97);
          const scrolled = performance.now() - t0;
          const laidOut = await new Promise((res) => requestAnimationFrame(() => {
            void document.body.offsetHeight;
            res(performance.now());
          }));
          await afterFrame();
          work.push(scrolled + laidOut - start + window.benchObserved - ro0);
          const now = performance.memory.usedJSHeapSize;
          if (now < heap - 4 * 1048576) collections++;
          heap = now;
        }
        window.requestAnimationFrame = raf;
        removeEventListener('scroll', mark, { capture: true });
        await frameEnd();
        const made = performance.memory.usedJSHeapSize - heap0;
        // Then real frames: the scroll in each frame's callback, the list
        // answering its scroll events by itself; the longest gap between
        // two frames.
        scrollTo(0, top);
        await frameEnd();
        let last = performance.now();
        let gap = 0;
        for (let i = 0; i < 300; i++) {
          await new Promise((res) => requestAnimationFrame(res));
          const now = performance.now();
          if (i > 0) gap = Math.max(gap, now - last);
          last = now;
          scrollBy(0, 97);
        }
        const rows = document.querySelectorAll('#tbody tr').length;
        return { worst: Math.max(...work), median: work.slice().sort((a, b) => a - b)[150], gap, rows, heap0, made, collections };
      });
      await ctx.close();
      put('scroll', 'scroll all months of 100k: worst frame js+layout of 300', { js: r.median, frame: r.worst, note: r.rows + ' rows in the DOM, median ' + r.median.toFixed(1) });
      put('scrollgap', 'scroll all months of 100k: worst gap between frames', { frame: r.gap });
      put('scrollheap', 'scroll: MiB of the book building\'s garbage, collected first', { frame: (heapBefore - r.heap0) / 1048576 });
      put('scrollmade', 'scroll: MiB the JS heap grew by in the 300 frames', { frame: r.made / 1048576 });
      put('scrollgc', 'scroll: major collections in the 300 frames (heap drops of 4 MiB+)', { frame: r.collections });
    }
  }

  if (want('add')) {
    const r = await page.evaluate(addOne);
    put('add', 'one quick entry in a 100k book, to drawn (opened from disk)', r);
  }
  if (want('add') && process.env.FERROWICK_BIN) {
    // Served by the host, the way the app runs: the instrumented page stands
    // in for the host's own at "/", everything under /api is the real host.
    const html = fs.readFileSync(fileURLToPath(url), 'utf8');
    const { startHost, BASE } = require('../tests/support/host');
    const host = await startHost();
    try {
      const { page: p, context: ctx } = await openUrl(BASE + '/', {
        before: (pg) => pg.route(BASE + '/', (route) => route.fulfill({ body: html, contentType: 'text/html; charset=utf-8' })),
      });
      put('served', 'one quick entry in a 100k book, to drawn (served by the host)', await p.evaluate(addOne));
      await ctx.close();
    } finally {
      await host.stop();
    }
  }

  if (want('english')) {
    const r = await page.evaluate(async () => {
      const month = benchBook({ n: 100000, months: 60, accounts: 3, panels: false });
      benchView(month);
      fw['ui/translate'].applyLang('en', true);
      await frameEnd();
      const out = await benchMedian(fw['ui/render'].render, 5);
      fw['ui/translate'].applyLang('zh', true);
      return out;
    });
    put('english', 'month of 100k/5y in English', r);
  }
  await context.close();

  if (want('heap')) {
    // A 100k book in memory and drawn, after a full collection. (Loading it
    // from the data file is bench/startup.js; from disk, local storage
    // cannot hold it.)
    const { page: p, context: ctx } = await openUrl(url);
    await p.evaluate(() => {
      benchBook({ n: 100000, months: 60, accounts: 3, panels: false });
      fw['ui/render'].render();
    });
    const cdp = await ctx.newCDPSession(p);
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    put('heap', 'JS heap, 100k book built in the page and drawn (MiB)', { frame: usedSize / 1048576 });
    await ctx.close();
  }
}

async function main() {
  const all = pages();
  for (const p of all) {
    try {
      await runCases(p.label, p.url);
    } catch (e) {
      console.error(p.label + ': ' + (e.stack || e));
    }
  }
  await closeAll();
  const labels = all.map((p) => p.label);
  console.log('case'.padEnd(64) + labels.map((l) => (l + ' js/frame ms').padStart(28)).join(''));
  for (const { label, by } of results.values()) {
    const cells = labels.map((l) => {
      const x = by[l];
      if (x === undefined) return ''.padStart(28);
      if (x === null) return 'not measured'.padStart(28);
      return ((x.js !== undefined ? ms(x.js).trim() + ' / ' : '') + ms(x.frame).trim()).padStart(28);
    });
    console.log(label.padEnd(64) + cells.join(''));
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
