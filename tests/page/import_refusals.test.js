// The import card with files it must not read whole: each refused file is
// named in the summary with the limit it passed, in the display language,
// the rest of the batch is imported, and a slow file shows a progress line.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, makeFile } = require('./lib.js');
const { MiB, zipBomb, sheetWorkbook, millionRowsCsv } = require('../support/hostile_files.js');

const OWN = path.join(__dirname, '..', 'fixtures', 'import');

async function until(check, ms = 5000) {
  const end = Date.now() + ms;
  while (!check() && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
  assert.ok(check(), 'timed out waiting');
}

function open(lang) {
  const p = loadPage({ now: '2024-03-15T10:00:00', storage: { ferrowick_lang: lang } });
  assert.deepEqual(p.errors.map((e) => e.message), []);
  const doc = p.document;
  return {
    ...p,
    file: (content, name) => makeFile(p.window, content, name),
    async choose(files) {
      const input = doc.getElementById('file');
      Object.defineProperty(input, 'files', { configurable: true, value: files });
      doc.getElementById('toast').textContent = '';
      input.dispatchEvent(new p.window.Event('change'));
      await until(() => /导入完成|Import finished/.test(doc.getElementById('toast').textContent), 60000);
      return doc.getElementById('toast').textContent;
    },
  };
}

test('refused files are named with their limits; the rest of the batch is imported', async () => {
  const million = millionRowsCsv();
  const bombBytes = zipBomb();
  const xls = fs.readFileSync(path.join(OWN, 'xlwt_bank.xls'));
  // A thousand rows, each with one cell in the sheet's last column (XFD).
  const sheet = '<worksheet><sheetData>' + '<row><c r="XFD1"><v>1</v></c></row>'.repeat(1000) + '</sheetData></worksheet>';
  const wide = sheetWorkbook(sheet);
  for (const [lang, want] of [
    ['zh', '；未导入：big.csv（文件超过 100 MB）、million.csv（超过 200000 行）、bomb.xlsx（解压后超过 64 MB）、wide.xlsx（超过 10000000 个单元格）'],
    ['en', '; not imported: big.csv (file larger than 100 MB), million.csv (more than 200000 rows), bomb.xlsx (unpacked, more than 64 MB), wide.xlsx (more than 10000000 cells)'],
  ]) {
    const app = open(lang);
    let read = false;
    // 200 MB, never read: its size alone refuses it.
    const big = { name: 'big.csv', size: 200 * MiB, arrayBuffer: () => { read = true; return Promise.reject(new Error('read')); } };
    const toast = await app.choose([big, app.file(million, 'million.csv'), app.file(bombBytes, 'bomb.xlsx'), app.file(wide, 'wide.xlsx'), app.file(xls, '建行.xls')]);
    assert.ok(toast.includes(want), toast);
    assert.ok(!read, 'the file over the size limit was not read');
    assert.equal(app.fw.state.state.book.txs.length, 3, lang);
    assert.ok(!/没认出|not recognised/.test(toast), toast);
  }
});

test('a file that takes more than a second shows a progress line until it is done, and one with many entries before they are booked', async () => {
  const app = open('zh');
  const line = app.document.getElementById('importProgress');
  let release;
  const gate = new Promise((r) => { release = r; });
  const csv = Buffer.from('日期,金额\n2024-01-01,-3\n');
  const slow = { name: 'slow.csv', size: csv.length, arrayBuffer: () => gate.then(() => csv.buffer.slice(csv.byteOffset, csv.byteOffset + csv.length)) };
  const done = app.choose([slow]);
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(line.hidden, 'nothing shown for a quick file');
  await until(() => !line.hidden, 2000);
  assert.equal(line.textContent, '正在读取 slow.csv…');
  release();
  assert.match(await done, /^导入完成：新增 1 笔/);
  assert.ok(line.hidden);

  // Booking holds the page: a file that brings many entries puts the line up
  // before it, however fast it was read.
  const seen = [];
  new app.window.MutationObserver(() => seen.push([line.hidden, line.textContent])).observe(line, { attributes: true, childList: true });
  const rows = Array.from({ length: 25000 }, (_, i) => `2023-${String(1 + (i % 12)).padStart(2, '0')}-10,单${i},-${1 + (i % 50)}`);
  await app.choose([app.file('日期,说明,金额\n' + rows.join('\n'), 'many.csv')]);
  assert.deepEqual(seen.filter(([hidden]) => !hidden).map(([, text]) => text).slice(-1), ['正在入账 many.csv…']);
  assert.ok(line.hidden);
});
