// Excel workbooks: the ZIP container, the choice of the first sheet, cells and
// shared strings, real workbooks from other producers, and damaged files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import fixtures from '../support/fixtures.js';
import { zip } from './zip_writer.mjs';
import { parseXLSX, unzipEntries } from '../../page/js/import/xlsx.js';
import { readRows, readStatement } from '../../page/js/import/statements.js';

const { fixture, fixtureTest } = fixtures;
const OWN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'import');

const sheetXml = (rows) => `<?xml version="1.0"?><worksheet><sheetData>${rows}</sheetData></worksheet>`;
const marker = (text) => sheetXml(`<row r="1"><c r="A1" t="inlineStr"><is><t>${text}</t></is></c></row>`);
const workbookXml = (rid) => `<workbook xmlns:r="r"><sheets><sheet name="A" sheetId="1" r:id="${rid}"/></sheets></workbook>`;
const relsXml = (target) => `<Relationships><Relationship Id="rId9" Target="worksheets/sheet9.xml"/><Relationship Id="rId1" Type="t" Target="${target}"/></Relationships>`;

const rowsOf = (bytes) => parseXLSX(new Uint8Array(bytes));

test('unzipEntries: stored and deflated members, local header lengths, directory order and its early end', async () => {
  const bytes = zip([
    { name: 'z/stored.txt', data: 'plain bytes', method: 0 },
    { name: 'a/deflated.txt', data: '压缩的内容'.repeat(50), localExtra: Buffer.from('local extra field') },
    { name: 'b/bzip2.bin', raw: Buffer.from('BZh9 not read'), method: 12 },
    { name: 'z/stored.txt', data: 'later copy', method: 0 },
  ], { extraCount: 3 });
  const entries = await unzipEntries(new Uint8Array(bytes));
  const dec = (k) => Buffer.from(entries.get(k)).toString('utf8');
  assert.deepEqual([...entries.keys()], ['z/stored.txt', 'a/deflated.txt']);
  assert.equal(dec('z/stored.txt'), 'later copy');
  assert.equal(dec('a/deflated.txt'), '压缩的内容'.repeat(50));
});

test('unzipEntries: the end record is found behind a comment of 65535 bytes', async () => {
  const bytes = zip([{ name: 'x', data: 'found' }], { comment: Buffer.alloc(65535, 0x20) });
  const entries = await unzipEntries(new Uint8Array(bytes));
  assert.equal(Buffer.from(entries.get('x')).toString(), 'found');
});

test('parseXLSX: the first sheet through the workbook relationships, else a fallback', async () => {
  const sheets = (...nums) => nums.map((n) => ({ name: `xl/worksheets/sheet${n}.xml`, data: marker('sheet' + n) }));
  const wb = (target) => [{ name: 'xl/workbook.xml', data: workbookXml('rId1') }, { name: 'xl/_rels/workbook.xml.rels', data: relsXml(target) }];
  const cases = [
    ['relative target beside sheet1', [...sheets(1, 3), ...wb('worksheets/sheet3.xml')], 'sheet3'],
    ['absolute target', [...sheets(1, 2), ...wb('/xl/worksheets/sheet2.xml')], 'sheet2'],
    ['target with ./', [...sheets(1, 2), ...wb('./worksheets/sheet2.xml')], 'sheet2'],
    ['target from the package root', [...sheets(1, 2), ...wb('xl/worksheets/sheet2.xml')], 'sheet2'],
    ['missing target: the first sheetN of the directory', [...sheets(2, 1), ...wb('worksheets/gone.xml')], 'sheet2'],
    ['no workbook part', sheets(4, 1), 'sheet1'],
    ['no sheet1: the first sheetN of the directory', [{ name: 'xl/worksheets/sheet.xml', data: marker('no number') }, ...sheets(7, 2)], 'sheet7'],
    ['workbook without relationships part', [...sheets(1, 2), { name: 'xl/workbook.xml', data: workbookXml('rId2') }], 'sheet1'],
  ];
  for (const [name, members, want] of cases) {
    assert.deepEqual(await rowsOf(zip(members)), [[want]], name);
  }
});

test('parseXLSX: cells, shared strings and rows', async () => {
  const sst = '<sst><si><t>plain</t></si><si><r><rPr><b/></rPr><t>ab</t></r><r><t xml:space="preserve">cd</t></r></si>'
    + '<si><t>&amp;lt;</t></si><si><t>&#38;lt; &#x4E2D;&#25991; &quot;q&quot; &apos;</t></si><si></si></sst>';
  const rows = [
    '<row r="1"><c r="B1" t="s"><v>0</v></c></row>',
    '<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" s="3"/><c r="C2"><v>45292</v></c></row>',
    '<row r="3"><c r="A3" t="b"><v>1</v></c><c r="B3"><f>SUM(1,2)</f><v>3</v></c><c r="C3" t="s"><v>99</v></c><c r="D3" t="str"><v>a&amp;b</v></c></row>',
    '<row r="4"/>',
    '<row r="5"></row>',
    '<row r="6"><c t="inlineStr"><is><t>no</t></is></c><c t="inlineStr"><is><r><t>re</t></r><r><t>f</t></r></is></c><c/><c><v>7</v></c></row>',
    '<row r="7"><c r="C7"><v>1</v></c><c><v>2</v></c><c r="A7"><v>3</v></c></row>',
    '<row r="8"><c r="A8" t="s"><v>2</v></c><c r="B8" t="s"><v>3</v></c><c r="C8" t="s"><v>4</v></c><c r="D8"></c></row>',
  ].join('');
  const bytes = zip([{ name: 'xl/sharedStrings.xml', data: sst }, { name: 'xl/worksheets/sheet1.xml', data: sheetXml(rows) }]);
  assert.deepEqual(await rowsOf(bytes), [
    ['', 'plain'],
    ['abcd', '', '45292'],
    ['1', '3', '', 'a&b'],
    [],
    ['no', 'ref', '', '7'],
    ['3', '', '1', '2'],
    ['&lt;', '&lt; 中文 "q" \'', '', ''],
  ]);
});

