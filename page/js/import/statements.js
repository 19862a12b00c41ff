// Statement readers: a file's bytes become the entries it lists and the rows
// it passes over, nothing more. Text files become tables, as do workbooks;
// OFX and QIF give signed entries. Adding them to a book is import/ingest.js.
//
// A reader answers { entries, skipped }, or null when the file is not a
// statement it knows. An entry: { date, desc, amount (positive), type ('in' or
// 'out'), source, and cat, sourceId, payMethod, balance when the file gives
// them, signed when the amount's sign alone decided the type }, plus the
// file's kind (import/kind.js). A skipped
// row: { row (its index in what the reader was given), reason }, the reason
// one of 'closed' (closed or failed), 'neutral' (不计收支 and its like),
// 'no-date' (no date cell holding a date: totals, footers), 'bad-date' (a
// day the calendar lacks: 2026-02-30, month 13), 'no-amount', or
// 'other-currency' (an amount in another currency than the yuan, which the
// book cannot hold yet; the row also carries `currency`). An entry the file
// calls a refund carries `refund: true`.

import { fmtDate, pad2, today } from '../format.js';
import { decodeOFX, readOFX, readQIF } from './ofx_qif.js';
import { readWorkbook } from './xlsx.js';
import { parseXLS, isCompoundFile } from './xls.js';
import { LIMITS, RefusedFile, checkText, pacer } from './limits.js';
import { htmlTableRows, markupKind, spreadsheetXmlRows } from './html_table.js';
import { tableKind } from './kind.js';
import { addOwnAccounts, readOwnCSV, readOwnRows } from './own_export.js';
import { foldText, translateHeader } from './locale_columns.js';

// The leading number of a text, as the statements write it: 12.50元 reads 12.5.
// NaN when the text does not start with a number.
const NUM_PREFIX = /^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)/;

export function readNum(text) {
  const m = NUM_PREFIX.exec(text === null || text === undefined ? '' : String(text));
  return m ? Number(m[1]) : NaN;
}

// The file's name without its last extension; a name ending in "." or whose
// last part holds no extension is kept whole.
export function sourceName(name) {
  const n = String(name || '');
  const dot = n.lastIndexOf('.');
  return dot >= 0 && dot < n.length - 1 ? n.slice(0, dot) : n;
}

// ---- text files --------------------------------------------------------------

// UTF-8 (with or without its mark), else GBK, as Chinese exports come.
export function decodeText(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    return gbkOrLatin(bytes);
  }
}

// Bytes that are not UTF-8: GBK when every byte pair is GBK, else the
// Western code page banks abroad write (£ ™ € are no GBK).
export function gbkOrLatin(bytes) {
  try {
    return new TextDecoder('gbk', { fatal: true }).decode(bytes);
  } catch (e) {
    return cp1252(bytes);
  }
}

// 0x80–0x9F of windows-1252 (some engines decode the label as Latin-1).
const CP1252_HIGH = '€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008dŽ\u008f\u0090‘’“”•–—˜™š›œ\u009džŸ';

export function cp1252(bytes) {
  const text = new TextDecoder('windows-1252').decode(bytes);
  return text.replace(/[\u0080-\u009f]/g, (c) => CP1252_HIGH[c.charCodeAt(0) - 0x80]);
}

function chooseDelimiter(lines) {
  let tabs = 0;
  let commas = 0;
  let semis = 0;
  for (const line of lines) {
    for (let i = 0; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c === 9) tabs++;
      else if (c === 44) commas++;
      else if (c === 59) semis++;
    }
  }
  if (tabs > commas) return '\t';
  if (lines.length && lines[0].includes(';') && !lines[0].includes(',')) return ';';
  // Files written with decimal commas under a title line that has neither
  // (a French bank's account line): semicolons on most lines, and more of
  // them than commas.
  if (lines.length && !/[,;]/.test(lines[0]) && semis > commas && semis >= lines.length) return ';';
  return ',';
}

function splitLine(line, delim) {
  const cells = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"') {
        if (line[i + 1] === '"') {
          cell += '"';
          i++;
        } else {
          quoted = false;
        }
      } else {
        cell += ch;
      }
    } else if (ch === '"') {
      quoted = true;
    } else if (ch === delim) {
      cells.push(cell.trim());
      cell = '';
    } else {
      cell += ch;
    }
  }
  cells.push(cell.trim());
  return cells;
}

// The one cell of a line that splitLine would give at `col` (undefined past
// the last), read without splitting the rest.
function splitCell(line, delim, col) {
  let k = 0;
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quoted) {
      if (ch === '"') {
        if (line[i + 1] === '"') {
          if (k === col) cell += '"';
          i++;
        } else {
          quoted = false;
        }
      } else if (k === col) {
        cell += ch;
      }
    } else if (ch === '"') {
      quoted = true;
    } else if (ch === delim) {
      if (k === col) return cell.trim();
      k++;
    } else if (k === col) {
      cell += ch;
    }
  }
  return k === col ? cell.trim() : undefined;
}

function csvLines(text) {
  let t = text === null || text === undefined ? '' : String(text);
  if (t.charCodeAt(0) === 0xfeff) t = t.slice(1);
  const lines = t.split(/\r?\n/).filter((l) => l.trim() !== '');
  return { lines, delim: chooseDelimiter(lines) };
}

export function parseCSV(text) {
  const { lines, delim } = csvLines(text);
  return lines.map((l) => splitLine(l, delim));
}

// The rows parseCSV gives, split only as they are read: a large file's cells
// (several times its text) are never all held at once. readRows takes it as
// it takes rows.
export function csvTable(text) {
  const { lines, delim } = csvLines(text);
  const row = (r) => (r >= 0 && r < lines.length ? splitLine(lines[r], delim) : undefined);
  return {
    length: lines.length,
    row,
    cell: (r, c) => (r >= 0 && r < lines.length ? splitCell(lines[r], delim, c) : undefined),
    // As an array, for readers that index rows.
    rows: new Proxy([], {
      get: (target, key) => (key === 'length' ? lines.length : typeof key === 'string' && /^\d+$/.test(key) ? row(Number(key)) : target[key]),
    }),
  };
}

// A table: an array of rows, or a csvTable.
const rowOf = (src, r) => (src.row ? src.row(r) : src[r]);
function cellOf(src, r, c) {
  if (src.cell) return src.cell(r, c);
  return Array.isArray(src[r]) ? src[r][c] : undefined;
}

export function readCSV(text, source) {
  return readOwnCSV(text, source) || readRows(csvTable(text), source);
}

// ---- columns and dates ---------------------------------------------------------

// Every column the names pick, best first: name order before column order,
// then the columns that would be picked were the earlier ones missing. Banks write some values twice
// (交易金额 and 记账金额, 交易日 and 记账日) and leave one of them blank.
function findCols(header, names) {
  const cols = [];
  for (const name of names) {
    header.forEach((h, i) => {
      if (String(h).includes(name) && !cols.includes(i)) cols.push(i);
    });
  }
  return cols;
}

const DAY_MS = 86400000;

function ymd(y, m, d) {
  return String(y).padStart(4, '0') + '-' + pad2(Number(m)) + '-' + pad2(Number(d));
}

function dayNumber(y, m, d) {
  return Date.UTC(y, m - 1, d) / DAY_MS;
}

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

