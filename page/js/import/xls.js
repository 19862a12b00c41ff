// Legacy Excel workbooks (.xls): the BIFF8 record stream (BIFF5 too) inside a
// compound file, read by hand. The result is the first worksheet as rows of
// texts, as the .xlsx reader gives them, except that a number whose cell
// format shows a date or a time arrives as that date (2024-01-05, with
// " 12:30:00" when the format shows the time too) or time (12:30:00): the
// format is the only place an .xls keeps that a number is a date.

import { LIMITS, RefusedFile, pacer } from './limits.js';

const CFB_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const END_OF_CHAIN = 0xfffffffe;
const FREE_SECT = 0xffffffff;

export function isCompoundFile(bytes) {
  if (!bytes || bytes.length < 512) return false;
  for (let i = 0; i < 8; i++) if (bytes[i] !== CFB_MAGIC[i]) return false;
  return true;
}

// ---- compound file -------------------------------------------------------------

// The streams of a compound file by name. Chains that loop or leave the file
// are damage, and throw.
function compoundStreams(buf) {
  if (!isCompoundFile(buf)) throw new Error('not xls');
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const u16 = (p) => view.getUint16(p, true);
  const u32 = (p) => view.getUint32(p, true);
  const shift = u16(0x1e);
  if (shift !== 9 && shift !== 12) throw new Error('bad sector size');
  const size = 1 << shift;
  const per = size / 4;
  // A last sector cut short by the writer still counts; reads stop at the end.
  const sectors = Math.ceil((buf.length - size) / size);
  const sectorAt = (s) => {
    if (s >= sectors) throw new Error('sector past end');
    const at = (s + 1) * size;
    return buf.subarray(at, Math.min(at + size, buf.length));
  };

  // The FAT's own sectors: 109 listed in the header, the rest in a chain of
  // DIFAT sectors whose last entry names the next one.
  const fatSectors = [];
  for (let i = 0; i < 109; i++) {
    const s = u32(0x4c + i * 4);
    if (s !== FREE_SECT && s !== END_OF_CHAIN) fatSectors.push(s);
  }
  let difat = u32(0x44);
  for (let hops = 0; difat < sectors; hops++) {
    if (hops > sectors) throw new Error('DIFAT loop');
    const sec = sectorAt(difat);
    const dv = new DataView(sec.buffer, sec.byteOffset, sec.byteLength);
    for (let i = 0; i < per - 1 && i * 4 + 4 <= sec.length; i++) {
      const s = dv.getUint32(i * 4, true);
      if (s !== FREE_SECT && s !== END_OF_CHAIN) fatSectors.push(s);
    }
    difat = sec.length >= size ? dv.getUint32(size - 4, true) : END_OF_CHAIN;
  }
  if (fatSectors.length > sectors) throw new Error('FAT too long');
  const fat = new Uint32Array(fatSectors.length * per).fill(FREE_SECT);
  fatSectors.forEach((s, k) => {
    const sec = sectorAt(s);
    const dv = new DataView(sec.buffer, sec.byteOffset, sec.byteLength);
    for (let i = 0; i * 4 + 4 <= sec.length; i++) fat[k * per + i] = dv.getUint32(i * 4, true);
  });

  // The bytes of a chain of sectors (of `unit` bytes, taken by `at`), cut to
  // `length` when one is given.
  const chain = (start, table, unit, count, at, length) => {
    const list = [];
    const seen = new Uint8Array(count);
    for (let s = start; s !== END_OF_CHAIN; s = table[s]) {
      if (s >= count || s >= table.length || seen[s]) throw new Error('bad chain');
      seen[s] = 1;
      list.push(s);
      if (length !== undefined && list.length * unit >= length) break;
    }
    const total = length === undefined ? list.length * unit : Math.min(length, list.length * unit);
    const out = new Uint8Array(total);
    let p = 0;
    for (const s of list) {
      if (p >= total) break;
      const part = at(s);
      const n = Math.min(part.length, total - p);
      out.set(part.subarray(0, n), p);
      p += n;
    }
    return p < total ? out.subarray(0, p) : out;
  };
  const regular = (start, length) => chain(start, fat, size, sectors, sectorAt, length);

  const dir = regular(u32(0x30));
  const dv = new DataView(dir.buffer, dir.byteOffset, dir.byteLength);
  const utf16 = new TextDecoder('utf-16le');
  const entries = [];
  for (let p = 0; p + 128 <= dir.length; p += 128) {
    const nameLen = Math.min(dv.getUint16(p + 0x40, true), 64);
    entries.push({
      name: utf16.decode(dir.subarray(p, p + Math.max(0, nameLen - 2))),
      type: dir[p + 0x42],
      start: dv.getUint32(p + 0x74, true),
      // Version 3 files leave the high half of the size undefined.
      size: dv.getUint32(p + 0x78, true),
    });
  }
  const root = entries[0];
  if (!root || root.type !== 5) throw new Error('no root');
  const cutoff = u32(0x38);
  let mini = null;
  const miniStream = () => {
    if (!mini) {
      const data = regular(root.start, root.size);
      const miniFat = regular(u32(0x3c), u32(0x40) * size);
      const mf = new DataView(miniFat.buffer, miniFat.byteOffset, miniFat.byteLength);
      const table = new Uint32Array(miniFat.length >> 2);
      for (let i = 0; i < table.length; i++) table[i] = mf.getUint32(i * 4, true);
      mini = { data, table };
    }
    return mini;
  };
  const find = (want) => entries.find((x) => x.type === 2 && x.name.toLowerCase() === want.toLowerCase());
  return {
    has: (name) => !!find(name),
    // The first stream with one of these names, or null.
    stream(...names) {
      for (const want of names) {
        const e = find(want);
        if (!e) continue;
        if (e.size >= cutoff) return regular(e.start, e.size);
        const m = miniStream();
        const count = Math.ceil(m.data.length / 64);
        return chain(e.start, m.table, 64, count, (s) => m.data.subarray(s * 64, s * 64 + 64), e.size);
      }
      return null;
    },
  };
}

