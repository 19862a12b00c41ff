// The invoice card: PDFs, OFD and XML invoices and photos of invoices,
// dropped or chosen, are read one after another (PDF text and QR codes by
// the host when it serves the page, else the page's own PDF reader; OFD and
// XML in the page; pictures only by the host), each new invoice is booked as
// an expense, a line per file says what became of it, and the booked files
// are kept for the tidied invoice package.

import { state } from '../state.js';
import { zipArchive } from '../export/zip.js';
import { fmt, today } from '../format.js';
import { trExact } from '../i18n.js';
import { ingestEntries } from '../import/ingest.js';
import { extractPdfTextLocal, invoicePackageName, readInvoice, readInvoiceFields } from '../import/invoice.js';
import { parseInvoiceXml } from '../import/invoice_xml.js';
import { parseOfd } from '../import/ofd.js';
import { save } from '../storage.js';
import { $, bindDropArea, esc, toast } from './dom.js';
import { download } from './download.js';
import { render } from './render.js';

// Booked invoices for the package, {name, data}, for this page's lifetime.
export const invoiceFiles = [];

const served = () => /^http/.test(location.protocol);

// The host's reply to a posted file: {text, qr} on 200, else {status}.
async function askHost(route, file, type) {
  try {
    const res = await fetch(route, { method: 'POST', headers: { 'Content-Type': type }, body: file });
    if (!res.ok) return { status: res.status };
    const data = await res.json();
    if (!data || typeof data.text !== 'string') return { status: 0 };
    const qr = Array.isArray(data.qr) ? data.qr.filter((x) => typeof x === 'string') : [];
    return { status: 200, text: data.text, qr };
  } catch (e) {
    return { status: 0 };
  }
}

// A PDF's text and the payloads of the QR codes in its images: the text from
// the host, else from our own reader; codes only from the host.
export async function invoiceReadout(file) {
  if (served()) {
    const r = await askHost('/api/parse-invoice', file, 'application/pdf');
    if (r.status === 200 && r.text) return { text: r.text, qr: r.qr };
    if (r.status === 200) return { text: await extractPdfTextLocal(new Uint8Array(await file.arrayBuffer())), qr: r.qr };
  }
  return { text: await extractPdfTextLocal(new Uint8Array(await file.arrayBuffer())), qr: [] };
}

export async function invoiceText(file) {
  return (await invoiceReadout(file)).text;
}

// What a file is, by its name, else its type: its package extension.
function invoiceKind(file) {
  const name = String(file.name || '');
  const ext = (name.match(/\.(pdf|ofd|xml|jpe?g|png)$/i) || [])[1];
  if (ext) return ext.toLowerCase() === 'jpeg' ? 'jpg' : ext.toLowerCase();
  return { 'application/pdf': 'pdf', 'application/ofd': 'ofd', 'text/xml': 'xml', 'application/xml': 'xml',
    'image/jpeg': 'jpg', 'image/png': 'png' }[file.type] || null;
}

const EMPTY_FIELDS = { invoiceNo: null, date: null, total: null, tax: null, seller: null, item: null };

// {read} with the invoice's fields and entry, or {line} saying why there is none.
async function readInvoiceFile(file, kind, data) {
  if (kind === 'pdf') {
    const { text, qr } = await invoiceReadout(file);
    const read = readInvoice(text, qr);
    return read.entries.length ? { read } : { line: '：没识别出金额（可能是扫描件图片发票，需要 OCR 版）' };
  }
  if (kind === 'ofd' || kind === 'xml') {
    const fields = kind === 'ofd' ? await parseOfd(data) : parseInvoiceXml(new TextDecoder('utf-8').decode(data));
    const read = readInvoiceFields(fields || EMPTY_FIELDS, []);
    return read.entries.length ? { read } : { line: '：文件里没找到发票金额' };
  }
  // Pictures: only the host reads their QR codes.
  if (!served()) return { line: '：图片发票的二维码要在本机程序打开的页面里才能读' };
  const r = await askHost('/api/parse-image', file, kind === 'png' ? 'image/png' : 'image/jpeg');
  if (r.status === 501) return { line: '：这个版本的程序读不了二维码' };
  if (r.status === 400 || r.status === 413) return { line: '：图片读不了（太大或已损坏）' };
  if (r.status !== 200) return { line: '：图片发票的二维码要在本机程序打开的页面里才能读' };
  const read = readInvoiceFields(EMPTY_FIELDS, r.qr);
  return read.entries.length ? { read } : { line: '：图片里没找到发票二维码' };
}

const NOTE_TEXT = {
  qrAmount: '（二维码金额，不含税）',
  qrTotal: '（二维码金额，价税合计）',
  'differs:invoiceNo': '（二维码的发票号与文字不同，以文字为准）',
  'differs:date': '（二维码的日期与文字不同，以文字为准）',
  'differs:amount': '（二维码的金额与文字不同，以文字为准）',
};

export async function handleInvoices(fileList) {
  const files = Array.from(fileList || []).filter((f) => invoiceKind(f) !== null);
  if (!files.length) {
    toast('请选择发票文件（PDF、OFD、XML、JPG、PNG）');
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
      const kind = invoiceKind(file);
      const got = await readInvoiceFile(file, kind, data);
      if (!got.read) {
        failed++;
        lines.push('⚠️ ' + name + got.line);
        continue;
      }
      const { read } = got;
      const f = read.fields;
      const [r] = ingestEntries(state.book, read.entries, { results: true }).results;
      if (r.status === 'dupInvoiceNo') {
        dup++;
        lines.push('↩️ ' + name + '：发票号 ' + f.invoiceNo + ' 已入账，跳过');
        continue;
      }
      if (r.status === 'dup') {
        dup++;
        lines.push('↩️ ' + name + '：已入账，跳过');
        continue;
      }
      if (r.status !== 'added') throw new Error('not added');
      added++;
      invoiceFiles.push({ name: invoicePackageName(read.entries[0].date, f, '.' + kind), data });
      lines.push('✅ ' + name + ' → ' + (f.date || '') + ' ' + (f.seller || '') + ' ' + fmt(f.total) +
        (f.tax !== null ? '（税额 ' + fmt(f.tax) + '）' : '') +
        (f.invoiceNo ? ' 发票号 ' + f.invoiceNo : '') + '，已入账（' + r.tx.cat + '）' +
        read.notes.map((n) => NOTE_TEXT[n]).join(''));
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

// PDFs mostly do not shrink and go in stored; the rest is deflated.
async function downloadInvoicePackage() {
  const btn = $('invoiceZipBtn');
  if (!invoiceFiles.length || btn.disabled) return;
  btn.disabled = true;
  try {
    const zip = await zipArchive(invoiceFiles.map((f) => [f.name, f.data]), { type: 'application/zip' });
    download(trExact('整理后的发票包') + '-' + today() + '.zip', zip, 'application/zip');
    toast('发票包已下载，文件名已按日期_销售方_金额整理');
  } finally {
    btn.disabled = false;
  }
}

// Wires this part's controls; called once at start.
export function bindInvoicePanel() {
  bindDropArea('invoiceDrop', 'invoiceFile', (files) => handleInvoices(files));
  $('invoiceZipBtn').onclick = downloadInvoicePackage;
}
