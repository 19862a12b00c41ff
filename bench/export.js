#!/usr/bin/env node
// The Excel export of books of 1k, 10k and 100k entries in headless chromium,
// on the page opened from disk (every module's exports on window.fw): from the
// click on the Excel button to the download being offered, the longest the
// page was held (a 10 ms heartbeat's longest gap), the workbook's size, and the
// peak JS heap during the export (the collector's own trace) beside the heap
// of the page holding the book. The same rows written by xlsxwriter
// (python3-xlsxwriter): its time and size. And the CSV text's time and size.
// FERROWICK_BASELINE=<git revision> runs the page of that revision too, in
// the same run.
//   node bench/export.js [sizes...]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { instrumentedPage, ROOT } = require('../tests/support/page_bundle.js');
const { launchGcTraced, gcHeapsBefore } = require('./page_lib.js');

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
const TMP = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-bench-export-'));
process.on('exit', () => fs.rmSync(TMP, { recursive: true, force: true }));

function pageAtRevision(rev) {
  const dir = fs.mkdtempSync(path.join(TMP, 'rev-'));
  const tar = execFileSync('git', ['-C', ROOT, 'archive', rev, 'page', 'tests/support/page_bundle.js'], { maxBuffer: 1 << 28 });
  execFileSync('tar', ['-x', '-C', dir], { input: tar });
  return require(path.join(dir, 'tests/support/page_bundle.js')).instrumentedPage();
}

function pageFiles() {
  const out = [];
  const write = (label, html) => {
    const file = path.join(TMP, label.replace(/\W+/g, '_') + '.html');
    fs.writeFileSync(file, html);
    out.push({ label, url: pathToFileURL(file).href });
  };
  if (process.env.FERROWICK_BASELINE) write('baseline ' + process.env.FERROWICK_BASELINE, pageAtRevision(process.env.FERROWICK_BASELINE));
  write('now', instrumentedPage());
  return out;
}

// The same rows as the page's sheets, written by xlsxwriter with its
// defaults (shared strings), dates and amounts in the page's formats.
const XLSXWRITER = `
import json, sys, time, datetime, xlsxwriter
sheets = json.load(open(sys.argv[1], encoding='utf-8'))
t0 = time.perf_counter()
wb = xlsxwriter.Workbook(sys.argv[2])
head = wb.add_format({'bold': True, 'bg_color': '#E8F0FE'})
date = wb.add_format({'num_format': 'yyyy-mm-dd'})
num = wb.add_format({'num_format': '#,##0.00'})
pct = wb.add_format({'num_format': '0.0%'})
epoch = datetime.date(1899, 12, 30)
for sh in sheets:
    ws = wb.add_worksheet(sh['name'][:31])
    for i, w in enumerate(sh['widths']):
        ws.set_column(i, i, w)
    ws.freeze_panes(1, 0)
    for r, row in enumerate(sh['rows']):
        for c, v in enumerate(row):
            if v is None or v == '':
                continue
            if isinstance(v, dict):
                if 'date' in v:
                    ws.write_datetime(r, c, datetime.datetime.strptime(v['date'], '%Y-%m-%d'), date)
                elif v.get('pct') is not None:
                    ws.write_number(r, c, v['pct'], pct)
            elif isinstance(v, (int, float)):
                ws.write_number(r, c, v, head if r == 0 else num)
            else:
                ws.write_string(r, c, v, head if r == 0 else None)
wb.close()
print(json.dumps({'ms': (time.perf_counter() - t0) * 1000}))
`;

function xlsxwriter(sheets) {
  const json = path.join(TMP, 'rows.json');
  const out = path.join(TMP, 'xlsxwriter.xlsx');
  fs.writeFileSync(json, JSON.stringify(sheets));
  const r = JSON.parse(execFileSync('/usr/bin/python3', ['-c', XLSXWRITER, json, out], { encoding: 'utf8' }));
  return { ms: r.ms, bytes: fs.statSync(out).size };
}

// In the page: a realistic mix held in memory only (local storage would not
// hold 100k), with accounts, budgets and a goal so every sheet is written.
function fillBook(count) {
  const cats = ['餐饮', '交通', '购物', '住房', '娱乐', '水电通讯', '转账还款'];
  const list = [];
  for (let i = 0; i < count; i++) {
    const d = new Date(Date.UTC(2020, 0, 1) + (i % 2000) * 86400000).toISOString().slice(0, 10);
    const kind = i % 20 === 0 ? 'in' : i % 37 === 0 ? 'transfer' : 'out';
    const t = {
      id: 'b' + String(i).padStart(7, '0'), key: 'k' + i, date: d,
      desc: '美团外卖 午饭 "订单" ' + i, amount: Math.round(((i * 7919) % 100000) + 1) / 100,
      type: kind, cat: kind === 'in' ? '工资' : kind === 'transfer' ? '转账' : cats[i % cats.length],
      source: i % 3 ? '支付宝账单' : '手动', accountId: ['cash', 'bank', 'alipay', 'wechat'][i % 4],
      tags: i % 5 ? [] : ['报销', '出差'], note: i % 7 ? '' : '备注 & <说明>', reimburse: i % 11 === 0,
    };
    if (kind === 'transfer') t.toAccountId = 'bank';
    if (i % 50 === 0) { t.invoiceNo = String(24440000000000000000 + i); t.tax = 1.23; }
    list.push(t);
  }
  const book = window.fw.state.state.book;
  book.txs = list;
  book.catBudgets = { 餐饮: 1500, 交通: 300 };
  book.goals = [{ id: 'g', name: '旅行', target: 5000, saved: 1200, deadline: '2026-12-31' }];
}

