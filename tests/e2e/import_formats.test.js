// Statement formats and hostile files in a real browser: a legacy .xls read by
// the page, an OFX file named .sgml, and a ZIP bomb and a million-row table
// chosen in the same batch, refused with their limits while the tab carries on.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openApp, closeBrowser } = require('./lib.js');
const { zipBomb, millionRowsCsv } = require('../support/hostile_files.js');

test.after(closeBrowser);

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
      { name: 'bomb.xlsx', mimeType: '', buffer: zipBomb() },
      { name: 'million.csv', mimeType: '', buffer: millionRowsCsv() },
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
