// OFX and QIF: signed entries from both formats, real exports of banks and
// finance programs, and what a second import of the same file does.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, makeFile, fixture } = require('./lib.js');

const plain = (v) => JSON.parse(JSON.stringify(v));

function open() {
  const p = loadPage({ now: '2024-03-15T10:00:00', storage: { ferrowick_lang: 'zh' } });
  assert.deepEqual(p.errors.map((e) => e.message), []);
  const w = p.window;
  w.eval('txs.length = 0');
  return {
    w,
    toast: () => p.document.getElementById('toast').textContent,
    brief: () => plain(w.txs).map((t) => [t.date, t.type, t.amount, t.desc]),
  };
}

const sgml = `OFXHEADER:100
DATA:OFXSGML
<OFX><BANKTRANLIST>
<STMTTRN>
<TRNTYPE>DEBIT
<DTPOSTED>20240105120000.000[-8:CST]
<TRNAMT>-1,234.56
<NAME>超市
<MEMO>日用品
<STMTTRN>
<DTPOSTED>20240106
<TRNAMT>50.00
<NAME>退款
<STMTTRN>
<DTPOSTED>20240107
<TRNAMT>0.00
<MEMO>零
</BANKTRANLIST></OFX>`;

const xml = `<?xml version="1.0" encoding="UTF-8"?>
<OFX><BANKTRANLIST>
<stmttrn><trntype>DEBIT</trntype><dtposted>20240105120000.000[-8:CST]</dtposted><trnamt>-1,234.56</trnamt><name>超市</name><memo>日用品</memo></stmttrn>
<StmtTrn><DtPosted>20240106</DtPosted><TrnAmt>50.00</TrnAmt><Name>退款</Name><Memo></Memo></StmtTrn>
<STMTTRN><DTPOSTED>20240107</DTPOSTED><TRNAMT>0.00</TRNAMT><MEMO>零</MEMO></STMTTRN>
</BANKTRANLIST></OFX>`;

test('importOFX: SGML blocks without end tags read like XML with them', () => {
  for (const [name, text] of [['sgml', sgml], ['xml, mixed case', xml]]) {
    const app = open();
    assert.deepEqual(plain(app.w.importOFX(text, 'bank')), { ok: true, added: 2, dup: 0, skip: 1 }, name);
    assert.deepEqual(app.brief(), [['2024-01-05', 'out', 1234.56, '超市 · 日用品'], ['2024-01-06', 'in', 50, '退款']], name);
    assert.equal(app.w.txs[0].source, 'bank');
  }
});

test('importOFX: descriptions, missing values and files without entries', () => {
  const app = open();
  const text = '<STMTTRN><TRNAMT>-3<MEMO>  只有备注  </STMTTRN>'
    + '<STMTTRN><TRNAMT>-4</STMTTRN>'
    + '<STMTTRN><NAME>没有金额</STMTTRN>'
    + '<STMTTRN><TRNAMT>$120<NAME>坏金额</STMTTRN>';
  assert.deepEqual(plain(app.w.importOFX(text, 's')), { ok: true, added: 2, dup: 0, skip: 2 });
  assert.deepEqual(app.brief(), [['2024-03-15', 'out', 3, '只有备注'], ['2024-03-15', 'out', 4, '导入账目']]);
  assert.deepEqual(plain(app.w.importOFX('<OFX><BANKTRANLIST></BANKTRANLIST></OFX>', 's')), { ok: false, added: 0, dup: 0, skip: 0 });
});

const qif = `!Type:Bank
D01/05/2024
T-36.00
P超市
M买菜
L[现金]
^
D1-5-24
U1,000.00
T2,000.00
M先写备注
P工资
^
D2024-01-07
T-5
M
Pnothing appended
^
NNo amount line
^
D1/ 8'24
T-7
`;

test('importQIF: codes, dates and records', () => {
  const app = open();
  assert.deepEqual(plain(app.w.importQIF(qif, 'q')), { ok: true, added: 4, dup: 0, skip: 0 });
  assert.deepEqual(app.brief(), [
    ['2024-01-05', 'out', 36, '超市 · 买菜 · 现金'],
    ['2024-01-05', 'in', 2000, '工资'],
    ['2024-01-07', 'out', 5, 'nothing appended'],
    ['2024-01-08', 'out', 7, '导入账目'],
  ]);
  assert.deepEqual(plain(app.w.importQIF('!Type:Bank\n', 'q')), { ok: false, added: 0, dup: 0, skip: 0 });
  // An amount line that reads no number still makes an entry, which is skipped.
  assert.deepEqual(plain(app.w.importQIF('Tabc\n^\nPx\n', 'q')), { ok: true, added: 0, dup: 0, skip: 1 });
});

