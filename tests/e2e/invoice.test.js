// Invoice PDFs through the real page: chosen and dropped files read by the
// host, booked once (by invoice number, else by key), saved to the data file
// and downloaded as a package; and the same page opened from disk, reading
// PDFs by itself.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { pathToFileURL } = require('node:url');
const { openApp, closeBrowser, localBook, countSettled } = require('./lib.js');
const { waitFor, BIN, ROOT } = require('../support/host');
const { fixture, fixtureTest } = require('../support/fixtures');

test.after(closeBrowser);

const TIME = '2026-03-15T10:00:00';
const OWN = path.join(ROOT, 'tests', 'fixtures', 'invoices');
const SHARED = fixture('invoices');
const REAL = path.join(SHARED, 'fapiaogo_shudian_putong_25447000001115703415.pdf');
const DISK_PAGE = pathToFileURL(path.join(path.dirname(BIN), 'ferrowick.html')).href;
const own = (name) => path.join(OWN, name);

// Stored ZIP entries: [name, bytes] in archive order.
function zipEntries(buf) {
  const out = [];
  for (let at = 0; buf.readUInt32LE(at) === 0x04034b50;) {
    const size = buf.readUInt32LE(at + 18);
    const nameLen = buf.readUInt16LE(at + 26);
    const extraLen = buf.readUInt16LE(at + 28);
    const name = buf.subarray(at + 30, at + 30 + nameLen).toString('utf8');
    const start = at + 30 + nameLen + extraLen;
    const body = buf.subarray(start, start + size);
    // Entries that shrink are deflated, the rest stored.
    out.push([name, buf.readUInt16LE(at + 8) === 8 ? zlib.inflateRawSync(body) : body]);
    at = start + size;
  }
  return out;
}

// Drops files on the invoice area the way a drag from the desktop does.
async function dropFiles(page, files) {
  const payload = files.map((f) => ({ name: path.basename(f), b64: fs.readFileSync(f).toString('base64') }));
  const dt = await page.evaluateHandle((list) => {
    const d = new DataTransfer();
    for (const { name, b64 } of list) {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      d.items.add(new File([bytes], name, { type: 'application/pdf' }));
    }
    return d;
  }, payload);
  await page.dispatchEvent('#invoiceDrop', 'dragover', { dataTransfer: dt });
  await page.dispatchEvent('#invoiceDrop', 'drop', { dataTransfer: dt });
}

const resultLines = (page) => page.$eval('#invoiceResult', (el) => el.innerHTML.split('<br>'));
const toastText = (page) => page.textContent('#toast');
// The invoice records of the book, as the page stored them.
const invoiceRecords = async (page) => (await localBook(page)).txs.filter((t) => t.source === '发票PDF')
  .map((t) => ({ date: t.date, desc: t.desc, amount: t.amount, invoiceNo: t.invoiceNo, tax: t.tax }));

