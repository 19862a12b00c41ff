// The book's own CSV and Excel exports, read back. Their headings are written
// in the display language of the day, so a file is known by its first row
// being the export's headings in one of the languages (as the translation
// table gives them), and every value the export translated (categories,
// accounts, 是) is turned back the same way. Each row becomes an entry with
// everything the record had: its account by name, a transfer with both
// accounts, tags, note, to-be-reimbursed, invoice number and tax.
//
// An entry from here carries `own: true`, `lang` (the file's language),
// `account` (the account cell as written; for a transfer the 转出账户 cell)
// and for a transfer `toAccount`, and `currency` when the file names one
// other than the yuan; ingest resolves them with ownExtra.

import { unguardFormula } from '../export/guard.js';
import { LOCALES, trExactIn, untranslated } from '../i18n.js';
import { accountValues, storeAccount } from '../ledger/accounts.js';
import { EXPENSE_CATS, INCOME_CATS } from '../ledger/categories.js';
import { pad2 } from '../format.js';

// Every version of the export starts with these twelve, in this order; later
// versions append the others after them.
const LEADING = [['date', '日期'], ['desc', '说明'], ['cat', '分类'], ['income', '收入'], ['expense', '支出'],
  ['account', '账户'], ['tags', '标签'], ['note', '备注'], ['reimburse', '待报销'], ['source', '来源'],
  ['invoiceNo', '发票号码'], ['tax', '税额']];
const APPENDED = [['uncounted', '不计收支'], ['transfer', '转账额'], ['from', '转出账户'], ['to', '转入账户'],
  ['currency', '币种']];

const CAT_NAMES = new Set([...EXPENSE_CATS, ...INCOME_CATS, '转账']);
const ACCOUNT_TYPES = ['现金', '银行卡', '支付宝', '微信', '信用卡', '投资', '其他'];
const ACCOUNT_NAMES = new Set(ACCOUNT_TYPES);

const headCell = (c) => (c === null || c === undefined ? '' : String(c).trim());

// { lang, cols: key → column index or -1 } when the row is the export's
// heading row in some language, else null.
function ownHeader(row) {
  if (!Array.isArray(row) || row.length < LEADING.length) return null;
  const cells = row.map(headCell);
  for (const lang of Object.keys(LOCALES)) {
    if (!LEADING.every(([, zh], i) => cells[i] === trExactIn(lang, zh))) continue;
    const cols = {};
    LEADING.forEach(([key], i) => { cols[key] = i; });
    for (const [key, zh] of APPENDED) cols[key] = cells.indexOf(trExactIn(lang, zh), LEADING.length);
    return { lang, cols };
  }
  return null;
}

// ---- cells -------------------------------------------------------------------------

const SERIAL_EPOCH = Date.UTC(1899, 11, 30);

function realDate(y, m, d) {
  if (y < 1000 || y > 9999 || m < 1 || m > 12 || d < 1) return null;
  if (d > new Date(Date.UTC(y, m, 0)).getUTCDate()) return null;
  return String(y) + '-' + pad2(m) + '-' + pad2(d);
}

// The date a cell holds: the export's YYYY-MM-DD, the workbook's day number,
// or the forms a spreadsheet rewrites it to (2024/1/5, 2024年1月5日,
// 20240105). Null for anything else and for days the calendar lacks
// (2026-02-30, month 13, 0000-00-00).
function ownDate(cell) {
  const s = cell.trim();
  let m = /^(\d+)(?:\.\d+)?$/.exec(s);
  if (m && s.length < 8) {
    const d = new Date(SERIAL_EPOCH + Number(m[1]) * 86400000);
    return Number(m[1]) >= 1 ? realDate(d.getUTCFullYear(), d.getUTCMonth() + 1, d.getUTCDate()) : null;
  }
  m = /^(\d{4})(\d{2})(\d{2})$/.exec(s) || /^(\d{4})\s*[-/.年]\s*(\d{1,2})\s*[-/.月]\s*(\d{1,2})\s*日?$/.exec(s);
  return m ? realDate(Number(m[1]), Number(m[2]), Number(m[3])) : null;
}

const NUMBER = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

// An amount cell as the export writes it (8500.00, or the workbook's 8500),
// a yuan sign allowed. NaN when empty or not such a number: grouped or
// decimal-comma forms (1,234 and 1 234,00 from a re-save) are not guessed at.
function ownNumber(cell) {
  const s = cell.replace(/^[¥￥]\s*/, '');
  return NUMBER.test(s) ? Number(s) : NaN;
}

// The Chinese a translated value came from, among the names the page itself
// translates (`names`: its categories, or its default accounts and account
// types); any other value was written as stored (an account the user named
// "Transfer" stays so, though the table writes 转账 that way).
function fromLang(lang, text, names) {
  if (!text || lang === 'zh') return text;
  return untranslated(lang, text).find((k) => names.has(k)) || text;
}