test('QIF dates: the numeric form, Quicken\'s apostrophe years, and normDate for the rest', () => {
  const { w } = open();
  const cases = [
    ['D1-5-24', '2024-01-05'],
    ['D01/05/2024', '2024-01-05'],
    ['D12/31/99', '2099-12-31'],
    ["D1/5'24", '2024-01-05'],
    ["D1/ 1'01", '2001-01-01'],
    ['D2024-01-05', '2024-01-05'],
    ['D20240105', '2024-01-05'],
    ['Dyesterday', '2024-03-15'],
  ];
  for (const [line, want] of cases) {
    w.eval('txs.length = 0');
    w.importQIF(line + '\nT-1\n^\n', 'q');
    assert.equal(w.txs[0].date, want, line);
  }
});

async function importFixture(app, rel) {
  const name = path.basename(rel);
  await app.w.handleFiles([makeFile(app.w, fs.readFileSync(fixture(rel)), name)]);
  return app.toast();
}

test('real OFX exports', async () => {
  const app = open();
  assert.equal(await importFixture(app, 'statements/ofxparse_checking_sgml102.ofx'), '导入完成：新增 3 笔');
  assert.deepEqual(app.brief().map((b) => b.slice(0, 3)), [['2011-03-31', 'in', 0.01], ['2011-04-05', 'out', 34.51], ['2011-04-07', 'out', 25]]);
  assert.equal(app.brief()[1][3], 'AUTOMATIC WITHDRAWAL, ELECTRIC BILL · AUTOMATIC WITHDRAWAL, ELECTRIC BILL WEB(S )');

  const xmlApp = open();
  assert.equal(await importFixture(xmlApp, 'statements/ofxtools_stmtrs_xml200.ofx'), '导入完成：新增 2 笔');
  assert.deepEqual(xmlApp.brief(), [['2005-10-04', 'out', 200, '导入账目'], ['2005-10-20', 'out', 300, '导入账目']]);

  const bad = open();
  assert.equal(await importFixture(bad, 'statements/bad_ofxparse_decimal_error.ofx'), '导入完成：新增 0 笔，跳过无法识别/已关闭 1 行');
});

test('an OFX file declaring code page 1252 keeps its accents', async () => {
  const app = open();
  // 81 entries; two identical deposits of one day share a dedupe key.
  assert.equal(await importFixture(app, 'statements/rubyofx_bancodobrasil_cp1252.ofx'), '导入完成：新增 80 笔，跳过重复 1 笔');
  const descs = plain(app.w.txs).map((t) => t.desc);
  assert.ok(descs.includes('COMPRA COM CARTÃO'));
  assert.ok(descs.includes('COBRANÇA DE I.O.F.'));
  assert.ok(!descs.some((d) => d.includes('\ufffd')));
  // A second pass over the same file adds nothing.
  assert.equal(await importFixture(app, 'statements/rubyofx_bancodobrasil_cp1252.ofx'), '导入完成：新增 0 笔，跳过重复 81 笔');
});

test('real QIF exports', async () => {
  const app = open();
  // cp1252 bytes without a declaration: decoded as GBK, the record itself intact.
  assert.equal(await importFixture(app, 'statements/qif2json_windows1252_no_trailing_caret.qif'), '导入完成：新增 1 笔');
  const [t] = plain(app.w.txs);
  assert.deepEqual([t.date, t.type, t.amount], ['2010-03-03', 'out', 379]);
  assert.match(t.desc, /^SOME .* CHARACTERS$/);
  assert.equal(await importFixture(app, 'statements/qif2json_windows1252_no_trailing_caret.qif'), '导入完成：新增 0 笔，跳过重复 1 笔');

  // Account definitions carry T lines that are types, not amounts; the one
  // transaction has no amount.
  const q = open();
  assert.equal(await importFixture(q, 'statements/quiffen_quicken_export_autoswitch.qif'), '导入完成：新增 0 笔，跳过无法识别/已关闭 2 行');
  assert.equal(q.w.txs.length, 0);
});