// ---- records ----------------------------------------------------------------------

const R = {
  BOF: 0x0809, EOF: 0x000a, CONTINUE: 0x003c, FILEPASS: 0x002f, CODEPAGE: 0x0042, DATEMODE: 0x0022,
  BOUNDSHEET: 0x0085, SST: 0x00fc, FORMAT: 0x041e, FORMAT_BIFF4: 0x001e, XF: 0x00e0,
  NUMBER: 0x0203, RK: 0x027e, MULRK: 0x00bd, LABELSST: 0x00fd, LABEL: 0x0204, RSTRING: 0x00d6,
  FORMULA: 0x0006, STRING: 0x0207, BOOLERR: 0x0205,
};

function records(data) {
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  return {
    data,
    view,
    // The record at p: { type, start (of its body), end, next }, or null past the end.
    at(p) {
      if (p + 4 > data.length) return null;
      const type = view.getUint16(p, true);
      const start = p + 4;
      const end = Math.min(data.length, start + view.getUint16(p + 2, true));
      return { type, start, end, next: end };
    },
  };
}

// Strings in one record body: BIFF8's 16-bit count, flags and Latin-1 or
// UTF-16 characters; BIFF5's count and bytes of the workbook's code page.
function recordString(buf, p, end, biff8, cp, countBytes) {
  const dv = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  if (p + countBytes > end) return '';
  const cch = countBytes === 1 ? buf[p] : dv.getUint16(p, true);
  p += countBytes;
  if (!biff8) return cp.decode(buf.subarray(p, Math.min(end, p + cch)));
  const flags = buf[p++];
  if (flags & 0x08) p += 2;
  if (flags & 0x04) p += 4;
  if (flags & 0x01) return new TextDecoder('utf-16le').decode(buf.subarray(p, Math.min(end, p + cch * 2)));
  return latin1(buf, p, Math.min(end, p + cch));
}

function latin1(buf, from, to) {
  let s = '';
  for (let p = from; p < to; p += 8192) s += String.fromCharCode.apply(null, buf.subarray(p, Math.min(to, p + 8192)));
  return s;
}

