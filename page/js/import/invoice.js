// Electronic invoice PDFs: fixed patterns find the fields in an invoice's
// text (readings of the layout where labels stand apart from their values),
// a small reader of our own gets that text when the host cannot, and each
// invoice becomes one expense entry, read like a statement's
// (import/statements.js), with a tidy name for the invoice package.

import { fix2, today } from '../format.js';

const INVOICE_NAME_RE = /(?<!项目)名称[:：]\s*([^\n\r]{2,50}?)(?=\s*(?:统一社会信用代码|纳税人识别号|地址|电话|开户行|账号|项目名称|金额|价税合计|$))/gm;

// The heads of an invoice's items table: what the item label's line yields
// when the item itself stands elsewhere.
const INVOICE_TABLE_HEADS = new Set(['规格型号', '单位', '数量', '单价', '金额', '税率', '征收率', '税率/征收率',
  '税额', '车牌号', '类型', '通行日期起', '通行日期止']);

export function parseInvoiceText(text) {
  const t = String(text === null || text === undefined ? '' : text).replace(/[ \t]+/g, ' ');
  const pick = (re) => {
    const m = t.match(re);
    return m ? m[1].trim() : null;
  };
  const amount = (s) => (s === null ? null : parseFloat(s.replace(/,/g, '')));

  let invoiceNo = pick(/发票号码[:：]?\s*(\d{8,20})/) || pick(/发票号[:：]?\s*(\d{8,20})/);

  let date = null;
  const labelledDate = t.match(/开票日期[:：]?\s*(\d{4})\s*[年\-/]\s*(\d{1,2})\s*[月\-/]\s*(\d{1,2})/);
  const dm = labelledDate || t.match(/(\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日/);
  if (dm) date = dm[1] + '-' + dm[2].padStart(2, '0') + '-' + dm[3].padStart(2, '0');

  const totalPick = pick(/价税合计[^0-9¥￥]{0,40}[¥￥]?\s*([\d,]+\.\d{2})/) ||
    pick(/[（(]小写[）)][^0-9¥￥]{0,10}[¥￥]?\s*([\d,]+\.\d{2})/) ||
    pick(/合计金额[^0-9¥￥]{0,20}[¥￥]?\s*([\d,]+\.\d{2})/) ||
    pick(/总金额[^0-9¥￥]{0,20}[¥￥]?\s*([\d,]+\.\d{2})/);
  let total = amount(totalPick);

  let taxPick = pick(/合计税额[^0-9¥￥]{0,20}[¥￥]?\s*([\d,]+\.\d{2})/);
  if (taxPick === null) taxPick = pick(/税额[:：]?\s*[¥￥]?\s*([\d,]+\.\d{2})/);
  let tax = amount(taxPick);

  const names = Array.from(t.matchAll(INVOICE_NAME_RE), (m) => m[1].trim());
  let seller = pick(/销售方(?:信息)?\s*名称[:：]\s*([^\n\r]{2,50})/) ||
    pick(/销方名称[:：]\s*([^\n\r]{2,50})/) ||
    (names.length >= 2 ? names[names.length - 1] : names.length === 1 ? names[0] : null);
  if (seller) seller = seller.replace(/\s+/g, '').slice(0, 40);
  if (!seller) seller = null;

  let item = pick(/项目名称[:：]?\s*\*?([^\n\r]{2,30})/);

  // Many real invoices place every label apart from its value, so the labelled
  // patterns above find nothing, or a neighbour's value. Only then do the
  // layout-based readings below step in; what the labels found stays as it is.
  const loose = invoiceLooseText(t);
  let dateAt = null;
  if (date === null) {
    dateAt = invoiceSpacedDate(loose);
    if (dateAt) date = dateAt.date;
  }
  if (invoiceNo === null) invoiceNo = invoiceNoFromLayout(loose, labelledDate ? null : dateAt || invoiceDatePosition(loose));
  if (total === null || tax === null) {
    const sum = invoiceSumOfParts(loose, total);
    if (sum) {
      if (total === null) total = sum.total;
      if (tax === null) tax = sum.tax;
    }
  }
  if (seller === null || sellerCannotBeRight(seller)) seller = invoiceSellerBeforeTaxId(loose);
  if (item === null || INVOICE_TABLE_HEADS.has(item.replace(/\s+/g, ''))) item = invoiceStarredItem(loose);

  return { invoiceNo, date, total, tax, seller, item };
}

// ---- readings for labels that stand apart from their values -------------------------

// A seller without a single letter is a number or an amount, and one ending
// in a colon is the next label; neither is a name.
function sellerCannotBeRight(seller) {
  return !/\p{L}/u.test(seller) || /[:：]$/.test(seller);
}

// Our own reader gives strings written as UTF-16 with a NUL before each ASCII
// character; without the NULs their digits read again.
function invoiceLooseText(t) {
  return t.indexOf('\u0000') < 0 ? t : t.replace(/\u0000/g, '').replace(/[ \t]+/g, ' ');
}

// The position of the invoice date in the text, {index, date} or null: the
// first 年月日 date, else a date printed as year, month and day apart under
// labels that stand elsewhere ("2019 07 20"). That form counts only where the
// text carries the date label or the date stands alone on its line.
function invoiceDatePosition(loose) {
  const m = loose.match(/(\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日/);
  if (m) return { index: m.index, date: m[1] + '-' + m[2].padStart(2, '0') + '-' + m[3].padStart(2, '0') };
  return invoiceSpacedDate(loose);
}

function invoiceSpacedDate(loose) {
  const labelled = loose.includes('开票日期');
  const re = /((?:19|20)\d{2})[ \u3000]+(0[1-9]|1[0-2])[ \u3000]+(0[1-9]|[12]\d|3[01])/g;
  const blank = (c) => c === ' ' || c === '\t' || c === '\u3000' || c === '\r';
  for (const m of loose.matchAll(re)) {
    let before = m.index;
    while (before > 0 && blank(loose[before - 1])) before--;
    let after = m.index + m[0].length;
    while (after < loose.length && blank(loose[after])) after++;
    const alone = (before === 0 || loose[before - 1] === '\n') && (after === loose.length || loose[after] === '\n');
    if (labelled || alone) return { index: m.index, date: m[1] + '-' + m[2] + '-' + m[3] };
  }
  return null;
}

// Invoice numbers come in two national forms: 8 digits beside a 10- or 12-digit
// invoice code, or 20 digits alone. Unlabelled, a number is taken only in one
// of these forms: a code line followed by a number line, or, when the text
// has the number label, the digits that stand right before the invoice date
// (there a code may run into the number without a break).
function invoiceNoFromLayout(loose, at) {
  const pair = loose.match(/^[ \t]*(?:\d{10}|\d{12})[ \t]*\r?\n[ \t]*(\d{8})[ \t]*\r?$/m);
  if (pair) return pair[1];
  if (!at || !loose.includes('发票号')) return null;
  let end = at.index;
  while (end > 0 && /\s/.test(loose[end - 1])) end--;
  let start = end;
  while (start > 0 && loose.charCodeAt(start - 1) >= 48 && loose.charCodeAt(start - 1) <= 57) start--;
  const digits = loose.slice(start, end);
  const withCode = loose.includes('发票代码');
  if (withCode && (digits.length === 18 || digits.length === 20)) return digits.slice(-8);
  if (digits.length === 8 || (digits.length === 20 && !withCode)) return digits;
  return null;
}

// The total and tax from the invoice's own arithmetic: the amount before tax
// plus the tax gives the total, and all three are printed. Among amounts with
// two decimals, the largest that is the sum of two others, the smaller of them
// at most a fifth of it (no VAT rate comes near), is the total and that smaller
// one the tax. With a total already known only that total is tried; else the
// largest few amounts, as no total of a real invoice lies further down.
function invoiceSumOfParts(loose, knownTotal) {
  const cents = new Set();
  for (const m of loose.matchAll(/(?<![\d.,\-])(\d{1,3}(?:,\d{3})+|\d+)\.(\d{2})(?![\d%])/g)) {
    const c = Number(m[1].replace(/,/g, '')) * 100 + Number(m[2]);
    if (c > 0 && Number.isSafeInteger(c)) cents.add(c);
  }
  const values = Array.from(cents).sort((a, b) => a - b);
  const totals = knownTotal === null ? values.slice(-64).reverse() : [Math.round(knownTotal * 100)];
  for (const sum of totals) {
    for (const part of values) {
      if (part * 5 > sum) break;
      if (cents.has(sum - part)) return { total: sum / 100, tax: part / 100 };
    }
  }
  return null;
}

// Buyer and seller each stand right before their 18-character unified social
// credit code, the buyer first; so the seller is the last name found so. A
// name run together with the amount in words before it loses those words.
function invoiceSellerBeforeTaxId(loose) {
  const idRe = /(?<![0-9A-Za-z])[0-9A-HJ-NPQRTUWXY]{2}\d{6}[0-9A-HJ-NPQRTUWXY]{10}(?![0-9A-Za-z])/g;
  let seller = null;
  for (const m of loose.matchAll(idRe)) {
    let line = invoiceLineBefore(loose, m.index);
    if (!line.text.trim() && line.start > 0) line = invoiceLineBefore(loose, line.start - 1);
    const text = line.text.replace(/\r$/, '').trimEnd();
    const run = text.match(/[\p{Script=Han}A-Za-z（）()·&]+$/u);
    if (!run) continue;
    let name = run[0];
    if (text.slice(0, run.index).trim() || line.cut) {
      name = name.replace(/^[零壹贰叁肆伍陆柒捌玖拾佰仟万亿]+[圆元](?:[零壹贰叁肆伍陆柒捌玖]*[角分])*[整正]?/, '');
    }
    if ((name.match(/\p{Script=Han}/gu) || []).length >= 2) seller = name.slice(0, 40);
  }
  return seller;
}

// The text of the line up to `at`, {text, start, cut}: at most its last 120
// characters, as a name is short and a run-on line may be very long.
function invoiceLineBefore(loose, at) {
  let start = at;
  while (start > 0 && at - start < 120 && loose[start - 1] !== '\n') start--;
  return { text: loose.slice(start, at), start, cut: start > 0 && loose[start - 1] !== '\n' };
}

// Item names carry their tax class between stars ("*餐饮服务*餐费"); the first
// such name, without its leading star, up to where a run-on line reaches the
// price columns.
function invoiceStarredItem(loose) {
  const m = loose.match(/\*([\p{Script=Han}A-Za-z]{2,16})\*([^\n\r]*)/u);
  if (!m) return null;
  let rest = m[2].slice(0, 200);
  const price = rest.search(/\d*\.\d/);
  if (price >= 0) rest = rest.slice(0, price);
  const item = (m[1] + '*' + rest).trim().slice(0, 30).trim();
  return item.length >= 2 ? item : null;
}

// ---- the page's own reader ---------------------------------------------------------

// One character per byte, in slices so no call gets more than 8192 values.
function latin1Text(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

function latin1Bytes(text) {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
  return out;
}

// The decompressed bytes, or null when the data is not in that format.
async function inflatePdfStream(data, format) {
  try {
    const ds = new DecompressionStream(format);
    const writer = ds.writable.getWriter();
    writer.write(data).catch(() => {});
    writer.close().catch(() => {});
    const reader = ds.readable.getReader();
    const chunks = [];
    let size = 0;
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      chunks.push(value);
      size += value.length;
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  } catch (e) {
    return null;
  }
}

// The shown texts of one content stream, each {text, at} with `at` the
// offset of its string (or of its array) in the content.
function collectShownTexts(content) {
  const texts = [];
  for (const m of content.matchAll(/\((?:\\.|[^()\\])*\)\s*Tj/g)) {
    texts.push({ text: m[0].slice(1, m[0].lastIndexOf(')')), at: m.index });
  }
  for (const m of content.matchAll(/<([0-9A-Fa-f\s]{4,})>\s*Tj/g)) {
    const hex = m[1].replace(/\s/g, '');
    let s = '';
    for (let i = 0; i + 4 <= hex.length; i += 4) s += String.fromCharCode(parseInt(hex.slice(i, i + 4), 16));
    if (s) texts.push({ text: s, at: m.index });
  }
  for (const m of content.matchAll(/\[([\s\S]*?)\]\s*TJ/g)) {
    for (const part of m[1].matchAll(/\((?:\\.|[^()\\])*\)/g)) texts.push({ text: part[0].slice(1, -1), at: m.index });
  }
  return texts;
}

// ---- wrapped table cells ---------------------------------------------------------
//
// A table cell too narrow for its text (an item's name, its model) goes on in
// its column on the next lines, which a producer draws after the rest of the
// row. Each string shown after a move keeps where it starts on the page; the
// lines that continue a cell are joined to it. The host's reader does the
// same for the text it gives.

const isSpace = (c) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f' || c === '\0';
const DELIMITERS = '()<>[]{}/%';

// The operators of a content in order: [{op, nums, arg}] where `arg` is the
// offset of the last string or array operand (an array's numbers summed in
// `adjust`).
function contentOperators(content) {
  const ops = [];
  let nums = [];
  let arg = null;
  let adjust = 0;
  let depth = 0;
  let dict = 0;
  const n = content.length;
  for (let i = 0; i < n;) {
    const c = content[i];
    if (isSpace(c)) { i++; continue; }
    if (c === '%') {
      while (i < n && content[i] !== '\n' && content[i] !== '\r') i++;
      continue;
    }
    if (c === '(') {
      const at = i;
      let open = 0;
      for (; i < n; i++) {
        if (content[i] === '\\') i++;
        else if (content[i] === '(') open++;
        else if (content[i] === ')' && --open === 0) break;
      }
      i++;
      if (depth === 0 && dict === 0) arg = { at, adjust: 0 };
      continue;
    }
    if (c === '<' && content[i + 1] === '<') { dict++; i += 2; continue; }
    if (c === '>' && content[i + 1] === '>') { if (dict > 0) dict--; i += 2; continue; }
    if (c === '<') {
      const at = i;
      while (i < n && content[i] !== '>') i++;
      i++;
      if (depth === 0 && dict === 0) arg = { at, adjust: 0 };
      continue;
    }
    if (c === '[') {
      if (depth++ === 0 && dict === 0) { arg = { at: i, adjust: 0 }; adjust = 0; }
      i++;
      continue;
    }
    if (c === ']') {
      if (depth > 0 && --depth === 0 && arg) arg.adjust = adjust;
      i++;
      continue;
    }
    let j = i + 1;
    while (j < n && !isSpace(content[j]) && !DELIMITERS.includes(content[j])) j++;
    const word = content.slice(i, j);
    i = j;
    if (c === '/' || dict > 0) continue;
    if (/^[+-]?(?:\d+\.?\d*|\.\d+)$/.test(word)) {
      if (depth > 0) adjust += Number(word);
      else nums.push(Number(word));
      continue;
    }
    if (depth > 0) continue;
    // No page of an invoice has this many; binary data would.
    if (ops.length >= 200000) return [];
    ops.push({ op: word, nums, arg });
    nums = [];
    arg = null;
    // Inline image data runs to EI.
    if (word === 'ID') {
      const end = content.slice(i + 1).search(/\sEI(?=[\s]|$)/);
      i = end < 0 ? n : i + 1 + end + 3;
    }
  }
  return ops;
}

const mul = (l, r) => [l[0] * r[0] + l[1] * r[2], l[0] * r[1] + l[1] * r[3], l[2] * r[0] + l[3] * r[2],
  l[2] * r[1] + l[3] * r[3], l[4] * r[0] + l[5] * r[2] + r[4], l[4] * r[1] + l[5] * r[3] + r[5]];

// A wide character counts one em, any other half an em (no glyph widths).
function ems(text) {
  let e = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0);
    e += (cp >= 0x1100 && cp <= 0x115f) || (cp >= 0x2e80 && cp <= 0xa4cf) || (cp >= 0xac00 && cp <= 0xd7a3) ||
      (cp >= 0xf900 && cp <= 0xfaff) || (cp >= 0xfe30 && cp <= 0xfe4f) || (cp >= 0xff00 && cp <= 0xff60) ||
      (cp >= 0xffe0 && cp <= 0xffe6) || cp >= 0x20000 ? 1 : 0.5;
  }
  return e;
}

// The pieces of a content: what is shown from one move to the next, each
// {x, y, size, width, placed, shows: [offsets]}; `byShow` maps a string's
// offset to its piece. At most 5000 pieces; past that, none.
function contentPieces(content, textAt) {
  const pieces = [];
  const byShow = new Map();
  let ctm = [1, 0, 0, 1, 0, 0];
  let tm = ctm.slice();
  let line = ctm.slice();
  const saved = [];
  let size = 0;
  let tc = 0;
  let tw = 0;
  let th = 1;
  let tl = 0;
  let fresh = true;
  const move = (tx, ty) => {
    line = mul([1, 0, 0, 1, tx, ty], line);
    tm = line;
    fresh = true;
  };
  for (const { op, nums, arg } of contentOperators(content)) {
    const k = nums.length;
    if (op === 'BT') { tm = line = [1, 0, 0, 1, 0, 0]; fresh = true; } else if (op === 'Tm' && k === 6) { tm = line = nums.slice(); fresh = true; } else if ((op === 'Td' || op === 'TD') && k === 2) {
      if (op === 'TD') tl = -nums[1];
      move(nums[0], nums[1]);
    } else if (op === 'T*') move(0, -tl);
    else if (op === 'TL' && k === 1) tl = nums[0];
    else if (op === 'Tc' && k === 1) tc = nums[0];
    else if (op === 'Tw' && k === 1) tw = nums[0];
    else if (op === 'Tz' && k === 1) th = nums[0] / 100;
    else if (op === 'Tf' && k === 1) size = nums[0];
    else if (op === 'cm' && k === 6) ctm = mul(nums, ctm);
    else if (op === 'q') saved.push(ctm);
    else if (op === 'Q') ctm = saved.pop() || ctm;
    else if ((op === 'Tj' || op === 'TJ' || op === "'" || op === '"') && arg) {
      if (op === '"' && k === 2) { tw = nums[0]; tc = nums[1]; }
      if (op === "'" || op === '"') move(0, -tl);
      const m = mul(tm, ctm);
      if (fresh || !pieces.length) {
        if (pieces.length >= 5000) return { pieces: [], byShow: new Map() };
        const upright = m[0] > 0 && m[3] > 0 && Math.abs(m[1]) <= 1e-3 * m[0] && Math.abs(m[2]) <= 1e-3 * m[3];
        pieces.push({ x: m[4], y: m[5], size: size * m[3], width: 0, placed: upright && size * m[3] > 0 && Number.isFinite(m[4] + m[5]), shows: [] });
        fresh = false;
      }
      const piece = pieces[pieces.length - 1];
      const text = textAt.get(arg.at) || '';
      const spaces = (text.match(/ /g) || []).length;
      const w = ((ems(text) - (op === 'TJ' ? arg.adjust : 0) / 1000) * size + text.length * tc + spaces * tw) * th;
      piece.width += w * m[0];
      piece.shows.push(arg.at);
      byShow.set(arg.at, pieces.length - 1);
      tm = mul([1, 0, 0, 1, w, 0], tm);
    }
  }
  return { pieces, byShow };
}

const endsAsLabel = (text) => /[:：]\s*$/.test(text);

// For each piece that starts a cell, the pieces that continue it, in line
// order: the next lines in its column, each under a line that reaches the
// next column, on rows that hold nothing but such lines (the last column,
// an item's tax, never wraps), of the same size, a line apart; never a label.
function wrappedCells(pieces) {
  const order = pieces.map((p, i) => i).filter((i) => pieces[i].placed && /\S/.test(pieces[i].text));
  order.sort((l, r) => pieces[r].y - pieces[l].y);
  const rows = [];
  for (const i of order) {
    const top = rows.length ? pieces[rows[rows.length - 1][0]] : null;
    if (!top || top.y - pieces[i].y > 0.3 * top.size) rows.push([]);
    rows[rows.length - 1].push(i);
  }
  for (const row of rows) row.sort((l, r) => pieces[l].x - pieces[r].x);
  // A cell ends where the next column starts: the nearest text to its right
  // on the rows around it (a row may leave the next cell empty).
  const rightEdge = (c) => {
    let edge = Infinity;
    for (const i of order) {
      const p = pieces[i];
      if (p.x > c.x + 0.5 * c.size && p.x < edge && Math.abs(p.y - c.y) <= 6 * c.size) edge = p.x;
    }
    return edge;
  };
  const joined = new Map();
  for (let r = 0; r < rows.length;) {
    const head = rows[r];
    let next = r + 1;
    if (head.length >= 2 && head.length <= 64) {
      const last = head.slice();
      for (; next < rows.length; next++) {
        const row = rows[next];
        if (row.length >= head.length) break;
        const cellOf = [];
        for (const p of row) {
          const piece = pieces[p];
          const cell = head.findIndex((h) => Math.abs(piece.x - pieces[h].x) <= 0.3 * piece.size);
          if (cell < 0 || cell === head.length - 1 || cellOf.includes(cell)) break;
          const above = pieces[last[cell]];
          const gap = above.y - piece.y;
          if (Math.abs(piece.size - above.size) > 0.1 * above.size || gap < 0.9 * piece.size || gap > 1.6 * piece.size ||
            above.x + above.width < rightEdge(pieces[head[cell]]) - 1.5 * above.size ||
            endsAsLabel(above.text) || endsAsLabel(piece.text)) break;
          cellOf.push(cell);
        }
        if (cellOf.length !== row.length) break;
        row.forEach((p, k) => {
          const h = head[cellOf[k]];
          if (!joined.has(h)) joined.set(h, []);
          joined.get(h).push(p);
          last[cellOf[k]] = p;
        });
      }
    }
    r = next;
  }
  return joined;
}

// The shown texts of a content with each wrapped cell's lines joined to the
// text of its first line.
function joinWrappedTexts(content, texts) {
  if (texts.length < 2 || !/T[mdD*]/.test(content)) return texts.map((t) => t.text);
  const textAt = new Map();
  for (const t of texts) textAt.set(t.at, (textAt.get(t.at) || '') + t.text);
  const { pieces, byShow } = contentPieces(content, textAt);
  for (const p of pieces) p.text = p.shows.map((at) => textAt.get(at) || '').join('');
  const joined = wrappedCells(pieces);
  if (!joined.size) return texts.map((t) => t.text);
  const moved = new Set();
  const tail = new Map();
  for (const [head, rest] of joined) {
    for (const p of rest) moved.add(p);
    // The head's text is the one shown last in it.
    let at = -1;
    texts.forEach((t, i) => {
      if (byShow.get(t.at) === head && (at < 0 || t.at >= texts[at].at)) at = i;
    });
    if (at >= 0) tail.set(at, rest.map((p) => pieces[p].text).join(''));
  }
  const out = [];
  texts.forEach((t, i) => {
    if (moved.has(byShow.get(t.at))) return;
    out.push(t.text + (tail.get(i) || ''));
  });
  return out;
}

export async function extractPdfTextLocal(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const file = latin1Text(view);
  const texts = [];
  const utf8 = new TextDecoder('utf-8');
  for (const m of file.matchAll(/stream\r?\n([\s\S]*?)\r?\nendstream/g)) {
    const raw = m[1];
    const data = latin1Bytes(raw);
    const inflated = (await inflatePdfStream(data, 'deflate')) || (await inflatePdfStream(data, 'deflate-raw'));
    const decoded = inflated ? utf8.decode(inflated) : '';
    const content = decoded || raw;
    texts.push(...joinWrappedTexts(content, collectShownTexts(content)));
  }
  return texts.join('\n');
}

// ---- the VAT invoice QR code ------------------------------------------------------

// Invoice kinds by the code in a China VAT invoice QR payload. On the older
// kinds the amount field is the amount before tax (合计金额); on 数电
// all-electronic invoices (31, 32) it is the total with tax (价税合计), as
// their printed totals show.
const QR_KINDS = {
  '01': '增值税专用发票', '04': '增值税普通发票', '08': '增值税电子专用发票', '10': '增值税电子普通发票',
  '11': '增值税普通发票（卷式）', '14': '增值税电子普通发票（通行费）',
  '31': '电子发票（增值税专用发票）', '32': '电子发票（普通发票）',
};
const QR_AMOUNT_WITH_TAX = new Set(['31', '32']);

// A VAT invoice QR payload: version, kind, invoice code (empty on 数电
// invoices), number (8 digits beside a code, 20 alone), amount, date
// YYYYMMDD, check code (empty on special and 数电 invoices), and a hash; or
// null for any other code. `withTax` tells which amount the code carries.
export function parseInvoiceQr(payload) {
  const f = String(payload || '').trim().split(',').map((x) => x.trim());
  if (f.length < 6 || f[0] !== '01' || !Object.prototype.hasOwnProperty.call(QR_KINDS, f[1])) return null;
  const [, kind, code, number, amount, date] = f;
  if (!/^\d{8}(?:\d{12})?$/.test(number) || !/^(?:\d{10}|\d{12})?$/.test(code)) return null;
  if (!/^\d+(?:\.\d{1,2})?$/.test(amount) || !/^(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01])$/.test(date)) return null;
  return {
    kind, kindName: QR_KINDS[kind], code: code || null, invoiceNo: number, amount: parseFloat(amount),
    withTax: QR_AMOUNT_WITH_TAX.has(kind),
    date: date.slice(0, 4) + '-' + date.slice(4, 6) + '-' + date.slice(6, 8), checkCode: f[6] || null,
  };
}

