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

// A workbook that takes more than a second shows how far it is on its button.
const SLOW_MS = 1000;
const clock = () => (window.performance ? performance.now() : Date.now());

async function exportXLSX() {
  if (!state.book.txs.length) {
    toast('账本是空的，先记账或导入账单');
    return;
  }
  const btn = $('xlsxBtn');
  if (btn.disabled) return;
  const label = btn.textContent;
  const start = clock();
  let shown = false;
  const show = (f) => {
    shown = true;
    btn.textContent = '正在生成 Excel 账本… ' + Math.floor(f * 100) + '%';
  };
  let fraction = 0;
  const timer = setTimeout(() => show(fraction), SLOW_MS);
  btn.disabled = true;
  try {
    // The budget sheet is this month's, whatever month the page shows.
    const blob = await buildXLSX(state.book, today().slice(0, 7), {
      onProgress(f) {
        fraction = f;
        if (shown || clock() - start >= SLOW_MS) show(f);
      },
    });
    // The archive is handed over as it is; download releases its address after 2 s.
    download(trExact('青杉-账本') + '-' + today() + '.xlsx', blob, blob.type);
    toast('Excel 账本已下载：明细 + 月度/分类汇总 + 账户/预算/目标表');
  } catch (e) {
    toast('Excel 账本没能生成，请再试一次');
  } finally {
    clearTimeout(timer);
    btn.textContent = label;
    btn.disabled = false;
  }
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
