#!/usr/bin/env node
// Figures for statement import in headless chromium, on the page as the build
// bundles it (with its modules reachable for the reference timings): a
// WeChat-style CSV of 1k, 10k and 100k rows, each with its own 交易单号, chosen
// through the file input and timed from the input's change to the summary
// toast, into an empty book and then again (every row a duplicate), against
// reading and splitting the same file alone (bytes, decoding, CSV splitter);
// the peak JS heap over both imports (the collector's own trace), the heap
// still in use after them and a full collection (the book itself), and the
// renderer's peak resident memory; then a 1,000,000-row
// CSV: its summary, and whether the tab still answers. With --xlsx, also a
// 50k-row workbook written by openpyxl (python3-openpyxl). For 100k rows and
// more, each step on its own (reading, booking, saving, drawing) with its
// time and the peak heap while it ran, and both imports made of those steps
// with and without the save. With FERROWICK_BASELINE=<revision>
// every figure is also measured on the page as it was at that revision, in
// the same run, and printed beside it.
// Opened from disk, local storage holds a few MiB: a refused write is dropped
// as if it had been stored, so that the import ends with its summary (the
// save's stringify is still made and counted).
//   [FERROWICK_BASELINE=HEAD~3] node bench/import.js [--xlsx] [sizes…]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');
const { gcHeapsBefore, launchGcTraced, rendererRss, pages } = require('./page_lib.js');

const args = process.argv.slice(2);
const XLSX = args.includes('--xlsx');
const SIZES = args.map(Number).filter((n) => n > 0);
const MILLION = 1000000;

function wechatCsv(rows) {
  const head = ['微信支付账单明细,,,,,,,,,', '起始时间：[2024-01-01 00:00:00] 终止时间：[2024-12-31 23:59:59],,,,,,,,,', ',,,,,,,,,',
    '交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号'];
  const lines = [];
  for (let i = 0; i < rows; i++) {
    const d = new Date(Date.UTC(2024, 0, 1) + (i % 366) * 86400000).toISOString().slice(0, 10);
    const out = i % 7 !== 0;
    lines.push(`${d} ${String(i % 24).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}:00,商户消费,商户${i % 997},"订单${i % 5000}",`
      + `${out ? '支出' : '收入'},¥${(1 + (i % 5000) / 7).toFixed(2)},零钱,支付成功,"42000${String(i).padStart(12, '0')}\t","M${i}\t"`);
  }
  return '\ufeff' + head.concat(lines).join('\r\n') + '\r\n';
}

function openpyxlWorkbook(rows, file) {
  const script = `
import datetime, sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet('账单')
ws.append(['交易时间', '交易类型', '交易对方', '商品', '收/支', '金额(元)', '支付方式', '当前状态'])
base = datetime.datetime(2024, 1, 1)
for i in range(int(sys.argv[1])):
    ws.append([base + datetime.timedelta(minutes=37 * i), '商户消费', '商户%d' % (i % 997), '订单%d' % i,
               '支出' if i % 7 else '收入', round(1 + (i % 5000) / 7, 2), '零钱', '支付成功'])
wb.save(sys.argv[2])
`;
  execFileSync('/usr/bin/python3', ['-c', script, String(rows), file]);
}

// The page's peak JS heap: the largest heap V8 reports before any of its
// collections (--trace-gc on the renderer's output) while sampling runs, and
// the inspector's figure at the start and the end. Sampling starts after a
// full collection, whose lines name the page's isolate: only its lines count.
const gcLines = [];
const FORCED = /low memory notification/;
const settle = () => new Promise((r) => setTimeout(r, 150));
async function heapSampler(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await settle();
  const from = gcLines.length;
  const forced = gcLines.slice(0, from).reverse().find((l) => FORCED.test(l));
  const isolate = forced ? /^\[[^\]]+\]/.exec(forced)[0] : '';
  let peak = 0;
  const sample = async () => {
    try { peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize); } catch { /* closing */ }
  };
  await sample();
  return {
    async stop() {
      await sample();
      await settle();
      let collections = 0;
      const mine = gcLines.slice(from).filter((l) => !isolate || l.startsWith(isolate));
      for (const heap of gcHeapsBefore(mine)) { peak = Math.max(peak, heap); collections++; }
      return { peak, samples: collections };
    },
  };
}

