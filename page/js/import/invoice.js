// Electronic invoice PDFs: the text comes from the host when it serves the
// page, else from a small reader of our own; fixed patterns find the fields
// (readings of the layout where labels stand apart from their values), each
// new invoice becomes an expense, and its file is kept under a tidy name
// for the invoice package.

import { state } from '../state.js';
import { download } from '../export/download.js';
import { zipStore } from '../export/zip.js';
import { fix2, fmt, today } from '../format.js';
import { trExact } from '../i18n.js';
import { addTx } from '../ledger/transactions.js';
import { save } from '../storage.js';
import { $, bindDropArea, esc, toast } from '../ui/dom.js';
import { render } from '../ui/render.js';

// Recognised invoices for the package, {name, data}, for this page's lifetime.
export let invoiceFiles = [];

export const INVOICE_NAME_RE = /(?<!项目)名称[:：]\s*([^\n\r]{2,50}?)(?=\s*(?:统一社会信用代码|纳税人识别号|地址|电话|开户行|账号|项目名称|金额|价税合计|$))/gm;

// The heads of an invoice's items table: what the item label's line yields
// when the item itself stands elsewhere.
export const INVOICE_TABLE_HEADS = new Set(['规格型号', '单位', '数量', '单价', '金额', '税率', '征收率', '税率/征收率',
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
export function sellerCannotBeRight(seller) {
  return !/\p{L}/u.test(seller) || /[:：]$/.test(seller);
}

// Our own reader gives strings written as UTF-16 with a NUL before each ASCII
// character; without the NULs their digits read again.
export function invoiceLooseText(t) {
  return t.indexOf('\u0000') < 0 ? t : t.replace(/\u0000/g, '').replace(/[ \t]+/g, ' ');
}

// The position of the invoice date in the text, {index, date} or null: the
// first 年月日 date, else a date printed as year, month and day apart under
// labels that stand elsewhere ("2019 07 20"). That form counts only where the
// text carries the date label or the date stands alone on its line.
export function invoiceDatePosition(loose) {
  const m = loose.match(/(\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日/);
  if (m) return { index: m.index, date: m[1] + '-' + m[2].padStart(2, '0') + '-' + m[3].padStart(2, '0') };
  return invoiceSpacedDate(loose);
}

export function invoiceSpacedDate(loose) {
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
export function invoiceNoFromLayout(loose, at) {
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
export function invoiceSumOfParts(loose, knownTotal) {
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
export function invoiceSellerBeforeTaxId(loose) {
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
export function invoiceLineBefore(loose, at) {
  let start = at;
  while (start > 0 && at - start < 120 && loose[start - 1] !== '\n') start--;
  return { text: loose.slice(start, at), start, cut: start > 0 && loose[start - 1] !== '\n' };
}

// Item names carry their tax class between stars ("*餐饮服务*餐费"); the first
// such name, without its leading star, up to where a run-on line reaches the
// price columns.
export function invoiceStarredItem(loose) {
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
export function latin1Text(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

export function latin1Bytes(text) {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
  return out;
}

// The decompressed bytes, or null when the data is not in that format.
export async function inflatePdfStream(data, format) {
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

export function collectShownTexts(content, texts) {
  for (const m of content.matchAll(/\((?:\\.|[^()\\])*\)\s*Tj/g)) {
    texts.push(m[0].slice(1, m[0].lastIndexOf(')')));
  }
  for (const m of content.matchAll(/<([0-9A-Fa-f\s]{4,})>\s*Tj/g)) {
    const hex = m[1].replace(/\s/g, '');
    let s = '';
    for (let i = 0; i + 4 <= hex.length; i += 4) s += String.fromCharCode(parseInt(hex.slice(i, i + 4), 16));
    if (s) texts.push(s);
  }
  for (const m of content.matchAll(/\[([\s\S]*?)\]\s*TJ/g)) {
    for (const part of m[1].matchAll(/\((?:\\.|[^()\\])*\)/g)) texts.push(part[0].slice(1, -1));
  }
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
    collectShownTexts(decoded || raw, texts);
  }
  return texts.join('\n');
}

export async function invoiceText(file) {
  if (/^http/.test(location.protocol)) {
    try {
      const res = await fetch('/api/parse-invoice', {
        method: 'POST',
        headers: { 'Content-Type': 'application/pdf' },
        body: file,
      });
      if (res.ok) {
        const data = await res.json();
        if (data && typeof data.text === 'string' && data.text) return data.text;
      }
    } catch (e) {
      // no host, or no usable answer: read it ourselves
    }
  }
  return extractPdfTextLocal(new Uint8Array(await file.arrayBuffer()));
}

// ---- booking a batch ----------------------------------------------------------------

export function invoicePackageName(date, fields) {
  const name = date + '_' + (fields.seller || '发票') + '_' + fix2(fields.total) +
    (fields.invoiceNo ? '_' + fields.invoiceNo : '') + '.pdf';
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

export async function handleInvoices(fileList) {
  const files = Array.from(fileList || []).filter((f) =>
    /\.pdf$/i.test(String(f.name || '')) || f.type === 'application/pdf');
  if (!files.length) {
    toast('请选择 PDF 发票文件');
    return;
  }
  let added = 0;
  let dup = 0;
  let failed = 0;
  const lines = [];
  for (const file of files) {
    const name = file.name;
    try {
      // The bytes go into the package; read them before anything is booked.
      const data = new Uint8Array(await file.arrayBuffer());
      const f = parseInvoiceText(await invoiceText(file));
      // A run of digits too long for a number gives no usable total either.
      if (!f.total || !Number.isFinite(f.total)) {
        failed++;
        lines.push('⚠️ ' + name + '：没识别出金额（可能是扫描件图片发票，需要 OCR 版）');
        continue;
      }
      if (f.invoiceNo && state.book.txs.some((t) => t.invoiceNo === f.invoiceNo)) {
        dup++;
        lines.push('↩️ ' + name + '：发票号 ' + f.invoiceNo + ' 已入账，跳过');
        continue;
      }
      let desc = '发票';
      if (f.seller) desc += ' · ' + f.seller;
      if (f.item) desc += ' · ' + f.item;
      const date = f.date || today();
      const r = addTx(date, desc, f.total, 'out', '发票PDF');
      if (r === 'dup') {
        dup++;
        lines.push('↩️ ' + name + '：已入账，跳过');
        continue;
      }
      if (r !== true) throw new Error('not added');
      const t = state.book.txs[state.book.txs.length - 1];
      if (f.invoiceNo) t.invoiceNo = f.invoiceNo;
      if (f.tax !== null) t.tax = f.tax;
      added++;
      invoiceFiles.push({ name: invoicePackageName(date, f), data });
      lines.push('✅ ' + name + ' → ' + (f.date || '') + ' ' + (f.seller || '') + ' ' + fmt(f.total) +
        (f.tax !== null ? '（税额 ' + fmt(f.tax) + '）' : '') +
        (f.invoiceNo ? ' 发票号 ' + f.invoiceNo : '') + '，已入账（' + t.cat + '）');
    } catch (e) {
      failed++;
      lines.push('⚠️ ' + name + '：读取失败');
    }
  }
  try { save(); } catch (e) { /* the storage layer has told the user */ }
  render();
  $('invoiceResult').innerHTML = lines.map(esc).join('<br>');
  $('invoiceZipBtn').hidden = invoiceFiles.length === 0;
  let msg = '发票识别完成：入账 ' + added + ' 张';
  if (dup) msg += '，重复跳过 ' + dup + ' 张';
  if (failed) msg += '，未识别 ' + failed + ' 张';
  toast(msg);
}

export function downloadInvoicePackage() {
  if (!invoiceFiles.length) return;
  const zip = zipStore(invoiceFiles.map((f) => [f.name, f.data]));
  download(trExact('整理后的发票包') + '-' + today() + '.zip', zip, 'application/zip');
  toast('发票包已下载，文件名已按日期_销售方_金额整理');
}

// ---- drop area, chooser and package button ---------------------------------------------

// Wires this part's controls; called once by init.
export function bindInvoice() {
  bindDropArea('invoiceDrop', 'invoiceFile', (files) => handleInvoices(files));
  $('invoiceZipBtn').onclick = downloadInvoicePackage;
}
