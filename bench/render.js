#!/usr/bin/env node
// Figures for the page's one redraw, in headless chromium, on books spread
// evenly over five years of months ending with the current one:
//   month     `render` of the current month (3 accounts, no panels; then 20
//             accounts with every panel filled and every card open)
//   all       `render` of the all-months view, with where the time goes
//   search    one keystroke in `search` on the all-months view
//   charts    the charts' share of a redraw with the charts card open
// Each figure is the median of several redraws: js is the script's own time
// (markup and the DOM it writes), layout the style and layout it leaves to
// the browser, forced here as the next frame would. Prints figures only.
//   FERROWICK_PAGE=build-x/ferrowick.html node bench/render.js [month|all|search|charts…]
'use strict';
const { openPage, ms } = require('./page_lib.js');

const WANT = new Set(process.argv.slice(2));
const want = (k) => !WANT.size || WANT.has(k);

// Everything `render` calls that the breakdown names, wrapped in the page.
const PARTS = ['currentList', 'summarize', 'expenseByCat', 'renderStats', 'renderCatBars', 'renderBudgetBox',
  'renderInsights', 'renderAssets', 'renderAccounts', 'renderCatBudgets', 'renderRecurring', 'renderGoals',
  'renderLoans', 'renderRulesCats', 'renderCharts', 'renderList', 'filteredRows', 'txRow', 'catPicker'];

function row(label, r) {
  console.log(label.padEnd(46) + ms(r.js) + ms(r.layout) + ms(r.total));
}

function breakdown(table) {
  const parts = Object.entries(table).filter(([, v]) => v >= 0.05).map(([k, v]) => k + ' ' + v.toFixed(1));
  console.log('    in one redraw (ms): ' + parts.join(', '));
}

async function main() {
  const { browser, page } = await openPage();
  await page.evaluate((parts) => { window.PARTS_LIST = parts; }, PARTS);
  console.log('case'.padEnd(46) + '   js_ms' + 'layout_ms'.padStart(8) + ' total_ms');

  if (want('month')) {
    for (const [accounts, panels] of [[3, false], [20, true]]) {
      const r = await page.evaluate(({ accounts, panels }) => {
        const month = benchBook({ n: 100000, months: 60, accounts, panels });
        document.querySelectorAll('details').forEach((d) => { d.open = panels || d.open; });
        showAll = false;
        document.getElementById('month').value = month;
        const out = benchMedian(render, 7);
        const p = benchProfile(PARTS_LIST);
        render();
        p.undo();
        out.table = p.table;
        out.rows = document.querySelectorAll('#tbody tr').length;
        return out;
      }, { accounts, panels });
      row('month of 100k/5y, ' + accounts + ' accounts' + (panels ? ', all panels' : '') + ' (' + r.rows + ' rows)', r);
      breakdown(r.table);
    }
  }

  if (want('all')) {
    for (const n of [1000, 10000]) {
      const r = await page.evaluate((n) => {
        benchBook({ n, months: 60, accounts: 3, panels: false });
        showAll = true;
        const out = benchMedian(render, 5);
        const p = benchProfile(PARTS_LIST);
        render();
        p.undo();
        out.table = p.table;
        // The list alone, split into its markup, the table body's parse and
        // the category pickers' share of the markup.
        const rows = filteredRows();
        const inCats = incomeCats();
        const outCats = expenseCats();
        let t0 = performance.now();
        const html = rows.map((t) => txRow(t, inCats, outCats)).join('');
        out.markup = performance.now() - t0;
        t0 = performance.now();
        document.getElementById('tbody').innerHTML = html;
        out.parse = performance.now() - t0;
        t0 = performance.now();
        void document.body.offsetHeight;
        out.listLayout = performance.now() - t0;
        out.options = document.querySelectorAll('#tbody option').length;
        out.chars = html.length;
        out.rows = rows.length;
        return out;
      }, n);
      row('all months of ' + n / 1000 + 'k (' + r.rows + ' rows)', r);
      breakdown(r.table);
      console.log('    list: markup ' + r.markup.toFixed(1) + ' ms (' + (r.chars / 1e6).toFixed(2) + ' M chars), tbody parse '
        + r.parse.toFixed(1) + ' ms (' + r.options + ' options), its layout ' + r.listLayout.toFixed(1) + ' ms');
    }
  }

  if (want('search')) {
    const r = await page.evaluate(() => {
      benchBook({ n: 10000, months: 60, accounts: 3, panels: false });
      showAll = true;
      render();
      const search = document.getElementById('search');
      const out = {};
      // The first key matches every entry, the later ones narrow the list.
      for (const q of ['商', '商户4', '商户42 ']) {
        out[q] = benchMedian(() => { search.value = q; search.dispatchEvent(new Event('input')); }, 5);
        out[q].rows = document.querySelectorAll('#tbody tr').length;
      }
      search.value = '';
      render();
      return out;
    });
    for (const [q, x] of Object.entries(r)) row('keystroke in search, 10k all months, "' + q + '" (' + x.rows + ' rows)', x);
  }

  if (want('charts')) {
    const r = await page.evaluate(() => {
      const month = benchBook({ n: 100000, months: 60, accounts: 20, panels: true });
      showAll = false;
      document.getElementById('month').value = month;
      document.getElementById('trendRange').value = '12';
      const out = {};
      for (const all of [false, true]) {
        showAll = all;
        render();
        const reps = 7;
        const names = ['renderCharts', 'trendData', 'calendarHTML', 'yearlySummaryHTML', 'renderAccountDist', 'render'];
        const p = benchProfile(names);
        for (let i = 0; i < reps; i++) render();
        p.undo();
        const t = {};
        for (const k of Object.keys(p.table)) t[k] = p.table[k] / reps;
        out[all ? 'all' : 'month'] = t;
      }
      showAll = false;
      return out;
    });
    for (const [view, t] of Object.entries(r)) {
      const five = t.renderCharts + t.renderAccountDist;
      console.log(('charts of 100k/5y, 20 accounts, ' + (view === 'all' ? 'all months' : 'current month')).padEnd(46)
        + '  five views ' + five.toFixed(1) + ' ms of render ' + t.render.toFixed(1) + ' ms');
      console.log('    trend ' + t.trendData.toFixed(1) + ', calendar ' + t.calendarHTML.toFixed(1) + ', yearly '
        + t.yearlySummaryHTML.toFixed(1) + ', account distribution ' + t.renderAccountDist.toFixed(1)
        + ', donut and markup ' + (t.renderCharts - t.trendData - t.calendarHTML - t.yearlySummaryHTML).toFixed(1));
    }
  }
  await browser.close();
}

main().catch((e) => { console.error(e); process.exit(1); });
