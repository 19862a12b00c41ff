#!/usr/bin/env node
// Figures for statement import in headless chromium: a WeChat-style CSV of
// 1k, 10k and 100k rows chosen through the file input, timed from the
// input's change to the summary toast, into an empty book and then again
// (every row a duplicate); the time of the CSV splitter alone; the peak
// resident memory of the page's renderer. With --xlsx, also a 50k-row
// workbook written by openpyxl (/usr/bin/python3 with python3-openpyxl).
//   FERROWICK_PAGE=build-x/ferrowick.html node bench/import.js [--xlsx] [sizes…]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { chromiumPath } = require('../tests/e2e/lib.js');

const PAGE = process.env.FERROWICK_PAGE || path.join(__dirname, '..', 'build', 'ferrowick.html');
const args = process.argv.slice(2);
const XLSX = args.includes('--xlsx');
const SIZES = args.map(Number).filter((n) => n > 0);

function wechatCsv(rows) {
  const head = ['微信支付账单明细,,,,,,,', '起始时间：[2024-01-01 00:00:00] 终止时间：[2024-12-31 23:59:59],,,,,,,', ',,,,,,,',
    '交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态'];
  const lines = [];
  for (let i = 0; i < rows; i++) {
    const d = new Date(Date.UTC(2024, 0, 1) + (i % 366) * 86400000).toISOString().slice(0, 10);
    const out = i % 7 !== 0;
    lines.push(`${d} ${String(i % 24).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}:00,商户消费,商户${i % 997},"订单${i}",${out ? '支出' : '收入'},¥${(1 + (i % 5000) / 7).toFixed(2)},零钱,支付成功`);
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

// The renderer processes below the browser that this script started.
function rendererRss(rootPid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const ppid = Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${d}/status`, 'utf8'))[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  let total = 0;
  const walk = (pid) => {
    for (const c of children.get(pid) || []) {
      try {
        if (fs.readFileSync(`/proc/${c}/cmdline`, 'utf8').includes('--type=renderer')) {
          total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${c}/status`, 'utf8'))[1]) * 1024;
        }
      } catch { /* gone */ }
      walk(c);
    }
  };
  walk(rootPid);
  return total;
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

async function main() {
  const server = await chromium.launchServer({ executablePath: chromiumPath(), headless: true, args: ['--disable-gpu', '--no-first-run'] });
  const rootPid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  const mb = (b) => (b / 1048576).toFixed(0);
  console.log('rows     bytes      first_ms   again_ms   split_ms  rss_before_MB  peak_rss_MB  first summary');
  for (const n of SIZES.length ? SIZES : [1000, 10000, 100000]) {
    const page = await (await browser.newContext({ locale: 'zh-CN' })).newPage();
    await page.goto(pathToFileURL(PAGE).href);
    const text = wechatCsv(n);
    const file = { name: `微信支付账单_${n}.csv`, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') };
    const first = await timedImport(page, file, rootPid);
    const again = await timedImport(page, file, rootPid);
    const splitMs = await page.evaluate((t) => {
      const t0 = performance.now();
      parseCSV(t);
      return performance.now() - t0;
    }, text);
    console.log([String(n).padEnd(8), String(file.buffer.length).padEnd(10), first.ms.toFixed(0).padStart(9),
      again.ms.toFixed(0).padStart(10), splitMs.toFixed(0).padStart(10), mb(first.base).padStart(14),
      mb(Math.max(first.peak, again.peak)).padStart(12),
      ' ' + first.text].join(' '));
    await page.context().close();
  }
  if (XLSX) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-bench-')), 'bill.xlsx');
    openpyxlWorkbook(50000, file);
    const page = await (await browser.newContext({ locale: 'zh-CN' })).newPage();
    await page.goto(pathToFileURL(PAGE).href);
    const r = await timedImport(page, file, rootPid);
    const readMs = await page.evaluate(async (bytes) => {
      const f = new File([new Uint8Array(bytes)], 'bill.xlsx');
      const t0 = performance.now();
      await parseXLSX(f);
      return performance.now() - t0;
    }, [...fs.readFileSync(file)]);
    console.log(`xlsx 50000 rows (${fs.statSync(file).size} bytes, openpyxl): ${r.ms.toFixed(0)} ms to the summary, `
      + `${readMs.toFixed(0)} ms of it reading the workbook; renderer RSS ${mb(r.base)} MB before, ${mb(r.peak)} MB peak; ${r.text}`);
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
  await browser.close();
  await server.close();
}

main().catch((e) => { console.error(e); process.exit(1); });
