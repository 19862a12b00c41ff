// Hostile and huge statement files end in a refusal that names the limit, and
// soon: ZIP bombs stopped while inflating, tables past the row limit refused
// before they are decoded; what files say they are decides their reader.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { LIMITS, RefusedFile, countLines } from '../../page/js/import/limits.js';
import { parseXLSX, unzipEntries } from '../../page/js/import/xlsx.js';
import { readStatement, sniffKind } from '../../page/js/import/statements.js';
import { zip } from './zip_writer.mjs';

const MiB = 1 << 20;
const refused = (kind, limit) => (e) => {
  assert.ok(e instanceof RefusedFile, 'a refusal, not ' + e);
  assert.deepEqual([e.kind, e.limit], [kind, limit]);
  return true;
};

// Raw deflate of `mib` MiB of zeros at about 1 KB per MiB: one sync-flushed
// block repeated (its matches reach back only into zeros), then a final empty block.
function zeros(mib) {
  const block = zlib.deflateRawSync(Buffer.alloc(MiB), { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  return Buffer.concat([...Array(mib).fill(block), Buffer.from([0x03, 0x00])]);
}

const sheet = (rows) => `<worksheet><sheetData>${rows}</sheetData></worksheet>`;

test('ZIP bombs: one member of 10 GiB and many members that add up are stopped at their limits', async () => {
  assert.deepEqual([LIMITS.entryBytes, LIMITS.totalBytes], [64 * MiB, 128 * MiB]);
  const one = zip([{ name: 'xl/worksheets/sheet1.xml', raw: zeros(10 * 1024) }]);
  assert.ok(one.length < 12 * MiB);
  await assert.rejects(readStatement('bomb.xlsx', one), refused('inflate', LIMITS.entryBytes));
  // Each member below the member limit; the workbook's sum past the total.
  const forty = zeros(40);
  const many = zip(['a', 'b', 'c', 'd'].map((n) => ({ name: 'xl/media/' + n + '.bin', raw: forty })));
  await assert.rejects(unzipEntries(many), refused('inflate', LIMITS.totalBytes));
  // Just under the member limit is read.
  const under = await unzipEntries(zip([{ name: 'x', raw: zeros(63) }]));
  assert.equal(under.get('x').length, 63 * MiB);
  // A directory claiming more members than any workbook has.
  const head = zip([{ name: 'x', data: 'a' }]);
  head.writeUInt16LE(LIMITS.entries + 1, head.length - 22 + 10);
  await assert.rejects(unzipEntries(head), (e) => !(e instanceof RefusedFile) && /too many/.test(e.message));
});

test('rows: a table past the limit is refused, one at it is read', async () => {
  assert.equal(LIMITS.rows, 200000);
  const csv = (n) => Buffer.from('日期,金额\n' + '2024-01-01,-1\n'.repeat(n - 1));
  await assert.rejects(readStatement('million.csv', csv(1000000)), refused('rows', LIMITS.rows));
  await assert.rejects(readStatement('just.csv', csv(LIMITS.rows + 1)), refused('rows', LIMITS.rows));
  const at = await readStatement('at.csv', csv(LIMITS.rows));
  assert.equal(at.entries.length + at.skipped.length, LIMITS.rows - 1);
  // Blank lines are no rows; CR LF ends a line as LF does.
  assert.equal(countLines(Buffer.from('a\r\n\r\n\n  b\nc'), 10), 3);

  const rowsXml = (n) => '<row><c><v>1</v></c></row>'.repeat(n);
  const million = zip([{ name: 'xl/worksheets/sheet1.xml', data: sheet(rowsXml(1000000)) }]);
  await assert.rejects(readStatement('million.xlsx', million), refused('rows', LIMITS.rows));

  // Few rows, each written at the sheet's last column: refused by cells.
  const wide = zip([{ name: 'xl/worksheets/sheet1.xml', data: sheet('<row><c r="XFD1"><v>1</v></c></row>'.repeat(1000)) }]);
  await assert.rejects(readStatement('wide.xlsx', wide), refused('cells', LIMITS.cells));
  assert.equal((await parseXLSX(zip([{ name: 'xl/worksheets/sheet1.xml', data: sheet('<row><c r="XFD1"><v>1</v></c></row>'.repeat(600)) }]))).length, 600);
  const ofx = '<OFX>' + '<STMTTRN><DTPOSTED>20240101<TRNAMT>-1<FITID>x'.repeat(LIMITS.rows + 1);
  await assert.rejects(readStatement('many.ofx', Buffer.from(ofx)), refused('rows', LIMITS.rows));
  const html = '<table>' + '<tr><td>2024-01-01</td><td>-1</td></tr>\n'.repeat(LIMITS.rows + 1) + '</table>';
  await assert.rejects(readStatement('many.xls', Buffer.from(html)), refused('rows', LIMITS.rows));
  // What splitting alone would make: blank lines by the million, cells by
  // the ten million on a few lines, tags with nothing between them.
  const hostile = {
    'blank.csv': Buffer.alloc(50 * MiB, 10),
    'commas.csv': Buffer.concat([Buffer.from('日期,金额\n'), Buffer.alloc(20 * MiB, 0x2c)]),
    'semicolons.csv': Buffer.concat([Buffer.from('日期;金额\n'), Buffer.alloc(20 * MiB, 0x3b)]),
    'blank.qif': Buffer.concat([Buffer.from('!Type:Bank\n'), Buffer.alloc(50 * MiB, 10)]),
    'cells.xls': Buffer.from('<table><tr>' + '<td>'.repeat(LIMITS.cells + 1)),
    'spans.xls': Buffer.from('<table>' + '<tr><td colspan="255">x</td></tr>'.repeat(50000) + '</table>'),
    'cells.xml': Buffer.from('<?xml version="1.0"?><Workbook><Worksheet><Table><Row>' + '<Cell/>'.repeat(LIMITS.cells + 1) + '</Row></Table></Worksheet></Workbook>'),
  };
  for (const [name, bytes] of Object.entries(hostile)) {
    await assert.rejects(readStatement(name, bytes), (e) => e instanceof RefusedFile && ['rows', 'cells'].includes(e.kind), name);
  }
  const qif = '!Type:Bank\n' + 'D1/1/24\nT-1\n^\n'.repeat(LIMITS.rows + 1);
  await assert.rejects(readStatement('many.qif', Buffer.from(qif)), refused('rows', LIMITS.rows));
});

test('a workbook archive behind a password is refused as such', async () => {
  const locked = zip([{ name: 'xl/worksheets/sheet1.xml', data: sheet(''), flags: 1 }]);
  await assert.rejects(readStatement('微信支付账单.zip', locked), refused('encrypted', undefined));
  // The same member without the flag is read.
  assert.deepEqual(await parseXLSX(zip([{ name: 'xl/worksheets/sheet1.xml', data: sheet('<row><c><v>1</v></c></row>') }])), [['1']]);
});

test('a file past the size limit is refused before any reader sees it', async () => {
  const big = Buffer.alloc(LIMITS.fileBytes + 1, 0x41);
  await assert.rejects(readStatement('big.csv', big), refused('file', LIMITS.fileBytes));
});

test('long reads report their progress from 0 to 1 and return to the event loop', async () => {
  const rows = '<row><c t="inlineStr"><is><t>交易时间</t></is></c><c><v>12.5</v></c></row>'.repeat(150000);
  const bytes = zip([{ name: 'xl/worksheets/sheet1.xml', data: sheet(rows) }]);
  const seen = [];
  let ticks = 0;
  const timer = setInterval(() => { ticks++; }, 1);
  try {
    const table = await parseXLSX(bytes, { onProgress: (f) => seen.push(f) });
    assert.equal(table.length, 150000);
  } finally {
    clearInterval(timer);
  }
  assert.ok(seen.length > 0, 'progress reported');
  assert.ok(seen.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f >= seen[i - 1])), seen.join(' '));
  assert.ok(ticks > 0, 'timers ran while the sheet was read');
});

