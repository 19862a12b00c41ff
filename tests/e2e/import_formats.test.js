// Statement formats and hostile files in a real browser: a legacy .xls read by
// the page, an OFX file named .sgml, and a ZIP bomb and a million-row table
// chosen in the same batch, refused with their limits while the tab carries on.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { openApp, closeBrowser } = require('./lib.js');

test.after(closeBrowser);

const MiB = 1 << 20;

// A one-member workbook whose sheet inflates to 10 GiB of zeros.
function bomb() {
  const block = zlib.deflateRawSync(Buffer.alloc(MiB), { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const raw = Buffer.concat([...Array(10 * 1024).fill(block), Buffer.from([0x03, 0x00])]);
  const name = Buffer.from('xl/worksheets/sheet1.xml');
  const lh = Buffer.alloc(30);
  lh.writeUInt32LE(0x04034b50, 0);
  lh.writeUInt16LE(8, 8);
  lh.writeUInt32LE(raw.length, 18);
  lh.writeUInt16LE(name.length, 26);
  const ch = Buffer.alloc(46);
  ch.writeUInt32LE(0x02014b50, 0);
  ch.writeUInt16LE(8, 10);
  ch.writeUInt32LE(raw.length, 20);
  ch.writeUInt16LE(name.length, 28);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(46 + name.length, 12);
  end.writeUInt32LE(30 + name.length + raw.length, 16);
  return Buffer.concat([lh, name, raw, ch, name, end]);
}

const OFX = `OFXHEADER:100
DATA:OFXSGML
<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>CNY<BANKTRANLIST>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240110<TRNAMT>-25.00<FITID>S1<NAME>书店
</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>
`;

test('an .xls, an OFX named .sgml, a ZIP bomb and a million rows in one batch', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    const errors = app.pageErrors.length;
    await page.$eval('#toast', (el) => { el.textContent = ''; });
    const accept = await page.$eval('#file', (el) => el.accept);
    assert.deepEqual(accept.split(',').filter((x) => ['.xls', '.qfx'].includes(x)), ['.xls', '.qfx']);
    await page.setInputFiles('#file', [
      { name: '建行明细.xls', mimeType: '', buffer: fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'import', 'xlwt_bank.xls')) },
      { name: 'bomb.xlsx', mimeType: '', buffer: bomb() },
      { name: 'million.csv', mimeType: '', buffer: Buffer.from('交易日期,交易金额\n' + '2024-01-01,-1\n'.repeat(1000000)) },
      { name: 'statement.sgml', mimeType: '', buffer: Buffer.from(OFX) },
    ]);
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('导入完成'), null, { timeout: 60000 });
    const toast = await page.$eval('#toast', (el) => el.textContent);
    assert.ok(toast.includes('；未导入：bomb.xlsx（解压后超过 64 MB）、million.csv（超过 200000 行）'), toast);
    assert.ok(!toast.includes('没认出'), toast);
    // The tab answers and the entries of the two readable files are in the book.
    const txs = await page.evaluate(() => {
      const raw = localStorage.getItem('ferrowick_v2_default');
      return raw ? JSON.parse(raw).txs.map((t) => [t.date, t.amount, t.type]) : [];
    });
    assert.deepEqual(txs.sort(), [['2024-01-05', 36.5, 'out'], ['2024-01-06', 8000, 'in'], ['2024-01-07', 0.3, 'out'], ['2024-01-10', 25, 'out']]);
    assert.deepEqual(app.pageErrors.slice(errors), []);
  } finally {
    await app.close();
  }
});
