// The ZIP writer and its CRC-32: the archive layout byte for byte, deflated
// and stored entries read back by python's zipfile and by unzip, streamed
// entries, and the time the entries carry.
import test from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import lib from './export_lib.js';
import { CRC_TABLE, crc32, dosDateTime, zipArchive } from '../../page/js/export/zip.js';

const { blobBytes, readWith, unzipTest } = lib;
const enc = (s) => new TextEncoder().encode(s);
// A local time with odd seconds: the format keeps two-second steps.
const PACKED = new Date(2024, 4, 3, 14, 25, 37);
const zip = async (pairs, opts = {}) => blobBytes(await zipArchive(pairs, { now: PACKED, ...opts }));
const le16 = (n) => [n & 0xff, (n >> 8) & 0xff];
const le32 = (n) => [...le16(n & 0xffff), ...le16(n >>> 16)];

// Bytes that deflate cannot shrink, standing in for a PDF's compressed streams.
const noise = (n) => {
  const b = Buffer.alloc(n);
  let x = 2463534242;
  for (let i = 0; i < n; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; b[i] = x & 0xff; }
  return b;
};

// Every header of an archive as written: local headers walked from the
// start, central headers from the end record.
function headers(bytes) {
  const endAt = bytes.length - 22;
  const count = bytes.readUInt16LE(endAt + 10);
  let p = bytes.readUInt32LE(endAt + 16);
  const out = [];
  for (let i = 0; i < count; i++) {
    const at = bytes.readUInt32LE(p + 42);
    out.push({
      made: bytes.readUInt16LE(p + 4), need: bytes.readUInt16LE(p + 6), flags: bytes.readUInt16LE(p + 8),
      method: bytes.readUInt16LE(p + 10), time: bytes.readUInt16LE(p + 12), date: bytes.readUInt16LE(p + 14),
      external: bytes.readUInt32LE(p + 38),
      local: {
        sig: bytes.readUInt32LE(at), need: bytes.readUInt16LE(at + 4), flags: bytes.readUInt16LE(at + 6),
        method: bytes.readUInt16LE(at + 8), time: bytes.readUInt16LE(at + 10), date: bytes.readUInt16LE(at + 12),
        crc: bytes.readUInt32LE(at + 14), csize: bytes.readUInt32LE(at + 18), size: bytes.readUInt32LE(at + 22),
        nameLen: bytes.readUInt16LE(at + 26), extra: bytes.readUInt16LE(at + 28),
      },
      nameLen: bytes.readUInt16LE(p + 28),
      crc: bytes.readUInt32LE(p + 16), csize: bytes.readUInt32LE(p + 20), size: bytes.readUInt32LE(p + 24),
    });
    p += 46 + bytes.readUInt16LE(p + 28);
  }
  assert.equal(p, endAt, 'the end record follows the last central header');
  return out;
}

test('crc32 gives the IEEE 802.3 checksum, whole or continued piece by piece', () => {
  const cases = [
    ['empty', new Uint8Array(0), 0],
    ['check value of "123456789"', enc('123456789'), 0xcbf43926],
    ['abc', enc('abc'), 0x352441c2],
    ['all ones stay unsigned', new Uint8Array([255, 255, 255, 255]), 0xffffffff],
  ];
  for (const [name, bytes, want] of cases) assert.equal(crc32(bytes), want, name);
  const big = Buffer.alloc(100003);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7919 + (i >> 8)) & 0xff;
  assert.equal(crc32(big), zlib.crc32(big));
  let c = 0;
  for (const cut of [[0, 1], [1, 1], [1, 5000], [5000, 100003]]) c = crc32(big.subarray(...cut), c);
  assert.equal(c, zlib.crc32(big), 'continued over pieces, empty ones included');
  assert.equal(CRC_TABLE.length, 256);
  assert.equal(CRC_TABLE[1], 0x77073096);
  assert.equal(CRC_TABLE[255], 0x2d02ef8d);
});