async function timedImport(page, file, rootPid) {
  await page.evaluate(() => {
    const toast = document.getElementById('toast');
    toast.textContent = '';
    window.__bench = { start: 0, end: 0, text: '' };
    // Capture runs before the page's own change handler.
    document.addEventListener('change', () => { window.__bench.start = performance.now(); }, { capture: true, once: true });
    const obs = new MutationObserver(() => {
      if (toast.textContent && !window.__bench.end) {
        window.__bench.end = performance.now();
        window.__bench.text = toast.textContent;
        obs.disconnect();
      }
    });
    obs.observe(toast, { childList: true, characterData: true, subtree: true });
  });
  const base = rendererRss(rootPid);
  let peak = base;
  const timer = setInterval(() => { peak = Math.max(peak, rendererRss(rootPid)); }, 25);
  await page.setInputFiles('#file', file);
  // Bounded: an import that never shows its summary ends the bench instead of holding it.
  await page.waitForFunction(() => window.__bench.end > 0, null, { timeout: 180000, polling: 100 });
  clearInterval(timer);
  peak = Math.max(peak, rendererRss(rootPid));
  const r = await page.evaluate(() => window.__bench);
  return { ms: r.end - r.start, text: r.text, peak, base };
}

// Reading and splitting alone, as the import does it: the file's bytes, the
// text (UTF-8, else GBK), the CSV splitter. Best of three.
async function readSplitMs(page, buffer) {
  return page.evaluate(async (b64) => {
    const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const file = new File([raw], 'x.csv');
    const { decodeText, parseCSV } = window.fw['import/statements'];
    let best = Infinity;
    for (let i = 0; i < 3; i++) {
      const t0 = performance.now();
      const rows = parseCSV(decodeText(new Uint8Array(await file.arrayBuffer())));
      best = Math.min(best, performance.now() - t0);
      if (!rows.length) throw new Error('nothing split');
    }
    return best;
  }, buffer.toString('base64'));
}

// Where an import's time and heap go: each step of it run on its own through
// the page's modules (the statement reader on the file's bytes, the booking
// step, saving, drawing), twice; each step after a full collection, with its
// time, the heap in use before it and the peak heap while it ran.
async function phases(page, cdp, file) {
  await page.evaluate((b64) => {
    window.__phase = { bytes: Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)), read: null };
  }, file.buffer.toString('base64'));
  const steps = ['read', 'book', 'save', 'draw'];
  const out = [];
  for (let pass = 1; pass <= 2; pass++) {
    for (const name of steps) {
      const heap = await heapSampler(cdp);
      const before = (await cdp.send('Runtime.getHeapUsage')).usedSize;
      const ms = await page.evaluate(async ({ name, fileName }) => {
        const fw = window.fw;
        const ph = window.__phase;
        const t0 = performance.now();
        if (name === 'read') ph.read = await fw['import/statements'].readStatement(fileName, ph.bytes);
        else if (name === 'book') {
          fw['import/ingest'].ingestEntries(fw.state.state.book, ph.read.entries, { accountId: 'wechat', repair: true });
          ph.read = null;
        } else if (name === 'save') {
          try { fw.storage.save(); } catch { /* told on the page */ }
        } else fw['ui/render'].render();
        return performance.now() - t0;
      }, { name, fileName: file.name });
      const { peak } = await heap.stop();
      out.push(`${pass}: ${name} ${ms.toFixed(0)} ms, ${mib(before)}→${mib(peak)} MiB`);
    }
  }
  await page.evaluate(() => { window.__phase = null; });
  return out.join('; ');
}

const mib = (b) => (b / 1048576).toFixed(0);