// The shared string table: the SST record and the CONTINUE records after it
// read as one run of bytes, except that where a string's characters cross
// into the next record, that record begins with a new flags byte (the
// characters after it may be one byte or two each).
async function sharedStrings(segments, pace) {
  const list = [];
  let seg = 0;
  let off = 8;
  const utf16 = new TextDecoder('utf-16le');
  const cur = () => segments[seg];
  const atEnd = () => {
    while (seg < segments.length && off >= cur().length) { seg++; off = 0; }
    return seg >= segments.length;
  };
  const byte = () => {
    if (atEnd()) throw new RangeError('sst end');
    return cur()[off++];
  };
  const u16 = () => byte() | (byte() << 8);
  const u32 = () => (u16() | (u16() << 16)) >>> 0;
  const skip = (n) => {
    while (n > 0) {
      if (atEnd()) throw new RangeError('sst end');
      const k = Math.min(n, cur().length - off);
      off += k;
      n -= k;
    }
  };
  const total = segments.length ? new DataView(segments[0].buffer, segments[0].byteOffset).getUint32(4, true) : 0;
  try {
    while (list.length < total) {
      if (atEnd()) break;
      const cch = u16();
      const flags = byte();
      let wide = flags & 0x01;
      const runs = flags & 0x08 ? u16() : 0;
      const ext = flags & 0x04 ? u32() : 0;
      let s = '';
      let left = cch;
      while (left > 0) {
        if (off >= cur().length) {
          seg++;
          off = 0;
          if (seg >= segments.length) throw new RangeError('sst end');
          wide = cur()[off++] & 0x01;
          continue;
        }
        const b = cur();
        const n = Math.min(left, (b.length - off) >> wide);
        if (n === 0) { off = b.length; continue; }
        s += wide ? utf16.decode(b.subarray(off, off + n * 2)) : latin1(b, off, off + n);
        off += n << wide;
        left -= n;
      }
      skip(runs * 4 + ext);
      list.push(s);
      if ((list.length & 1023) === 0) await pace(0.05 + (0.25 * (seg + 1)) / segments.length);
    }
  } catch (e) {
    if (!(e instanceof RangeError)) throw e;
    // A table cut short keeps the strings read so far.
  }
  return list;
}

// ---- numbers and dates ---------------------------------------------------------

// Built-in formats that show dates or times, as their codes would be written
// (the Chinese ones by what they show).
const BUILTIN_FORMATS = {
  14: 'yyyy-mm-dd', 15: 'd-mmm-yy', 16: 'd-mmm', 17: 'mmm-yy', 18: 'h:mm AM/PM', 19: 'h:mm:ss AM/PM',
  20: 'h:mm', 21: 'h:mm:ss', 22: 'yyyy-mm-dd h:mm', 45: 'mm:ss', 46: '[h]:mm:ss', 47: 'mm:ss.0',
  27: 'yyyy-mm', 28: 'mm-dd', 29: 'mm-dd', 30: 'm-d-yy', 31: 'yyyy-mm-dd', 32: 'h:mm', 33: 'h:mm:ss',
  34: 'h:mm', 35: 'h:mm:ss', 36: 'yyyy-mm', 50: 'yyyy-mm', 51: 'mm-dd', 52: 'yyyy-mm', 53: 'mm-dd',
  54: 'mm-dd', 55: 'h:mm', 56: 'h:mm:ss', 57: 'yyyy-mm', 58: 'mm-dd',
};

// 'date', 'datetime', 'time' or '' for a number format code. Quoted text,
// escaped characters, fills, colours and locale tags say nothing about it;
// [h] [mm] [ss] (elapsed time) do.
export function formatKind(code) {
  if (!code) return '';
  const s = String(code).split(';')[0]
    .replace(/"[^"]*"/g, '')
    .replace(/\\./g, '')
    .replace(/[_*]./g, '')
    .replace(/\[(?![hms]+\])[^\]]*\]/gi, '');
  if (/general/i.test(s) && !/[dy]/i.test(s.replace(/general/gi, ''))) return '';
  const time = /[hs]/i.test(s);
  const date = /[dy]/i.test(s) || (!time && /m/i.test(s));
  if (date && time) return 'datetime';
  if (date) return 'date';
  return time ? 'time' : '';
}

const pad = (n) => String(n).padStart(2, '0');
const DAY_MS = 86400000;
// Serial days count from 1899-12-30, except that the 1900 system counts a
// 29 February 1900 that never was, so its first 60 days start a day later.
const EPOCH_1900 = Date.UTC(1899, 11, 30);
const EPOCH_1904 = Date.UTC(1904, 0, 1);
// 9999-12-31 in the 1900 system.
const MAX_SERIAL = 2958465;

