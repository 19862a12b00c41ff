// ZIP archives of stored (uncompressed) entries, for the workbook and the
// invoice package, as a Blob. The archive is the callers' bytes with small
// headers in between; entry data is never copied or transformed here.

export const CRC_TABLE = (function () {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0, n = bytes.length; i < n; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const ZIP_MEDIA_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

// Entry content as a byte view: text becomes UTF-8, byte arrays and buffers
// are viewed in place.
function zipBytes(content, encoder) {
  if (content instanceof Uint8Array) return content;
  if (ArrayBuffer.isView(content)) return new Uint8Array(content.buffer, content.byteOffset, content.byteLength);
  if (Object.prototype.toString.call(content) === '[object ArrayBuffer]') return new Uint8Array(content);
  return encoder.encode(content === null || content === undefined ? '' : String(content));
}

// A pair is [name, content] or {name, content} (`data` and `bytes` are taken
// as the content too).
function zipPair(entry) {
  if (Array.isArray(entry)) return [entry[0], entry[1]];
  const e = entry || {};
  return [e.name, e.content !== undefined ? e.content : e.data !== undefined ? e.data : e.bytes];
}

export function zipStore(files) {
  const list = files || [];
  // Without ZIP64 the counts are 16-bit and sizes and offsets 32-bit; an
  // archive past them would be silently corrupt, so it is refused instead.
  if (list.length > 0xffff) throw new RangeError('zip: more than 65535 entries');
  const enc = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  let centralSize = 0;
  for (const entry of list) {
    const [name, content] = zipPair(entry);
    const nameBytes = enc.encode(String(name === null || name === undefined ? '' : name));
    const data = zipBytes(content, enc);
    if (nameBytes.length > 0xffff) throw new RangeError('zip: entry name too long');
    const crc = crc32(data);
    const size = data.length;
    if (offset + 30 + nameBytes.length + size > 0xffffffff) throw new RangeError('zip: archive of 4 GiB or more');

    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, 0x0800, true);
    local.setUint16(8, 0, true);
    local.setUint16(10, 0, true);
    local.setUint16(12, 0, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, size, true);
    local.setUint32(22, size, true);
    local.setUint16(26, nameBytes.length, true);
    local.setUint16(28, 0, true);
    parts.push(new Uint8Array(local.buffer), nameBytes, data);

    const head = new DataView(new ArrayBuffer(46));
    head.setUint32(0, 0x02014b50, true);
    head.setUint16(4, 20, true);
    head.setUint16(6, 20, true);
    head.setUint16(8, 0x0800, true);
    head.setUint16(10, 0, true);
    head.setUint16(12, 0, true);
    head.setUint16(14, 0, true);
    head.setUint32(16, crc, true);
    head.setUint32(20, size, true);
    head.setUint32(24, size, true);
    head.setUint16(28, nameBytes.length, true);
    // extra length, comment length, disk start, internal and external
    // attributes stay 0
    head.setUint32(42, offset, true);
    central.push(new Uint8Array(head.buffer), nameBytes);
    centralSize += 46 + nameBytes.length;

    offset += 30 + nameBytes.length + size;
  }
  if (offset + centralSize > 0xffffffff) throw new RangeError('zip: archive of 4 GiB or more');

  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, list.length, true);
  end.setUint16(10, list.length, true);
  end.setUint32(12, centralSize, true);
  end.setUint32(16, offset, true);
  for (const c of central) parts.push(c);
  parts.push(new Uint8Array(end.buffer));
  return new Blob(parts, { type: ZIP_MEDIA_TYPE });
}
