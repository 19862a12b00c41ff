// The Excel workbook of a book: up to six sheets laid out as rows of cells,
// written as SpreadsheetML with inline strings and packed in a ZIP archive.
// A cell is empty (null, undefined or ''), a number, a text, a date
// ({date: 'YYYY-MM-DD'}) or a share ({pct: ratio}, shown as a percentage). Names, headers and enumerations are written in the
// display language, the user's own texts as stored.

import { guardApostrophe } from './guard.js';
import { zipArchive } from './zip.js';
import { pacer } from '../import/limits.js';
import { trAccount, trCat, trExact, trSource } from '../i18n.js';
import { accountBalance, accountCurrency, loanFlows, loanTotals, netWorth, roundCents, YUAN } from '../ledger/accounts.js';
import { catBudgetStatus } from '../ledger/budgets.js';
import { accountName, isCounted, sortedTxs } from '../ledger/transactions.js';

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const NS_TYPES = 'http://schemas.openxmlformats.org/package/2006/content-types';

export function xesc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>"]/g, (c) => (
    c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' : '&quot;'
  ));
}

// Control characters that XML 1.0 cannot carry at all (a bank export may hold
// one); left in, they make the whole workbook unreadable.
const XML_ILLEGAL = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;

const XML_SPECIAL = /[&<>"\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/;

function xmlText(s) {
  const text = String(s);
  // Most texts need nothing; a large book has hundreds of thousands of them.
  if (!XML_SPECIAL.test(text)) return text;
  return xesc(text.replace(XML_ILLEGAL, ''));
}

export function colName(i) {
  let n = Math.floor(i) + 1;
  let s = '';
  while (n > 0) {
    const r = (n - 1) % 26;
    s = String.fromCharCode(65 + r) + s;
    n = (n - 1 - r) / 26;
  }
  return s;
}

export function xlsxDate(s) {
  return { date: s };
}

// A ratio (0.453) stored as a number and shown as 45.3%; empty when there is
// no whole to be a share of.
export function xlsxPercent(part, whole) {
  return whole ? { pct: part / whole } : null;
}

const SERIAL_EPOCH = Date.UTC(1899, 11, 30);

// Days from 1899-12-30, from the calendar date alone; null for a text that is
// not a real date (such a cell is written as text instead).
function dateSerial(s) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s));
  if (!m) return null;
  const y = +m[1];
  const mo = +m[2];
  const d = +m[3];
  const t = Date.UTC(y, mo - 1, d);
  const back = new Date(t);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) return null;
  const serial = Math.round((t - SERIAL_EPOCH) / 86400000);
  return serial >= 1 ? serial : null;
}

// Rows go out this many at a time: each piece is a few dozen KB of text,
// little enough that writing one never holds the page.
const PIECE_ROWS = 400;

