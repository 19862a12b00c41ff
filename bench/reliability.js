#!/usr/bin/env node
// Saving when things go wrong, in headless chromium over the real host:
//   bar      time from the host's disappearance (killed) to the bar that says
//            the data file cannot be written, on a quiet page (median, max)
//   restore  a backup of N entries (default 100,000) chosen in "恢复备份":
//            until the page says it is restored, and until the data file on
//            disk holds every entry; then the reload after it, until the page
//            has drawn the restored book
//   size     bytes of data file per entry at that size, and entries per MiB
// Run: FERROWICK_BIN=build-x/ferrowick scripts/netns.sh node bench/reliability.js [N]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startHost, BASE } = require('../tests/support/host');
const { chromiumPath } = require('../tests/e2e/lib.js');

const N = Number(process.argv[2] || 100000);
const BAR_RUNS = 8;
const CATS = ['餐饮', '交通', '购物', '日用', '娱乐', '住房', '通讯', '医疗'];
const SHOPS = ['美团外卖', '滴滴出行', '京东商城', '盒马鲜生', '星巴克', '中国移动', '全家便利店', '拼多多'];

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const ms = (x) => Math.round(x) + ' ms';

function backup(n) {
  const txs = [];
  for (let i = 0; i < n; i++) {
    const d = new Date(2016, 0, 1 + Math.floor(i / 30));
    const date = d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
    const amount = Math.round(((i * 7919) % 50000) + 100) / 100;
    const desc = SHOPS[i % SHOPS.length] + ' ' + (i % 97);
    txs.push({ id: 'r' + i.toString(36), key: date + '|' + amount.toFixed(2) + '|' + desc, date, desc, amount, type: 'out', cat: CATS[i % CATS.length], source: '支付宝账单', tags: [], note: '', reimburse: false, accountId: 'alipay' });
  }
  return { version: 2, exportedAt: new Date().toISOString(), books: [{ id: 'default', name: '个人账本' }], currentBookId: 'default', data: { default: { txs, learned: {}, budget: 3000 } }, settings: {} };
}

async function waitFile(file, cond, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    try {
      const d = JSON.parse(fs.readFileSync(file, 'utf8'));
      if (cond(d)) return d;
    } catch (e) { /* being replaced */ }
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('data file never got there');
}

async function main() {
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--disable-gpu', '--no-first-run'] });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-rel-'));
  try {
    // bar
    const times = [];
    for (let run = 0; run < BAR_RUNS; run++) {
      const host = await startHost({ dataDir: dir });
      const context = await browser.newContext({ locale: 'zh-CN' });
      const page = await context.newPage();
      await page.goto(BASE + '/');
      // Start-up pushes over, a quiet page; killed at any point of the watch's interval.
      await new Promise((r) => setTimeout(r, 1500 + (run / BAR_RUNS) * 2000));
      const t0 = Date.now();
      await host.stop();
      await page.waitForSelector('#saveBar:not([hidden])', { timeout: 30000, polling: 10 });
      times.push(Date.now() - t0);
      await context.close();
    }
    console.log(`bar after the host went away: median ${ms(median(times))}, max ${ms(Math.max(...times))} (${BAR_RUNS} runs)`);

    // restore and reload
    fs.rmSync(path.join(dir, 'data.json'), { force: true });
    const host = await startHost({ dataDir: dir });
    const context = await browser.newContext({ locale: 'zh-CN' });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('page error:', e.message));
    await page.goto(BASE + '/');
    const file = path.join(dir, 'backup.json');
    fs.writeFileSync(file, JSON.stringify(backup(N), null, 2));
    const backupBytes = fs.statSync(file).size;
    // The page stays responsive meanwhile: the longest gap between frames.
    await page.evaluate(() => {
      window.__gap = 0;
      let last = performance.now();
      const tick = () => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
    });
    const t0 = Date.now();
    await page.setInputFiles('#restoreFile', file);
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('恢复成功'), null, { timeout: 300000, polling: 20 });
    const restored = Date.now() - t0;
    const gap = await page.evaluate(() => window.__gap);
    await waitFile(host.dataFile, (d) => (JSON.parse(d.ferrowick_v2_default || '{}').txs || []).length === N, 300000);
    const inFile = Date.now() - t0;
    await page.waitForFunction(() => document.getElementById('saveBar').hidden, null, { timeout: 60000 });
    const t1 = Date.now();
    await page.reload();
    await page.waitForFunction((n) => {
      const rows = [...document.querySelectorAll('#yearlySummary tbody tr')];
      return rows.reduce((s, r) => s + Number(r.cells[4].textContent), 0) === n;
    }, N, { timeout: 300000, polling: 20 });
    const reload = Date.now() - t1;
    const bytes = fs.statSync(host.dataFile).size;
    console.log(`restore of ${N} entries (backup ${(backupBytes / 1048576).toFixed(1)} MiB): restored on the page ${ms(restored)}, in the data file ${ms(inFile)}, longest frame gap ${ms(gap)}`);
    console.log(`reload after it, until the book is drawn: ${ms(reload)}`);
    console.log(`data file: ${(bytes / 1048576).toFixed(1)} MiB for ${N} entries = ${Math.round(bytes / N)} bytes per entry, ${Math.round(N / (bytes / 1048576))} entries per MiB`);
    await context.close();
    await host.stop();
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