// A YYYY-MM-DD that names a day of the calendar. Statements list nothing
// before 1900 or after 2199: such a year is a misread, not a date.
export function isCalendarDate(s) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s));
  if (!m) return false;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  if (y < 1900 || y > 2199 || mo < 1 || mo > 12 || d < 1) return false;
  return d <= (mo === 2 ? (y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0) ? 29 : 28) : MONTH_DAYS[mo - 1]);
}

// Full dates and year-months named in free text (a statement's title and
// description lines, its file name).
const TEXT_FULL_DATE = /(\d{4})\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})|(?<!\d)(\d{4})(\d{2})(\d{2})(?!\d)/g;
// Not with a dot: 2023.05 is more often an amount than a month.
const TEXT_YEAR_MONTH = /(?<!\d)(\d{4})\s*[-/年]\s*(\d{1,2})(?!\d)/g;
// When the file was written says nothing about what it lists.
const EXPORT_LINE = /导出时间|生成时间|打印时间|下载时间|制表|打印日期|导出日期|申请时间/;

function periodIn(lines) {
  const days = [];
  const months = [];
  for (const line of lines) {
    if (EXPORT_LINE.test(line)) continue;
    const rest = line.replace(TEXT_FULL_DATE, (all, y1, m1, d1, y2, m2, d2) => {
      const y = Number(y1 || y2);
      const m = Number(m1 || m2);
      const d = Number(d1 || d2);
      if (isCalendarDate(ymd(y, m, d))) days.push(dayNumber(y, m, d));
      return ' ';
    });
    for (const mm of rest.matchAll(TEXT_YEAR_MONTH)) {
      const y = Number(mm[1]);
      const m = Number(mm[2]);
      if (isCalendarDate(ymd(y, m, 1))) months.push([y, m]);
    }
  }
  if (days.length) return { from: Math.min(...days), to: Math.max(...days) };
  if (!months.length) return null;
  let from = Infinity;
  let to = -Infinity;
  for (const [y, m] of months) {
    from = Math.min(from, dayNumber(y, m, 1));
    to = Math.max(to, dayNumber(y, m + 1, 1) - 1);
  }
  return { from, to };
}

// The days a statement covers, from its own lines above the table (账单周期,
// 起止日期, a title's 2024年01月, a range), else from its file name; null
// when neither names a date.
export function statementPeriod(headLines, name) {
  const p = periodIn(headLines) || periodIn([String(name || '')]);
  if (!p) return null;
  p.fromYear = new Date(p.from * DAY_MS).getUTCFullYear();
  p.toYear = new Date(p.to * DAY_MS).getUTCFullYear();
  return p;
}

// A month and day without a year: the year that puts the day inside the
// statement's period or nearest to it, so December entries of a January
// statement get the year before. Without a period, a day that would still lie
// ahead this year belongs to last year.
function monthDay(mo, d, period) {
  if (!period) {
    const now = new Date();
    const thisYear = ymd(now.getFullYear(), mo, d);
    return thisYear > fmtDate(now) ? ymd(now.getFullYear() - 1, mo, d) : thisYear;
  }
  let best = null;
  let bestDist = Infinity;
  for (let y = period.fromYear - 1; y <= period.toYear + 1; y++) {
    const s = ymd(y, mo, d);
    if (!isCalendarDate(s)) continue;
    const t = dayNumber(y, Number(mo), Number(d));
    const dist = t < period.from ? period.from - t : t > period.to ? t - period.to : 0;
    if (dist < bestDist) {
      best = s;
      bestDist = dist;
    }
  }
  // no such day in any year: left for the calendar check to refuse
  return best || ymd(period.toYear, mo, d);
}

// The date a statement's text names, or null when it names none. A column
// headed as a time (交易时间 beside 交易日期) writes 12:34:56 as 123456, which is
// no spreadsheet date; a time with a fraction of a day is.
function dateIn(value, period, timeColumn, order) {
  const s = String(value).trim();
  if (/^\d+(\.\d+)?$/.test(s)) {
    if (timeColumn && s.length <= 6 && !s.includes('.')) return null;
    const n = Number(s);
    if (n > 30000 && n < 80000) {
      // Days after 1899-12-30, counted in the UTC calendar so that no time
      // zone or summer time moves the day; the time of day is dropped.
      const d = new Date(Date.UTC(1899, 11, 30) + Math.floor(n) * DAY_MS);
      return d.getUTCFullYear() + '-' + pad2(d.getUTCMonth() + 1) + '-' + pad2(d.getUTCDate());
    }
  }
  let m = /^(\d{4})(\d{2})(\d{2})/.exec(s);
  if (m) return m[1] + '-' + m[2] + '-' + m[3];
  m = /(\d{4})[-/.年](\d{1,2})[-/.月](\d{1,2})/.exec(s);
  if (m) return m[1] + '-' + m[2].padStart(2, '0') + '-' + m[3].padStart(2, '0');
  // The year last (01/05/2024): in the order the whole column was found to
  // be written in (columnDateOrder); alone, month first unless the first
  // number cannot be a month.
  m = YEAR_LAST.exec(s);
  if (m) {
    const y = m[3].length === 2 ? '20' + m[3] : m[3];
    const dayFirst = order ? order === 'dmy' : Number(m[1]) > 12;
    return dayFirst ? ymd(y, m[2], m[1]) : ymd(y, m[1], m[2]);
  }
  const named = namedMonthDate(s);
  if (named) return named;
  m = /(\d{1,2})[-/](\d{1,2})/.exec(s) || /(\d{1,2})月(\d{1,2})日/.exec(s);
  if (m) return order === 'dmy' ? monthDay(m[2], m[1], period) : monthDay(m[1], m[2], period);
  return null;
}

// Day, month and year with the year last, the year written whole or in two
// digits (05/01/24) after a slash or dot.
const YEAR_LAST = /(?<!\d)(\d{1,2})[-/.](\d{1,2})[-/.](\d{4}|\d{2}(?=$|[\sT]))(?!\d)/;

// Month names and their short forms in the page's languages abroad, folded
// (lower case, no accents, no dot). Japanese months are written 1月.
const MONTH_NAMES = new Map();
[
  ['january', 'jan'], ['february', 'feb'], ['march', 'mar'], ['april', 'apr'], ['may'], ['june', 'jun'],
  ['july', 'jul'], ['august', 'aug'], ['september', 'sep', 'sept'], ['october', 'oct'], ['november', 'nov'], ['december', 'dec'],
].forEach((names, i) => names.forEach((n) => MONTH_NAMES.set(n, i + 1)));
[
  ['janvier', 'janv'], ['fevrier', 'fevr', 'fev'], ['mars'], ['avril', 'avr'], ['mai'], ['juin'],
  ['juillet', 'juil'], ['aout'], ['septembre'], ['octobre'], ['novembre'], ['decembre'],
].forEach((names, i) => names.forEach((n) => MONTH_NAMES.set(n, i + 1)));
[
  ['januari'], ['februari'], ['mac'], [], ['mei'], [],
  ['julai'], ['ogos', 'ogo'], [], ['oktober', 'okt'], [], ['disember', 'dis'],
].forEach((names, i) => names.forEach((n) => MONTH_NAMES.set(n, i + 1)));

const fold = (s) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

