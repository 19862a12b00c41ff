// Statement readers: a file's bytes become the entries it lists and the rows
// it passes over, nothing more. Text files become tables, as do workbooks;
// OFX and QIF give signed entries. Adding them to a book is import/ingest.js.
//
// A reader answers { entries, skipped }, or null when the file is not a
// statement it knows. An entry: { date, desc, amount (positive), type ('in' or
// 'out'), source, and cat and sourceId when the file gives them }. A skipped
// row: { row (its index in what the reader was given), reason }, the reason
// one of 'closed' (closed or failed), 'neutral' (不计收支 and its like),
// 'no-date' (a date cell holding no date: totals, footers), 'no-amount'.

import { fmtDate, pad2, today } from '../format.js';
import { decodeOFX, readOFX, readQIF } from './ofx_qif.js';
import { parseXLSX } from './xlsx.js';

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
    return new TextDecoder('gbk').decode(bytes);
  }
}

function chooseDelimiter(lines) {
  let tabs = 0;
  let commas = 0;
  for (const line of lines) {
    for (let i = 0; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c === 9) tabs++;
      else if (c === 44) commas++;
    }
  }
  if (tabs > commas) return '\t';
  if (lines.length && lines[0].includes(';') && !lines[0].includes(',')) return ';';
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

export function parseCSV(text) {
  let t = text === null || text === undefined ? '' : String(text);
  if (t.charCodeAt(0) === 0xfeff) t = t.slice(1);
  const lines = t.split(/\r?\n/).filter((l) => l.trim() !== '');
  const delim = chooseDelimiter(lines);
  return lines.map((l) => splitLine(l, delim));
}

