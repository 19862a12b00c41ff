// Cost of the display translation on a large page: the pass that follows a
// redraw of a 1,000-row list in English, and the pass when nothing changed
// (the observer at rest). Runs the assembled page in headless chromium when
// it is installed, else in jsdom. Prints figures only.
//
//   node bench/i18n.js [rows]      FERROWICK_PAGE=… picks the page build
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const ROOT = path.resolve(__dirname, '..');
const PAGE = process.env.FERROWICK_PAGE || path.join(ROOT, 'build', 'ferrowick.html');
const ROWS = Number(process.argv[2]) || 1000;
const RUNS = 15;

// Runs inside the page: fills the book, then times the passes.
function measure({ rows, runs }) {
  const descs = ['午饭', '滴滴打车', '超市买菜', '房租', '工资到账', '咖啡', '电费', '淘宝购物 日用品'];
  const cats = ['餐饮', '交通', '购物', '住房', '工资', '餐饮', '水电通讯', '购物'];
  for (let i = 0; i < rows; i++) {
    const k = i % descs.length;
    const day = String(1 + (i % 28)).padStart(2, '0');
    addTx('2024-05-' + day, descs[k] + ' #' + i, 10 + (i % 97), k === 4 ? 'in' : 'out', '手动',
      { cat: cats[k], allowDup: true, key: 'bench:' + i, note: i % 5 ? '' : '备注 ' + i, tags: i % 7 ? [] : ['出差'] });
  }
  showAll = true;
  const now = () => performance.now();
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

  let t = now();
  render();
  const renderMs = now() - t;
  t = now();
  translateDOM(document.body);
  const coldMs = now() - t;

  const afterRender = [];
  const atRest = [];
  const renders = [];
  for (let i = 0; i < runs; i++) {
    t = now();
    render();
    renders.push(now() - t);
    t = now();
    translateDOM(document.body);
    afterRender.push(now() - t);
    t = now();
    translateDOM(document.body);
    atRest.push(now() - t);
  }
  // A whole-body walk with warm results, as after a change too large to track.
  const fullWarm = [];
  for (let i = 0; i < runs; i++) {
    trMarkAllDirty();
    t = now();
    translateDOM(document.body);
    fullWarm.push(now() - t);
  }
  // Switching language: every text is translated afresh.
  t = now();
  applyLang('fr', false);
  const switchMs = now() - t;
  applyLang('en', false);

  let textNodes = 0;
  const walker = document.createTreeWalker(document.body, 4);
  while (walker.nextNode()) textNodes++;
  return {
    textNodes,
    tableRows: document.querySelectorAll('#tbody tr').length,
    renderMs: median(renders), firstRenderMs: renderMs,
    coldPassMs: coldMs, passAfterRenderMs: median(afterRender), passAtRestMs: median(atRest),
    fullWarmMs: median(fullWarm), switchMs,
  };
}

async function inChromium() {
  const exe = ['/usr/bin/chromium', '/usr/bin/chromium-browser', '/usr/bin/google-chrome']
    .find((p) => fs.existsSync(p));
  if (!exe) return null;
  let chromium;
  try { ({ chromium } = require('playwright-core')); } catch (e) { return null; }
  const browser = await chromium.launch({ executablePath: exe, headless: true, args: ['--disable-gpu'] });
  try {
    const context = await browser.newContext({ locale: 'en-US' });
    await context.addInitScript(() => { localStorage.setItem('ferrowick_lang', 'en'); });
    const page = await context.newPage();
    await page.goto(pathToFileURL(PAGE).href);
    return { engine: 'chromium', ...(await page.evaluate(measure, { rows: ROWS, runs: RUNS })) };
  } finally {
    await browser.close();
  }
}

function inJsdom() {
  const { loadPage } = require(path.join(ROOT, 'tests', 'page', 'lib.js'));
  const { window } = loadPage({ storage: { ferrowick_lang: 'en' } });
  const args = JSON.stringify({ rows: ROWS, runs: RUNS });
  return { engine: 'jsdom', ...window.eval(`(${measure.toString()})(${args})`) };
}

(async () => {
  const results = [];
  const c = await inChromium().catch((e) => { console.error('chromium unavailable: ' + e.message); return null; });
  if (c) results.push(c);
  results.push(inJsdom());
  for (const r of results) {
    console.log(`${r.engine}: ${r.tableRows} table rows, ${r.textNodes} text nodes`);
    console.log(`  render                       ${r.renderMs.toFixed(2)} ms (first ${r.firstRenderMs.toFixed(2)} ms)`);
    console.log(`  first translation pass       ${r.coldPassMs.toFixed(2)} ms`);
    console.log(`  pass after a render          ${r.passAfterRenderMs.toFixed(2)} ms (median of ${RUNS})`);
    console.log(`  pass with nothing changed    ${r.passAtRestMs.toFixed(2)} ms (median of ${RUNS})`);
    console.log(`  whole-body pass, warm        ${r.fullWarmMs.toFixed(2)} ms (median of ${RUNS})`);
    console.log(`  switch to French (no render) ${r.switchMs.toFixed(2)} ms`);
  }
})();