const cents = (x) => Math.round(x * 100);

// The text's fields completed by the first VAT QR code among `payloads`, and
// notes for the result line: 'qrAmount' when the amount is the QR's amount
// before tax, 'qrTotal' when it is a 数电 QR's total, 'differs:<field>' for
// each field where the two disagree (the text's value stays).
export function withInvoiceQr(fields, payloads) {
  const notes = [];
  const qr = (payloads || []).map(parseInvoiceQr).find(Boolean);
  if (!qr) return { fields, notes, qr: null };
  const out = { ...fields };
  if (out.invoiceNo === null) out.invoiceNo = qr.invoiceNo;
  else if (out.invoiceNo !== qr.invoiceNo) notes.push('differs:invoiceNo');
  if (out.date === null) out.date = qr.date;
  else if (out.date !== qr.date) notes.push('differs:date');
  if (!out.total || !Number.isFinite(out.total)) {
    if (qr.amount > 0) {
      out.total = qr.amount;
      notes.push(qr.withTax ? 'qrTotal' : 'qrAmount');
    }
  } else if (qr.withTax ? cents(out.total) !== cents(qr.amount)
    : out.tax !== null && cents(out.total) - cents(out.tax) !== cents(qr.amount)) {
    // An amount before tax means the text's total less its tax; without a
    // tax the two name different amounts and are not compared.
    notes.push('differs:amount');
  }
  return { fields: out, notes, qr };
}