// The worksheet text in pieces; `rows` is any iterable of rows, read once.
// `onRows(n)` hears of every n rows written.
function* sheetXMLPieces(rows, widths, onRows) {
  let out = [XML_HEAD, '<worksheet xmlns="', NS_MAIN, '">',
    '<sheetViews><sheetView workbookViewId="0">',
    '<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>',
    '</sheetView></sheetViews>'];
  if (widths && widths.length) {
    out.push('<cols>');
    widths.forEach((w, i) => {
      out.push('<col min="' + (i + 1) + '" max="' + (i + 1) + '" width="' + w + '" customWidth="1"/>');
    });
    out.push('</cols>');
  }
  out.push('<sheetData>');
  const cols = [];
  // A book has few distinct dates and many records on each.
  const serials = new Map();
  let ri = 0;
  let inPiece = 0;
  for (const row of rows || []) {
    const r = String(++ri);
    const header = ri === 1;
    out.push('<row r="' + r + '">');
    const cells = row || [];
    for (let ci = 0; ci < cells.length; ci++) {
      const cell = cells[ci];
      if (cell === null || cell === undefined || cell === '') continue;
      const ref = (cols[ci] || (cols[ci] = colName(ci))) + r;
      if (typeof cell === 'number') {
        // NaN or Infinity has no cell form; the cell stays empty.
        if (Number.isFinite(cell)) out.push('<c r="' + ref + (header ? '" s="1"><v>' : '" s="3"><v>') + cell + '</v></c>');
        continue;
      }
      if (typeof cell === 'object' && 'pct' in cell) {
        if (Number.isFinite(cell.pct)) out.push('<c r="' + ref + '" s="4"><v>' + cell.pct + '</v></c>');
        continue;
      }
      let text = cell;
      if (typeof cell === 'object' && 'date' in cell) {
        let serial = serials.get(cell.date);
        if (serial === undefined) serials.set(cell.date, (serial = dateSerial(cell.date)));
        if (serial !== null) {
          out.push('<c r="' + ref + '" s="2"><v>' + serial + '</v></c>');
          continue;
        }
        text = cell.date;
        if (text === null || text === undefined || text === '') continue;
      }
      out.push('<c r="' + ref + (header ? '" t="inlineStr" s="1"><is><t xml:space="preserve">' : '" t="inlineStr"><is><t xml:space="preserve">'),
        xmlText(text), '</t></is></c>');
    }
    out.push('</row>');
    if (++inPiece === PIECE_ROWS) {
      yield out.join('');
      out = [];
      if (onRows) onRows(inPiece);
      inPiece = 0;
    }
  }
  out.push('</sheetData></worksheet>');
  yield out.join('');
  if (onRows && inPiece) onRows(inPiece);
}

export function sheetXML(rows, widths) {
  return Array.from(sheetXMLPieces(rows, widths)).join('');
}

function numberOr(x, fallback) {
  const n = Number(x);
  return Number.isFinite(n) ? n : fallback;
}

// Free texts stay texts, even when stored data holds a number there.
function textOf(v) {
  return v === null || v === undefined ? null : String(v);
}

function hasTax(t) {
  return t.tax !== undefined && t.tax !== null && t.tax !== '';
}

export function txAccountText(book, t) {
  let s = trAccount(t.accountId, accountName(book, t.accountId));
  if (t.type === 'transfer') s += ' → ' + trAccount(t.toAccountId, accountName(book, t.toAccountId));
  return s;
}

// A user's text in the detail sheet, which the book's importer reads back.
function ownText(v) {
  return v === null || v === undefined ? null : guardApostrophe(String(v));
}

// The code of the currency a record is in (its account's, which it carries);
// empty for the yuan, as in the CSV.
function recordCurrency(t) {
  const cur = t.currency ? String(t.currency).toUpperCase() : YUAN;
  return cur !== YUAN && /^[A-Z]{3}$/.test(cur) ? cur : '';
}

// What the 合计 row says when 不计收支 or 转账额 hold amounts in other currencies.
const YUAN_ONLY_NOTE = '合计只加人民币，其他币种各列一行';

// 收入 and 支出 hold the income and expense the page counts, so each column
// adds up to its 合计 and to the page's tiles; an income or expense that is
// not counted (a repayment in 转账还款, an amount in another currency) stands
// in 不计收支, signed: + money in, − money out. 币种 is last, where the CSV
// has it. Amounts of different currencies are never added: 不计收支's 合计
// is the yuan's, and each other currency has a 合计 row of its own below,
// named in its 币种 cell (the book's importer skips every 合计 row).
// Its rows are made one at a time as they are written: a large book's rows
// are never all in memory at once.
function detailSheet(book, list) {
  return { name: '账目明细', widths: [13, 42, 14, 14, 14, 20, 16, 20, 10, 16, 24, 12, 14, 14, 20, 20, 8], rows: detailRows(book, list) };
}