fixtureTest('served by the host: invoices booked once, saved and packaged', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    const asked = [];
    page.on('request', (r) => { if (r.url().endsWith('/api/parse-invoice')) asked.push(r.method()); });
    assert.equal(await page.isVisible('#invoiceZipBtn'), false);

    // reportlab's file (ASCII85 + Flate, no line break before endstream) and
    // the real invoice can only be read by the host.
    await page.setInputFiles('#invoiceFile', [own('handmade_ucs2.pdf'), own('cjk_two_pages.pdf'), REAL, own('scanned.pdf')]);
    await page.waitForFunction(() => document.querySelector('#invoiceResult').innerHTML !== '');
    assert.equal(await page.inputValue('#invoiceFile'), '');
    const lines = await resultLines(page);
    assert.equal(lines.length, 4);
    assert.match(lines[0], /^✅ handmade_ucs2\.pdf → 2024-01-05 杭州小店餐饮有限公司 ¥113\.00（税额 ¥13\.00） 发票号 24112000000012345678，已入账（.+）$/);
    assert.equal(lines[1], '↩️ cjk_two_pages.pdf：发票号 24112000000012345678 已入账，跳过');
    // The real invoice prints its labels apart from their values.
    assert.match(lines[2], /^✅ fapiaogo_shudian_putong_25447000001115703415\.pdf → 2025-09-23 广州灵感之茶餐饮管理有限公司 ¥50\.00（税额 ¥2\.83） 发票号 25447000001115703415，已入账（.+）$/);
    assert.equal(lines[3], '⚠️ scanned.pdf：没识别出金额（可能是扫描件图片发票，需要 OCR 版）');
    assert.equal(await toastText(page), '发票识别完成：入账 2 张，重复跳过 1 张，未识别 1 张');
    // Request events may reach this process after the page has shown the result.
    assert.equal(await countSettled(asked, 4), 4);
    assert.deepEqual(asked, ['POST', 'POST', 'POST', 'POST']);
    assert.equal(await page.isVisible('#invoiceZipBtn'), true);

    // Dropped: a copy without a number twice (the second refused by its key).
    await dropFiles(page, [own('handmade_no_number.pdf'), own('handmade_no_number.pdf')]);
    await page.waitForFunction(() => document.querySelector('#invoiceResult').innerHTML.startsWith('✅ handmade_no_number'));
    assert.equal((await resultLines(page))[1], '↩️ handmade_no_number.pdf：已入账，跳过');
    assert.equal(await toastText(page), '发票识别完成：入账 1 张，重复跳过 1 张');

    const recs = await invoiceRecords(page);
    assert.deepEqual(recs.map((r) => [r.date, r.amount, r.invoiceNo, r.tax]), [
      ['2024-01-05', 113, '24112000000012345678', 13],
      ['2025-09-23', 50, '25447000001115703415', 2.83],
      ['2024-02-02', 113, undefined, 13],
    ]);
    assert.equal(recs[0].desc, '发票 · 杭州小店餐饮有限公司 · 餐饮服务*餐费');

    // The data file holds them.
    let stored = null;
    assert.ok(await waitFor(() => {
      const d = app.readData();
      stored = d && JSON.parse(d.ferrowick_v2_default || 'null');
      return stored && stored.txs.filter((t) => t.source === '发票PDF').length === 3;
    }, 5000, 20), 'records reach the data file');
    assert.equal(stored.txs.find((t) => t.invoiceNo).invoiceNo, '24112000000012345678');

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#invoiceZipBtn')]);
    assert.equal(download.suggestedFilename(), '整理后的发票包-2026-03-15.zip');
    const zip = fs.readFileSync(await download.path());
    const entries = zipEntries(zip);
    assert.equal(entries.length, 3);
    assert.equal(entries[0][0], '2024-01-05_杭州小店餐饮有限公司_113.00_24112000000012345678.pdf');
    assert.equal(entries[1][0], '2025-09-23_广州灵感之茶餐饮管理有限公司_50.00_25447000001115703415.pdf');
    assert.equal(entries[2][0], '2024-02-02_杭州小店餐饮有限公司_113.00.pdf');
    assert.ok(entries[0][1].equals(fs.readFileSync(own('handmade_ucs2.pdf'))));
    assert.ok(entries[1][1].equals(fs.readFileSync(REAL)));
    assert.ok(entries[2][1].equals(fs.readFileSync(own('handmade_no_number.pdf'))));
    assert.equal(await toastText(page), '发票包已下载，文件名已按日期_销售方_金额整理');
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('opened from disk: the page reads PDFs itself', async () => {
  const app = await openApp({ time: TIME, goto: false });
  try {
    const { page } = app;
    const asked = [];
    page.on('request', (r) => { if (!r.url().startsWith('file:')) asked.push(r.url()); });
    await page.goto(DISK_PAGE);
    await page.setInputFiles('#invoiceFile', [own('handmade_ucs2.pdf'), own('handmade_second.pdf'), own('cjk_ucs2.pdf')]);
    await page.waitForFunction(() => document.querySelector('#invoiceResult').innerHTML !== '');
    const lines = await resultLines(page);
    assert.match(lines[0], /^✅ handmade_ucs2\.pdf → 2024-01-05 杭州小店餐饮有限公司 ¥113\.00/);
    assert.match(lines[1], /^✅ handmade_second\.pdf → 2024-03-09 北京快捷出行\/科技:有限公司 ¥50\.00（税额 ¥2\.83） 发票号 24112000000087654321/);
    // reportlab's streams are beyond the page's own reader.
    assert.equal(lines[2], '⚠️ cjk_ucs2.pdf：没识别出金额（可能是扫描件图片发票，需要 OCR 版）');
    assert.deepEqual((await invoiceRecords(page)).map((r) => r.invoiceNo), ['24112000000012345678', '24112000000087654321']);
    assert.deepEqual(asked, []);

    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#invoiceZipBtn')]);
    const names = zipEntries(fs.readFileSync(await download.path())).map(([n]) => n);
    assert.deepEqual(names, [
      '2024-01-05_杭州小店餐饮有限公司_113.00_24112000000012345678.pdf',
      '2024-03-09_北京快捷出行_科技_有限公司_50.00_24112000000087654321.pdf',
    ]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// The three real invoices, field by field, from the host's text and from the
// page's own reader. The true values are those the fixtures list; where our
// reader's text does not hold a field it stays empty: fapiaogo's strings are
// hex glyph codes inside TJ arrays, and the yc_ files' Chinese is glyph codes
// too, so only their digits and amounts come through.
const REAL_INVOICES = [
  ['fapiaogo_shudian_putong_25447000001115703415.pdf',
    { invoiceNo: '25447000001115703415', date: '2025-09-23', total: 50, tax: 2.83,
      seller: '广州灵感之茶餐饮管理有限公司', item: '餐饮服务*餐饮服务' },
    {}],
  ['yc_hubei_tongxingfei_11162913.pdf',
    { invoiceNo: '11162913', date: '2018-03-23', total: 190.19, tax: 5.54,
      seller: '湖北楚天智能交通股份有限公司', item: '经营租赁*通行费' },
    { invoiceNo: '11162913', total: 190.19, tax: 5.54 }],
  // The item name wraps inside its table cell: its second line joins it (not
  // the model beside it), cut at the item's 30 characters.
  ['yc_tianjin_jd_012001900111_51142414.pdf',
    { invoiceNo: '51142414', date: '2019-07-20', total: 53.4, tax: 6.14,
      seller: '天津京东达业贸易有限公司', item: '其他食品*良品铺子 臭豆腐 休闲零食 黑色油炸豆腐干香辣味零' },
    { invoiceNo: '51142414', date: '2019-07-20', total: 53.4, tax: 6.14 }],
];

// The fields read from each invoice, as the page shows and books them: the
// result line names the date and the seller, the record holds the number, the
// total and the tax, and its description the seller and the item. A file
// without a total is booked nothing, so only that shows.
async function fieldsShown(page, names) {
  const lines = await resultLines(page);
  const records = await invoiceRecords(page);
  assert.equal(lines.length, names.length);
  const line = /^✅ (.+?) → (\d{4}-\d{2}-\d{2})? (.*?) ¥[\d,]+\.\d{2}(?:（税额 ¥[\d,]+\.\d{2}）)?(?: 发票号 \S+)?，已入账（.*）$/;
  const out = {};
  for (const [i, name] of names.entries()) {
    if (lines[i] === `⚠️ ${name}：没识别出金额（可能是扫描件图片发票，需要 OCR 版）`) {
      out[name] = { total: null };
      continue;
    }
    const m = line.exec(lines[i]);
    assert.ok(m && m[1] === name, lines[i]);
    const r = records.shift();
    const seller = m[3] || null;
    const rest = r.desc.slice(('发票' + (seller ? ' · ' + seller : '')).length);
    out[name] = {
      invoiceNo: r.invoiceNo ?? null, date: m[2] || null, total: r.amount, tax: r.tax ?? null,
      seller, item: rest.startsWith(' · ') ? rest.slice(3) : null,
    };
  }
  return out;
}

fixtureTest('real invoices: every field through the host and through the page reader', async () => {
  const names = REAL_INVOICES.map(([name]) => name);
  const files = names.map((name) => path.join(SHARED, name));
  const none = { invoiceNo: null, date: null, total: null, tax: null, seller: null, item: null };
  // Served, the host reads the text; opened from disk, the page's own reader.
  for (const [via, url] of [['host', null], ['page', DISK_PAGE]]) {
    const app = await openApp({ time: TIME, goto: !url });
    try {
      const { page } = app;
      if (url) await page.goto(url);
      await page.setInputFiles('#invoiceFile', files);
      await page.waitForFunction(() => document.querySelector('#invoiceResult').innerHTML !== '');
      const got = await fieldsShown(page, names);
      for (const [name, fromHost, fromPage] of REAL_INVOICES) {
        const want = { ...none, ...(via === 'host' ? fromHost : fromPage) };
        // Without a total nothing else is shown.
        const fields = want.total === null ? { total: null } : want;
        for (const [key, value] of Object.entries(fields)) {
          const what = `${name} via ${via}: ${key}`;
          assert.equal(got[name][key], value, what);
        }
      }
      assert.deepEqual(app.pageErrors, []);
    } finally {
      await app.close();
    }
  }
});