// ---- rows ----------------------------------------------------------------------------

// The export's rows as entries ({ entries, skipped, kind: 'own' }, like the
// statement readers), or null when the first row is not its heading row.
// Skip reasons: 'no-date' (an empty date cell), 'bad-date' (anything else
// that is not a day of the calendar: a crafted =1+1, 2026-02-30),
// 'no-amount' (none of the amount columns holds one; an older export's
// transfers, which had no amount column).
export function readOwnRows(rows, source) {
  const list = rows || [];
  let h = 0;
  while (h < list.length && !(Array.isArray(list[h]) && list[h].some((c) => headCell(c) !== ''))) h++;
  const head = h < list.length ? ownHeader(list[h]) : null;
  if (!head) return null;
  const { lang, cols } = head;
  const total = trExactIn(lang, '合计');
  const yes = trExactIn(lang, '是');
  const entries = [];
  const skipped = [];
  for (let r = h + 1; r < list.length; r++) {
    const row = Array.isArray(list[r]) ? list[r] : [];
    // Every column loses the formula guard the export put before a text.
    const raw = (key) => {
      const i = cols[key];
      const c = i >= 0 ? row[i] : '';
      return unguardFormula(c === null || c === undefined ? '' : String(c));
    };
    const cell = (key) => raw(key).trim();
    if (!row.some((c) => headCell(c) !== '')) continue;
    const dateCell = cell('date');
    // The workbook's totals row.
    if (dateCell === total && !cell('desc')) continue;
    if (!dateCell) { skipped.push({ row: r, reason: 'no-date' }); continue; }
    const date = ownDate(dateCell);
    if (!date) { skipped.push({ row: r, reason: 'bad-date' }); continue; }
    let type = '';
    let amount = NaN;
    const moved = ownNumber(cell('transfer'));
    const inc = ownNumber(cell('income'));
    const exp = ownNumber(cell('expense'));
    const unc = ownNumber(cell('uncounted'));
    if (moved > 0) { type = 'transfer'; amount = moved; }
    else if (inc > 0) { type = 'in'; amount = inc; }
    else if (exp > 0) { type = 'out'; amount = exp; }
    else if (unc) { type = unc > 0 ? 'in' : 'out'; amount = Math.abs(unc); }
    if (!type || !Number.isFinite(amount)) { skipped.push({ row: r, reason: 'no-amount' }); continue; }
    const entry = { date, desc: raw('desc'), amount, type, source, own: true, lang };
    const cat = fromLang(lang, cell('cat'), CAT_NAMES);
    if (cat) entry.cat = cat;
    if (type === 'transfer') {
      entry.account = cell('from');
      entry.toAccount = cell('to');
    } else {
      entry.account = cell('account');
    }
    const tags = raw('tags');
    entry.tags = tags ? tags.split(',').map((s) => s.trim()).filter(Boolean) : [];
    entry.note = raw('note');
    const re = cell('reimburse');
    entry.reimburse = re !== '' && (re === yes || re === '是');
    const inv = cell('invoiceNo');
    if (inv) entry.invoiceNo = inv;
    const tax = ownNumber(cell('tax'));
    if (Number.isFinite(tax)) entry.tax = tax;
    const cur = cell('currency').toUpperCase();
    if (/^[A-Z]{3}$/.test(cur) && cur !== 'CNY') entry.currency = cur;
    entries.push(entry);
  }
  return { entries, skipped, kind: 'own' };
}

// The rows of a delimited text as the export writes it: fields in double
// quotes may hold the delimiter, doubled quotes and line breaks (a note of
// several lines); a field without quotes loses its edge spaces.
function splitRecords(text, delim) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  let wasQuoted = false;
  const endCell = () => {
    row.push(wasQuoted ? cell : cell.trim());
    cell = '';
    wasQuoted = false;
  };
  const n = text.length;
  for (let i = 0; i < n; i++) {
    const ch = text[i];
    if (quoted) {
      if (ch === '"') {
        if (text[i + 1] === '"') { cell += '"'; i++; } else quoted = false;
      } else {
        cell += ch;
      }
    } else if (ch === '"') {
      quoted = true;
      wasQuoted = true;
    } else if (ch === delim) {
      endCell();
    } else if (ch === '\n' || (ch === '\r' && text[i + 1] === '\n')) {
      if (ch === '\r') i++;
      endCell();
      if (row.length > 1 || row[0] !== '') rows.push(row);
      row = [];
    } else {
      cell += ch;
    }
  }
  endCell();
  if (row.length > 1 || row[0] !== '') rows.push(row);
  return rows;
}

// A text file that is the book's own CSV export (any delimiter a spreadsheet
// re-save may have chosen), read as above; null when it is not.
export function readOwnCSV(text, source) {
  let t = text === null || text === undefined ? '' : String(text);
  if (t.charCodeAt(0) === 0xfeff) t = t.slice(1);
  const nl = t.indexOf('\n');
  const first = nl < 0 ? t : t.slice(0, nl);
  for (const delim of [',', ';', '\t']) {
    if (first.includes(delim) && ownHeader(splitRecords(first, delim)[0])) return readOwnRows(splitRecords(t, delim), source);
  }
  return null;
}