function* detailRows(book, list) {
  yield ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额', '不计收支',
    '转账额', '转出账户', '转入账户', '币种'];
  let income = 0;
  let expense = 0;
  let tax = 0;
  // 不计收支 and 转账额 by currency code ('' for the yuan), in the order they come.
  const uncounted = new Map([['', 0]]);
  const moved = new Map([['', 0]]);
  for (const t of list) {
    const amount = Number(t.amount);
    const counted = isCounted(t);
    const cur = recordCurrency(t);
    if (t.type === 'transfer') moved.set(cur, (moved.get(cur) || 0) + (amount || 0));
    let passThrough = null;
    if (counted) {
      if (t.type === 'in') income += amount || 0;
      else expense += amount || 0;
    } else if (t.type === 'in' || t.type === 'out') {
      passThrough = t.type === 'in' ? amount : -amount;
      uncounted.set(cur, (uncounted.get(cur) || 0) + (passThrough || 0));
    }
    if (hasTax(t)) tax += numberOr(t.tax, 0);
    yield [
      xlsxDate(t.date),
      ownText(t.desc),
      ownText(trCat(t.cat)),
      counted && t.type === 'in' ? amount : null,
      counted && t.type === 'out' ? amount : null,
      ownText(txAccountText(book, t)),
      ownText(Array.isArray(t.tags) ? t.tags.join(',') : t.tags),
      ownText(t.note),
      t.reimburse ? trExact('是') : null,
      ownText(trSource(t.source)),
      ownText(t.invoiceNo),
      hasTax(t) ? Number(t.tax) : null,
      passThrough,
      // A transfer in columns of its own, last so that older versions find
      // theirs where they were.
      t.type === 'transfer' ? amount : null,
      t.type === 'transfer' ? ownText(trAccount(t.accountId, accountName(book, t.accountId))) : null,
      t.type === 'transfer' ? ownText(trAccount(t.toAccountId, accountName(book, t.toAccountId))) : null,
      cur || null,
    ];
  }
  const others = [...new Set([...uncounted.keys(), ...moved.keys()])].filter((cur) => cur);
  const total = (map, cur) => (map.has(cur) ? roundCents(map.get(cur)) : null);
  yield [trExact('合计'), null, null, roundCents(income), roundCents(expense),
    null, null, others.length ? trExact(YUAN_ONLY_NOTE) : null, null, null, null, roundCents(tax), roundCents(uncounted.get('')), roundCents(moved.get(''))];
  for (const cur of others) {
    yield [trExact('合计'), null, null, null, null, null, null, null, null, null, null, null, total(uncounted, cur),
      total(moved, cur), null, null, cur];
  }
}

// 笔数 counts every record of the month, as the page's list and yearly table
// do; 收入 and 支出 only what is counted. The 合计 row adds up each column.
function monthSheet(list) {
  const months = new Map();
  for (const t of list) {
    const key = String(t.date).slice(0, 7);
    let m = months.get(key);
    if (!m) months.set(key, (m = { income: 0, expense: 0, count: 0 }));
    m.count++;
    if (!isCounted(t)) continue;
    if (t.type === 'in') m.income += Number(t.amount) || 0;
    else m.expense += Number(t.amount) || 0;
  }
  const rows = [['月份', '收入', '支出', '结余', '笔数']];
  const sum = { income: 0, expense: 0, balance: 0, count: 0 };
  for (const key of [...months.keys()].sort()) {
    const m = months.get(key);
    const r = [roundCents(m.income), roundCents(m.expense), roundCents(m.income - m.expense), m.count];
    rows.push([key, ...r]);
    sum.income += r[0];
    sum.expense += r[1];
    sum.balance += r[2];
    sum.count += r[3];
  }
  if (months.size) {
    rows.push([trExact('合计'), roundCents(sum.income), roundCents(sum.expense), roundCents(sum.balance), sum.count]);
  }
  return { name: '月度汇总', widths: [14, 16, 16, 16, 10], rows };
}

