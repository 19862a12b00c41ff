// The invoice card: PDFs dropped or chosen are read one after another (the
// host's text reader when it serves the page, else the page's own), each new
// invoice is booked as an expense, a line per file says what became of it,
// and the booked files are kept for the tidied invoice package.

import { state } from '../state.js';
import { zipArchive } from '../export/zip.js';
import { fmt, today } from '../format.js';
import { trExact } from '../i18n.js';
import { ingestEntries } from '../import/ingest.js';
import { extractPdfTextLocal, invoicePackageName, readInvoice } from '../import/invoice.js';
import { save } from '../storage.js';
import { $, bindDropArea, esc, toast } from './dom.js';
import { download } from './download.js';
import { render } from './render.js';

// Booked invoices for the package, {name, data}, for this page's lifetime.
export const invoiceFiles = [];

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
      const read = readInvoice(await invoiceText(file));
      const f = read.fields;
      if (!read.entries.length) {
        failed++;
        lines.push('⚠️ ' + name + '：没识别出金额（可能是扫描件图片发票，需要 OCR 版）');
        continue;
      }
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
      invoiceFiles.push({ name: invoicePackageName(read.entries[0].date, f), data });
      lines.push('✅ ' + name + ' → ' + (f.date || '') + ' ' + (f.seller || '') + ' ' + fmt(f.total) +
        (f.tax !== null ? '（税额 ' + fmt(f.tax) + '）' : '') +
        (f.invoiceNo ? ' 发票号 ' + f.invoiceNo : '') + '，已入账（' + r.tx.cat + '）');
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
