// The ZIP writer and its CRC-32, checked byte for byte against the archive
// layout and read back by python's zipfile and by unzip.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { blobBytes, readWith, unzipTest } = require('./export_lib.js');

let m;
test.before(async () => { m = await import('../../page/js/export/zip.js'); });
const enc = (s) => new TextEncoder().encode(s);
const zip = async (pairs) => blobBytes(m.zipStore(pairs));

test('crc32 gives the IEEE 802.3 checksum', () => {
  const cases = [
    ['empty', new Uint8Array(0), 0],
    ['check value of "123456789"', enc('123456789'), 0xcbf43926],
    ['abc', enc('abc'), 0x352441c2],
    ['all ones stay unsigned', new Uint8Array([255, 255, 255, 255]), 0xffffffff],
  ];
  for (const [name, bytes, want] of cases) assert.equal(m.crc32(bytes), want, name);
  // A long buffer of every byte value, against zlib.
  const big = Buffer.alloc(100003);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7919 + (i >> 8)) & 0xff;
  assert.equal(m.crc32(big), zlib.crc32(big));
  assert.equal(m.CRC_TABLE.length, 256);
  assert.equal(m.CRC_TABLE[1], 0x77073096);
  assert.equal(m.CRC_TABLE[255], 0x2d02ef8d);
});

test('an empty list is the 22-byte end record alone', async () => {
  const bytes = await zip([]);
  assert.deepEqual([...bytes], [0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)]);
  assert.equal(readWith('zip', bytes).entries.length, 0);
});

test('one entry a.txt = "abc" is laid out exactly', async () => {
  const bytes = await zip([['a.txt', 'abc']]);
  const le16 = (n) => [n & 0xff, (n >> 8) & 0xff];
  const le32 = (n) => [...le16(n & 0xffff), ...le16(n >>> 16)];
  const name = [...Buffer.from('a.txt')];
  const crcAbc = le32(0x352441c2);
  const want = [
    0x50, 0x4b, 0x03, 0x04, ...le16(20), ...le16(0x0800), ...le16(0), ...le16(0), ...le16(0),
    ...crcAbc, ...le32(3), ...le32(3), ...le16(5), ...le16(0), ...name,
    0x61, 0x62, 0x63,
    0x50, 0x4b, 0x01, 0x02, ...le16(20), ...le16(20), ...le16(0x0800), ...le16(0), ...le16(0), ...le16(0),
    ...crcAbc, ...le32(3), ...le32(3), ...le16(5), ...le16(0), ...le16(0), ...le16(0), ...le16(0),
    ...le32(0), ...le32(0), ...name,
    0x50, 0x4b, 0x05, 0x06, ...le16(0), ...le16(0), ...le16(1), ...le16(1), ...le32(51), ...le32(38), ...le16(0),
  ];
  assert.equal(bytes.length, 111);
  assert.deepEqual([...bytes], want);
});

test('several entries read back through zipfile and unzip with their headers intact', async (t) => {
  const bytes = await zip([
    ['发票/2024-05-01_某某公司_36.00.pdf', new Uint8Array(Array.from({ length: 256 }, (_, i) => i))],
    ['发票.pdf', '文本，带\r\n换行'],
    ['empty.bin', new Uint8Array(0)],
    ['view.bin', new Uint8Array([9, 9, 1, 2, 3, 9]).subarray(2, 5)],
    ['buf.bin', new Uint8Array([7, 8]).buffer],
    ['dup', 'x'],
    ['dup', 'y'],
  ]);
  const view = readWith('zip', bytes);
  assert.equal(view.bad, null, 'zipfile CRC check');
  assert.equal(view.length, bytes.length);
  const data = view.entries.map((e) => Buffer.from(e.data_b64, 'base64'));
  assert.deepEqual(view.entries.map((e) => e.name),
    ['发票/2024-05-01_某某公司_36.00.pdf', '发票.pdf', 'empty.bin', 'view.bin', 'buf.bin', 'dup', 'dup']);
  assert.deepEqual([...data[0]], Array.from({ length: 256 }, (_, i) => i), 'bytes stored byte for byte');
  assert.equal(data[1].toString('utf8'), '文本，带\r\n换行', 'text stored as UTF-8 without BOM, unchanged');
  assert.equal(data[1][0], 0xe6);
  assert.equal(data[2].length, 0);
  assert.deepEqual([...data[3]], [1, 2, 3], 'a view stores only its own bytes');
  assert.deepEqual([...data[4]], [7, 8]);
  assert.deepEqual(data.slice(5).map(String), ['x', 'y'], 'duplicate names are both written');
  let offset = 0;
  for (const [i, e] of view.entries.entries()) {
    assert.equal(e.flag_bits, 0x0800, e.name);
    assert.equal(e.compress_type, 0, e.name);
    assert.equal(e.crc, e.crc_of_data, e.name);
    assert.equal(e.size, data[i].length);
    assert.equal(e.compress_size, data[i].length);
    assert.equal(e.extra, 0);
    assert.equal(e.header_offset, offset, 'central header points at its local header');
    offset += 30 + Buffer.byteLength(e.name) + e.size;
  }

  // Raw header fields: zero time and date in local and central headers, and
  // the UTF-8 name length of 发票.pdf (10 bytes) in both.
  const local2 = view.entries[1].header_offset;
  const cdStart = bytes.readUInt32LE(bytes.length - 6);
  let central2 = cdStart;
  central2 += 46 + bytes.readUInt16LE(central2 + 28);
  assert.equal(bytes.readUInt16LE(local2 + 26), 10);
  assert.equal(bytes.readUInt16LE(central2 + 28), 10);
  let p = cdStart;
  for (const e of view.entries) {
    assert.equal(bytes.readUInt32LE(e.header_offset + 10), 0, 'local time and date');
    assert.equal(bytes.readUInt32LE(p + 12), 0, 'central time and date');
    p += 46 + bytes.readUInt16LE(p + 28);
  }
  assert.equal(bytes.readUInt32LE(p), 0x06054b50, 'end record follows the last central header');
  assert.equal(bytes.readUInt16LE(p + 8), 7);
  assert.equal(bytes.readUInt16LE(p + 10), 7);
  assert.equal(bytes.readUInt32LE(p + 12), p - cdStart);
  assert.equal(p + 22, bytes.length, 'nothing after the end record');

  await t.test('unzip -t accepts it', () => {
    const r = unzipTest(bytes);
    assert.equal(r.status, 0, r.out);
    assert.match(r.out, /No errors detected/);
  });
});

test('the blob carries the spreadsheet media type and pairs may be objects', async () => {
  const blob = m.zipStore([{ name: 'a.zip-entry', content: 'hi' }, { name: 'b', data: new Uint8Array([1]) }]);
  assert.equal(blob.type, 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  const view = readWith('zip', await blobBytes(blob));
  assert.deepEqual(view.entries.map((e) => [e.name, Buffer.from(e.data_b64, 'base64').toString('hex')]),
    [['a.zip-entry', '6869'], ['b', '01']]);
});

test('more entries than the format can count are refused, not wrapped', () => {
  assert.throws(() => m.zipStore(Array.from({ length: 65536 }, (_, i) => ['f' + i, ''])), /65535/);
});