test('parseXLSX: real workbooks', async () => {
  const own = (rel) => fs.readFileSync(path.join(OWN, rel));
  // openpyxl: inline strings as character references, date-time cells as serials.
  const wechat = await rowsOf(own('openpyxl_wechat.xlsx'));
  assert.deepEqual(wechat[3], ['交易时间', '交易类型', '交易对方', '商品', '收/支', '金额(元)', '支付方式', '当前状态', '备注']);
  assert.deepEqual(wechat[8].slice(0, 6), ['45300.83333333334', '转账', '李四', '转账备注:AA饭钱 & 酒水', '支出', '88']);
  const { entries, skipped } = readRows(wechat, 'w');
  assert.deepEqual(entries.map((t) => [t.date, t.type, t.amount, t.desc]), [
    ['2024-01-05', 'out', 36.5, '美团 · 外卖订单'],
    ['2024-01-06', 'in', 200, '张三'],
    ['2024-01-09', 'out', 88, '李四 · 转账备注:AA饭钱 & 酒水'],
  ]);
  assert.deepEqual(skipped.map((s) => s.reason), ['neutral', 'closed']);
  // Split income and expense columns, cells left out, the second tab unread.
  assert.deepEqual(await rowsOf(own('openpyxl_bank.xlsx')), [
    ['交易日期', '摘要', '对方户名', '收入金额', '支出金额', '余额'],
    ['45323', '工资', 'ABC公司', '8000', '', '9000'],
    ['45325', '快捷支付', '超市', '', '128.4', '8871.6'],
  ]);
});

fixtureTest('WeChat Pay xlsx export: shared strings, neutral rows skipped', async () => {
  const name = 'daoru_微信支付账单流水文件(20190801-20190930).xlsx';
  const { entries, skipped } = await readStatement(name.toUpperCase(), fs.readFileSync(fixture('statements/' + name)));
  assert.equal(entries.length, 17);
  assert.equal(skipped.length, 11);
  const [a, b] = entries;
  assert.deepEqual([a.date, a.type, a.amount, a.desc], ['2019-09-26', 'out', 28.16, '云膳过桥米线(传奇广场店) · 总共消费:28.16']);
  assert.deepEqual([b.date, b.type, b.amount, b.desc], ['2019-09-24', 'in', 0.35, '同性好友']);
  assert.ok(!entries.some((x) => /零钱提现|理财通|零钱通/.test(x.desc)), 'neutral moves are not expenses');
  assert.ok(entries.every((e) => e.sourceId), 'each entry carries its 交易单号');
});

test('damaged and foreign workbooks are not read; the same sheet in a sound archive is', async () => {
  const good = [{ name: 'xl/worksheets/sheet1.xml', data: sheetXml('<row><c t="inlineStr"><is><t>日期</t></is></c><c t="inlineStr"><is><t>金额</t></is></c></row><row><c><v>45292</v></c><c><v>-5</v></c></row>') }];
  const whole = zip(good);
  const files = {
    'tiny.xlsx': Buffer.from('PK'),
    'old.xlsx': Buffer.concat([Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]), Buffer.alloc(600)]),
    'cut.xlsx': whole.subarray(0, whole.length - 30),
    'past.xlsx': zip(good, { cdOffset: 5000 }),
    'inflate.xlsx': zip([...good, { name: 'docProps/app.xml', raw: Buffer.from([0xff, 0xff, 0xff, 0xff]) }]),
    'aes.xlsx': zip([{ ...good[0], method: 99, raw: Buffer.from('encrypted') }]),
    'ref.xlsx': zip([{ name: 'xl/worksheets/sheet1.xml', data: sheetXml('<row><c t="inlineStr"><is><t>&#x110000;</t></is></c></row>') }]),
  };
  for (const [name, bytes] of Object.entries(files)) {
    const read = await readStatement(name, bytes).catch(() => null);
    assert.equal(read, null, name);
  }
  const ok = await readStatement('ok.xlsx', whole);
  assert.deepEqual(ok.entries.map((e) => [e.date, e.desc, e.amount, e.type, e.source]), [['2024-01-01', '账单导入', 5, 'out', 'ok']]);
});
