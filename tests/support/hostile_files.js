// Files the import must refuse rather than read whole, built in memory: shared
// by the page tests, the browser tests and the import benches so each limit is
// met by the same bytes.
'use strict';
const zlib = require('node:zlib');

const MiB = 1 << 20;
const SHEET = 'xl/worksheets/sheet1.xml';

/** A ZIP archive of one member whose bytes `raw` are already deflated. */
function zipOne(name, raw) {
  const n = Buffer.from(name);
  const lh = Buffer.alloc(30);
  lh.writeUInt32LE(0x04034b50, 0);
  lh.writeUInt16LE(8, 8);
  lh.writeUInt32LE(raw.length, 18);
  lh.writeUInt16LE(n.length, 26);
  const ch = Buffer.alloc(46);
  ch.writeUInt32LE(0x02014b50, 0);
  ch.writeUInt16LE(8, 10);
  ch.writeUInt32LE(raw.length, 20);
  ch.writeUInt16LE(n.length, 28);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(46 + n.length, 12);
  end.writeUInt32LE(30 + n.length + raw.length, 16);
  return Buffer.concat([lh, n, raw, ch, n, end]);
}

/** A workbook whose one sheet inflates to 10 GiB of zeros. */
function zipBomb() {
  const block = zlib.deflateRawSync(Buffer.alloc(MiB), { finishFlush: zlib.constants.Z_SYNC_FLUSH });
  return zipOne(SHEET, Buffer.concat([...Array(10 * 1024).fill(block), Buffer.from([0x03, 0x00])]));
}

/** A workbook of one sheet whose XML is `xml`. */
function sheetWorkbook(xml) {
  return zipOne(SHEET, zlib.deflateRawSync(Buffer.from(xml)));
}

/** A CSV of a million one-yuan expenses under a date and an amount column. */
function millionRowsCsv() {
  return Buffer.from('交易日期,交易金额\n' + '2024-01-01,-1\n'.repeat(1000000));
}

module.exports = { MiB, zipOne, zipBomb, sheetWorkbook, millionRowsCsv };