// 05-Jan-2024, 5 janv. 2024, Jan 5, 2024, 5 Januari 2024, 5 tháng 1 năm 2024.
function namedMonthDate(s) {
  if (!/[A-Za-z\u00c0-\u1ef9]/.test(s)) return null;
  const t = fold(s);
  let m = /(?<!\d)(\d{1,2})(?:st|nd|rd|th|er)?[\s\-./]*([a-z]{3,9})\.?[\s\-./,]*(\d{4}|\d{2})(?!\d)/.exec(t);
  if (m && MONTH_NAMES.has(m[2])) return ymd(m[3].length === 2 ? '20' + m[3] : m[3], MONTH_NAMES.get(m[2]), m[1]);
  m = /(?<![a-z])([a-z]{3,9})\.?\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(\d{4})(?!\d)/.exec(t);
  if (m && MONTH_NAMES.has(m[1])) return ymd(m[3], MONTH_NAMES.get(m[1]), m[2]);
  m = /(?<!\d)(\d{1,2})\s*(?:thang|thg|th)\s*(\d{1,2})[\s,/-]*(?:nam\s*)?(\d{4})(?!\d)/.exec(t);
  if (m) return ymd(m[3], m[2], m[1]);
  return null;
}

// The order a column writes day and month in, from all its cells: a first
// number over 12 makes it day-first, a second one month-first; a column that
// never says takes the file's hint ('dmy' or 'mdy'), else day-first. Only
// forms with the year last (or no year) are in doubt.
export function columnDateOrder(cells, hint) {
  for (const c of cells) {
    const s = String(c || '');
    const m = YEAR_LAST.exec(s) || (/^\s*\d{4}/.test(s) ? null : /(?<!\d)(\d{1,2})[-/](\d{1,2})(?![-/.\d])/.exec(s));
    if (!m) continue;
    if (Number(m[1]) > 12) return 'dmy';
    if (Number(m[2]) > 12) return 'mdy';
  }
  return hint || 'dmy';
}

export function normDate(value) {
  if (value === null || value === undefined || value === '') return today();
  return dateIn(value) || today();
}

// ---- amounts and currencies -------------------------------------------------------

const PLAIN_NUMBER = /^[+-]?\d[\d,]*(?:\.\d+)?$/;
const YUAN_NUMBER = /^(?:[+-]?[¥￥]|[¥￥][+-]?)\d[\d,]*(?:\.\d+)?$/;
const YUAN_MARKS = /人民币|CNY|RMB|CNH|[¥￥]|元/gi;
// Another currency named by a sign, a word or an ISO code standing alone.
const FOREIGN_MARK = new RegExp('(?:US|HK|NT|NZ|MOP|[SAC])?\\$|[€£₩₹₽฿₫₱]|(?<![A-Za-z])RM(?![A-Za-z])|VNĐ|(?<=\\d\\s?)đ|円|美元|美金|港币|港元|欧元|英镑|日元|日圆|韩元|澳元|澳币|加元|加币|'
  + '新台币|台币|澳门元|澳门币|新加坡元|新币|瑞士法郎|法郎|卢布|泰铢|林吉特|卢比|越南盾|比索|雷亚尔|'
  + '(?<![A-Za-z])(?!CNY|RMB|CNH)[A-Z]{3}(?![A-Za-z])');
// Banks at home also write the yuan as 本币 or by their own code 01.
const YUAN_CODE = /人民币|^(?:CNY|RMB|CNH)\b|^(?:元|¥|￥|本币|156|0?01)$/i;

function halfWidth(s) {
  return s.replace(/[\uff01-\uff5e]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0));
}

// An amount cell: its number with any currency sign, code or word before or
// after it (CNY 123.18, ¥-3.00, 50元, USD 12, 1.234,56 €), and the currency
// it names: 'CNY', another currency's code or mark, or '' when it names none.
// dec: the column's decimal separator (columnDecimal), '.' when not given;
// yen: '¥' and 円 are the Japanese yen (a file headed in Japanese).
// A trailing minus (12.50-) and brackets ((12.50)) make it negative.
function money(cell, dec, yen) {
  if (dec !== ',' && !yen) {
    if (PLAIN_NUMBER.test(cell)) return { n: Number(cell.replace(/,/g, '')), cur: '' };
    // WeChat Pay's every amount: ¥36.00
    if (YUAN_NUMBER.test(cell)) return { n: Number(cell.replace(/[¥￥,]/g, '')), cur: 'CNY' };
  }
  // ￥ is the yuan's own full-width sign; the rest of the full-width forms are digits and signs.
  let s = halfWidth(String(cell).replace(/￥/g, '¥')).replace(/\u2212/g, '-');
  // Card and bank statements abroad mark credits and debits after the figure.
  const dc = /\s*\b(CR|DR)\.?$/i.exec(s);
  if (dc) s = s.slice(0, dc.index);
  if (yen) s = s.replace(/¥|円/g, 'JPY');
  const f = FOREIGN_MARK.exec(s);
  const rest = f ? s.replace(f[0], ' ') : s;
  const bare = rest.replace(YUAN_MARKS, ' ');
  const cur = f ? currencyCode(f[0]) : bare !== rest ? 'CNY' : '';
  const out = { n: numberIn(bare, dec), cur };
  if (dc) out.dir = dc[1].toUpperCase() === 'CR' ? 'in' : 'out';
  return out;
}

