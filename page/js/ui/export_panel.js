// The export buttons: the Excel workbook, the CSV file and the printed report
// of the current book.

import { state } from '../state.js';
import { buildCSV } from '../export/csv_print.js';
import { buildXLSX } from '../export/workbook.js';
import { today } from '../format.js';
import { trExact } from '../i18n.js';
import { $, toast } from './dom.js';
import { download } from './download.js';
import { bindPrintReport, prepareReport } from './print_report.js';

function exportXLSX() {
  if (!state.book.txs.length) {
    toast('账本是空的，先记账或导入账单');
    return;
  }
  // The budget sheet is this month's, whatever month the page shows.
  const blob = buildXLSX(state.book, today().slice(0, 7));
  // The archive is handed over as it is; download releases its address after 2 s.
  download(trExact('青杉-账本') + '-' + today() + '.xlsx', blob, blob.type);
  toast('Excel 账本已下载：明细 + 月度/分类汇总 + 账户/预算/目标表');
}

function exportCSV() {
  if (!state.book.txs.length) {
    toast('账本是空的');
    return;
  }
  download(trExact('青杉-账本') + '.csv', buildCSV(state.book), 'text/csv;charset=utf-8');
  toast('已下载 CSV，Excel / WPS / Numbers 都能打开');
}

function printReport() {
  if (!state.book.txs.length) {
    toast('账本是空的');
    return;
  }
  // Drawn now, so the report is there whatever the dialog's timing; printing
  // draws it again with what the page shows then.
  prepareReport();
  toast('在打印窗口里选「另存为 PDF」即可下载');
  // The delay lets the hint show before the print dialog blocks the page.
  setTimeout(() => window.print(), 400);
}

// Wires the export buttons; called once at start.
export function bindExportPanel() {
  $('xlsxBtn').onclick = exportXLSX;
  $('exportBtn').onclick = exportCSV;
  $('pdfBtn').onclick = printReport;
  bindPrintReport();
}