function serialText(v, kind, date1904) {
  if (!(v >= 0 && v <= MAX_SERIAL)) return null;
  const secs = Math.round(v * 86400);
  let days = Math.floor(secs / 86400);
  const tod = secs - days * 86400;
  const clock = pad(Math.floor(tod / 3600)) + ':' + pad(Math.floor(tod / 60) % 60) + ':' + pad(tod % 60);
  if (kind === 'time') return clock;
  if (!date1904 && days < 61) days += 1;
  const d = new Date((date1904 ? EPOCH_1904 : EPOCH_1900) + days * DAY_MS);
  const day = d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate());
  return kind === 'datetime' ? day + ' ' + clock : day;
}

// A stored number as a spreadsheet shows it in General: at most 15
// significant digits, so 0.1 + 0.2 reads 0.3.
export function numberText(v) {
  if (!Number.isFinite(v)) return '';
  if (Number.isInteger(v)) return String(v);
  return String(Number(v.toPrecision(15)));
}

const RK_SCRATCH = new DataView(new ArrayBuffer(8));
function rkNumber(rk) {
  let v;
  if (rk & 2) {
    v = (rk | 0) >> 2;
  } else {
    RK_SCRATCH.setUint32(0, (rk & 0xfffffffc) >>> 0);
    RK_SCRATCH.setUint32(4, 0);
    v = RK_SCRATCH.getFloat64(0);
  }
  return rk & 1 ? v / 100 : v;
}

// Column IV, the last of a BIFF8 sheet.
const MAX_COLS = 256;

const BIFF_ERRORS = { 0x00: '#NULL!', 0x07: '#DIV/0!', 0x0f: '#VALUE!', 0x17: '#REF!', 0x1d: '#NAME?', 0x24: '#NUM!', 0x2a: '#N/A' };

function codePage(cp) {
  const labels = { 936: 'gbk', 950: 'big5', 932: 'shift_jis', 949: 'euc-kr', 65001: 'utf-8', 10000: 'macintosh', 1200: 'utf-16le' };
  const label = labels[cp] || (cp >= 1250 && cp <= 1258 ? 'windows-' + cp : cp === 874 ? 'windows-874' : 'windows-1252');
  try {
    return new TextDecoder(label);
  } catch (e) {
    return new TextDecoder('windows-1252');
  }
}

// ---- the workbook --------------------------------------------------------------

