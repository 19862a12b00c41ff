// The two generic interchange formats of banks and finance programs: OFX
// (tagged SGML or XML) and QIF. Both list signed records — date, amount with
// its sign, description — which become entries as the statement readers give
// them (import/statements.js).

import { cp1252, gbkOrLatin, isCalendarDate, normDate, readNum } from './statements.js';
import { LIMITS, RefusedFile } from './limits.js';
import { ofxKind, qifKind } from './kind.js';

// A cheque that says nothing else is described by its number (and whom it
// was paid to). Always in the book's own words, whatever language is shown:
// the description is part of the key that finds the row again next time.
function chequeText(num, payee) {
  return ['支票 ' + num, payee].filter((s) => s).join(' · ');
}

// A record that names no one is described by what its type says it was,
// in the book's own words like a cheque (the key must not change with the
// language shown): OFX's TRNTYPE, or the word a QIF writes for a cheque's
// number (ATM, DEP, Transfer) and an investment account's action (Div,
// IntInc). A pair is [money in, money out].
const TYPE_TEXT = {
  ATM: ['ATM 存款', 'ATM 取现'],
  CASH: ['存现', '取现'],
  POS: '刷卡消费',
  FEE: '手续费',
  SRVCHG: '服务费',
  INT: '利息',
  INTINC: '利息',
  DIV: '股息',
  DEP: '存款',
  DEPOSIT: '存款',
  DIRECTDEP: '直接入账',
  DIRECTDEBIT: '自动扣款',
  XFER: '转账',
  TXFR: '转账',
  TRANSFER: '转账',
  XIN: '转入',
  XOUT: '转出',
  EFT: '电子转账',
  PAYMENT: '付款',
  REPEATPMT: '定期付款',
  CHECK: '支票',
  DEBIT: '支出',
  CREDIT: '入账',
  HOLD: '冻结款项',
};

function typeText(type, amount) {
  const t = TYPE_TEXT[String(type || '').trim().toUpperCase()];
  if (!t) return '';
  return Array.isArray(t) ? t[amount < 0 ? 1 : 0] : t;
}

// Records without a usable amount are passed over; none at all is no statement.
function signedEntries(list, source, kind) {
  if (!list.length) return null;
  const entries = [];
  const skipped = [];
  list.forEach((e, i) => {
    const a = e.amount;
    if (typeof a !== 'number' || !a || !Number.isFinite(a)) {
      skipped.push({ row: i, reason: 'no-amount' });
      return;
    }
    if (!isCalendarDate(e.date)) {
      skipped.push({ row: i, reason: 'bad-date' });
      return;
    }
    const entry = { date: e.date, desc: e.desc || '导入账目', amount: Math.abs(a), type: a > 0 ? 'in' : 'out', source };
    // Earlier versions described cheques and payees otherwise, and keyed what they stored so.
    const former = (e.formerDesc !== undefined ? e.formerDesc : e.desc) || '导入账目';
    if (former !== entry.desc) entry.formerDesc = former;
    if (e.sourceId) entry.sourceId = e.sourceId;
    // The currency it is in, so that it goes to an account kept in it.
    if (e.currency) entry.currency = YUAN.test(e.currency) ? 'CNY' : e.currency.toUpperCase();
    entries.push(entry);
  });
  return { entries, skipped, ...kind };
}

// OFX 1.x declares its code page in the header; a file that is not UTF-8
// and says 1252 or Latin-1 is read that way instead of as GBK.
export function decodeOFX(data) {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    const head = new TextDecoder('windows-1252').decode(bytes.subarray(0, 1024));
    const latin = /^\s*CHARSET:\s*(?:1252|ISO-?8859-1|8859-1)\s*$/im.test(head)
      || /<\?xml[^>]*encoding=["'](?:windows-1252|cp1252|iso-8859-1|latin1)["']/i.test(head);
    return latin ? cp1252(bytes) : gbkOrLatin(bytes);
  }
}

const YUAN = /^(?:CNY|RMB|CNH)$/i;

// A STMTTRN's own CURRENCY aggregate: its amount is in that currency, not in
// the statement's CURDEF.
function ownCurrency(block) {
  const m = /<CURRENCY>\s*<CURSYM>([^<\r\n]+)/i.exec(block);
  return m ? m[1].trim() : '';
}

function ofxValue(block, tag) {
  const m = new RegExp('<' + tag + '>([^<\\r\\n]+)', 'i').exec(block);
  return m ? m[1].trim() : '';
}

