#!/usr/bin/env node
// Figures for statement formats and hostile files in headless chromium. For
// each file: the reader alone (readStatement on the file's bytes: ms, and
// the longest stretch it held the page's event loop, seen by a 10 ms ticker
// inside the page), then the whole import chosen through the file input into
// an empty book: ms from the input's change to the summary toast, the
// longest hold, the JS heap peak, the renderer's resident memory peak and
// the summary.
//   legacy .xls of 65,535 rows written by xlwt (/usr/bin/python3, python3-xlwt)
//   .xlsx of 150,000 rows (inline strings, written here)
//   ZIP bomb: one member inflating to 10 GiB
//   CSV of 1,000,000 rows; CSV of 200 MB
//   node bench/import_formats.js
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { chromiumPath } = require('../tests/e2e/lib.js');
const { instrumentedPage } = require('../tests/support/page_bundle.js');
const { MiB, zipBomb, sheetWorkbook } = require('../tests/support/hostile_files.js');
const { rendererRss } = require('./page_lib.js');

function xlsx(rows) {
  const t = (s) => `<c t="inlineStr"><is><t>${s}</t></is></c>`;
  const parts = ['<worksheet><sheetData><row>', t('交易时间'), t('交易对方'), t('收/支'), t('金额(元)'), t('交易单号'), '</row>'];
  for (let i = 0; i < rows; i++) {
    parts.push('<row>', `<c><v>${45292 + (i % 366) + 0.5}</v></c>`, t('商户' + (i % 997)), t(i % 7 ? '支出' : '收入'),
      `<c><v>${(1 + (i % 5000) / 7).toFixed(2)}</v></c>`, t('T' + i), '</row>');
  }
  parts.push('</sheetData></worksheet>');
  return sheetWorkbook(parts.join(''));
}

function million() {
  const lines = ['交易时间,交易对方,收/支,金额(元)'];
  for (let i = 0; i < 1000000; i++) lines.push(`2024-01-01 10:00:00,商户${i % 997},支出,${(1 + (i % 5000) / 7).toFixed(2)}`);
  return Buffer.from(lines.join('\n'));
}

async function timed(page, cdp, files, rootPid) {
  await page.evaluate(() => {
    const toast = document.getElementById('toast');
    toast.textContent = '';
    const b = { start: 0, end: 0, text: '', gap: 0, last: 0 };
    window.__bench = b;
    document.addEventListener('change', () => { b.start = performance.now(); b.last = b.start; }, { capture: true, once: true });
    b.ticker = setInterval(() => {
      const t = performance.now();
      if (b.start && !b.end) b.gap = Math.max(b.gap, t - b.last);
      b.last = t;
    }, 10);
    const obs = new MutationObserver(() => {
      if (toast.textContent && !b.end) {
        b.end = performance.now();
        b.gap = Math.max(b.gap, b.end - b.last);
        b.text = toast.textContent;
        clearInterval(b.ticker);
        obs.disconnect();
      }
    });
    obs.observe(toast, { childList: true, characterData: true, subtree: true });
  });
  await cdp.send('HeapProfiler.collectGarbage');
  let peak = 0;
  let rss = 0;
  let on = true;
  const sampler = (async () => {
    while (on) {
      rss = Math.max(rss, rendererRss(rootPid));
      try { peak = Math.max(peak, (await cdp.send('Runtime.getHeapUsage')).usedSize); } catch { /* busy */ }
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  await page.setInputFiles('#file', files);
  await page.waitForFunction(() => window.__bench.end > 0, null, { timeout: 0, polling: 100 });
  on = false;
  await sampler;
  const r = await page.evaluate(() => ({ ms: window.__bench.end - window.__bench.start, gap: window.__bench.gap, text: window.__bench.text }));
  const alive = await page.evaluate(() => 1 + 1).catch(() => 0);
  return { ...r, heap: peak, rss, alive: alive === 2 };
}

// The reader alone, on a file chosen in an input of its own.
async function readerOnly(page, file) {
  await page.evaluate(() => {
    const i = document.createElement('input');
    i.type = 'file';
    i.id = 'benchFile';
    document.body.appendChild(i);
  });
  await page.setInputFiles('#benchFile', file);
  return page.evaluate(async () => {
    const f = document.getElementById('benchFile').files[0];
    const bytes = new Uint8Array(await f.arrayBuffer());
    let last = performance.now();
    let gap = 0;
    const ticker = setInterval(() => { const t = performance.now(); gap = Math.max(gap, t - last); last = t; }, 10);
    const t0 = performance.now();
    let outcome;
    try {
      const read = await window.fw['import/statements'].readStatement(f.name, bytes);
      outcome = read ? read.entries.length + ' entries' : 'not recognised';
    } catch (e) {
      outcome = e.kind ? 'refused: ' + e.kind : 'error: ' + e.message;
    }
    const ms = performance.now() - t0;
    gap = Math.max(gap, performance.now() - last);
    clearInterval(ticker);
    document.getElementById('benchFile').remove();
    return { ms, gap, outcome };
  });
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-bench-'));
  const htmlFile = path.join(dir, 'ferrowick.html');
  fs.writeFileSync(htmlFile, instrumentedPage());
  const server = await chromium.launchServer({ executablePath: chromiumPath(), headless: true, args: ['--disable-gpu', '--no-first-run'] });
  const rootPid = server.process().pid;
  const browser = await chromium.connect(server.wsEndpoint());
  const xlsFile = path.join(dir, 'bill.xls');
  execFileSync('/usr/bin/python3', [path.join(__dirname, '..', 'tests', 'fixtures', 'import', 'make_xls.py'), 'many', xlsFile, '65535']);
  const write = (name, buffer) => { const f = path.join(dir, name); fs.writeFileSync(f, buffer); return f; };
  const cases = [
    ['xls 65,535 rows', xlsFile],
    ['xlsx 150,000 rows', write('bill.xlsx', xlsx(150000))],
    ['ZIP bomb 10 GiB', write('bomb.xlsx', zipBomb())],
    ['CSV 1,000,000 rows', write('million.csv', million())],
    ['CSV 200 MB', write('big.csv', Buffer.alloc(200 * MiB, 0x31))],
  ];
  console.log('case                  bytes       read_ms  read_hold_ms  reader            to_toast_ms  hold_ms  heap_peak_MiB  rss_peak_MiB  tab      summary');
  for (const [label, file] of cases) {
    const page = await (await browser.newContext({ locale: 'zh-CN' })).newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(pathToFileURL(htmlFile).href);
    const cdp = await page.context().newCDPSession(page);
    const reader = await readerOnly(page, file);
    const r = await timed(page, cdp, file, rootPid);
    console.log([label.padEnd(21), String(fs.statSync(file).size).padEnd(11), reader.ms.toFixed(0).padStart(7), reader.gap.toFixed(0).padStart(13),
      ' ' + reader.outcome.padEnd(17), r.ms.toFixed(0).padStart(11), r.gap.toFixed(0).padStart(8),
      (r.heap / MiB).toFixed(0).padStart(14), (r.rss / MiB).toFixed(0).padStart(13), (r.alive ? 'answers' : 'gone').padStart(8), ' ' + r.text].join(' '));
    await page.context().close();
  }
  await browser.close();
  await server.close();
}

main().catch((e) => { console.error(e); process.exit(1); });
