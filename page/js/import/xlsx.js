// Excel workbooks (.xlsx) read inside the page: the ZIP container by hand,
// deflated members through the browser's raw-deflate stream, and the XML
// parts by text patterns. The result is the first sheet as rows of texts,
// which the statement reader takes as it takes a text file's table.

import { LIMITS, RefusedFile, pacer } from './limits.js';

const ZIP_END_SIG = 0x06054b50;
const ZIP_CENTRAL_SIG = 0x02014b50;
// The end record is 22 bytes and may be followed by a comment of up to 65535.
const ZIP_END_SEARCH = 66000;
// Column XFD, the last a spreadsheet can have; a reference past it is damage.
const XLSX_MAX_COL = 16384;

// Input goes to the stream in slices: the stream inflates each slice whole,
// so a slice bounds what one step can produce (deflate expands at most about
// 1000-fold), and the output is counted as it comes, so that a bomb is
// stopped as soon as it passes the budget instead of after filling memory.
const INFLATE_SLICE = 8 * 1024;

// budget: { entry: bytes one member may inflate to, left: bytes all members
// may still inflate to (lowered here) }; pace: the reader's pacer.
async function inflateRaw(bytes, budget, pace) {
  const ds = new DecompressionStream('deflate-raw');
  const writer = ds.writable.getWriter();
  const reader = ds.readable.getReader();
  // Failures surface on the reading side; these only must not go unhandled.
  let stopped = false;
  (async () => {
    for (let at = 0; at < bytes.length && !stopped; at += INFLATE_SLICE) {
      await writer.ready;
      if (!stopped) await writer.write(bytes.subarray(at, at + INFLATE_SLICE));
    }
    if (!stopped) await writer.close();
  })().catch(() => {});
  const cap = budget ? Math.min(budget.entry, budget.left) : Infinity;
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    total += value.length;
    if (total > cap) {
      // Fed no more and left unread rather than cancelled: cancelling while
      // output is on its way makes some stream implementations (Node's) throw
      // outside any handler.
      stopped = true;
      reader.releaseLock();
      throw new RefusedFile('inflate', total > budget.entry ? budget.entry : budget.total);
    }
    if (pace) await pace();
  }
  if (budget) budget.left -= total;
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// opts.onProgress: the share of the archive's compressed bytes inflated so far.
export async function unzipEntries(bytes, opts) {
  const buf = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const len = buf.length;
  let end = -1;
  for (let p = len - 22, stop = Math.max(0, len - ZIP_END_SEARCH); p >= stop; p--) {
    if (view.getUint32(p, true) === ZIP_END_SIG) {
      end = p;
      break;
    }
  }
  if (end < 0) throw new Error('not zip');
  const count = view.getUint16(end + 10, true);
  if (count > LIMITS.entries) throw new Error('too many members');
  let p = view.getUint32(end + 16, true);
  const names = new TextDecoder('utf-8');
  const entries = new Map();
  const budget = { entry: LIMITS.entryBytes, total: LIMITS.totalBytes, left: LIMITS.totalBytes };
  const pace = pacer(opts);
  let done = 0;
  for (let i = 0; i < count; i++) {
    if (view.getUint32(p, true) !== ZIP_CENTRAL_SIG) break;
    // A member behind a password (WeChat Pay sends its bills so) is refused
    // as such rather than read as damage.
    if (view.getUint16(p + 8, true) & 1) throw new RefusedFile('encrypted');
    const method = view.getUint16(p + 10, true);
    const size = view.getUint32(p + 20, true);
    const nameLen = view.getUint16(p + 28, true);
    const extraLen = view.getUint16(p + 30, true);
    const commentLen = view.getUint16(p + 32, true);
    const local = view.getUint32(p + 42, true);
    const name = names.decode(buf.subarray(p + 46, Math.min(len, p + 46 + nameLen)));
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const data = buf.subarray(Math.min(start, len), Math.min(start + size, len));
    if (method === 0) {
      if (data.length > Math.min(budget.entry, budget.left)) throw new RefusedFile('inflate', data.length > budget.entry ? budget.entry : budget.total);
      budget.left -= data.length;
      entries.set(name, data.slice());
    } else if (method === 8) {
      entries.set(name, await inflateRaw(data, budget, () => pace(done / len)));
    }
    done += data.length;
    await pace(done / len);
    p += 46 + nameLen + extraLen + commentLen;
  }
  return entries;
}

// One pass, so each reference is replaced once: &amp;lt; reads &lt; and
// &#38;lt; reads &lt; too. A code point past U+10FFFF throws.
function xmlUnescape(text) {
  if (text === null || text === undefined) return '';
  return String(text).replace(/&(?:#[xX]([0-9a-fA-F]+)|#(\d+)|(lt|gt|quot|apos|amp));/g, (m, hex, dec, name) => {
    if (hex !== undefined) return String.fromCodePoint(parseInt(hex, 16));
    if (dec !== undefined) return String.fromCodePoint(parseInt(dec, 10));
    return name === 'lt' ? '<' : name === 'gt' ? '>' : name === 'quot' ? '"' : name === 'apos' ? "'" : '&';
  });
}

function xmlTexts(content) {
  let s = '';
  const re = /<t[^>]*>([\s\S]*?)<\/t>/g;
  let m;
  while ((m = re.exec(content))) s += xmlUnescape(m[1]);
  return s;
}

function sharedStrings(xml) {
  const list = [];
  const re = /<si>([\s\S]*?)<\/si>/g;
  let m;
  while ((m = re.exec(xml))) list.push(xmlTexts(m[1]));
  return list;
}