export function readOFX(text, source) {
  const list = [];
  const re = /<STMTTRN>([\s\S]*?)(?:<\/STMTTRN>|(?=<STMTTRN>)|$)/gi;
  // Each block stands in the statement of the last CURDEF before it.
  const defs = Array.from(text.matchAll(/<CURDEF>([^<\r\n]+)/gi), (x) => [x.index, x[1].trim()]);
  let d = -1;
  let m;
  while ((m = re.exec(text))) {
    if (list.length >= LIMITS.rows) throw new RefusedFile('rows', LIMITS.rows);
    const block = m[1];
    while (d + 1 < defs.length && defs[d + 1][0] < m.index) d++;
    // A record names its party by NAME or by a PAYEE aggregate (whose NAME
    // is the payee's), some writers by a PAYEE value of its own.
    const payeeAgg = /<PAYEE>\s*<([\s\S]*?)<\/PAYEE>/i.exec(block);
    const own = payeeAgg ? block.replace(payeeAgg[0], '') : block;
    const name = ofxValue(own, 'NAME');
    const memo = ofxValue(own, 'MEMO');
    const payee = payeeAgg ? ofxValue(payeeAgg[0], 'NAME') : ofxValue(own, 'PAYEE');
    const num = ofxValue(own, 'CHECKNUM');
    const amount = readNum(ofxValue(block, 'TRNAMT').replace(/,/g, ''));
    const desc = !name && !memo && num ? chequeText(num, payee) : [name || payee, memo].filter((s) => s).join(' · ') || typeText(ofxValue(own, 'TRNTYPE'), amount);
    const formerDesc = [ofxValue(block, 'NAME'), ofxValue(block, 'MEMO')].filter((s) => s).join(' · ');
    list.push({
      date: normDate(ofxValue(block, 'DTPOSTED')),
      amount,
      desc,
      formerDesc,
      sourceId: ofxValue(block, 'FITID'),
      currency: ownCurrency(block) || (d >= 0 ? defs[d][1] : ''),
    });
  }
  const read = signedEntries(list, source, ofxKind(text));
  // One statement's closing balance is the balance after its latest entry.
  const bals = Array.from(text.matchAll(/<LEDGERBAL>[\s\S]*?<BALAMT>([^<\r\n]+)/gi), (x) => readNum(x[1].replace(/,/g, '')));
  if (read && read.entries.length && bals.length === 1 && Number.isFinite(bals[0])) {
    let last = read.entries[0];
    for (const e of read.entries) if (e.date >= last.date) last = e;
    last.balance = bals[0];
  }
  return read;
}

// M/D/Y with "/" or "-"; Quicken writes years from 2000 on after an
// apostrophe and pads with spaces (1/ 1'01).
const QIF_DATE = /^(\d{1,2})\s*[/-]\s*(\d{1,2})\s*([/'-])\s*(\d{2,4})$/;

function qifDate(value) {
  const m = QIF_DATE.exec(value);
  if (!m) return normDate(value);
  let y = Number(m[4]);
  if (y < 100) y += 2000;
  return y + '-' + m[1].padStart(2, '0') + '-' + m[2].padStart(2, '0');
}

export function readQIF(text, source) {
  const list = [];
  let rec = { date: '', amount: undefined, desc: '', num: '', hasAmount: false };
  const flush = () => {
    if (rec.hasAmount && list.length >= LIMITS.rows) throw new RefusedFile('rows', LIMITS.rows);
    // N holds a cheque's number, or words (ATM, DEP, Transfer) that are no cheque.
    const desc = rec.desc || (/^\d+$/.test(rec.num) ? chequeText(rec.num, '') : typeText(rec.num, rec.amount));
    if (rec.hasAmount) list.push({ date: rec.date ? rec.date : normDate(''), amount: rec.amount, desc, formerDesc: rec.desc });
    rec = { date: '', amount: undefined, desc: '', num: '', hasAmount: false };
  };
  const append = (v) => {
    if (v) rec.desc = rec.desc ? rec.desc + ' · ' + v : v;
  };
  for (const line of String(text).split(/\r?\n/)) {
    if (!line) continue;
    const code = line[0];
    const value = line.slice(1).trim();
    if (code === 'D') rec.date = qifDate(value);
    else if (code === 'T' || code === 'U') {
      rec.amount = readNum(value.replace(/,/g, ''));
      rec.hasAmount = true;
    } else if (code === 'P') rec.desc = value;
    else if (code === 'N') rec.num = value;
    else if (code === 'M') append(value);
    else if (code === 'L') append(value.replace(/[[\]]/g, ''));
    else if (code === '^') flush();
  }
  flush();
  return signedEntries(list, source, qifKind(text));
}
