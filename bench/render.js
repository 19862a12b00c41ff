#!/usr/bin/env node
// Figures for the page's one redraw, in headless chromium, on books spread
// evenly over five years of months ending with the current one:
//   month     `render` of the current month (3 accounts, no panels; then 20
//             accounts with every panel filled and every card open)
//   all       `render` of the all-months view, with where the time goes
//   search    one keystroke in `search` on the all-months view
//   english   the month view displayed in English, with its translation pass
//   charts    the charts' share of a redraw with the charts card open
//   pickers   a row's category picker filled on first focus, and the list as
//             it would cost with every picker's whole list written out
//   rowrule   the list with `content-visibility: auto` on its rows, which
//             the page does not use (table rows gain nothing from it here)
// Each figure is the median of several redraws: js is the script's own time
// (markup and the DOM it writes), layout the style and layout it leaves to
// the browser, forced here as the next frame would. Prints figures only.
//   FERROWICK_PAGE=build-x/ferrowick.html node bench/render.js [month|all|search|english|charts…]
'use strict';
const { openPage, ms } = require('./page_lib.js');

const WANT = new Set(process.argv.slice(2));
const want = (k) => !WANT.size || WANT.has(k);

// Everything `render` calls that the breakdown names, wrapped in the page.
const PARTS = ['currentList', 'summarize', 'expenseByCat', 'renderStats', 'renderCatBars', 'renderBudgetBox',
  'renderInsights', 'renderAssets', 'renderAccounts', 'renderCatBudgets', 'renderRecurring', 'renderGoals',
  'renderLoans', 'renderRulesCats', 'renderCharts', 'renderList', 'filteredRows', 'listMarkup', 'scanBook', 'render'];

function row(label, r) {
  console.log(label.padEnd(46) + ms(r.js) + ms(r.layout) + ms(r.total));
}