// In the page: one click on the Excel button, timed to the download link's
// click; downloads are caught before they reach the disk.
function clickExport() {
  return new Promise((resolve) => {
    const urls = new Map();
    const create = URL.createObjectURL;
    URL.createObjectURL = (blob) => { const u = create.call(URL, blob); urls.set(u, blob); return u; };
    const click = HTMLAnchorElement.prototype.click;
    let longest = 0;
    let last = performance.now();
    const beat = setInterval(() => { const t = performance.now(); longest = Math.max(longest, t - last); last = t; }, 10);
    let t0 = 0;
    HTMLAnchorElement.prototype.click = function () {
      const t1 = performance.now();
      const blob = urls.get(this.href);
      HTMLAnchorElement.prototype.click = click;
      URL.createObjectURL = create;
      // The heartbeat runs on until the page is free again after the click.
      setTimeout(() => {
        clearInterval(beat);
        longest = Math.max(longest, performance.now() - last);
        resolve({ ms: t1 - t0, bytes: blob ? blob.size : -1, longest });
      }, 20);
    };
    setTimeout(() => {
      last = performance.now();
      t0 = performance.now();
      document.getElementById('xlsxBtn').click();
    }, 50);
  });
}

// The peak JS heap: the largest heap V8 reports before any of its
// collections (--trace-gc) in the renderer while the export runs, and the
// inspector's figures at the start and the end.
const gcLines = [];
async function heapDuring(cdp, fn) {
  const from = gcLines.length;
  const usage = async () => (await cdp.send('Runtime.getHeapUsage')).usedSize;
  let peak = await usage();
  const result = await fn();
  peak = Math.max(peak, await usage());
  for (const heap of gcHeapsBefore(gcLines.slice(from))) peak = Math.max(peak, heap);
  return { peak, result };
}

async function main() {
  const server = await launchGcTraced(gcLines);
  const browser = await chromium.connect(server.wsEndpoint());
  const pages = pageFiles();
  const mib = (b) => (b / 1048576).toFixed(1);
  try {
    console.log('entries  page            click→download_ms  longest_hold_ms  workbook_bytes  heap_book_MiB  heap_peak_MiB  peak/book  csv_ms  csv_bytes');
    for (const n of SIZES.length ? SIZES : [1000, 10000, 100000]) {
      let sheets = null;
      for (const { label, url } of pages) {
        const context = await browser.newContext({ locale: 'zh-CN', acceptDownloads: false });
        const page = await context.newPage();
        page.on('pageerror', (e) => console.error('page error:', e.message));
        await page.goto(url);
        const cdp = await context.newCDPSession(page);
        await page.evaluate(fillBook, n);
        await cdp.send('HeapProfiler.collectGarbage');
        const book = (await cdp.send('Runtime.getHeapUsage')).usedSize;
        const { peak, result: r } = await heapDuring(cdp, () => page.evaluate(clickExport));
        const csv = await page.evaluate(() => {
          const t0 = performance.now();
          const text = window.fw['export/csv_print'].buildCSV(window.fw.state.state.book);
          return { ms: performance.now() - t0, bytes: new Blob([text]).size };
        });
        if (!sheets) {
          sheets = await page.evaluate(() => {
            const fw = window.fw;
            const today = fw.format.today();
            return fw['export/workbook'].workbookSheets(fw.state.state.book, today.slice(0, 7)).map((sh) => ({
              name: fw.i18n.trExact(sh.name), widths: sh.widths, rows: sh.rows,
            }));
          });
        }
        console.log([String(n).padEnd(8), label.padEnd(15), r.ms.toFixed(0).padStart(17), r.longest.toFixed(0).padStart(16),
          String(r.bytes).padStart(15), mib(book).padStart(14), mib(peak).padStart(14), (peak / book).toFixed(2).padStart(10),
          csv.ms.toFixed(0).padStart(7), String(csv.bytes).padStart(10)].join(' '));
        await context.close();
      }
      const x = xlsxwriter(sheets);
      console.log([String(n).padEnd(8), 'xlsxwriter'.padEnd(15), x.ms.toFixed(0).padStart(17), '—'.padStart(16),
        String(x.bytes).padStart(15)].join(' '));
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
