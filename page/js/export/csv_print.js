// The CSV file of a book's records. Headers, enumerations and the page's own
// names are written in the display language, the user's own texts and names
// as stored. (The printed report is ui/print_report.js.)

import { guardFormula } from './guard.js';
import { txAccountText } from './workbook.js';
import { fix2 } from '../format.js';
import { trAccount, trCat, trExact, trSource } from '../i18n.js';
import { YUAN } from '../ledger/accounts.js';
import { accountName, isCounted, sortedTxs } from '../ledger/transactions.js';

// The workbook's columns, and then the currency. Older versions read the
// columns after the first twelve by heading, so they still find theirs.
const CSV_HEADER = ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额',
  '不计收支', '转账额', '转出账户', '转入账户', '币种'];

// Every text cell, the date included, is guarded against formulas; the
// amounts are numbers and stay as they are.
function csvText(v) {
  return guardFormula(v === null || v === undefined ? '' : String(v));
}

function csvField(s) {
  return '"' + String(s).replace(/"/g, '""') + '"';
}

// The code of the currency a record is in (its account's, which it carries;
// ledger/accounts.js); empty for the yuan.
function recordCurrency(t) {
  const cur = t.currency ? String(t.currency).toUpperCase() : YUAN;
  return cur !== YUAN && /^[A-Z]{3}$/.test(cur) ? cur : '';
}

// 收入 and 支出 hold only what the page counts, so their sums are its totals;
// an income or expense it does not count (a repayment in 转账还款, an amount
// in another currency) stands in 不计收支, signed: + money in, − money out.
function csvRow(book, t) {
  const amount = Number(t.amount);
  const hasTax = t.tax !== undefined && t.tax !== null && t.tax !== '' && Number.isFinite(Number(t.tax));
  const transfer = t.type === 'transfer';
  const counted = isCounted(t);
  const passThrough = !counted && (t.type === 'in' || t.type === 'out');
  return [
    csvText(t.date),
    csvText(t.desc),
    csvText(trCat(t.cat)),
    counted && t.type === 'in' ? fix2(amount) : '',
    counted && t.type === 'out' ? fix2(amount) : '',
    csvText(txAccountText(book, t)),
    csvText(Array.isArray(t.tags) ? t.tags.join(',') : t.tags),
    csvText(t.note),
    t.reimburse ? csvText(trExact('是')) : '',
    csvText(trSource(t.source)),
    csvText(t.invoiceNo),
    hasTax ? fix2(t.tax) : '',
    passThrough ? (t.type === 'in' ? '' : '-') + fix2(amount) : '',
    transfer ? fix2(amount) : '',
    transfer ? csvText(trAccount(t.accountId, accountName(book, t.accountId))) : '',
    transfer ? csvText(trAccount(t.toAccountId, accountName(book, t.toAccountId))) : '',
    recordCurrency(t),
  ];
}

// The whole file as text: a byte order mark (so spreadsheet programs read it
// as UTF-8), a header line, then the records by date, lines ending in CRLF.
export function buildCSV(book) {
  const lines = [CSV_HEADER.map((h) => csvField(trExact(h))).join(',')];
  for (const t of sortedTxs(book)) lines.push(csvRow(book, t).map(csvField).join(','));
  return '\uFEFF' + lines.join('\r\n');
}