function categorySheet(list) {
  // Keyed per type and then per category, so no category name can run into
  // another or into the type.
  const byType = { in: new Map(), out: new Map() };
  const pairs = [];
  let income = 0;
  let expense = 0;
  for (const t of list) {
    if (!isCounted(t)) continue;
    const amount = Number(t.amount) || 0;
    if (t.type === 'in') income += amount;
    else expense += amount;
    const map = byType[t.type];
    let p = map.get(t.cat);
    if (!p) {
      p = { cat: t.cat, type: t.type, sum: 0, count: 0 };
      map.set(t.cat, p);
      pairs.push(p);
    }
    p.sum += amount;
    p.count++;
  }
  // A stable sort: equal sums stay in the order the pairs first appeared.
  pairs.sort((a, b) => b.sum - a.sum);
  const rows = [['分类', '收支', '金额', '笔数', '占同类比例']];
  for (const p of pairs) {
    rows.push([trCat(p.cat), trExact(p.type === 'in' ? '收入' : '支出'), roundCents(p.sum), p.count,
      xlsxPercent(p.sum, p.type === 'in' ? income : expense)]);
  }
  return { name: '分类汇总', widths: [16, 10, 16, 10, 14], rows };
}

function accountSheet(book, accounts) {
  const rows = [['账户', '类型', '初始余额', '当前余额', '信用卡额度', '还款日']];
  const flows = loanFlows(book);
  for (const a of accounts) {
    // An account in another currency says so; the totals below are in yuan only.
    const cur = accountCurrency(a);
    rows.push([trAccount(a.id, a.name) + (cur !== YUAN ? ' (' + cur + ')' : ''), trExact(a.type), numberOr(a.initial, 0), roundCents(accountBalance(book, a, flows)),
      numberOr(a.creditLimit, 0) || null, numberOr(a.repayDay, 0) || null]);
  }
  // Money lent and borrowed stand in the balance column too, so 净资产 is the
  // sum of the column above it.
  const lt = loanTotals(book);
  rows.push([trExact('待收（别人欠我）'), null, null, roundCents(lt.receivable)]);
  rows.push([trExact('待还（我欠别人）'), null, null, lt.payable ? -roundCents(lt.payable) : 0]);
  const nw = netWorth(book);
  rows.push([trExact('资产合计'), null, null, roundCents(nw.assets)]);
  rows.push([trExact('负债合计'), null, null, roundCents(nw.liabilities)]);
  rows.push([trExact('净资产'), null, null, roundCents(nw.net)]);
  return { name: '账户', widths: [20, 12, 14, 14, 14, 10], rows };
}

function budgetSheet(book, month) {
  const rows = [['分类', '每月预算', '本月已用', '剩余']];
  for (const s of catBudgetStatus(book, month)) {
    rows.push([trExact(s.cat), s.budget, roundCents(s.used), roundCents(s.left)]);
  }
  return { name: '分类预算', widths: [16, 14, 14, 14], rows };
}

function goalSheet(goals) {
  const rows = [['目标', '目标金额', '已存', '还差', '截止日期', '进度']];
  for (const g of goals) {
    const target = numberOr(g.target, 0);
    const saved = numberOr(g.saved, 0);
    rows.push([textOf(g.name), target, saved, Math.max(0, target - saved), textOf(g.deadline), xlsxPercent(saved, target)]);
  }
  return { name: '存钱目标', widths: [20, 14, 14, 14, 14, 10], rows };
}

// The sheets of a book, names and headers still in Chinese; the budget sheet
// shows `month` (YYYY-MM). Each sheet is made when it is asked for, and the
// detail sheet's rows only as they are read.
function* sheetsOf(book, month) {
  const list = sortedTxs(book);
  yield detailSheet(book, list);
  yield monthSheet(list);
  yield categorySheet(list);
  const accounts = book.accounts || [];
  if (accounts.length) yield accountSheet(book, accounts);
  if (Object.keys(book.catBudgets || {}).length) yield budgetSheet(book, month);
  const goals = book.goals || [];
  if (goals.length) yield goalSheet(goals);
}