// The rows of the first worksheet of an .xls file. opts.onProgress gets the
// share read (0…1) during long reads, which return to the event loop now
// and then. Throws on a file that is not one ("not xls"), has no worksheet
// ("no sheet"), or is damaged; a RefusedFile for a password-protected one.
export async function parseXLS(bytes, opts) {
  const buf = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const pace = pacer(opts);
  const cfb = compoundStreams(buf);
  const stream = cfb.stream('Workbook', 'Book');
  // A password-protected .xlsx is a compound file holding the encrypted package.
  if (!stream && cfb.has('EncryptedPackage')) throw new RefusedFile('encrypted');
  if (!stream) throw new Error('no workbook stream');
  const rec = records(stream);
  const { view } = rec;
  const first = rec.at(0);
  if (!first || first.type !== R.BOF) throw new Error('not biff');
  const biff8 = view.getUint16(first.start, true) === 0x0600;

  // Workbook globals.
  let cp = codePage(1252);
  let date1904 = false;
  const formats = new Map();
  const xfFormat = [];
  const sheets = [];
  let sst = null;
  let p = first.next;
  let n = 0;
  for (let r = rec.at(p); r && r.type !== R.EOF; r = rec.at(p)) {
    const { type, start, end } = r;
    p = r.next;
    if (type === R.FILEPASS) throw new RefusedFile('encrypted');
    else if (type === R.CODEPAGE && end - start >= 2) cp = codePage(view.getUint16(start, true));
    else if (type === R.DATEMODE && end - start >= 2) date1904 = view.getUint16(start, true) === 1;
    else if ((type === R.FORMAT || type === R.FORMAT_BIFF4) && end - start >= 3) {
      formats.set(view.getUint16(start, true), recordString(stream, start + 2, end, biff8, cp, biff8 ? 2 : 1));
    } else if (type === R.XF && end - start >= 4) xfFormat.push(view.getUint16(start + 2, true));
    else if (type === R.BOUNDSHEET && end - start >= 6) sheets.push({ pos: view.getUint32(start, true), kind: stream[start + 5] });
    else if (type === R.SST && biff8) {
      const segments = [stream.subarray(start, end)];
      for (let c = rec.at(p); c && c.type === R.CONTINUE; c = rec.at(p)) {
        segments.push(stream.subarray(c.start, c.end));
        p = c.next;
      }
      sst = segments;
    }
    if ((++n & 4095) === 0) await pace((0.05 * p) / stream.length);
  }
  const globalsEnd = p;
  const strings = sst ? await sharedStrings(sst, pace) : [];

  // The first worksheet where its sheet record says; else the first
  // worksheet substream after the globals.
  const isSheetBof = (at) => {
    const b = rec.at(at);
    return b && b.type === R.BOF && b.end - b.start >= 4 && view.getUint16(b.start + 2, true) === 0x0010;
  };
  let sheetAt = -1;
  const listed = sheets.find((s) => s.kind === 0);
  if (listed && isSheetBof(listed.pos)) sheetAt = listed.pos;
  for (let q = globalsEnd; sheetAt < 0; ) {
    const r = rec.at(q);
    if (!r) break;
    if (isSheetBof(q)) sheetAt = q;
    q = r.next;
  }
  if (sheetAt < 0) throw new Error('no sheet');

  const kinds = new Map();
  const kindOf = (xf) => {
    let k = kinds.get(xf);
    if (k === undefined) {
      const f = xfFormat[xf];
      k = f === undefined ? '' : formatKind(formats.has(f) ? formats.get(f) : BUILTIN_FORMATS[f]);
      kinds.set(xf, k);
    }
    return k;
  };
  const numberCell = (v, xf) => {
    const k = kindOf(xf);
    return (k && serialText(v, k, date1904)) || numberText(v);
  };

  const rows = new Map();
  let slots = 0;
  const put = (row, col, value) => {
    if (col >= MAX_COLS) return;
    let cells = rows.get(row);
    if (!cells) {
      if (rows.size >= LIMITS.rows) throw new RefusedFile('rows', LIMITS.rows);
      cells = [];
      rows.set(row, cells);
    }
    if (col >= cells.length) {
      slots += col + 1 - cells.length;
      if (slots > LIMITS.cells) throw new RefusedFile('cells', LIMITS.cells);
      while (cells.length < col) cells.push('');
    }
    cells[col] = value;
  };
  let pending = null;
  p = rec.at(sheetAt).next;
  for (let r = rec.at(p); r && r.type !== R.EOF; r = rec.at(p)) {
    const { type, start, end } = r;
    p = r.next;
    const len = end - start;
    if (type === R.STRING) {
      if (pending) put(pending.row, pending.col, recordString(stream, start, end, biff8, cp, 2));
      pending = null;
    } else if (len >= 6 && type !== R.CONTINUE) {
      const row = view.getUint16(start, true);
      const col = view.getUint16(start + 2, true);
      const xf = view.getUint16(start + 4, true);
      if (type === R.NUMBER && len >= 14) put(row, col, numberCell(view.getFloat64(start + 6, true), xf));
      else if (type === R.RK && len >= 10) put(row, col, numberCell(rkNumber(view.getUint32(start + 6, true)), xf));
      else if (type === R.MULRK) {
        for (let q = start + 4, c = col; q + 6 <= end - 2; q += 6, c++) {
          put(row, c, numberCell(rkNumber(view.getUint32(q + 2, true)), view.getUint16(q, true)));
        }
      } else if (type === R.LABELSST && len >= 10) {
        const s = strings[view.getUint32(start + 6, true)];
        put(row, col, s === undefined ? '' : s);
      } else if (type === R.LABEL || type === R.RSTRING) {
        put(row, col, recordString(stream, start + 6, end, biff8, cp, 2));
      } else if (type === R.BOOLERR && len >= 8) {
        const v = stream[start + 6];
        put(row, col, stream[start + 7] ? BIFF_ERRORS[v] || '' : String(v ? 1 : 0));
      } else if (type === R.FORMULA && len >= 14) {
        pending = null;
        if (view.getUint16(start + 12, true) !== 0xffff) put(row, col, numberCell(view.getFloat64(start + 6, true), xf));
        else {
          const kind = stream[start + 6];
          const v = stream[start + 8];
          if (kind === 0) pending = { row, col };
          else if (kind === 1) put(row, col, String(v ? 1 : 0));
          else if (kind === 2) put(row, col, BIFF_ERRORS[v] || '');
          else put(row, col, '');
        }
      }
    }
    if ((++n & 4095) === 0) await pace(0.3 + (0.7 * (p - sheetAt)) / (stream.length - sheetAt));
  }
  return [...rows.keys()].sort((a, b) => a - b).map((k) => rows.get(k));
}