export function readCSV(text, source) {
  return readRows(parseCSV(text), source);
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

// The date a statement's text names, or null when it names none.
function dateIn(value) {
  const s = String(value).trim();
  if (/^\d+(\.\d+)?$/.test(s)) {
    const n = Number(s);
    if (n > 30000 && n < 80000) {
      // Days after 1899-12-30, counted in the UTC calendar so that no time
      // zone or summer time moves the day; the time of day is dropped.
      const d = new Date(Date.UTC(1899, 11, 30) + Math.floor(n) * 86400000);
      return d.getUTCFullYear() + '-' + pad2(d.getUTCMonth() + 1) + '-' + pad2(d.getUTCDate());
    }
  }
  let m = /^(\d{4})(\d{2})(\d{2})/.exec(s);
  if (m) return m[1] + '-' + m[2] + '-' + m[3];
  m = /(\d{4})[-/年](\d{1,2})[-/月](\d{1,2})/.exec(s);
  if (m) return m[1] + '-' + m[2].padStart(2, '0') + '-' + m[3].padStart(2, '0');
  m = /(\d{1,2})[-/](\d{1,2})/.exec(s);
  if (m) {
    // A statement lists what has happened: a month and day without a year
    // that would still lie ahead belong to last year (December entries of a
    // January credit-card statement).
    const now = new Date();
    const md = m[1].padStart(2, '0') + '-' + m[2].padStart(2, '0');
    const thisYear = now.getFullYear() + '-' + md;
    return thisYear > fmtDate(now) ? now.getFullYear() - 1 + '-' + md : thisYear;
  }
  return null;
}

export function normDate(value) {
  if (value === null || value === undefined || value === '') return today();
  return dateIn(value) || today();
}

// ---- tables ----------------------------------------------------------------------

const HEADER_DATE = /日期|时间|交易日|记账日/;
const HEADER_AMOUNT = /金额|收入|支出/;

const COLUMN_NAMES = {
  date: ['交易时间', '交易日期', '记账日期', '日期', '时间', '交易日', '记账日'],
  amount: ['金额(元)', '金额（元）', '交易金额', '发生额', '金额'],
  income: ['收入金额', '收入'],
  expense: ['支出金额', '支出'],
  typeText: ['收/支', '收支类型', '收支', '交易类型'],
  party: ['交易对方', '对方户名', '对方', '商户', '收款方', '付款方'],
  // "说明" ahead of "备注": in the book's own export 说明 is the entry and 备注 its note.
  desc: ['商品说明', '商品名称', '商品', '交易说明', '摘要', '说明', '备注', '用途'],
  cat: ['分类'],
  status: ['交易状态', '当前状态', '状态'],
  // The file's own id of a transaction: WeChat Pay, Alipay (new and old), banks.
  id: ['交易单号', '交易订单号', '交易号', '交易流水号', '流水号', '交易参考号'],
};

const STATUS_SKIP = /关闭|失败|取消|已撤销/;
const TYPE_IN = /收入|收款|入账|^收$/;
const TYPE_OUT = /支出|付款|出账|^支$/;
const DESC_IN = /工资|到账|收入|收款|红包|退款|利息|奖金/;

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

function moneyIn(cell) {
  return readNum(cell.replace(/[¥￥,]/g, ''));
}

// The first of the columns whose cell gives a number; NaN when none does.
function firstNumber(row, cols) {
  for (const i of cols) {
    const n = moneyIn(row[i] || '');
    if (!Number.isNaN(n)) return n;
  }
  return NaN;
}

function findHeaderRow(rows) {
  return rows.findIndex((r) => r.some((c) => HEADER_DATE.test(c)) && r.some((c) => HEADER_AMOUNT.test(c)));
}

// The amount and type of one row, or null when it has no usable amount.
function rowAmount(row, cols, typeText, desc) {
  if (cols.income.length || cols.expense.length) {
    const inc = firstNumber(row, cols.income);
    if (inc > 0) return { amount: inc, type: 'in' };
    const exp = firstNumber(row, cols.expense);
    if (exp > 0) return { amount: exp, type: 'out' };
  }
  if (cols.amount.length) {
    const n = firstNumber(row, cols.amount);
    if (n && !Number.isNaN(n)) {
      let type;
      if (TYPE_IN.test(typeText)) type = 'in';
      else if (TYPE_OUT.test(typeText)) type = 'out';
      else if (n < 0) type = 'out';
      else type = DESC_IN.test(desc) ? 'in' : 'out';
      return { amount: Math.abs(n), type };
    }
  }
  return null;
}

export function readRows(rows, source) {
  const table = (rows || []).map((r) => (Array.isArray(r) ? Array.from(r, cellText) : []));
  const h = findHeaderRow(table);
  if (h < 0) return null;
  const header = table[h];
  const cols = {};
  for (const [k, names] of Object.entries(COLUMN_NAMES)) cols[k] = findCols(header, names);
  const one = (k) => (cols[k].length ? cols[k][0] : -1);
  const status = one('status');
  const typeCol = one('typeText');
  const party = one('party');
  const descCol = one('desc');
  const catCol = one('cat');
  const idCol = one('id');
  const entries = [];
  const skipped = [];
  for (let r = h + 1; r < table.length; r++) {
    const row = table[r];
    if (row.length < 2) continue;
    if (status >= 0 && STATUS_SKIP.test(row[status] || '')) { skipped.push({ row: r, reason: 'closed' }); continue; }
    const typeText = typeCol >= 0 ? row[typeCol] || '' : '';
    // WeChat Pay writes "/" here for its neutral entries (top-ups, withdrawals,
    // moves between its own purses): its counterpart of 不计收支.
    if (typeText.includes('不计收支') || typeText === '/') { skipped.push({ row: r, reason: 'neutral' }); continue; }
    let dateCell;
    if (cols.date.length) {
      dateCell = '';
      for (const i of cols.date) {
        if (row[i]) { dateCell = row[i]; break; }
      }
      // Totals and footer lines (人民币合计 …) stand in the date column
      // without a date; they are no entries.
      if (dateCell && !dateIn(dateCell)) { skipped.push({ row: r, reason: 'no-date' }); continue; }
    }
    const parts = [];
    if (party >= 0 && filled(row[party])) parts.push(row[party]);
    if (descCol >= 0 && filled(row[descCol])) parts.push(row[descCol]);
    const desc = parts.length ? parts.join(' · ') : '账单导入';
    const am = rowAmount(row, cols, typeText, desc);
    if (!am || !Number.isFinite(am.amount)) { skipped.push({ row: r, reason: 'no-amount' }); continue; }
    const entry = { date: normDate(dateCell), desc, amount: am.amount, type: am.type, source };
    if (catCol >= 0 && row[catCol]) entry.cat = row[catCol];
    if (idCol >= 0 && filled(row[idCol])) entry.sourceId = row[idCol];
    entries.push(entry);
  }
  return { entries, skipped };
}

// ---- one file ---------------------------------------------------------------------

// The reader a file's name asks for; anything else is read as text.
export async function readStatement(name, bytes) {
  const n = String(name || '');
  const source = sourceName(n);
  const lower = n.toLowerCase();
  if (lower.endsWith('.xlsx')) return readRows(await parseXLSX(bytes), source);
  if (lower.endsWith('.ofx')) return readOFX(decodeOFX(bytes), source);
  if (lower.endsWith('.qif')) return readQIF(decodeText(bytes), source);
  return readCSV(decodeText(bytes), source);
}
