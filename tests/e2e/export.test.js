// The export buttons in a real browser: the workbook and the CSV arrive as
// downloads that outside readers open, and the print report waits for its
// hint, then prints the page without its controls.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { openApp, closeBrowser } = require('./lib.js');
const { BIN } = require('../support/host');
const { readWith, unzipTest } = require('../page/export_lib.js');

test.after(closeBrowser);

const TIME = '2026-03-15T10:00:00';

// The book the exports are made from, as the data file holds it: income,
// an expense with a tag, an invoice record whose text needs quoting, a
// transfer, and a savings goal.
const entry = (id, date, desc, amount, type, cat, source, accountId, more = {}) => ({
  id, key: `${date}|${amount.toFixed(2)}|${desc}|${type}`, date, desc, amount, type, cat, source, accountId,
  tags: [], note: '', reimburse: false, ...more,
});
const BOOK = {
  ferrowick_lang: 'zh',
  ferrowick_v2_default: JSON.stringify({
    txs: [
      entry('e1', '2026-03-01', '工资到账', 8500, 'in', '工资', '手动', 'bank'),
      entry('e2', '2026-03-03', '美团外卖 午饭', 36, 'out', '餐饮', '一句话', 'cash', { tags: ['午饭'] }),
      entry('e3', '2026-03-04', '发票 "办公", 纸', 12.5, 'out', '办公', '发票PDF', 'cash', { invoiceNo: '0042', tax: 0.75 }),
      entry('e4', '2026-03-05', '转账：现金 → 银行卡', 500, 'transfer', '转账', '转账', 'cash', { toAccountId: 'bank' }),
    ],
    goals: [{ id: 'g', name: '旅行', target: 1000, saved: 250, deadline: '' }],
  }),
};

async function downloadOf(page, selector, dir) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  const file = path.join(dir, dl.suggestedFilename());
  await dl.saveAs(file);
  return { name: dl.suggestedFilename(), bytes: fs.readFileSync(file) };
}