// The peak heap of both imports made of the page's steps one after another,
// as the import card makes them, with or without saving: how much of the
// peak is the save's.
async function bothImports(browser, url, file, saving) {
  const { page, cdp } = await freshPage(browser, url);
  await page.evaluate((b64) => {
    window.__phase = { bytes: Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)) };
  }, file.buffer.toString('base64'));
  const heap = await heapSampler(cdp);
  await page.evaluate(async ({ name, saving }) => {
    const fw = window.fw;
    for (let pass = 1; pass <= 2; pass++) {
      const book = fw.state.state.book;
      const read = await fw['import/statements'].readStatement(name, window.__phase.bytes);
      const { accountId } = fw['import/ingest'].fileAccount(book, read.kind, read.tail, 'CNY');
      for (const g of fw['import/currency_route'].routeByCurrency(book, read.entries, accountId, read.kind, read.tail)) {
        fw['import/ingest'].ingestEntries(book, g.entries, { accountId: g.accountId, repair: true });
      }
      if (saving) try { fw.storage.save(); } catch { /* told on the page */ }
      fw['ui/render'].render();
    }
  }, { name: file.name, saving });
  const { peak } = await heap.stop();
  await page.context().close();
  return peak;
}

async function freshPage(browser, url) {
  const page = await (await browser.newContext({ locale: 'zh-CN' })).newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.addInitScript(() => {
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      try { set.call(this, k, v); } catch (e) { if (!(e && e.name === 'QuotaExceededError')) throw e; }
    };
  });
  await page.goto(url);
  const cdp = await page.context().newCDPSession(page);
  return { page, cdp };
}

// One page's figures for one size; printed as they come.
async function measureSize(browser, url, label, n, file, rootPid) {
  const { page, cdp } = await freshPage(browser, url);
  const readMs = await readSplitMs(page, file.buffer);
  const heap = await heapSampler(cdp);
  const first = await timedImport(page, file.path, rootPid);
  const again = await timedImport(page, file.path, rootPid);
  const { peak: heapPeak, samples } = await heap.stop();
  const count = await page.evaluate(() => window.fw.state.state.book.txs.length);
  await cdp.send('HeapProfiler.collectGarbage');
  const live = (await cdp.send('Runtime.getHeapUsage')).usedSize;
  await page.context().close();
  const r = { first: first.ms, again: again.ms, read: readMs, firstX: first.ms / readMs, againX: again.ms / readMs,
    peak: heapPeak, live, rssBefore: first.base, rssPeak: Math.max(first.peak, again.peak) };
  console.log([label.padEnd(LABEL_W), String(n).padEnd(8), String(file.buffer.length).padEnd(10), r.first.toFixed(0).padStart(8),
    r.again.toFixed(0).padStart(9), readMs.toFixed(0).padStart(14), r.firstX.toFixed(1).padStart(11),
    r.againX.toFixed(1).padStart(11), (mib(heapPeak) + ` (${samples})`).padStart(18), mib(live).padStart(20), mib(r.rssBefore).padStart(14),
    mib(r.rssPeak).padStart(12), ` ${count} records; ${first.text} | ${again.text}`].join(' '));
  if (n >= 100000) {
    const fresh = await freshPage(browser, url);
    console.log(`${label.padEnd(LABEL_W)} ${n} rows step by step: ${await phases(fresh.page, fresh.cdp, file)}`);
    await fresh.page.context().close();
    r.stepsPeak = await bothImports(browser, url, file, true);
    r.unsavedPeak = await bothImports(browser, url, file, false);
    console.log(`${label.padEnd(LABEL_W)} ${n} rows twice through reader, booking, save and drawing, with no collection forced between: `
      + `heap peak ${mib(r.stepsPeak)} MiB; the same without the save (its JSON of the book): ${mib(r.unsavedPeak)} MiB`);
  }
  return r;
}

