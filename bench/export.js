// Time to build the Excel workbook and the CSV text for books of 1k, 10k and
// 100k entries, in headless chromium on the page opened from disk. Prints
// figures only (median of several runs, and the workbook's size).
//
//   node bench/export.js [sizes...]        FERROWICK_PAGE=… picks the page
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { chromiumPath } = require('../tests/e2e/lib.js');

const ROOT = path.resolve(__dirname, '..');
const PAGE = process.env.FERROWICK_PAGE || path.join(ROOT, 'build', 'ferrowick.html');
const SIZES = process.argv.slice(2).map(Number).filter(Boolean);

async function main() {
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--disable-gpu'] });
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(PAGE).href);
    console.log('entries   workbook_ms   workbook_bytes   csv_ms   csv_bytes');
    for (const n of SIZES.length ? SIZES : [1000, 10000, 100000]) {
      const r = await page.evaluate(async (count) => {
        // A realistic mix held in memory only (local storage would not hold 100k).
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
        txs = list;
        S.txs = list;
        S.catBudgets = { 餐饮: 1500, 交通: 300 };
        S.goals = [{ id: 'g', name: '旅行', target: 5000, saved: 1200, deadline: '2026-12-31' }];
        const median = (a) => a.slice().sort((x, y) => x - y)[a.length >> 1];
        const runs = count >= 100000 ? 3 : 5;
        const wbTimes = [];
        let size = 0;
        for (let k = 0; k < runs; k++) {
          const t0 = performance.now();
          const blob = buildXLSX();
          wbTimes.push(performance.now() - t0);
          size = blob.size;
        }
        const csvTimes = [];
        let csvLen = 0;
        for (let k = 0; k < runs; k++) {
          const t0 = performance.now();
          const text = buildCSV();
          csvTimes.push(performance.now() - t0);
          csvLen = new Blob([text]).size;
        }
        return { wb: median(wbTimes), size, csv: median(csvTimes), csvLen };
      }, n);
      console.log(String(n).padStart(7), r.wb.toFixed(1).padStart(13), String(r.size).padStart(16),
        r.csv.toFixed(1).padStart(8), String(r.csvLen).padStart(11));
    }
  } finally {
    await browser.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