test('dosDateTime: local time in two-second steps, within the years the format can say', () => {
  const dos = (y, mo, d, h, mi, s) => ({ date: ((y - 1980) << 9) | (mo << 5) | d, time: (h << 11) | (mi << 5) | (s >> 1) });
  const cases = [
    [PACKED, dos(2024, 5, 3, 14, 25, 36)],
    [new Date(2026, 11, 31, 23, 59, 59), dos(2026, 12, 31, 23, 59, 58)],
    [new Date(1980, 0, 1, 0, 0, 0), dos(1980, 1, 1, 0, 0, 0)],
    [new Date(1979, 11, 31, 23, 0, 0), dos(1980, 1, 1, 0, 0, 0)],
    [new Date(2200, 0, 1), dos(2107, 12, 31, 23, 59, 58)],
  ];
  for (const [when, want] of cases) assert.deepEqual(dosDateTime(when), want, String(when));
});

test('an empty list is the 22-byte end record alone', async () => {
  const bytes = await zip([]);
  assert.deepEqual([...bytes], [0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)]);
  assert.equal(readWith('zip', bytes).entries.length, 0);
});

test('one entry a.txt = "abc" is laid out exactly, stored since deflate would not shrink it', async () => {
  const { date, time } = dosDateTime(PACKED);
  const name = [...Buffer.from('a.txt')];
  const crcAbc = le32(0x352441c2);
  const want = [
    0x50, 0x4b, 0x03, 0x04, ...le16(10), ...le16(0x0800), ...le16(0), ...le16(time), ...le16(date),
    ...crcAbc, ...le32(3), ...le32(3), ...le16(5), ...le16(0), ...name,
    0x61, 0x62, 0x63,
    0x50, 0x4b, 0x01, 0x02, ...le16(20), ...le16(10), ...le16(0x0800), ...le16(0), ...le16(time), ...le16(date),
    ...crcAbc, ...le32(3), ...le32(3), ...le16(5), ...le16(0), ...le16(0), ...le16(0), ...le16(0),
    ...le32(0), ...le32(0), ...name,
    0x50, 0x4b, 0x05, 0x06, ...le16(0), ...le16(0), ...le16(1), ...le16(1), ...le32(51), ...le32(38), ...le16(0),
  ];
  for (const store of [false, true]) {
    const bytes = await zip([['a.txt', 'abc']], { store });
    assert.equal(bytes.length, 111);
    assert.deepEqual([...bytes], want, store ? 'stored on request' : 'stored by choice');
  }
});

// Text that deflates, bytes that do not, an empty entry, views and buffers,
// duplicate names, and streamed entries (sync and async pieces of text and
// bytes, one larger than the writer's 1 MiB folding).
function mixedEntries() {
  const text = '<row r="1"><c r="A1" t="inlineStr"><is><t>发票 · 午饭</t></is></c></row>'.repeat(2000);
  const bigPieces = Array.from({ length: 40 }, (_, i) => `<row r="${i}">` + 'x'.repeat(65536) + '</row>');
  return {
    pairs: [
      ['发票/2024-05-01_某某公司_36.00.pdf', noise(70000)],
      ['发票.pdf', '文本，带\r\n换行'],
      ['sheet.xml', text],
      ['empty.bin', new Uint8Array(0)],
      ['view.bin', new Uint8Array([9, 9, 1, 2, 3, 9]).subarray(2, 5)],
      ['buf.bin', new Uint8Array([7, 8]).buffer],
      ['dup', 'x'],
      { name: 'dup', data: new Uint8Array([121]) },
      ['streamed.xml', (function* () { yield '<a>'; yield enc('中文'); yield ''; yield text; yield '</a>'; })()],
      ['async.xml', (async function* () { for (const p of bigPieces) yield p; })()],
      ['streamed-empty', (function* () {})()],
    ],
    want: [
      noise(70000), Buffer.from('文本，带\r\n换行'), Buffer.from(text), Buffer.alloc(0), Buffer.from([1, 2, 3]),
      Buffer.from([7, 8]), Buffer.from('x'), Buffer.from('y'), Buffer.from('<a>中文' + text + '</a>'),
      Buffer.from(bigPieces.join('')), Buffer.alloc(0),
    ],
  };
}

