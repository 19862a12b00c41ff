// The CSV file of a book's records. Headers and enumerations are written in
// the display language, the user's own texts as stored. (The printed report
// is the page itself under the print style rules: ui/export_panel.js.)

import { txAccountText } from './workbook.js';
import { fix2 } from '../format.js';
import { trExact } from '../i18n.js';
import { sortedTxs } from '../ledger/transactions.js';

const CSV_HEADER = ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额'];

// Spreadsheet programs run a cell that starts like this as a formula; an
// imported description could carry one. A leading apostrophe keeps it text
// (the statement importer drops it again on the way back in).
const CSV_FORMULA_START = /^[=+\-@\t\r]/;

function csvText(v) {
  const s = v === null || v === undefined ? '' : String(v);
  return CSV_FORMULA_START.test(s) ? "'" + s : s;
}

function csvField(s) {
  return '"' + String(s).replace(/"/g, '""') + '"';
}

function csvRow(book, t) {
  const amount = Number(t.amount);
  const hasTax = t.tax !== undefined && t.tax !== null && t.tax !== '' && Number.isFinite(Number(t.tax));
  return [
    t.date === null || t.date === undefined ? '' : String(t.date),
    csvText(t.desc),
    csvText(trExact(t.cat)),
    t.type === 'in' ? fix2(amount) : '',
    t.type === 'out' ? fix2(amount) : '',
    csvText(txAccountText(book, t)),
    csvText(Array.isArray(t.tags) ? t.tags.join(',') : t.tags),
    csvText(t.note),
    t.reimburse ? csvText(trExact('是')) : '',
    csvText(trExact(t.source)),
    csvText(t.invoiceNo),
    hasTax ? fix2(t.tax) : '',
  ];
}

// The whole file as text: a byte order mark (so spreadsheet programs read it
// as UTF-8), a header line, then the records by date, lines ending in CRLF.
export function buildCSV(book) {
  const lines = [CSV_HEADER.map((h) => csvField(trExact(h))).join(',')];
  for (const t of sortedTxs(book)) lines.push(csvRow(book, t).map(csvField).join(','));
  return '\uFEFF' + lines.join('\r\n');
}
