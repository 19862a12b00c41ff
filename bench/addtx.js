#!/usr/bin/env node
// Figures for `addTx`: n calls into an empty book (as a large statement import
// makes them: no key given, so the default key and classification), then the
// same n again, all refused as duplicates, and a single call into the full
// book after a redraw (what one quick entry costs).
//   node bench/addtx.js [n…]   (the page from the source tree, modules on window.fw)
'use strict';
const { openPage, ms } = require('./page_lib.js');

const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0);

async function main() {
  const { browser, page } = await openPage();
  console.log('   calls   fill_ms  dups_ms  one_after_render_ms  (per call µs: fill / dups)');
  for (const n of SIZES.length ? SIZES : [10000, 100000]) {
    const r = await page.evaluate((count) => {
      const { addTx } = fw['ledger/transactions'];
      const { render } = fw['ui/render'];
      const book = () => fw.state.state.book;
      benchBook({ n: 0, months: 1, accounts: 3, panels: false });
      const rows = [];
      for (let i = 0; i < count; i++) {
        const day = 1 + (i % 28);
        rows.push(['2026-' + String(1 + (i % 12)).padStart(2, '0') + '-' + (day < 10 ? '0' : '') + day,
          '商户' + i + ' · 午饭', 1 + (i % 997) / 10, i % 9 ? 'out' : 'in']);
      }
      const run = () => {
        const t0 = performance.now();
        let added = 0;
        for (const [date, desc, amount, type] of rows) if (addTx(book(), date, desc, amount, type, '账单') === true) added++;
        return { ms: performance.now() - t0, added };
      };
      const fill = run();
      const dups = run();
      render();
      const t0 = performance.now();
      const one = addTx(book(), '2026-12-01', '一笔新账', 12.5, 'out', '一句话');
      const oneMs = performance.now() - t0;
      const size = book().txs.length;
      benchBook({ n: 0, months: 1, accounts: 3, panels: false });
      render();
      return { fill, dups, oneMs, one, size };
    }, n);
    if (r.fill.added !== n || r.dups.added !== 0 || r.one !== true || r.size !== n + 1) {
      throw new Error('unexpected results: ' + JSON.stringify(r));
    }
    console.log([String(n).padStart(8), ms(r.fill.ms), ms(r.dups.ms), ms(r.oneMs).padStart(20),
      '   ' + (r.fill.ms / n * 1000).toFixed(2) + ' / ' + (r.dups.ms / n * 1000).toFixed(2)].join(' '));
  }
  await browser.close();
}

main().catch((e) => { console.error(e); process.exit(1); });