test('entries read back through zipfile and unzip, deflated where that pays', async (t) => {
  for (const store of [false, true]) {
    await t.test(store ? 'all stored on request' : 'deflated or stored by size', async () => {
      const { pairs, want } = mixedEntries();
      const bytes = await zip(pairs, { store });
      const view = readWith('zip', bytes);
      assert.equal(view.bad, null, 'zipfile CRC check');
      assert.deepEqual(view.entries.map((e) => e.name), ['发票/2024-05-01_某某公司_36.00.pdf', '发票.pdf', 'sheet.xml',
        'empty.bin', 'view.bin', 'buf.bin', 'dup', 'dup', 'streamed.xml', 'async.xml', 'streamed-empty']);
      view.entries.forEach((e, i) => {
        assert.ok(Buffer.from(e.data_b64, 'base64').equals(want[i]), e.name + ': content');
        assert.deepEqual(e.date_time, [2024, 5, 3, 14, 25, 36], e.name + ': time of packing');
        assert.equal(e.flag_bits, 0x0800, e.name);
        assert.equal(e.crc, e.crc_of_data, e.name);
        assert.equal(e.size, want[i].length, e.name);
        assert.equal(e.extra, 0, e.name);
      });
      const methods = Object.fromEntries(view.entries.map((e) => [e.name, e.compress_type]));
      const deflated = store ? [] : ['sheet.xml', 'streamed.xml', 'async.xml', 'streamed-empty'];
      for (const e of view.entries) assert.equal(methods[e.name], deflated.includes(e.name) ? 8 : 0, e.name + ': method');
      if (!store) {
        const sheet = view.entries[2];
        assert.ok(sheet.compress_size * 20 < sheet.size, 'repetitive XML shrinks');
        assert.equal(view.entries[0].compress_size, 70000, 'incompressible bytes are stored as they are');
      }

      // Raw fields the readers do not show: local and central headers agree;
      // version 1.0 to extract a stored entry, 2.0 a deflated one; no data
      // descriptor, no extra field, DOS attributes.
      let offset = 0;
      const list = headers(bytes);
      list.forEach((h, i) => {
        const e = view.entries[i];
        assert.equal(h.local.sig, 0x04034b50);
        assert.deepEqual([h.local.need, h.local.flags, h.local.method, h.local.time, h.local.date, h.local.crc, h.local.csize, h.local.size],
          [h.need, h.flags, h.method, h.time, h.date, h.crc, h.csize, h.size], e.name + ': local = central');
        assert.equal(h.need, h.method === 8 ? 20 : 10, e.name);
        assert.equal(h.made, 20);
        assert.equal(h.external, 0);
        assert.equal(h.local.extra, 0);
        assert.equal(e.header_offset, offset, e.name + ': central header points at its local header');
        offset += 30 + Buffer.byteLength(e.name) + h.csize;
      });
      assert.equal(bytes.readUInt32LE(bytes.length - 6), offset, 'directory right after the data');
      assert.deepEqual([list[1].local.nameLen, list[1].nameLen], [10, 10], '发票.pdf is 10 bytes of UTF-8 in both headers');

      const r = unzipTest(bytes);
      assert.equal(r.status, 0, r.out);
      assert.match(r.out, /No errors detected/);
    });
  }
});

test('the blob carries the spreadsheet media type unless told another', async () => {
  assert.equal((await zipArchive([['a', 'b']])).type, 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
  assert.equal((await zipArchive([['a', 'b']], { type: 'application/zip' })).type, 'application/zip');
});

test('what the format cannot hold is refused, not wrapped', async () => {
  await assert.rejects(zipArchive(Array.from({ length: 65536 }, (_, i) => ['f' + i, ''])), /65535/);
  await assert.rejects(zipArchive([['x', 42]]), /unknown kind/);
});

test('the writer gives way between pieces', async () => {
  let paced = 0;
  const pieces = (function* () { for (let i = 0; i < 5; i++) yield 'p' + i; })();
  await zipArchive([['a', pieces], ['b', 'c']], { pace: async () => { paced++; } });
  assert.equal(paced, 5 + 2, 'once per piece and once per entry');
});