// The part of the sheet a <sheet> tag names, through the relationships.
function sheetTarget(tag, relTags) {
  const id = /\sr:id="([^"]*)"/.exec(tag);
  if (!id) return '';
  const want = 'Id="' + id[1] + '"';
  const rel = relTags.find((t) => t.includes(want));
  const target = rel && /\sTarget="([^"]*)"/.exec(rel);
  if (!target) return '';
  const t = target[1];
  if (t.startsWith('/')) return t.slice(1);
  if (t.startsWith('xl/')) return t;
  return 'xl/' + (t.startsWith('./') ? t.slice(2) : t);
}

function sheetTags(entries, utf8) {
  const wb = entries.get('xl/workbook.xml');
  const rels = entries.get('xl/_rels/workbook.xml.rels');
  return {
    sheets: wb ? utf8.decode(wb).match(/<sheet(?=[\s/>])[^>]*>/g) || [] : [],
    rels: rels ? utf8.decode(rels).match(/<Relationship[^>]*>/g) || [] : [],
  };
}

function firstSheetPath(entries, utf8) {
  let path = 'xl/worksheets/sheet1.xml';
  const { sheets, rels } = sheetTags(entries, utf8);
  const first = sheets.find((t) => /\sr:id="/.test(t));
  if (first && rels.length) path = sheetTarget(first, rels) || path;
  if (!entries.has(path)) {
    const other = [...entries.keys()].find((k) => /^xl\/worksheets\/sheet\d+\.xml$/.test(k));
    if (other) path = other;
  }
  if (!entries.has(path)) throw new Error('no sheet');
  return path;
}

// The zero-based column of a reference such as B7, or -1 when there is none.
function refColumn(attrs) {
  const m = /(?:^|\s)r="([A-Z]+)\d+"/.exec(attrs);
  if (!m) return -1;
  let n = 0;
  for (const ch of m[1]) {
    n = n * 26 + (ch.charCodeAt(0) - 64);
    if (n > XLSX_MAX_COL) return -1;
  }
  return n - 1;
}

function cellValue(attrs, content, strings) {
  const t = /(?:^|\s)t="([^"]*)"/.exec(attrs);
  const type = t ? t[1] : '';
  if (type === 'inlineStr') return xmlTexts(content);
  const v = /<v>([\s\S]*?)<\/v>/.exec(content);
  if (!v) return '';
  if (type === 's') {
    const s = strings[Number(v[1].trim())];
    return s === undefined ? '' : s;
  }
  return xmlUnescape(v[1]);
}

function sheetRow(content, strings) {
  const row = [];
  const re = /<c(?=[\s>/])([^>]*)>/g;
  let col = -1;
  let m;
  while ((m = re.exec(content))) {
    let attrs = m[1];
    let inner = '';
    if (attrs.endsWith('/')) {
      attrs = attrs.slice(0, -1);
    } else {
      const close = content.indexOf('</c>', re.lastIndex);
      inner = close < 0 ? content.slice(re.lastIndex) : content.slice(re.lastIndex, close);
      re.lastIndex = close < 0 ? content.length : close + 4;
    }
    // Without a reference a cell follows the one before it, as writers that
    // leave references out mean it.
    const ref = refColumn(attrs);
    col = ref >= 0 ? ref : col + 1;
    if (col >= XLSX_MAX_COL) break;
    const value = cellValue(attrs, inner, strings);
    while (row.length < col) row.push('');
    row[col] = value;
  }
  return row;
}

async function sheetRows(xml, strings, pace) {
  const rows = [];
  let cells = 0;
  const re = /<row(?=[\s>/])([^>]*)>/g;
  let m;
  while ((m = re.exec(xml))) {
    if (m[1].endsWith('/')) continue;
    const close = xml.indexOf('</row>', re.lastIndex);
    if (close < 0) break;
    if (rows.length >= LIMITS.rows) throw new RefusedFile('rows', LIMITS.rows);
    const row = sheetRow(xml.slice(re.lastIndex, close), strings);
    cells += row.length;
    if (cells > LIMITS.cells) throw new RefusedFile('cells', LIMITS.cells);
    rows.push(row);
    re.lastIndex = close + 6;
    if ((rows.length & 511) === 0) await pace(re.lastIndex / xml.length);
  }
  return rows;
}

// opts.onProgress: the share read (0…1), during reads long enough to return
// to the event loop now and then.
export async function parseXLSX(bytes, opts) {
  return (await readWorkbook(bytes, opts)).rows;
}

// The first sheet's rows, and sheet(name): the rows of the sheet of that
// name (Promise), or null when the workbook has none.
export async function readWorkbook(bytes, opts) {
  const report = opts && opts.onProgress;
  const scaled = (from, to) => ({ onProgress: report && ((f) => report(from + f * (to - from))) });
  const entries = await unzipEntries(bytes, scaled(0, 0.5));
  const utf8 = new TextDecoder('utf-8');
  const sst = entries.get('xl/sharedStrings.xml');
  const strings = sst ? sharedStrings(utf8.decode(sst)) : [];
  const path = firstSheetPath(entries, utf8);
  const rows = await sheetRows(utf8.decode(entries.get(path)), strings, pacer(scaled(0.5, 1)));
  const sheet = async (name) => {
    const { sheets, rels } = sheetTags(entries, utf8);
    const tag = sheets.find((t) => {
      const n = /\sname="([^"]*)"/.exec(t);
      return n && xmlUnescape(n[1]) === name;
    });
    const at = tag && sheetTarget(tag, rels);
    return at && entries.has(at) ? sheetRows(utf8.decode(entries.get(at)), strings, pacer()) : null;
  };
  return { rows, sheet };
}