let LABEL_W = 4;

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-bench-'));
  const all = pages();
  LABEL_W = Math.max(...all.map((p) => p.label.length));
  const server = await launchGcTraced(gcLines);
  const rootPid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  console.log('page'.padEnd(LABEL_W) + ' rows     bytes      first_ms  again_ms  read+split_ms  first/read  again/read  heap_peak_MiB(gcs)  heap_live_after_MiB  rss_before_MB  peak_rss_MB  summaries');
  const figures = [];
  for (const n of SIZES.length ? SIZES : [1000, 10000, 100000]) {
    const text = wechatCsv(n);
    const file = { name: `微信支付账单_${n}.csv`, buffer: Buffer.from(text, 'utf8') };
    // Chosen from disk: a file handed over in the call is decoded by the
    // driver inside the page, in the heap being measured.
    file.path = path.join(dir, file.name);
    fs.writeFileSync(file.path, file.buffer);
    const by = {};
    for (const p of all) by[p.label] = await measureSize(browser, p.url, p.label, n, file, rootPid);
    figures.push({ n, by });
  }
  for (const p of all) {
    const { page, cdp } = await freshPage(browser, p.url);
    // Too large for the driver's buffers: handed over as a file on disk.
    const file = path.join(dir, `微信支付账单_${MILLION}.csv`);
    if (!fs.existsSync(file)) fs.writeFileSync(file, wechatCsv(MILLION));
    const heap = await heapSampler(cdp);
    const r = await timedImport(page, file, rootPid);
    const { peak: heapPeak } = await heap.stop();
    const alive = await page.evaluate(() => 1 + 1).catch(() => 0);
    const count = await page.evaluate(() => window.fw.state.state.book.txs.length).catch(() => -1);
    console.log(`${p.label.padEnd(LABEL_W)} ${MILLION} rows (${fs.statSync(file).size} bytes): ${r.ms.toFixed(0)} ms to the summary; heap peak ${mib(heapPeak)} MiB, `
      + `renderer RSS ${mib(r.peak)} MB peak; tab ${alive === 2 ? 'answers' : 'gone'}; ${count} records; ${r.text}`);
    await page.context().close();
  }
  if (XLSX) {
    const file = path.join(dir, 'bill.xlsx');
    openpyxlWorkbook(50000, file);
    for (const p of all) {
      const { page } = await freshPage(browser, p.url);
      const r = await timedImport(page, file, rootPid);
      const readMs = await page.evaluate(async (b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const t0 = performance.now();
        await window.fw['import/xlsx'].parseXLSX(bytes);
        return performance.now() - t0;
      }, fs.readFileSync(file).toString('base64'));
      console.log(`${p.label.padEnd(LABEL_W)} xlsx 50000 rows (${fs.statSync(file).size} bytes, openpyxl): ${r.ms.toFixed(0)} ms to the summary, `
        + `${readMs.toFixed(0)} ms of it reading the workbook; renderer RSS ${mib(r.base)} MB before, ${mib(r.peak)} MB peak; ${r.text}`);
      await page.context().close();
    }
  }
  if (all.length > 1) {
    // The main figures side by side.
    console.log('\n' + 'rows'.padEnd(8) + 'figure'.padEnd(26) + all.map((p) => p.label.padStart(Math.max(12, p.label.length + 2))).join(''));
    const rowsOf = [['first_ms', (r) => r.first.toFixed(0)], ['again_ms', (r) => r.again.toFixed(0)], ['read+split_ms', (r) => r.read.toFixed(0)],
      ['first/read', (r) => r.firstX.toFixed(1)], ['again/read', (r) => r.againX.toFixed(1)], ['heap_peak_MiB', (r) => mib(r.peak)],
      ['heap_live_after_MiB', (r) => mib(r.live)], ['peak_rss_MB', (r) => mib(r.rssPeak)],
      ['steps_heap_peak_MiB', (r) => (r.stepsPeak ? mib(r.stepsPeak) : '—')], ['unsaved_heap_peak_MiB', (r) => (r.unsavedPeak ? mib(r.unsavedPeak) : '—')]];
    for (const { n, by } of figures) {
      for (const [name, f] of rowsOf) {
        console.log(String(n).padEnd(8) + name.padEnd(26) + all.map((p) => f(by[p.label]).padStart(Math.max(12, p.label.length + 2))).join(''));
      }
    }
  }
  await browser.close();
  await server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}

main().catch((e) => { console.error(e); process.exit(1); });