test('content decides: OFX whatever the name, after a byte-order mark and blank lines', async () => {
  const trn = '<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240105<TRNAMT>-12.50<FITID>F1<NAME>Shop</STMTTRN>';
  const heads = {
    'sgml.txt': 'OFXHEADER:100\r\nDATA:OFXSGML\r\n\r\n<OFX>' + trn,
    'bom.csv': '\ufeff\r\n\r\n  OFXHEADER:100\n<OFX>' + trn,
    'bare.sgml': '\n\n<OFX>' + trn,
    'v2.xml': '<?xml version="1.0" encoding="UTF-8"?>\n<?OFX OFXHEADER="200" VERSION="220"?>\n<OFX>' + trn,
    'card.QFX': '<ofx>' + trn,
    // No header at all: the name still asks for OFX.
    'plain.qfx': trn,
  };
  for (const [name, text] of Object.entries(heads)) {
    const read = await readStatement(name, Buffer.from(text));
    assert.deepEqual(read && read.entries.map((e) => [e.date, e.type, e.amount, e.sourceId]), [['2024-01-05', 'out', 12.5, 'F1']], name);
  }
  const kinds = [
    ['日期,金额\n', ''], ['<html><table>', ''], ['OFX,HEADER\n', ''], ['!Type:Bank\nD1/5/24\n', 'qif'], ['\ufeff!Account\n', 'qif'],
    ['<?xml version="1.0"?><OFX>', 'ofx'], ['<?xml version="1.0"?><html>', ''], ['<?xml version="1.0"?>\n<?OFX OFXHEADER="200"?>', 'ofx'], ['  ofxheader:100', 'ofx'],
  ];
  for (const [head, want] of kinds) assert.equal(sniffKind(Buffer.from(head)), want, head);
  const qif = await readStatement('export.txt', Buffer.from('!Type:Bank\nD1/5/24\nT-3\nPx\n^\n'));
  assert.deepEqual(qif.entries.map((e) => [e.date, e.amount]), [['2024-01-05', 3]]);
});
