// Recurring bills posted while the page was closed, and the charts card drawn
// by the real page in chromium against the real host.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openApp, closeBrowser, localBook } = require('./lib.js');
const { waitFor } = require('../support/host');

test.after(closeBrowser);

const TIME = '2024-06-15T10:00:00';

// A data dir whose data file already holds the default book's state.
function seededDir(state) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-budgets-'));
  const data = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(state) };
  fs.writeFileSync(path.join(dir, 'data.json'), JSON.stringify(data));
  return dir;
}

async function fileWhere(app, cond) {
  let last = null;
  const ok = await waitFor(() => { last = app.readData(); return last !== null && cond(last); }, 5000, 20);
  assert.ok(ok, 'data file never reached the expected state; last: ' + JSON.stringify(last));
  return last;
}

const bookState = (data) => JSON.parse(data.ferrowick_v2_default);

test('a bill that fell due while the page was closed is posted before the first drawing', async () => {
  const dir = seededDir({
    recurring: [{ id: 'rent', name: '房租', amount: 2500, type: 'out', cat: '住房', accountId: 'bank',
      freq: 'monthly', nextDate: '2024-05-10', active: true }],
  });
  const app = await openApp({ time: TIME, host: { dataDir: dir } });
  try {
    const { page } = app;
    assert.equal(await page.textContent('#toast'), '周期账单到期，已自动生成 2 笔账目');
    // the first summary already holds it (the month shown is June)
    const tiles = await page.$$eval('#stats .stat', (ts) => ts.map((t) => [t.querySelector('.label').textContent, t.querySelector('.value').textContent]));
    assert.deepEqual(tiles.find(([label]) => label === '支出'), ['支出', '¥2,500.00']);
    assert.equal(await page.textContent('#recurringList .sub'), '住房 · 银行卡 · 下次 2024-07-10');

    const data = await fileWhere(app, (d) => bookState(d).txs?.length === 2);
    assert.deepEqual(bookState(data).txs.map((t) => [t.date, t.key, t.source, t.accountId]), [
      ['2024-05-10', 'recurring:rent:2024-05-10', '周期账单', 'bank'],
      ['2024-06-10', 'recurring:rent:2024-06-10', '周期账单', 'bank'],
    ]);
    assert.equal(bookState(data).recurring[0].nextDate, '2024-07-10');

    await page.reload();
    assert.equal((await localBook(page)).txs.length, 2, 'nothing posted twice');
    assert.equal(await page.textContent('#toast'), '');
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('the charts card draws trend, donut, calendar, yearly table and accounts', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await page.click('#sampleBtn');
    await page.click('#hideBtn');
    const trendBars = await page.$$eval('#trendChart svg rect', (rs) => rs.map((r) => Number(r.getAttribute('height'))));
    assert.equal(trendBars.length, 12);
    assert.equal(Math.max(...trendBars), 150, 'June income is the tallest bar');
    assert.deepEqual(trendBars.slice(0, 10), new Array(10).fill(0));
    assert.equal(await page.textContent('#trendChart rect:nth-of-type(11) title'), '2024-06 收入 ¥9,100.00');
    const box = await page.$eval('#trendChart svg', (s) => s.getBoundingClientRect().width);
    const card = await page.$eval('#trendChart', (d) => d.getBoundingClientRect().width);
    assert.ok(Math.abs(box - card) < 1, 'the trend fills its container');

    await page.selectOption('#trendRange', '12');
    assert.equal(await page.locator('#trendChart svg rect').count(), 24);

    const segments = await page.locator('#donutChart circle').count();
    assert.equal(segments, await page.locator('#donutChart .legend > div').count());
    assert.ok(segments >= 5);
    assert.equal(await page.textContent('#donutChart svg text:nth-of-type(2)'), '¥•••');
    assert.match(await page.textContent('#donutChart circle title'), /¥[\d,]+\.\d\d$/);

    assert.equal(await page.locator('#calendarBox .day').count(), 30);
    assert.equal(await page.textContent('#calendarBox .day.today b'), '15');
    const busiest = await page.$eval('#calendarBox .day:nth-of-type(14)', (d) => d.style.background);
    assert.equal(busiest, 'rgba(224, 82, 82, 0.62)', '2 June, rent day, is the busiest');

    assert.deepEqual(await page.$$eval('#yearlySummary tbody tr', (rs) => rs.map((r) => r.cells[0].textContent + ' ' + r.cells[4].textContent)),
      ['2024 12']);
    assert.equal(await page.textContent('#accountDist .bar-row .amt'), '¥•••');
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