// ---- accounts ------------------------------------------------------------------------

const TYPE_NAMES = new Set(ACCOUNT_TYPES);

// The workbook's 账户 sheet (in the file's language) as a Map of account name
// → { type, initial, creditLimit, repayDay, currency }: what a new account
// made for the file's rows takes. Its totals rows below name no type.
export function readOwnAccounts(rows, lang) {
  const out = new Map();
  const list = rows || [];
  const cellOf = (row, i) => unguardFormula(row[i] === null || row[i] === undefined ? '' : String(row[i])).trim();
  for (let r = 1; r < list.length; r++) {
    const row = Array.isArray(list[r]) ? list[r] : [];
    const type = fromLang(lang, cellOf(row, 1), TYPE_NAMES);
    if (!TYPE_NAMES.has(type)) continue;
    let name = cellOf(row, 0);
    // An account in another currency is written with its code after it.
    const cur = / \(([A-Z]{3})\)$/.exec(name);
    if (cur) name = name.slice(0, -cur[0].length);
    name = fromLang(lang, name, ACCOUNT_NAMES);
    if (!name || out.has(name)) continue;
    const num = (i) => {
      const n = ownNumber(cellOf(row, i));
      return Number.isFinite(n) ? n : 0;
    };
    out.set(name, { type, initial: num(2), creditLimit: num(4), repayDay: num(5), currency: cur ? cur[1] : '' });
  }
  return out;
}

// The 账户 sheet of a workbook the book exported, into read.accounts (see
// readOwnAccounts); sheet(name): the workbook's rows of that sheet, or null.
export async function addOwnAccounts(read, sheet) {
  const lang = read.entries.length ? read.entries[0].lang : '';
  if (!lang) return read;
  const rows = (await sheet(trExactIn(lang, '账户'))) || (lang !== 'zh' ? await sheet('账户') : null);
  if (rows) read.accounts = readOwnAccounts(rows, lang);
  return read;
}

// A new account for a name the book lacks: as the workbook's 账户 sheet
// describes it (`info`), else of the type its name says (招行信用卡 is a
// credit card), else 其他, in the currency its rows were written in.
function newAccount(book, name, info, currency) {
  if (info) {
    storeAccount(book, '', accountValues(name, info.type, info.initial, info.creditLimit, info.repayDay, info.currency));
    return book.accounts[book.accounts.length - 1].id;
  }
  const type = ACCOUNT_TYPES.find((k) => name === k) ||
    (/信用卡/.test(name) ? '信用卡' : /微信/.test(name) ? '微信' : /支付宝/.test(name) ? '支付宝'
      : /银行|储蓄|借记/.test(name) ? '银行卡' : '其他');
  storeAccount(book, '', accountValues(name, type, 0, 0, 0, currency));
  return book.accounts[book.accounts.length - 1].id;
}

// The book's account an account cell names: the one the export would have
// written so in the file's language, else the one of that very name. A name
// the book lacks gives a new account when `made` is a list (its name is
// added there), else undefined; 未分配 gives null (no account); an empty
// cell undefined. infos: the workbook's accounts (readOwnAccounts), if any;
// currency: the row's, for an account made without them.
function accountFor(book, text, lang, made, infos, currency) {
  const s = String(text || '').trim();
  if (!s) return undefined;
  const accs = (book.accounts || []).filter(Boolean);
  const hit = accs.find((a) => trExactIn(lang, String(a.name)) === s) || accs.find((a) => String(a.name) === s);
  if (hit) return hit.id;
  if (s === trExactIn(lang, '未分配') || s === '未分配') return null;
  if (!made) return undefined;
  const name = fromLang(lang, s, ACCOUNT_NAMES);
  const again = accs.find((a) => String(a.name) === name);
  if (again) return again.id;
  made.push(name);
  return newAccount(book, name, infos ? infos.get(name) : null, currency);
}

// What addTx takes for an entry from the export beyond what every entry
// has: { accountId, toAccountId (a transfer's), tags, note, reimburse }. An
// empty account cell gives `fallback` (the import's account); see
// accountFor for `made`, `infos`, and for null.
export function ownExtra(book, e, made, fallback, infos) {
  const id = accountFor(book, e.account, e.lang, made, infos, e.currency);
  const out = { accountId: id === undefined ? fallback : id };
  if (e.type === 'transfer') {
    // Money moves only between accounts of one currency.
    const to = accountFor(book, e.toAccount, e.lang, made, infos, e.currency);
    if (to) out.toAccountId = to;
  }
  out.tags = Array.isArray(e.tags) ? e.tags : [];
  out.note = e.note || '';
  out.reimburse = !!e.reimburse;
  return out;
}