// The number of a text with its currency taken off.
function numberIn(text, dec) {
  let t = text.replace(/[\s\u00a0\u2009\u202f'’]/g, '');
  let neg = false;
  const paren = /^\((.*)\)$/.exec(t);
  if (paren) { t = paren[1]; neg = true; }
  if (/^[+-]?[\d.,]+-$/.test(t)) { t = t.slice(0, -1); neg = !neg; }
  if (dec === ',') t = t.replace(/\./g, '').replace(',', '.');
  else t = t.replace(/,/g, '');
  const n = readNum(t);
  return neg ? -n : n;
}

// Signs and words to codes, so that an account's currency and a file's meet.
const CURRENCY_CODES = new Map([
  ['$', 'USD'], ['US$', 'USD'], ['HK$', 'HKD'], ['NT$', 'TWD'], ['NZ$', 'NZD'], ['MOP$', 'MOP'], ['S$', 'SGD'], ['A$', 'AUD'], ['C$', 'CAD'],
  ['€', 'EUR'], ['£', 'GBP'], ['₩', 'KRW'], ['₹', 'INR'], ['₽', 'RUB'], ['฿', 'THB'], ['₫', 'VND'], ['₱', 'PHP'], ['RM', 'MYR'],
  ['美元', 'USD'], ['美金', 'USD'], ['港币', 'HKD'], ['港元', 'HKD'], ['欧元', 'EUR'], ['英镑', 'GBP'], ['日元', 'JPY'], ['日圆', 'JPY'],
  ['韩元', 'KRW'], ['澳元', 'AUD'], ['澳币', 'AUD'], ['加元', 'CAD'], ['加币', 'CAD'], ['新台币', 'TWD'], ['台币', 'TWD'], ['澳门元', 'MOP'],
  ['澳门币', 'MOP'], ['新加坡元', 'SGD'], ['新币', 'SGD'], ['瑞士法郎', 'CHF'], ['卢布', 'RUB'], ['泰铢', 'THB'], ['林吉特', 'MYR'],
  ['卢比', 'INR'], ['越南盾', 'VND'], ['雷亚尔', 'BRL'], ['円', 'JPY'], ['đ', 'VND'], ['VNĐ', 'VND'],
  ['840', 'USD'], ['978', 'EUR'], ['344', 'HKD'], ['392', 'JPY'], ['826', 'GBP'], ['446', 'MOP'], ['901', 'TWD'], ['702', 'SGD'],
]);

export function currencyCode(mark) {
  const m = String(mark || '').trim();
  const up = m.toUpperCase();
  if (/^(?:CNY|RMB|CNH)$/.test(up)) return 'CNY';
  return CURRENCY_CODES.get(m) || CURRENCY_CODES.get(up) || up;
}

// Which of "," and "." a column writes its decimals with, from all its
// cells: a cell with both has the decimal one last; one written once with
// other than three digits after it is the decimal one; one written twice
// groups thousands. A column that never says takes the hint, else ".".
export function columnDecimal(cells, hint) {
  for (const c of cells) {
    const t = String(c || '').replace(/[^\d.,]/g, '');
    if (!t) continue;
    const lastDot = t.lastIndexOf('.');
    const lastComma = t.lastIndexOf(',');
    if (lastDot >= 0 && lastComma >= 0) return lastComma > lastDot ? ',' : '.';
    const sep = lastDot >= 0 ? '.' : lastComma >= 0 ? ',' : '';
    if (!sep) continue;
    const other = sep === '.' ? ',' : '.';
    if (t.indexOf(sep) !== t.lastIndexOf(sep)) return other;
    if (!/^\d{3}$/.test(t.slice(t.lastIndexOf(sep) + 1)) || /^0+$/.test(t.slice(0, t.indexOf(sep)))) return sep;
  }
  return hint || '.';
}

// A currency column's cell: 'CNY', another currency, or '' when it says none.
function currencyCell(cell) {
  const s = String(cell || '').trim();
  if (!s || s === '-' || s === '/' || s === '—') return '';
  return YUAN_CODE.test(s) ? 'CNY' : currencyCode(s);
}

// ---- tables ----------------------------------------------------------------------

const HEADER_DATE = /日期|时间|交易日|记账日/;
const HEADER_AMOUNT = /金额|收入|支出|发生额|借方|贷方/;
// Any other heading that may hold a row's date when the named ones hold none.
const DATE_LIKE = /日期|时间|日$|date/i;
const CURRENCY_HEAD = /币种|币别|货币|币制|^currency$|^ccy$/i;
// Amounts of the place of purchase or the original currency, fees and balances
// are not what the row adds to the book.
const AMOUNT_NOT = /交易地|原币|外币|手续费|服务费|优惠|余额/;

const COLUMN_NAMES = {
  date: ['交易时间', '交易日期', '记账日期', '日期', '时间', '交易日', '记账日'],
  // 实付金额 before any other 金额: what was paid after discounts (订单金额 beside it).
  amount: ['金额(元)', '金额（元）', '交易金额', '发生额', '实付金额', '金额'],
  income: ['收入金额', '收入', '贷方发生额', '贷方金额', '存入金额', '存入'],
  expense: ['支出金额', '支出', '借方发生额', '借方金额', '支取金额', '支取'],
  // Every column that may tell income from expense, the platforms' first,
  // then the banks' direction columns (借 Dr / 贷 Cr, D/C, 收/支).
  typeText: ['收/支', '收支类型', '收支', '交易类型', '借贷标志', '借贷方向', '借贷', '收支标志', '交易方向', '资金流向',
    '方向', 'Dr/Cr', 'DR/CR', 'D/C', 'Cr/Dr', 'CR/DR'],
  // Names before 对方, which also finds the counterpart's account number.
  party: ['交易对方', '对方户名', '对方账户名称', '对方账户名', '对方名称', '对方', '商户', '收款方', '付款方'],
  // The counterpart's column as earlier versions chose it, by which the
  // entries they stored were described.
  formerParty: ['交易对方', '对方户名', '对方', '商户', '收款方', '付款方'],
  // Where a card paid (the merchant) and who the other side was, which name
  // a payment better than a generic summary does.
  place: ['交易场所', '交易地点', '消费地点', '商户名称', '交易商户', '对手信息', '对手方户名', '对手方名称', '交易详情', '交易描述', '附言'],
  // "说明" ahead of "备注": in the book's own export 说明 is the entry and 备注 its note.
  desc: ['商品说明', '商品名称', '商品', '交易说明', '摘要', '说明', '备注', '用途'],
  cat: ['分类'],
  status: ['交易状态', '当前状态', '状态'],
  // The file's own id of a transaction: WeChat Pay, Alipay (new and old), banks.
  id: ['交易单号', '交易订单号', '交易号', '交易流水号', '流水号', '交易参考号'],
  // How a row was paid (a card, a purse) and the account's balance after it.
  payMethod: ['支付方式', '收/付款方式', '付款方式', '卡号末四位'],
  balance: ['余额'],
};

const STATUS_SKIP = /关闭|失败|取消|已撤销/;
// The same said abroad (folded: lower case, no accents).
const STATUS_SKIP_ABROAD = /fail|cancel|denied|declined|reversed|rejected|refused|void|echou|annul|refus|rejet|that bai|huy|tu choi|gagal|batal|ditolak|失敗|取消|キャンセル|拒否/;
const REFUND_ABROAD = /refund|rembourse|hoan tien|bayaran balik|返金|払戻/;
const TYPE_IN = /收入|收款|入账|^收$/;
const TYPE_OUT = /支出|付款|出账|^支$/;
// A bank's direction column: 借 (debit) takes money from the account, 贷
// (credit) brings it. Its cell's first word, so that 借 Dr reads as 借; only in
// a column headed as a direction, since a 交易类型 of 支付宝提现 says nothing.
const DIRECTION_HEAD = /借贷|标志|方向|流向|Dr|Cr|D\/C/i;
const DIR_WORDS = new Map([
  ...['贷', '贷方', '收', '收入', '入', '入账', '存入', '转入', '来账', 'cr', 'credit', 'c'].map((w) => [w, 'in']),
  ...['借', '借方', '支', '支出', '出', '出账', '支取', '转出', '往账', 'dr', 'debit', 'd'].map((w) => [w, 'out']),
]);
const DIR_ABROAD = new Map([
  ...['credit', 'cr', 'deposit', 'kredit', 'ghi co', 'co', '入金', 'recette'].map((w) => [w, 'in']),
  ...['debit', 'dr', 'withdrawal', 'ghi no', 'no', '出金', 'depense'].map((w) => [w, 'out']),
]);
for (const [w, t] of DIR_ABROAD) if (!DIR_WORDS.has(w)) DIR_WORDS.set(w, t);
const DESC_IN = /工资|到账|收入|收款|红包|退款|利息|奖金|收益/;
// The counterpart's bank, or its account number without its name (对方账号与户名 has both).
const PARTY_NOT = /开户|行名|行号|^(?!.*(?:户名|姓名)).*(?:账号|卡号|账户$|帐户$)/;
// A summary that says only how money moved (消费, 快捷支付, 跨行汇款, and money
// coming back: 退款, 消费退货, 冲正), not to whom.
const GENERIC_SUMMARY = /^(?:POS|EPOS|银联|网联|网上|网银|网络|手机|线上|在线|快捷|无卡|扫码|二维码|条码|付款码|刷卡|跨行|他行|本行|行内|境内|境外|跨境|特约|第三方|财付通|支付宝|微信|云闪付|消费|支付|付款|收款|转账|转帐|转入|转出|转存|汇款|汇入|汇出|网转|代扣|代付|扣款|交易|支出|入账|存入|退款|退货|退回|退还|冲正|撤销|[\s\-—·/()（）])+$/i;
const GENERIC_ABROAD = /^(?:pos|eftpos|pos (?:purchase|debit)|card|card (?:payment|purchase|transaction|refund)|debit card(?: purchase| refund)?|contactless(?: payment)?|purchase|payment|debit|transfer|refund|purchase refund|remboursement|paiement(?: par)?(?: carte)?|carte(?: bancaire)?|cb|achat(?: cb)?|virement|thanh toan(?: the)?|chuyen khoan|pembayaran|pembelian|belian|pindahan|カード(?:利用)?|デビット|振込|振替|支払|お支払い)$/;
// A payment company standing between the card and the merchant.
const PROCESSOR = /财付通|支付宝|银联|网联|云闪付|清算|支付科技|支付服务|支付有限|快钱|拉卡拉|通联|汇付|易宝|连连|钱袋宝|tenpay|alipay|unionpay/i;
// A place that is the bank's channel or branch, not a merchant.
const CHANNEL = /手机银行|网上银行|网银|电话银行|微信银行|自助|柜面|柜台|网点|分行|支行|营业部|营业室|银行卡中心|储蓄所|^(?:ATM|CRS|POS)$|^[\s\-—/]*$/i;
const REFUND = /退款|退货/;

// The type a type or direction cell decides, or '' when it decides none.
function typeFrom(text, direction) {
  if (!text) return '';
  if (TYPE_IN.test(text)) return 'in';
  if (TYPE_OUT.test(text)) return 'out';
  if (direction) return DIR_WORDS.get(foldText(text.split(/[\s(（/]/)[0])) || '';
  // Any type column whose whole cell is a direction word abroad (BMO's DEBIT).
  return DIR_ABROAD.get(foldText(text)) || '';
}

// The book's own CSV export puts an apostrophe before a text that a
// spreadsheet would run as a formula; it comes off again here.
const FORMULA_GUARD = /^'[=+\-@\t\r]/;

function cellText(c) {
  const s = c === null || c === undefined ? '' : String(c).trim();
  return FORMULA_GUARD.test(s) ? s.slice(1).trim() : s;
}

// WeChat Pay fills cells that have nothing to say with "/".
function filled(cell) {
  return !!cell && cell !== '/';
}

// The first of the columns whose cell gives a number, with that column and
// its currency; an amount in another currency gives way to a later column in
// yuan (a card's 交易金额 USD 12.00 beside its 入账金额 CNY 85.00). Null when no
// column gives a number.
function firstNumber(row, cols, plan) {
  let other = null;
  for (const i of cols) {
    const cell = row[i];
    if (!cell) continue;
    const m = money(cell, plan[i] && plan[i].dec, plan.yen);
    if (Number.isNaN(m.n)) continue;
    const cur = rowCurrency(row, i, m.cur, plan);
    if (!cur || cur === 'CNY') return { n: m.n, col: i, cur, dir: m.dir };
    if (!other) other = { n: m.n, col: i, cur, dir: m.dir };
  }
  return other;
}

function isHeaderRow(r) {
  return r.some((c) => HEADER_DATE.test(c)) && r.some((c) => HEADER_AMOUNT.test(c));
}

// The rows of a bank's one amount column that hold an amount: row number,
// amount in cents (signed) and balance (NaN where none), read once for the
// two readings below.
function amountRows(src, first, col, balCol, plan) {
  const num = (r, i) => {
    const c = i < 0 ? '' : cellOf(src, r, i);
    return c === undefined || c === null || c === '' ? NaN : money(String(c), plan[i] && plan[i].dec, plan.yen).n;
  };
  const rows = [];
  for (let r = first; r < src.length; r++) {
    const a = num(r, col);
    if (Number.isFinite(a) && a) rows.push({ r, a: Math.round(a * 100), b: num(r, balCol) });
  }
  return rows;
}

// Whether the column, holding both signs, writes money in as plus (8500.00
// 代发工资 beside -45.00 消费): true, or false where the balance falls with
// each plus (row by row, in either date order); null for amounts of one
// sign. A card's file writes spending as plus, which the card's account
// reads from the signs (import/ingest.js).
function plusIsIn(rows) {
  if (!rows.some((x) => x.a > 0) || !rows.some((x) => x.a < 0)) return null;
  let votesIn = 0;
  let votesOut = 0;
  for (let i = 1; i < rows.length; i++) {
    const step = Math.round((rows[i].b - rows[i - 1].b) * 100);
    // Oldest first the later row's amount made the step; newest first the earlier one's.
    for (const [d, a] of [[step, rows[i].a], [-step, rows[i - 1].a]]) {
      if (d === a) votesIn++;
      else if (d === -a) votesOut++;
    }
  }
  return votesIn !== votesOut ? votesIn > votesOut : true;
}

// Each row's way ('in' or 'out', by its row number) where the amounts carry
// no sign and the balance moves by the row's amount from the row before it
// in time: the file's rows are taken oldest first or newest first, whichever
// more of their balances follow. Null when the balances follow neither.
function balanceSteps(rows) {
  const cents = (x) => Math.round(x * 100);
  let oldestFirst = 0;
  let newestFirst = 0;
  for (let i = 1; i < rows.length; i++) {
    const step = Math.abs(cents(rows[i].b - rows[i - 1].b));
    if (step === Math.abs(rows[i].a)) oldestFirst++;
    if (step === Math.abs(rows[i - 1].a)) newestFirst++;
  }
  if (!oldestFirst && !newestFirst) return null;
  const back = oldestFirst >= newestFirst ? -1 : 1;
  const dirs = new Map();
  rows.forEach((x, i) => {
    const before = rows[i + back];
    if (!before) return;
    const step = cents(x.b - before.b);
    if (step === Math.abs(x.a)) dirs.set(x.r, 'in');
    else if (step === -Math.abs(x.a)) dirs.set(x.r, 'out');
  });
  return dirs;
}

// The amount and type of one row, or null when it has no usable amount.
function rowAmount(row, cols, type, desc, plan) {
  if (cols.income.length || cols.expense.length) {
    const inc = firstNumber(row, cols.income, plan);
    if (inc && inc.n > 0) return { amount: inc.n, type: 'in', col: inc.col, cur: inc.cur };
    const exp = firstNumber(row, cols.expense, plan);
    if (exp && exp.n > 0) return { amount: exp.n, type: 'out', col: exp.col, cur: exp.cur };
  }
  if (cols.amount.length) {
    const a = firstNumber(row, cols.amount, plan);
    if (a && a.n) {
      // 500.00 CR: the mark decides, not the sign.
      if (a.dir && !type) return { amount: Math.abs(a.n), type: a.dir, col: a.col, cur: a.cur };
      let t = type;
      // Statements abroad sign their amounts; ours at home often do not, and
      // then only the words of an income make one. A bank's file whose
      // amounts carry both signs signs them all (8500.00 代发工资 beside -45.00).
      if (!t && plan.plusIn === false) t = a.n < 0 ? 'in' : 'out';
      if (!t) t = a.n < 0 ? 'out' : plan.signedAbroad || plan.plusIn || DESC_IN.test(desc) ? 'in' : 'out';
      // The sign alone decided: a card statement reads it the other way.
      if (!type) return { amount: Math.abs(a.n), type: t, col: a.col, cur: a.cur, signed: a.n };
      return { amount: Math.abs(a.n), type: t, col: a.col, cur: a.cur };
    }
  }
  return null;
}

// For each amount column, the currency columns that speak for it: the one
// whose heading shares its prefix (交易币种 for 交易金额, 记账币种 for 记账金额),
// else one headed plainly, else all of them. And the currency each amount
// heading names itself (人民币金额, 金额(美元)).
function currencyPlan(header, amountCols) {
  const curCols = [];
  header.forEach((h, i) => {
    if (CURRENCY_HEAD.test(h)) curCols.push({ i, prefix: h.replace(CURRENCY_HEAD, '').replace(/[()（）\s]/g, '') });
  });
  const plan = {};
  for (const col of amountCols) {
    const h = header[col];
    const paired = curCols.filter((c) => c.prefix && h.includes(c.prefix));
    const plain = curCols.filter((c) => !c.prefix);
    const f = FOREIGN_MARK.exec(h);
    // A heading that names its currency (Amount (EUR)) is not spoken for by
    // the currency of another amount (N26's Type Foreign Currency).
    const use = paired.length ? paired : plain.length ? plain : f ? [] : curCols.filter((c) => !AMOUNT_NOT.test(c.prefix));
    plan[col] = { cols: use.map((c) => c.i), head: f ? currencyCode(f[0]) : '', dec: '.' };
  }
  return plan;
}

// The currency of an amount: what its cell says, else its currency columns
// (yuan when any of them says yuan), else its heading.
function rowCurrency(row, col, cellCur, plan) {
  if (cellCur) return cellCur;
  const p = plan[col];
  if (!p) return '';
  let other = '';
  for (const i of p.cols) {
    const c = currencyCell(row[i]);
    if (c === 'CNY') return c;
    if (c && !other) other = c;
  }
  return other || p.head || plan.fileCurrency || '';
}

// How the people of a language write what a column leaves in doubt: day and
// month, the decimal separator, and the currency a file in it names by none.
// Headings in Chinese: month first, as Chinese statements write 12/29.
const LANG_HINTS = {
  '': { order: 'mdy', dec: '.', cur: '' },
  en: { order: '', dec: '.', cur: '' },
  fr: { order: 'dmy', dec: ',', cur: '' },
  vi: { order: 'dmy', dec: ',', cur: 'VND' },
  ms: { order: 'dmy', dec: '.', cur: 'MYR' },
  ja: { order: 'mdy', dec: '.', cur: 'JPY' },
};
// Currencies whose countries write the month first.
const MONTH_FIRST = new Set(['USD', 'CAD', 'PHP']);

// A time-zone column naming an American zone (PayPal's PST): the file writes
// the month first, whatever currency its rows are in.
function usTimeZone(header, src, first) {
  const i = header.findIndex((h) => /^time\s*zone$/i.test(String(h).trim()));
  if (i < 0) return false;
  return columnCells(src, first, i, 5).some((c) => /^(?:[PMCE][SD]T|AK[SD]T|HST)$/i.test(c));
}

// The first cells of a column, for what a file says of itself.
function columnCells(src, from, col, limit) {
  const out = [];
  for (let r = from; r < src.length && out.length < limit; r++) {
    const c = cellOf(src, r, col);
    if (c !== undefined && c !== null && c !== '') out.push(cellText(c));
  }
  return out;
}

function* columnIter(src, from, col) {
  for (let r = from; r < src.length; r++) {
    const c = cellOf(src, r, col);
    if (c !== undefined && c !== null && c !== '') yield String(c);
  }
}

// A table without a header row whose columns are plainly a date, a text and
// amounts (TD writes date, description, withdrawal, deposit, balance): the
// headings it would have had, and what each column was taken for; null when
// the columns are not that plain.
function headerless(src) {
  const sample = [];
  for (let r = 0; r < src.length && sample.length < 200; r++) {
    const row = rowOf(src, r);
    if (Array.isArray(row) && row.length >= 3) sample.push(Array.from(row, cellText));
  }
  if (sample.length < 1) return null;
  const width = Math.max(...sample.map((r) => r.length));
  const kinds = [];
  for (let c = 0; c < width; c++) {
    let dates = 0; let nums = 0; let texts = 0; let empty = 0;
    for (const row of sample) {
      const v = row[c] || '';
      if (!v) { empty++; continue; }
      const d = /\d/.test(v) ? dateIn(v, null, false, 'mdy') : null;
      if (d && isCalendarDate(d) && !/^[+-]?\d+(?:[.,]\d+)?$/.test(v)) dates++;
      else if (!Number.isNaN(money(v).n) && /^[^A-Za-z]*(?:[A-Z]{3})?[^A-Za-z]*$/.test(v)) nums++;
      else texts++;
    }
    const filled = sample.length - empty;
    // Long whole numbers (cheque and reference numbers) are no amounts.
    const ids = filled && sample.every((row) => !row[c] || /^\d{6,}$/.test(row[c]));
    kinds.push(!filled ? 'empty' : ids ? 'id' : dates === filled ? 'date' : nums === filled ? 'number' : texts >= filled / 2 ? 'text' : 'mixed');
  }
  const dateCol = kinds.indexOf('date');
  const textCol = kinds.indexOf('text');
  const numCols = kinds.map((k, i) => (k === 'number' ? i : -1)).filter((i) => i >= 0);
  if (dateCol < 0 || textCol < 0 || !numCols.length || numCols.length > 3) return null;
  const filledIn = (c) => sample.filter((r) => r[c]).length;
  const as = {};
  as[dateCol] = 'date';
  as[textCol] = 'desc';
  const num = (row, c) => (row[c] ? money(row[c]).n : 0);
  let pair = null;
  let balance = -1;
  if (numCols.length >= 2) {
    // Two columns of which each row fills one: money out and money in.
    const [a, b] = numCols;
    const exclusive = sample.every((r) => !(r[a] && r[b]));
    if (exclusive) pair = [a, b];
    const rest = numCols.filter((c) => !pair || !pair.includes(c));
    if (rest.length === 1 && filledIn(rest[0]) === sample.length) balance = rest[0];
    else if (numCols.length === 2 && !exclusive && filledIn(b) === sample.length) { balance = b; pair = null; }
    else if (!pair || rest.length) return null;
  }
  if (pair) {
    // Which is which: the running balance tells, when there is one (rows
    // oldest or newest first); else money out first, as banks list them.
    let outFirst = true;
    if (balance >= 0 && sample.length > 1) {
      let fits = 0;
      for (let k = 1; k < sample.length; k++) {
        const step = num(sample[k], balance) - num(sample[k - 1], balance);
        const back = num(sample[k - 1], balance) - num(sample[k], balance);
        const d1 = num(sample[k], pair[1]) - num(sample[k], pair[0]);
        const d0 = num(sample[k - 1], pair[1]) - num(sample[k - 1], pair[0]);
        if (Math.abs(step - d1) < 0.005 || Math.abs(back - d0) < 0.005) fits++;
        else if (Math.abs(step + d1) < 0.005 || Math.abs(back + d0) < 0.005) fits--;
      }
      outFirst = fits >= 0;
    }
    as[pair[0]] = outFirst ? 'expense' : 'income';
    as[pair[1]] = outFirst ? 'income' : 'expense';
  } else {
    as[numCols[0]] = 'amount';
  }
  if (balance >= 0) as[balance] = 'balance';
  const names = { date: '交易日期', desc: '摘要', expense: '支出', income: '收入', amount: '交易金额', balance: '余额' };
  const header = [];
  for (let c = 0; c < width; c++) header.push(as[c] ? names[as[c]] : '');
  const columns = Object.keys(as).map(Number).sort((x, y) => x - y).map((c) => ({ col: c, as: as[c] }));
  return { header, columns };
}

// A row whose summary says only how money moved, and whose counterpart is
// missing or a payment company, named by where it was paid (广东三元麦当劳 ·
// 消费); '' when its place says no more (手机银行, a branch) or it reads
// well as it is.
function merchantDesc(row, placeCols, party, descCol, lang) {
  const summary = descCol >= 0 && filled(row[descCol]) ? row[descCol] : '';
  if (summary && !GENERIC_SUMMARY.test(summary) && !(lang && GENERIC_ABROAD.test(foldText(summary)))) return '';
  const who = party >= 0 && filled(row[party]) ? row[party] : '';
  if (who && !PROCESSOR.test(who)) return '';
  const place = placeCols.map((i) => row[i]).find((c) => filled(c) && !CHANNEL.test(c));
  return place ? [place, summary].filter((x) => x).join(' · ').replace(/\s{2,}/g, ' ') : '';
}

// A row named by its counterpart and summary.
// An account number before the name in one cell (对方账号与户名:
// 6222000011112222/某某科技有限公司); earlier versions kept it (`asBefore`).
const PARTY_ACCOUNT = /^[\d*＊]{6,}(?:\s*[\/／]\s*|\s+)(?=\S)/u;

function partyDesc(row, party, descCol, asBefore) {
  const parts = [];
  if (party >= 0 && filled(row[party])) {
    const named = asBefore ? row[party] : String(row[party]).replace(PARTY_ACCOUNT, '');
    parts.push(named || row[party]);
  }
  if (descCol >= 0 && filled(row[descCol])) parts.push(row[descCol]);
  return parts.length ? parts.join(' · ').replace(/\s{2,}/g, ' ') : '账单导入';
}

export function readRows(rows, source) {
  // The book's own export, in whichever language it was written.
  const own = readOwnRows(rows && rows.row ? rows.rows : rows, source);
  if (own) return own;
  // Rows are made texts one at a time, so that a big table is not held twice.
  const src = rows || [];
  const rowAt = (r) => {
    const row = rowOf(src, r);
    if (!Array.isArray(row)) return [];
    const out = new Array(row.length);
    for (let i = 0; i < row.length; i++) out[i] = cellText(row[i]);
    return out;
  };
  const above = [];
  let h = -1;
  let header = null;
  let lang = '';
  let columnsTaken = null;
  for (let r = 0; r < src.length && h < 0; r++) {
    const row = rowAt(r);
    // Headings abroad are looked for where a header row stands: near the top.
    const tr = r < 100 && !isHeaderRow(row) ? translateHeader(row) : { row, lang: '' };
    if (isHeaderRow(tr.row)) {
      h = r;
      header = tr.row;
      lang = tr.lang;
    } else above.push(row);
  }
  if (h < 0) {
    const bare = headerless(src);
    if (!bare) return null;
    header = bare.header;
    columnsTaken = bare.columns;
    above.length = 0;
    lang = 'en';
  }
  const cols = {};
  for (const [k, names] of Object.entries(COLUMN_NAMES)) cols[k] = findCols(header, names);
  for (const k of ['amount', 'income', 'expense']) cols[k] = cols[k].filter((i) => !AMOUNT_NOT.test(header[i]));
  cols.place = cols.place.filter((i) => i !== cols.party[0]);
  header.forEach((head, i) => {
    if (DATE_LIKE.test(head) && !cols.date.includes(i)) cols.date.push(i);
  });
  const timeOnly = cols.date.map((i) => /时间|time/i.test(header[i]) && !/日/.test(header[i]));
  const amountCols = [...cols.amount, ...cols.income, ...cols.expense];
  const plan = currencyPlan(header, amountCols);
  const first = h + 1;
  // What the file says of itself: the language of its headings, and its
  // currency (a currency column's, an amount heading's, an amount cell's).
  const hints = LANG_HINTS[lang] || LANG_HINTS.en;
  plan.yen = lang === 'ja';
  plan.signedAbroad = !!lang;
  let fileCur = '';
  for (const col of amountCols) {
    if (fileCur) break;
    const p = plan[col];
    fileCur = p.head;
    for (const i of p.cols) if (!fileCur) fileCur = columnCells(src, first, i, 20).map(currencyCell).find((c) => c) || '';
    if (!fileCur) fileCur = columnCells(src, first, col, 20).map((c) => money(c, '.', plan.yen).cur).find((c) => c) || '';
  }
  if (!fileCur && lang) fileCur = hints.cur;
  // A file headed abroad that names no currency: its language's, if any.
  if (lang && hints.cur) plan.fileCurrency = hints.cur;
  const order = hints.order || (MONTH_FIRST.has(fileCur) || usTimeZone(header, src, first) ? 'mdy' : 'dmy');
  const dateOrders = cols.date.map((i) => columnDateOrder(columnIter(src, first, i), order));
  const decHint = fileCur === 'CNY' || !lang ? '.' : hints.dec;
  const balCol0 = cols.balance.length ? cols.balance[0] : -1;
  for (const col of balCol0 >= 0 ? [...amountCols, balCol0] : amountCols) {
    const d = columnDecimal(columnIter(src, first, col), decHint);
    if (plan[col]) plan[col].dec = d;
    else plan[col] = { cols: [], head: '', dec: d };
  }
  const kindInfo = tableKind(above, header, source);
  // A bank's file with one amount column: its signs, else its balance steps, say each row's way.
  let steps = null;
  if (!lang && !cols.income.length && !cols.expense.length && cols.amount.length && kindInfo.kind === 'bank') {
    const rows = amountRows(src, first, cols.amount[0], cols.balance.length ? cols.balance[0] : -1, plan);
    plan.plusIn = plusIsIn(rows);
    if (plan.plusIn === null && cols.balance.length) steps = balanceSteps(rows);
  }
  // How earlier versions read the signs, for the keys they stored.
  const formerPlan = typeof plan.plusIn === 'boolean' ? { ...plan, plusIn: null } : plan;
  const period = statementPeriod(above.map((r) => r.join(' ')), source);
  const one = (k) => (cols[k].length ? cols[k][0] : -1);
  const status = one('status');
  const typeCols = cols.typeText;
  const directionCol = typeCols.map((i) => DIRECTION_HEAD.test(header[i]));
  // WeChat Pay writes "/" in its 收/支 column for its neutral entries (top-ups,
  // withdrawals, moves between its own purses): its counterpart of 不计收支.
  const slashNeutral = typeCols.length && /收\/支|收支/.test(header[typeCols[0]]) ? typeCols[0] : -1;
  const party = one('party');
  const formerParty = one('formerParty');
  // Only a name says who the other side was; an account number does not.
  const partyName = party >= 0 && !PARTY_NOT.test(header[party]) ? party : -1;
  const descCol = one('desc');
  const catCol = one('cat');
  const idCol = one('id');
  const payCol = one('payMethod');
  const balCol = one('balance');
  // A card statement's column of the card's last four digits (卡号末四位):
  // one card throughout names the file's card.
  const tailCol = header.findIndex((x) => /卡号末四位|卡号后四位|卡末四位/.test(x));
  const tails = new Set();
  const entries = [];
  const skipped = [];
  for (let r = first; r < src.length; r++) {
    const row = rowAt(r);
    if (row.length < 2) continue;
    const statusText = status >= 0 ? row[status] || '' : '';
    if (STATUS_SKIP.test(statusText) || (lang && STATUS_SKIP_ABROAD.test(foldText(statusText)))) { skipped.push({ row: r, reason: 'closed' }); continue; }
    let type = '';
    let neutral = slashNeutral >= 0 && row[slashNeutral] === '/';
    let refund = REFUND.test(statusText);
    for (let k = 0; k < typeCols.length; k++) {
      const t = row[typeCols[k]] || '';
      if (t.includes('不计收支')) neutral = true;
      if (REFUND.test(t) || (lang && REFUND_ABROAD.test(foldText(t)))) refund = true;
      if (!type) type = typeFrom(t, directionCol[k]);
    }
    if (neutral) { skipped.push({ row: r, reason: 'neutral' }); continue; }
    // The first date column whose cell holds a date; a time alone, "-" or an
    // empty cell passes the choice on. Totals and footer lines (人民币合计 …)
    // hold none.
    let date = null;
    let bad = false;
    for (let k = 0; k < cols.date.length; k++) {
      const cell = row[cols.date[k]];
      if (!cell) continue;
      const d = dateIn(cell, period, timeOnly[k], dateOrders[k]);
      if (d === null) continue;
      if (isCalendarDate(d)) { date = d; break; }
      bad = true;
    }
    if (!date) { skipped.push({ row: r, reason: bad ? 'bad-date' : 'no-date' }); continue; }
    const desc = partyDesc(row, party, descCol);
    const stepped = !type && steps ? steps.get(r) || '' : '';
    const am = rowAmount(row, cols, type || stepped, desc, plan);
    if (!am || !Number.isFinite(am.amount)) { skipped.push({ row: r, reason: 'no-amount' }); continue; }
    // The type was read from the words as they were; the merchant only names the entry.
    const named = cols.place.length ? merchantDesc(row, cols.place, partyName, descCol, lang) : '';
    const entry = { date, desc: named || desc, amount: am.amount, type: am.type, source };
    // How earlier versions described it (and so keyed what they stored),
    // when that differs: the same file again must find those records.
    const former = partyDesc(row, formerParty, descCol, true);
    if (former !== entry.desc) entry.formerDesc = former;
    if (former !== desc || formerPlan !== plan || stepped) {
      const was = rowAmount(row, cols, type, former, formerPlan);
      if (was && was.type !== am.type) entry.formerType = was.type;
    }
    if (am.cur) entry.currency = am.cur;
    if (catCol >= 0 && filled(row[catCol])) entry.cat = row[catCol];
    if (idCol >= 0 && filled(row[idCol])) entry.sourceId = row[idCol];
    if (refund && am.type === 'in') entry.refund = true;
    if (am.signed !== undefined) entry.signed = am.signed;
    if (payCol >= 0 && filled(row[payCol])) entry.payMethod = row[payCol];
    const bal = balCol >= 0 && row[balCol] ? money(row[balCol], plan[balCol] && plan[balCol].dec, plan.yen).n : NaN;
    if (Number.isFinite(bal)) entry.balance = bal;
    if (tailCol >= 0) tails.add(String(row[tailCol] || '').trim());
    entries.push(entry);
  }
  const out = { entries, skipped, ...kindInfo };
  const [tail] = tails;
  if (!out.tail && tails.size === 1 && /^\d{4}$/.test(tail)) out.tail = tail;
  if (columnsTaken) out.columns = columnsTaken;
  return out;
}

// ---- one file ---------------------------------------------------------------------

const isZip = (b) => b.length >= 4 && b[0] === 0x50 && b[1] === 0x4b && b[2] === 3 && b[3] === 4;

// What a file's first bytes say it is, whatever its name: 'ofx' (an OFX
// header line, or an <OFX> tag or the XML form's processing instruction,
// after a byte-order mark, white space and an XML declaration) or 'qif'
// (a !Type, !Account, !Option or !Clear line); else ''.
export function sniffKind(bytes) {
  const head = new TextDecoder('windows-1252').decode(bytes.subarray(0, 1024)).replace(/^(?:\u00ef\u00bb\u00bf|\ufeff)/, '').trimStart();
  if (/^OFXHEADER\s*:/i.test(head) || /^(?:<\?xml[^>]*\?>\s*)?(?:<\?OFX\s|<OFX>)/i.test(head)) return 'ofx';
  if (/^!(?:Type:|Account\b|Option:|Clear:)/i.test(head)) return 'qif';
  return '';
}

// The reader a file's content asks for (compound file: .xls; ZIP: .xlsx;
// OFX; QIF; an HTML table or an Excel 2003 XML workbook, as banks write
// some .xls), else the one its name asks for; anything else is read as text.
// Files past the limits of import/limits.js throw a RefusedFile.
// opts.onProgress gets the share read (0…1) while long files are read.
export async function readStatement(name, bytes, opts) {
  const n = String(name || '');
  const source = sourceName(n);
  const lower = n.toLowerCase();
  const pace = pacer(opts);
  if (bytes.length > LIMITS.fileBytes) throw new RefusedFile('file', LIMITS.fileBytes);
  if (isCompoundFile(bytes)) return readRows(await parseXLS(bytes, opts), source);
  if (isZip(bytes) || /\.xlsx$/.test(lower)) {
    const wb = await readWorkbook(bytes, opts);
    const read = readRows(wb.rows, source);
    // The book's own workbook describes its accounts on a sheet of their own.
    return read && read.kind === 'own' ? addOwnAccounts(read, wb.sheet) : read;
  }
  const kind = sniffKind(bytes) || (/\.(?:ofx|qfx)$/.test(lower) ? 'ofx' : lower.endsWith('.qif') ? 'qif' : '');
  if (kind === 'ofx') return readOFX(decodeOFX(bytes), source);
  // Tags are ASCII: the head read as single bytes tells markup from a table.
  const markup = kind ? '' : markupKind(new TextDecoder('windows-1252').decode(bytes.subarray(0, 65536)));
  checkText(bytes, !kind && !markup);
  if (kind === 'qif') return readQIF(decodeText(bytes), source);
  if (markup) {
    const text = decodeText(bytes);
    return readRows(markup === 'xml' ? spreadsheetXmlRows(text) : htmlTableRows(text), source);
  }
  const text = decodeText(bytes);
  await pace(0.3);
  return readCSV(text, source);
}