// The same sheets with all their rows made.
export function workbookSheets(book, month) {
  return Array.from(sheetsOf(book, month), (sh) => ({ ...sh, rows: Array.from(sh.rows) }));
}

function* headerTranslated(rows) {
  let first = true;
  for (const row of rows) {
    yield first ? row.map((c) => (typeof c === 'string' ? trExact(c) : c)) : row;
    first = false;
  }
}

const STYLES_XML = XML_HEAD + '<styleSheet xmlns="' + NS_MAIN + '">' +
  '<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/>' +
  '<numFmt numFmtId="165" formatCode="#,##0.00"/><numFmt numFmtId="166" formatCode="0.0%"/></numFmts>' +
  '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>' +
  '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>' +
  '<fills count="3"><fill><patternFill patternType="none"/></fill>' +
  '<fill><patternFill patternType="gray125"/></fill>' +
  '<fill><patternFill patternType="solid"><fgColor rgb="FFE8F0FE"/></patternFill></fill></fills>' +
  '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>' +
  '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
  '<cellXfs count="5">' +
  '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>' +
  '<xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyFont="1" applyFill="1"/>' +
  '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
  '<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
  '<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' +
  '</cellXfs>' +
  '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
  '</styleSheet>';

// The .xlsx file of a book, as a Blob of the spreadsheet media type
// (Promise); the category budgets are those of `month` (YYYY-MM). The work
// gives way to the page every few dozen milliseconds. opts: onProgress
// (told 0…1 now and then), store (entries not compressed), now (the time
// the entries carry).
export async function buildXLSX(book, month, opts = {}) {
  const pace = pacer({ onProgress: opts.onProgress });
  const total = (book.txs || []).length + 2;
  let written = 0;
  const step = () => pace(Math.min(1, written / total));
  const sheets = [];
  for (const sh of sheetsOf(book, month)) {
    sh.name = trExact(sh.name);
    sheets.push(sh);
    await step();
  }
  const n = sheets.length;
  const ids = sheets.map((_, i) => i + 1);

  const types = XML_HEAD + '<Types xmlns="' + NS_TYPES + '">' +
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
    '<Default Extension="xml" ContentType="application/xml"/>' +
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
    '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
    ids.map((i) => '<Override PartName="/xl/worksheets/sheet' + i +
      '.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>').join('') +
    '</Types>';

  const rels = XML_HEAD + '<Relationships xmlns="' + NS_PKG_REL + '">' +
    '<Relationship Id="rId1" Type="' + NS_REL + '/officeDocument" Target="xl/workbook.xml"/>' +
    '</Relationships>';

  const workbook = XML_HEAD + '<workbook xmlns="' + NS_MAIN + '" xmlns:r="' + NS_REL + '"><sheets>' +
    sheets.map((sh, i) => '<sheet name="' + xmlText(sh.name) + '" sheetId="' + (i + 1) +
      '" r:id="rId' + (i + 1) + '"/>').join('') +
    '</sheets></workbook>';

  const workbookRels = XML_HEAD + '<Relationships xmlns="' + NS_PKG_REL + '">' +
    ids.map((i) => '<Relationship Id="rId' + i + '" Type="' + NS_REL +
      '/worksheet" Target="worksheets/sheet' + i + '.xml"/>').join('') +
    '<Relationship Id="rId' + (n + 1) + '" Type="' + NS_REL + '/styles" Target="styles.xml"/>' +
    '</Relationships>';

  const parts = [
    ['[Content_Types].xml', types],
    ['_rels/.rels', rels],
    ['xl/workbook.xml', workbook],
    ['xl/_rels/workbook.xml.rels', workbookRels],
    ['xl/styles.xml', STYLES_XML],
  ];
  const count = (n) => { written += n; };
  sheets.forEach((sh, i) => parts.push(['xl/worksheets/sheet' + (i + 1) + '.xml',
    sheetXMLPieces(headerTranslated(sh.rows), sh.widths, count)]));
  return zipArchive(parts, { store: opts.store, now: opts.now, pace: step });
}