function breakdown(table) {
  const parts = Object.entries(table).filter(([k, v]) => v >= 0.05 && k !== 'render').map(([k, v]) => k + ' ' + v.toFixed(1));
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
      const t = r.table;
      const body = t.renderList - (t.listMarkup || 0) - (t.filteredRows || 0);
      console.log('    of that redraw\'s ' + t.render.toFixed(1) + ' ms: writing the table body ' + body.toFixed(1)
        + ' ms, everything else ' + (t.render - body).toFixed(1) + ' ms');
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
        // The list alone: its markup, then the table body's parse and its
        // layout, with the category pickers and then without them (the same
        // rows with an empty cell in their place), which gives their share.
        const rows = filteredRows();
        let t0 = performance.now();
        const html = listMarkup(rows);
        out.markup = performance.now() - t0;
        const tbody = document.getElementById('tbody');
        const fill = (h) => {
          tbody.textContent = '';
          void document.body.offsetHeight;
          let t = performance.now();
          tbody.innerHTML = h;
          const parse = performance.now() - t;
          t = performance.now();
          void document.body.offsetHeight;
          return { parse, layout: performance.now() - t };
        };
        out.withPickers = fill(html);
        out.options = tbody.querySelectorAll('option').length;
        out.withoutPickers = fill(html.replace(/<select[^]*?<\/select>/g, ''));
        out.fullPickers = fill(html.replace(/(<select class="cat" data-id="([^"]*)">)[^]*?<\/select>/g,
          (m, open, id) => open + fullPickerOptions(findTx(id), shownKit) + '</select>'));
        out.fullOptions = tbody.querySelectorAll('option').length;
        out.chars = html.length;
        out.rows = rows.length;
        render();
        return out;
      }, n);
      row('all months of ' + n / 1000 + 'k (' + r.rows + ' rows)', r);
      breakdown(r.table);
      const w = r.withPickers, wo = r.withoutPickers;
      console.log('    list: markup ' + r.markup.toFixed(1) + ' ms (' + (r.chars / 1e6).toFixed(2) + ' M chars); tbody parse '
        + w.parse.toFixed(1) + ' ms and layout ' + w.layout.toFixed(1) + ' ms with ' + r.options + ' options, '
        + wo.parse.toFixed(1) + ' and ' + wo.layout.toFixed(1) + ' ms without the pickers, '
        + r.fullPickers.parse.toFixed(1) + ' and ' + r.fullPickers.layout.toFixed(1) + ' ms with every picker\'s whole list ('
        + r.fullOptions + ' options)');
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

  if (want('english')) {
    // The same month view displayed in English: the redraw, then the
    // translation pass the page runs right after it, then layout.
    const r = await page.evaluate(async () => {
      const month = benchBook({ n: 100000, months: 60, accounts: 3, panels: false });
      showAll = false;
      document.getElementById('month').value = month;
      applyLang('en', true);
      await new Promise((res) => setTimeout(res, 0));
      const runs = [];
      for (let i = 0; i < 6; i++) {
        const t0 = performance.now();
        render();
        const t1 = performance.now();
        // The pass runs as a microtask queued by the page's mutation
        // observer; a few microtask turns see it done, before any frame.
        for (let k = 0; k < 5; k++) await Promise.resolve();
        const t2 = performance.now();
        void document.body.offsetHeight;
        runs.push({ js: t1 - t0, translate: t2 - t1, layout: performance.now() - t2 });
      }
      applyLang('zh', true);
      runs.shift();
      const mid = (k) => runs.map((x) => x[k]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
      return { js: mid('js'), translate: mid('translate'), layout: mid('layout') };
    });
    console.log('month of 100k/5y in English'.padEnd(46) + ms(r.js) + ms(r.layout) + ms(r.js + r.translate + r.layout)
      + '   (translation pass ' + r.translate.toFixed(1) + ' ms)');
  }

  if (want('charts')) {
    // In the all-months view a search that matches nothing keeps the list
    // empty, so the redraw is the whole book's summary, panels and charts.
    const r = await page.evaluate(() => {
      const month = benchBook({ n: 100000, months: 60, accounts: 20, panels: true });
      document.querySelectorAll('details').forEach((d) => { d.open = true; });
      document.getElementById('month').value = month;
      document.getElementById('trendRange').value = '12';
      const search = document.getElementById('search');
      const out = {};
      for (const all of [false, true]) {
        showAll = all;
        search.value = all ? '不会有的账目' : '';
        render();
        const reps = 7;
        const names = ['renderCharts', 'trendData', 'calendarHTML', 'yearlySummaryHTML', 'renderAccountDist', 'render', 'scanBook'];
        const p = benchProfile(names);
        for (let i = 0; i < reps; i++) render();
        p.undo();
        const t = {};
        for (const k of Object.keys(p.table)) t[k] = p.table[k] / reps;
        out[all ? 'all' : 'month'] = t;
      }
      search.value = '';
      showAll = false;
      return out;
    });
    for (const [view, t] of Object.entries(r)) {
      const five = t.renderCharts + t.renderAccountDist;
      console.log(('charts, 100k/5y, 20 accounts, ' + (view === 'all' ? 'all months, empty list' : 'current month')).padEnd(46)
        + '  five views ' + five.toFixed(1) + ' ms of render ' + t.render.toFixed(1) + ' ms'
        + (t.scanBook !== undefined ? ' (its pass over the book, shared by all: ' + t.scanBook.toFixed(1) + ' ms)' : ''));
      console.log('    trend ' + t.trendData.toFixed(1) + ', calendar ' + t.calendarHTML.toFixed(1) + ', yearly '
        + t.yearlySummaryHTML.toFixed(1) + ', account distribution ' + t.renderAccountDist.toFixed(1)
        + ', donut and markup ' + (t.renderCharts - t.trendData - t.calendarHTML - t.yearlySummaryHTML).toFixed(1));
    }
  }
  if (want('pickers')) {
    // The first focus of a picker writes its whole list; in English the
    // translation pass that follows it is counted too.
    for (const [lang, n, all] of [['zh', 100000, false], ['en', 100000, false], ['zh', 10000, true]]) {
      const r = await page.evaluate(async ({ lang, n, all }) => {
        const month = benchBook({ n, months: 60, accounts: 3, panels: false });
        showAll = all;
        document.getElementById('month').value = month;
        applyLang(lang, true);
        await new Promise((res) => setTimeout(res, 0));
        const sels = [...document.querySelectorAll('#tbody select.cat')].slice(0, 41);
        const drawn = sels[0].options.length;
        const runs = [];
        for (const sel of sels) {
          const t0 = performance.now();
          sel.dispatchEvent(new FocusEvent('focus'));
          for (let k = 0; k < 5; k++) await Promise.resolve();
          const t1 = performance.now();
          void document.body.offsetHeight;
          runs.push({ fill: t1 - t0, layout: performance.now() - t1 });
        }
        const full = sels[0].options.length;
        applyLang('zh', true);
        const mid = (k) => runs.map((x) => x[k]).sort((a, b) => a - b)[Math.floor(runs.length / 2)];
        return { fill: mid('fill'), layout: mid('layout'), drawn, full, rows: document.querySelectorAll('#tbody tr').length };
      }, { lang, n, all });
      console.log(('picker filled on first focus, ' + (all ? 'all months of ' + n / 1000 + 'k' : 'month of 100k/5y')
        + (lang === 'en' ? ' in English' : '') + ' (' + r.rows + ' rows)').padEnd(46)
        + ms(r.fill) + ms(r.layout) + ms(r.fill + r.layout) + '   (' + r.drawn + ' options drawn, ' + r.full + ' after)');
    }
  }

  if (want('rowrule')) {
    // The table body alone, written as a redraw writes it, with and without
    // the rule on its rows.
    for (const [label, n, all] of [['month of 100k/5y', 100000, false], ['all months of 10k', 10000, true]]) {
      const r = await page.evaluate(({ n, all }) => {
        const month = benchBook({ n, months: 60, accounts: 3, panels: false });
        showAll = all;
        document.getElementById('month').value = month;
        render();
        const html = listMarkup(filteredRows());
        const tbody = document.getElementById('tbody');
        const style = document.createElement('style');
        document.head.appendChild(style);
        const out = {};
        for (const [k, css] of [['plain', ''], ['rule', 'tbody tr { content-visibility: auto; contain-intrinsic-size: auto 46px; }']]) {
          style.textContent = css;
          out[k] = benchMedian(() => { tbody.innerHTML = html; }, 5);
        }
        style.remove();
        out.rows = tbody.rows.length;
        render();
        return out;
      }, { n, all });
      row(label + ' list, rows as drawn (' + r.rows + ' rows)', r.plain);
      row(label + ' list, content-visibility on rows', r.rule);
    }
  }
  await browser.close();
}

main().catch((e) => { console.error(e); process.exit(1); });
