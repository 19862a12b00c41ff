// CSV export of all records, and the printed report (the page itself under
// the print style rules).

import { state } from '../state.js';
import { download } from './download.js';
import { hasTax } from './workbook.js';
import { fix2 } from '../format.js';
import { trExact } from '../i18n.js';
import { accountName, sortedTxs } from '../ledger/transactions.js';
import { $, toast } from '../ui/dom.js';

export const CSV_HEADER = ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额'];

// Spreadsheet programs run a cell that starts like this as a formula; an
// imported description could carry one. A leading apostrophe keeps it text
// (the statement importer drops it again on the way back in).
export const CSV_FORMULA_START = /^[=+\-@\t\r]/;

export function csvText(v) {
  const s = v === null || v === undefined ? '' : String(v);
  return CSV_FORMULA_START.test(s) ? "'" + s : s;
}

export function csvField(s) {
  return '"' + String(s).replace(/"/g, '""') + '"';
}

export function csvRow(t) {
  const amount = Number(t.amount);
  const hasTax = t.tax !== undefined && t.tax !== null && t.tax !== '' && Number.isFinite(Number(t.tax));
  let account = trExact(accountName(t.accountId));
  if (t.type === 'transfer') account += ' → ' + trExact(accountName(t.toAccountId));
  return [
    t.date === null || t.date === undefined ? '' : String(t.date),
    csvText(t.desc),
    csvText(trExact(t.cat)),
    t.type === 'in' ? fix2(amount) : '',
    t.type === 'out' ? fix2(amount) : '',
    csvText(account),
    csvText(Array.isArray(t.tags) ? t.tags.join(',') : t.tags),
    csvText(t.note),
    t.reimburse ? csvText(trExact('是')) : '',
    csvText(trExact(t.source)),
    csvText(t.invoiceNo),
    hasTax ? fix2(t.tax) : '',
  ];
}

export function buildCSV() {
  const lines = [CSV_HEADER.map((h) => csvField(trExact(h))).join(',')];
  for (const t of sortedTxs()) lines.push(csvRow(t).map(csvField).join(','));
  return '\uFEFF' + lines.join('\r\n');
}

export function exportCSV() {
  if (!state.book.txs.length) {
    toast('账本是空的');
    return;
  }
  download(trExact('青杉-账本') + '.csv', buildCSV(), 'text/csv;charset=utf-8');
  toast('已下载 CSV，Excel / WPS / Numbers 都能打开');
}

export function printReport() {
  if (!state.book.txs.length) {
    toast('账本是空的');
    return;
  }
  toast('在打印窗口里选「另存为 PDF」即可下载');
  // The delay lets the hint show before the print dialog blocks the page.
  setTimeout(() => window.print(), 400);
}

// Wires this part's controls; called once by init.
export function bindCsvPrint() {
  $('exportBtn').onclick = exportCSV;
  $('pdfBtn').onclick = printReport;
}