test('the workbook and the CSV arrive as files that other programs read', async () => {
  const app = await openApp({ time: TIME, data: BOOK });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-dl-'));
  try {
    const { page } = app;
    const xlsx = await downloadOf(page, '#xlsxBtn', dir);
    assert.equal(xlsx.name, '青杉-账本-2026-03-15.xlsx');
    assert.equal(await page.textContent('#toast'), 'Excel 账本已下载：明细 + 月度/分类汇总 + 账户/预算/目标表');
    // unzip and openpyxl are installed by scripts/deps.sh --test.
    assert.equal(unzipTest(xlsx.bytes).status, 0, 'unzip -t accepts the workbook');
    const zipView = readWith('zip', xlsx.bytes);
    assert.equal(zipView.bad, null);
    const wb = readWith('xlsx', xlsx.bytes);
    assert.deepEqual(wb.sheets.map((s) => s.title), ['账目明细', '月度汇总', '分类汇总', '账户', '存钱目标']);
    const detail = wb.sheets[0];
    assert.deepEqual(detail.rows[3], ['2026-03-04', '发票 "办公", 纸', '办公', null, 12.5, '现金', null, null, null, '发票PDF', '0042', 0.75, null, null, null, null, null]);
    assert.deepEqual(detail.rows[5], ['合计', null, null, 8500, 48.5, null, null, null, null, null, null, 0.75, 0, 500, null, null, null]);
    assert.deepEqual(wb.sheets[4].rows[1], ['旅行', 1000, 250, 750, null, 0.25]);

    const csv = await downloadOf(page, '#exportBtn', dir);
    assert.equal(csv.name, '青杉-账本.csv');
    assert.deepEqual([...csv.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const { records } = readWith('csv', csv.bytes);
    assert.deepEqual(records.map((r) => r.slice(0, 6)), [
      ['日期', '说明', '分类', '收入', '支出', '账户'],
      ['2026-03-01', '工资到账', '工资', '8500.00', '', '银行卡'],
      ['2026-03-03', '美团外卖 午饭', '餐饮', '', '36.00', '现金'],
      ['2026-03-04', '发票 "办公", 纸', '办公', '', '12.50', '现金'],
      ['2026-03-05', '转账：现金 → 银行卡', '转账', '', '', '现金 → 银行卡'],
    ]);
    assert.deepEqual(records[3].slice(10), ['0042', '0.75', '', '', '', '', '']);
    assert.deepEqual(records[4].slice(12), ['', '500.00', '现金', '银行卡', '']);
    assert.ok(!csv.bytes.toString('utf8').endsWith('\n'));
    assert.deepEqual(app.pageErrors, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await app.close();
  }
});

test('an English CSV and workbook of the book come back into an empty book, the transfer included', async () => {
  const from = await openApp({ time: TIME, data: { ...BOOK, ferrowick_lang: 'en' } });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-back-'));
  let files;
  try {
    files = [await downloadOf(from.page, '#exportBtn', dir), await downloadOf(from.page, '#xlsxBtn', dir)];
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await from.close();
  }
  assert.deepEqual(files.map((f) => f.name), ['Ferrowick-book.csv', 'Ferrowick-book-2026-03-15.xlsx']);
  const to = await openApp({ time: TIME, data: { ferrowick_lang: 'zh' } });
  try {
    const { page } = to;
    await page.$eval('#toast', (el) => { el.textContent = ''; });
    await page.setInputFiles('#file', files.map((f) => ({ name: f.name, mimeType: 'application/octet-stream', buffer: f.bytes })));
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('导入完成'), null, { timeout: 10000 });
    // The workbook holds the same records as the CSV before it.
    assert.equal(await page.textContent('#toast'), '导入完成：新增 4 笔，跳过重复 4 笔');
    const shape = (t) => [t.date, t.desc, t.amount, t.type, t.cat, t.accountId, t.toAccountId, t.tags, t.invoiceNo, t.tax];
    const stored = () => {
      const d = to.readData();
      return d && d.ferrowick_v2_default ? JSON.parse(d.ferrowick_v2_default).txs : [];
    };
    for (let i = 0; i < 100 && stored().length < 4; i++) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(stored().map(shape), JSON.parse(BOOK.ferrowick_v2_default).txs.map(shape));
    assert.deepEqual(to.pageErrors, []);
  } finally {
    await to.close();
  }
});

test('the print report opens the dialog after 400 ms and prints no controls', async () => {
  const app = await openApp({ time: TIME, data: BOOK });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-pdf-'));
  try {
    const { page } = app;
    await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed++; }; });
    // The installed clock flows on its own; stop it so the delay is stepped through.
    await page.clock.pauseAt(new Date(Date.parse(TIME) + 3600e3));
    await page.click('#pdfBtn');
    assert.equal(await page.textContent('#toast'), '在打印窗口里选「另存为 PDF」即可下载');
    await page.clock.runFor(399);
    assert.equal(await page.evaluate(() => window.__printed), 0);
    await page.clock.runFor(1);
    assert.equal(await page.evaluate(() => window.__printed), 1);

    const pdf = path.join(dir, 'report.pdf');
    await page.pdf({ path: pdf });
    const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /美团外卖/, 'the records are in the report');
    for (const hidden of ['下载 CSV', '下载 Excel', '恢复备份', '记上', '把账单文件拖到这里', '把电子发票', '另存为 PDF']) {
      assert.ok(!text.includes(hidden), `"${hidden}" is not printed`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await app.close();
  }
});

test('opened from disk the workbook is deflated just the same and carries the time it was packed', async () => {
  const app = await openApp({ time: TIME, goto: false });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-disk-'));
  try {
    const { page } = app;
    await page.goto(pathToFileURL(path.join(path.dirname(BIN), 'ferrowick.html')).href);
    await page.fill('#quick', '午饭 35');
    await page.click('#quickBtn');
    const xlsx = await downloadOf(page, '#xlsxBtn', dir);
    const view = readWith('zip', xlsx.bytes);
    assert.equal(view.bad, null);
    assert.deepEqual(view.entries.map((e) => e.compress_type), view.entries.map(() => 8));
    for (const e of view.entries) assert.deepEqual(e.date_time.slice(0, 4), [2026, 3, 15, 10], e.name);
    const wb = readWith('xlsx', xlsx.bytes);
    assert.deepEqual(wb.sheets[0].rows[1].slice(0, 5), ['2026-03-15', '午饭', '餐饮', null, 35]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await app.close();
  }
});

test('on an empty book the buttons only say so', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    let downloads = 0;
    page.on('download', () => { downloads++; });
    await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed++; }; });
    for (const [id, msg] of [['#xlsxBtn', '账本是空的，先记账或导入账单'], ['#exportBtn', '账本是空的'], ['#pdfBtn', '账本是空的']]) {
      await page.click(id);
      assert.equal(await page.textContent('#toast'), msg);
    }
    await page.clock.runFor(1000);
    assert.equal(downloads, 0);
    assert.equal(await page.evaluate(() => window.__printed), 0);
  } finally {
    await app.close();
  }
});
