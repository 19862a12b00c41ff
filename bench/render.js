#!/usr/bin/env node
// Figures for the page's one redraw: `render` over 1k, 10k and 100k entries
// in headless chromium, against serialising the same entries (what every
// save does anyway), measured in the same page so machine noise cancels.
//   FERROWICK_PAGE=build-x/ferrowick.html node bench/render.js [sizes…]
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { chromiumPath } = require('../tests/e2e/lib.js');

const PAGE = process.env.FERROWICK_PAGE || path.join(__dirname, '..', 'build', 'ferrowick.html');
const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0);

async function main() {
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--disable-gpu', '--no-first-run'] });
  const page = await (await browser.newContext({ locale: 'zh-CN' })).newPage();
  await page.goto(pathToFileURL(PAGE).href);
  console.log('entries  render_ms  filter_keystroke_ms  stringify_ms  render/stringify');
  for (const n of SIZES.length ? SIZES : [1000, 10000, 100000]) {
    const r = await page.evaluate((count) => {
      const cats = EXPENSE_CATS;
      txs = [];
      for (let i = 0; i < count; i++) {
        const day = 1 + (i % 28);
        txs.push({ id: 'b' + String(i).padStart(7, '0'), key: 'k' + i, date: '2024-05-' + (day < 10 ? '0' : '') + day,
          desc: '商户' + (i % 500) + ' · 午饭', amount: 1 + (i % 997) / 10, type: i % 9 ? 'out' : 'in',
          cat: cats[i % cats.length], source: '示例', accountId: 'cash', tags: i % 5 ? [] : ['出差'], note: '', reimburse: !(i % 13) });
      }
      document.getElementById('month').value = '2024-05';
      const time = (f, reps) => {
        const t0 = performance.now();
        for (let k = 0; k < reps; k++) f();
        return (performance.now() - t0) / reps;
      };
      const reps = count >= 100000 ? 2 : 5;
      render();
      const renderMs = time(render, reps);
      const search = document.getElementById('search');
      search.value = '商户4';
      const filterMs = time(() => search.dispatchEvent(new Event('input')), reps);
      search.value = '';
      const strMs = time(() => JSON.stringify(txs), reps);
      txs = [];
      render();
      return { renderMs, filterMs, strMs };
    }, n);
    console.log([String(n).padStart(7), r.renderMs.toFixed(1).padStart(10), r.filterMs.toFixed(1).padStart(20),
      r.strMs.toFixed(1).padStart(13), (r.renderMs / r.strMs).toFixed(1).padStart(17)].join(' '));
  }
  await browser.close();
}

main().catch((e) => { console.error(e); process.exit(1); });