// ---- the entry ---------------------------------------------------------------------

// `ext`: the file's own kind (".pdf", ".ofd", ".xml", ".jpg", ".png").
export function invoicePackageName(date, fields, ext = '.pdf') {
  const name = date + '_' + (fields.seller || '发票') + '_' + fix2(fields.total) +
    (fields.invoiceNo ? '_' + fields.invoiceNo : '') + ext;
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

// The invoice's fields (from its text, completed by its QR codes) and, when
// they name a total, its one expense entry; an invoice without a date is
// dated today.
export function readInvoice(text, qrPayloads) {
  return readInvoiceFields(parseInvoiceText(text), qrPayloads);
}

// The same from fields found otherwise (an OFD or XML invoice).
export function readInvoiceFields(textFields, qrPayloads) {
  const { fields, notes } = withInvoiceQr(textFields, qrPayloads);
  // A run of digits too long for a number gives no usable total either.
  if (!fields.total || !Number.isFinite(fields.total)) {
    return { fields, notes, entries: [], skipped: [{ row: 0, reason: 'no-amount' }] };
  }
  let desc = '发票';
  if (fields.seller) desc += ' · ' + fields.seller;
  if (fields.item) desc += ' · ' + fields.item;
  const entry = { date: fields.date || today(), desc, amount: fields.total, type: 'out', source: '发票PDF' };
  if (fields.invoiceNo) {
    entry.sourceId = fields.invoiceNo;
    entry.invoiceNo = fields.invoiceNo;
  }
  if (fields.tax !== null) entry.tax = fields.tax;
  return { fields, notes, entries: [entry], skipped: [] };
}
