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
// 50k-row workbook written by openpyxl (python3-openpyxl).
//   node bench/import.js [--xlsx] [sizes…]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { instrumentedPage } = require('../tests/support/page_bundle.js');
const { launchGcTraced, gcHeapsBefore, rendererRss } = require('./page_lib.js');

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
// the inspector's figure at the start and the end.
const gcLines = [];
function heapSampler(cdp) {
  const from = gcLines.length;
  let peak = 0;
  const sample = async () => {
    try { peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize); } catch { /* closing */ }
  };
  const started = sample();
  return {
    async stop() {
      await started;
      await sample();
      let collections = 0;
      for (const heap of gcHeapsBefore(gcLines.slice(from))) { peak = Math.max(peak, heap); collections++; }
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
  await page.waitForFunction(() => window.__bench.end > 0, null, { timeout: 0, polling: 100 });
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
// the page's modules (reading, splitting, the statement reader, the ingest
// step, saving, drawing), twice, with the JS heap in use after each step.
async function phases(page, buffer) {
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const fw = window.fw;
    const st = fw['import/statements'];
    const book = fw.state.state.book;
    const out = [];
    for (let pass = 1; pass <= 2; pass++) {
      let t = performance.now();
      const step = (name) => {
        const now = performance.now();
        out.push(`${name} ${(now - t).toFixed(0)} ms/${(performance.memory.usedJSHeapSize / 1048576).toFixed(0)} MiB`);
        t = now;
      };
      const text = st.decodeText(bytes); step(pass + ': decode');
      const rows = st.parseCSV(text); step('split');
      const read = st.readRows(rows, 'bench'); step('reader');
      fw['import/ingest'].ingestEntries(book, read.entries, { accountId: 'wechat', repair: true }); step('ingest');
      try { fw.storage.save(); } catch { /* told on the page */ } step('save');
      fw['ui/render'].render(); step('draw');
    }
    return out.join(', ');
  }, buffer.toString('base64'));
}

async function freshPage(browser, htmlFile) {
  const page = await (await browser.newContext({ locale: 'zh-CN' })).newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(pathToFileURL(htmlFile).href);
  const cdp = await page.context().newCDPSession(page);
  return { page, cdp };
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-bench-'));
  const htmlFile = path.join(dir, 'ferrowick.html');
  fs.writeFileSync(htmlFile, instrumentedPage());
  const server = await launchGcTraced(gcLines);
  const rootPid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  const mb = (b) => (b / 1048576).toFixed(0);
  console.log('rows     bytes      first_ms  again_ms  read+split_ms  first/read  again/read  heap_peak_MiB(gcs)  heap_live_after_MiB  rss_before_MB  peak_rss_MB  summaries');
  for (const n of SIZES.length ? SIZES : [1000, 10000, 100000]) {
    const { page, cdp } = await freshPage(browser, htmlFile);
    const text = wechatCsv(n);
    const file = { name: `微信支付账单_${n}.csv`, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') };
    const readMs = await readSplitMs(page, file.buffer);
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = heapSampler(cdp);
    const first = await timedImport(page, file, rootPid);
    const again = await timedImport(page, file, rootPid);
    const { peak: heapPeak, samples } = await heap.stop();
    const count = await page.evaluate(() => window.fw.state.state.book.txs.length);
    await cdp.send('HeapProfiler.collectGarbage');
    const live = (await cdp.send('Runtime.getHeapUsage')).usedSize;
    console.log([String(n).padEnd(8), String(file.buffer.length).padEnd(10), first.ms.toFixed(0).padStart(8),
      again.ms.toFixed(0).padStart(9), readMs.toFixed(0).padStart(14), (first.ms / readMs).toFixed(1).padStart(11),
      (again.ms / readMs).toFixed(1).padStart(11), (mb(heapPeak) + ` (${samples})`).padStart(18), mb(live).padStart(20), mb(first.base).padStart(14),
      mb(Math.max(first.peak, again.peak)).padStart(12), ` ${count} records; ${first.text} | ${again.text}`].join(' '));
    await page.context().close();
    if (n >= 100000) {
      const fresh = await freshPage(browser, htmlFile);
      console.log(`  ${n} rows step by step: ${await phases(fresh.page, file.buffer)}`);
      await fresh.page.context().close();
    }
  }
  {
    const { page, cdp } = await freshPage(browser, htmlFile);
    // Too large for the driver's buffers: handed over as a file on disk.
    const file = path.join(dir, `微信支付账单_${MILLION}.csv`);
    fs.writeFileSync(file, wechatCsv(MILLION));
    const heap = heapSampler(cdp);
    const r = await timedImport(page, file, rootPid);
    const { peak: heapPeak } = await heap.stop();
    const alive = await page.evaluate(() => 1 + 1).catch(() => 0);
    const count = await page.evaluate(() => window.fw.state.state.book.txs.length).catch(() => -1);
    console.log(`${MILLION} rows (${fs.statSync(file).size} bytes): ${r.ms.toFixed(0)} ms to the summary; heap peak ${mb(heapPeak)} MiB, `
      + `renderer RSS ${mb(r.peak)} MB peak; tab ${alive === 2 ? 'answers' : 'gone'}; ${count} records; ${r.text}`);
    await page.context().close();
  }
  if (XLSX) {
    const file = path.join(dir, 'bill.xlsx');
    openpyxlWorkbook(50000, file);
    const { page } = await freshPage(browser, htmlFile);
    const r = await timedImport(page, file, rootPid);
    const readMs = await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const t0 = performance.now();
      await window.fw['import/xlsx'].parseXLSX(bytes);
      return performance.now() - t0;
    }, fs.readFileSync(file).toString('base64'));
    console.log(`xlsx 50000 rows (${fs.statSync(file).size} bytes, openpyxl): ${r.ms.toFixed(0)} ms to the summary, `
      + `${readMs.toFixed(0)} ms of it reading the workbook; renderer RSS ${mb(r.base)} MB before, ${mb(r.peak)} MB peak; ${r.text}`);
  }
  await browser.close();
  await server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}

main().catch((e) => { console.error(e); process.exit(1); });
