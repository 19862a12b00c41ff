// ZIP archives for the workbook and the invoice package, as a Blob. Entries
// are deflated by the platform's own compressor (CompressionStream) and
// stored as they are where that does not make them smaller. An entry may be
// given as a stream of pieces, so that a large part is never whole in memory:
// each piece is checksummed and compressed as it comes, and the output is
// gathered in Blob pieces rather than in one buffer.

import { pacer } from '../import/limits.js';

export const CRC_TABLE = (function () {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// `crc` continues the checksum of what came before (0 for a start).
export function crc32(bytes, crc = 0) {
  let c = (crc ^ 0xffffffff) >>> 0;
  for (let i = 0, n = bytes.length; i < n; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const ZIP_MEDIA_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
const STORED = 0;
const DEFLATED = 8;
// Bit 11: the name is UTF-8.
const FLAG_UTF8 = 0x0800;
// Compressed output is folded into a Blob once this much has gathered, so it
// leaves the script's heap while the rest is written.
const FOLD_BYTES = 1 << 20;

// The DOS date and time fields (local time, two-second steps); the format
// cannot say anything before 1980 or after 2107.
export function dosDateTime(when) {
  const d = when instanceof Date && !Number.isNaN(when.getTime()) ? when : new Date();
  const y = d.getFullYear();
  if (y < 1980) return { date: (1 << 5) | 1, time: 0 };
  if (y > 2107) return { date: (127 << 9) | (12 << 5) | 31, time: (23 << 11) | (59 << 5) | 29 };
  return {
    date: ((y - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
    time: (d.getHours() << 11) | (d.getMinutes() << 5) | (d.getSeconds() >> 1),
  };
}

// Whole content as a byte view: text becomes UTF-8, byte arrays and buffers
// are viewed in place. Anything else iterable is a stream of such pieces.
function wholeBytes(content, encoder) {
  if (content instanceof Uint8Array) return content;
  if (ArrayBuffer.isView(content)) return new Uint8Array(content.buffer, content.byteOffset, content.byteLength);
  if (Object.prototype.toString.call(content) === '[object ArrayBuffer]') return new Uint8Array(content);
  if (content === null || content === undefined) return new Uint8Array(0);
  if (typeof content === 'string') return encoder.encode(content);
  return null;
}

function isStream(content) {
  return content !== null && typeof content === 'object' &&
    (typeof content[Symbol.iterator] === 'function' || typeof content[Symbol.asyncIterator] === 'function');
}

// A pair is [name, content] or {name, content} (`data` and `bytes` are taken
// as the content too).
function zipPair(entry) {
  if (Array.isArray(entry)) return [entry[0], entry[1]];
  const e = entry || {};
  return [e.name, e.content !== undefined ? e.content : e.data !== undefined ? e.data : e.bytes];
}

// Output gathered as Blob pieces.
function gather() {
  const blobs = [];
  let pending = [];
  let pendingBytes = 0;
  let size = 0;
  const fold = () => {
    if (pending.length) blobs.push(new Blob(pending));
    pending = [];
    pendingBytes = 0;
  };
  return {
    add(bytes) {
      if (!bytes.length) return;
      pending.push(bytes);
      pendingBytes += bytes.length;
      size += bytes.length;
      if (pendingBytes >= FOLD_BYTES) fold();
    },
    finish() {
      fold();
      return { blob: blobs.length === 1 ? blobs[0] : new Blob(blobs), size };
    },
  };
}

function canDeflate() {
  return typeof CompressionStream === 'function';
}

// A raw deflate stream whose output is gathered as it comes.
function deflater() {
  const cs = new CompressionStream('deflate-raw');
  const writer = cs.writable.getWriter();
  const reader = cs.readable.getReader();
  const out = gather();
  const drained = (async () => {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      out.add(value);
    }
  })();
  // A failure is met by write or close; this only keeps it from being reported twice.
  drained.catch(() => {});
  return {
    write: (bytes) => writer.write(bytes),
    async close() {
      await writer.close();
      await drained;
      return out.finish();
    },
  };
}

async function deflateWhole(bytes) {
  const d = deflater();
  // Large buffers go in 1 MiB slices, so the compressor's own buffers stay small.
  for (let at = 0; at < bytes.length; at += FOLD_BYTES) await d.write(bytes.subarray(at, at + FOLD_BYTES));
  return d.close();
}

function localHeader(e, nameBytes) {
  const v = new DataView(new ArrayBuffer(30));
  v.setUint32(0, 0x04034b50, true);
  v.setUint16(4, e.method === DEFLATED ? 20 : 10, true);
  v.setUint16(6, FLAG_UTF8, true);
  v.setUint16(8, e.method, true);
  v.setUint16(10, e.time, true);
  v.setUint16(12, e.date, true);
  v.setUint32(14, e.crc, true);
  v.setUint32(18, e.csize, true);
  v.setUint32(22, e.size, true);
  v.setUint16(26, nameBytes.length, true);
  // no extra field
  return new Uint8Array(v.buffer);
}

function centralHeader(e, nameBytes) {
  const v = new DataView(new ArrayBuffer(46));
  v.setUint32(0, 0x02014b50, true);
  // Made by: MS-DOS attributes (all zero), format version 2.0.
  v.setUint16(4, 20, true);
  v.setUint16(6, e.method === DEFLATED ? 20 : 10, true);
  v.setUint16(8, FLAG_UTF8, true);
  v.setUint16(10, e.method, true);
  v.setUint16(12, e.time, true);
  v.setUint16(14, e.date, true);
  v.setUint32(16, e.crc, true);
  v.setUint32(20, e.csize, true);
  v.setUint32(24, e.size, true);
  v.setUint16(28, nameBytes.length, true);
  // extra length, comment length, disk start, internal and external
  // attributes stay 0
  v.setUint32(42, e.offset, true);
  return new Uint8Array(v.buffer);
}

const LIMIT_32 = 0xffffffff;

/**
 * The archive of `files` as a Blob (Promise). Content is bytes, text (UTF-8,
 * no byte order mark) or an iterable, sync or async, of such pieces.
 * opts: store (no entry deflated), now (the Date the entries carry; the
 * moment of packing by default), type (the Blob's media type, the
 * spreadsheet's by default), pace (awaited between pieces; by default the
 * writer gives way to the page every few dozen milliseconds).
 */
export async function zipArchive(files, opts = {}) {
  const list = files || [];
  // Without ZIP64 the counts are 16-bit and sizes and offsets 32-bit; an
  // archive past them would be silently corrupt, so it is refused instead.
  if (list.length > 0xffff) throw new RangeError('zip: more than 65535 entries');
  const deflate = !opts.store && canDeflate();
  const { date, time } = dosDateTime(opts.now);
  const pace = opts.pace || pacer();
  const enc = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  let centralSize = 0;
  for (const entry of list) {
    const [name, content] = zipPair(entry);
    const nameBytes = enc.encode(String(name === null || name === undefined ? '' : name));
    if (nameBytes.length > 0xffff) throw new RangeError('zip: entry name too long');
    const e = { method: STORED, date, time, crc: 0, size: 0, csize: 0, offset };
    let data;
    const whole = wholeBytes(content, enc);
    if (whole) {
      e.crc = crc32(whole);
      e.size = e.csize = whole.length;
      data = whole;
      if (deflate && whole.length) {
        const z = await deflateWhole(whole);
        // Already compressed content (a PDF's streams, say) does not shrink:
        // it is stored and read back without inflating.
        if (z.size < whole.length) {
          e.method = DEFLATED;
          e.csize = z.size;
          data = z.blob;
        }
      }
    } else if (isStream(content)) {
      const sink = deflate ? deflater() : null;
      const plain = sink ? null : gather();
      for await (const piece of content) {
        const bytes = wholeBytes(piece, enc);
        if (!bytes || !bytes.length) continue;
        e.crc = crc32(bytes, e.crc);
        e.size += bytes.length;
        if (e.size > LIMIT_32) throw new RangeError('zip: entry of 4 GiB or more');
        if (sink) await sink.write(bytes);
        else plain.add(bytes);
        await pace();
      }
      const out = sink ? await sink.close() : plain.finish();
      e.method = sink ? DEFLATED : STORED;
      e.csize = out.size;
      data = out.blob;
    } else {
      throw new TypeError('zip: entry content of an unknown kind');
    }
    if (offset + 30 + nameBytes.length + e.csize > LIMIT_32) throw new RangeError('zip: archive of 4 GiB or more');
    parts.push(localHeader(e, nameBytes), nameBytes, data);
    central.push(centralHeader(e, nameBytes), nameBytes);
    centralSize += 46 + nameBytes.length;
    offset += 30 + nameBytes.length + e.csize;
    await pace();
  }
  if (offset + centralSize > LIMIT_32) throw new RangeError('zip: archive of 4 GiB or more');

  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, list.length, true);
  end.setUint16(10, list.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  for (const c of central) parts.push(c);
  parts.push(new Uint8Array(end.buffer));
  return new Blob(parts, { type: opts.type || ZIP_MEDIA_TYPE });
}
