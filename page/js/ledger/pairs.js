// One payment seen twice: a payment platform's statement (WeChat Pay,
// Alipay) and the bank or card statement the money left from both list it,
// and so do a move between the user's own accounts seen in both of their
// statements (a bank → 微信零钱 top-up, a card repayment on the bank and the
// card statement). Likely pairs: the same amount to the cent, dates at most
// three days apart (cards post later), and a link between them. Nothing is
// merged here unasked: the user merges a pair or says it is none, which the
// book remembers (book.notDuplicates).

import { isBuiltinSource } from '../i18n.js';
import { isCreditCard, isRepayment } from './repayment.js';

const MAX_DAYS = 3;
const MAX_NEIGHBOURS = 200;
const DAY_MS = 86400000;


const PLATFORMS = {
  wechat: { account: /微信/, source: /微信|wechat|weixin|财付通|tenpay/i, names: /财付通|微信|tenpay|weixin|wechat/i },
  alipay: { account: /支付宝|余额宝|花呗/, source: /支付宝|alipay/i, names: /支付宝|alipay|蚂蚁|花呗/i },
};

function accountOf(book, id) {
  if (id === null || id === undefined) return null;
  return ((book && book.accounts) || []).find((a) => a && String(a.id) === String(id)) || null;
}

// Records typed, split, posted by a bill or read from an invoice came from
// no statement: the page's own sources.
function isImported(t) {
  return !!t && !!t.source && !isBuiltinSource(String(t.source)) && !t.invoiceNo;
}

// The platform whose statement the record came from, or ''.
export function platformOf(book, t) {
  const src = String(t.source || '');
  for (const [name, p] of Object.entries(PLATFORMS)) if (p.source.test(src)) return name;
  const acc = accountOf(book, t.accountId);
  if (acc && !isCreditCard(acc) && acc.type !== '银行卡') {
    for (const [name, p] of Object.entries(PLATFORMS)) if (p.account.test(String(acc.type || '') + String(acc.name || ''))) return name;
  }
  return '';
}

function isWallet(acc) {
  return !!acc && Object.values(PLATFORMS).some((p) => p.account.test(String(acc.type || '') + String(acc.name || '')));
}

function tail(name) {
  const m = /(\d{4})\D*$/.exec(String(name || ''));
  return m ? m[1] : '';
}

// The amount in cents: the same to the cent is the same number.
function cents(amount) {
  return Math.round(Math.abs(Number(amount)) * 100);
}

function dayOf(date) {
  const d = Date.parse(String(date).slice(0, 10));
  return Number.isFinite(d) ? Math.round(d / DAY_MS) : NaN;
}

function text(t) {
  return String(t.desc || '') + ' ' + String(t.note || '');
}

// The merchant parts of a platform record's description (美团 · 午餐 …):
// words of two characters or more.
const GENERIC = /^(?:消费|支付|付款|收款|转账|红包|充值|退款|提现|还款|商户|订单|交易|扫码|二维码|账单导入|未命名)/;
function merchantWords(t) {
  return String(t.desc || '').split(/\s*[·|\-－—:：]\s*|\s+/).map((w) => w.trim())
    .filter((w) => w.length >= 2 && !/^\d+$/.test(w) && !GENERIC.test(w));
}

// The bank side names the platform or the merchant, or the platform record
// is in the bank side's account (its payment method named the card).
function paymentLink(book, p, b, platform) {
  if (PLATFORMS[platform].names.test(text(b))) return true;
  const bt = text(b);
  if (merchantWords(p).some((w) => bt.includes(w))) return true;
  if (p.accountId !== undefined && p.accountId !== null && String(p.accountId) === String(b.accountId)) return true;
  const acc = accountOf(book, b.accountId);
  const digits = acc ? tail(acc.name) : '';
  return !!digits && text(p).includes(digits);
}

// A move between two own accounts: money out of one, into the other (a card
// or a wallet), each seen in its own statement.
function transferLink(book, out, into) {
  if (String(out.accountId) === String(into.accountId)) return false;
  const to = accountOf(book, into.accountId);
  const from = accountOf(book, out.accountId);
  if (!to || !from) return false;
  if (isCreditCard(to)) {
    if (into.cat === '转账还款' || isRepayment(into.desc) || isRepayment(out.desc)) return true;
    const digits = tail(to.name);
    return !!digits && text(out).includes(digits);
  }
  if (isWallet(to)) {
    const platform = Object.keys(PLATFORMS).find((k) => PLATFORMS[k].account.test(String(to.type || '') + String(to.name || '')));
    return PLATFORMS[platform].names.test(text(out)) || PLATFORMS[platform].names.test(text(into));
  }
  return false;
}

export function pairId(a, b) {
  const x = String(a.id);
  const y = String(b.id);
  return x < y ? x + '|' + y : y + '|' + x;
}

// How two records are one: 'payment' (platform, bank) or 'transfer' (out,
// into), or null.
function pairOf(book, a, b) {
  if (a.source === b.source) return null;
  if (cents(a.amount) !== cents(b.amount)) return null;
  if (a.type === b.type && (a.type === 'out' || a.type === 'in')) {
    const pa = platformOf(book, a);
    const pb = platformOf(book, b);
    if (!pa === !pb) return null;
    const [platform, bank] = pa ? [a, b] : [b, a];
    return paymentLink(book, platform, bank, pa || pb) ? { kind: 'payment', keep: platform, drop: bank } : null;
  }
  const types = a.type + b.type;
  if (types === 'outin' || types === 'inout') {
    const [out, into] = a.type === 'out' ? [a, b] : [b, a];
    if (!transferLink(book, out, into)) return null;
    // The wallet's own words name the move better than the bank's.
    return { kind: 'transfer', out, into };
  }
  return null;
}

// Likely pairs in the book, closest dates first, each record in at most one:
// [{ id, kind, a, b, days }] with a the record a merge keeps, in book order.
export function findPairs(book) {
  const not = new Set(Array.isArray(book.notDuplicates) ? book.notDuplicates : []);
  const byAmount = new Map();
  const days = new Map();
  for (const t of book.txs) {
    if (!isImported(t) || (t.type !== 'in' && t.type !== 'out')) continue;
    let day = days.get(t.date);
    if (day === undefined) days.set(t.date, day = dayOf(t.date));
    if (!Number.isFinite(day)) continue;
    const k = cents(t.amount);
    if (!byAmount.has(k)) byAmount.set(k, []);
    byAmount.get(k).push({ t, day, platform: null });
  }
  const platform = (x) => (x.platform === null ? (x.platform = platformOf(book, x.t)) : x.platform);
  // Two records that cannot be one whatever their texts say.
  const apart = (x, y) => x.t.source === y.t.source
    || (x.t.type === y.t.type ? !platform(x) === !platform(y) : String(x.t.accountId) === String(y.t.accountId));
  const used = new Set();
  const pairs = [];
  for (const group of byAmount.values()) {
    if (group.length < 2) continue;
    group.sort((x, y) => x.day - y.day);
    // The closest dates first: a pair a day apart never takes a record that
    // has its twin on the same day.
    for (let gap = 0; gap <= MAX_DAYS; gap++) {
      for (let i = 0; i < group.length; i++) {
        const x = group[i];
        if (used.has(x)) continue;
        // Thousands of one amount on one day (a fare, a fee) are looked at a
        // bounded number of neighbours each, so a large book never stalls.
        const end = Math.min(group.length, i + 1 + MAX_NEIGHBOURS);
        for (let j = i + 1; j < end; j++) {
          const y = group[j];
          const d = y.day - x.day;
          if (d > gap) break;
          if (d < gap || used.has(y) || apart(x, y)) continue;
          const id = pairId(x.t, y.t);
          if (not.has(id)) continue;
          const p = pairOf(book, x.t, y.t);
          if (!p) continue;
          used.add(x);
          used.add(y);
          const [a, b] = p.kind === 'payment' ? [p.keep, p.drop] : [p.out, p.into];
          pairs.push({ id, kind: p.kind, a, b, days: d });
          break;
        }
      }
    }
  }
  if (pairs.length < 2) return pairs;
  const byFirst = new Map(pairs.map((p) => [p.a, p]));
  const inOrder = [];
  for (const t of book.txs) if (byFirst.has(t)) inOrder.push(byFirst.get(t));
  return inOrder;
}

function sourceIdsOf(t) {
  if (Array.isArray(t.sourceIds)) return t.sourceIds.map(String);
  return t.sourceId ? [String(t.sourceId)] : [];
}

// Merges a pair into its first record: a payment keeps the platform's
// description and category and takes the bank side's account; a transfer
// goes from the paying account into the other. The record keeps every source
// id and the other's key, so that neither statement adds it again. Returns
// the record kept, or null when the pair is no longer in the book.
export function mergePair(book, pair) {
  const { a, b } = pair;
  const ia = book.txs.indexOf(a);
  if (ia < 0 || book.txs.indexOf(b) < 0) return null;
  const ids = [...sourceIdsOf(a), ...sourceIdsOf(b)].filter((v, i, all) => all.indexOf(v) === i);
  if (ids.length) a.sourceIds = ids;
  a.mergedKeys = [...(a.mergedKeys || []), b.key, ...(b.mergedKeys || [])].filter((k) => k && k !== a.key);
  if (pair.kind === 'payment') {
    a.accountId = b.accountId;
  } else {
    // a paid, b received.
    a.toAccountId = b.accountId;
    a.type = 'transfer';
    a.cat = '转账';
    const wallet = platformOf(book, b) && !platformOf(book, a);
    if (wallet) a.desc = b.desc;
  }
  if (!a.note && b.note) a.note = b.note;
  if (Array.isArray(b.tags) && b.tags.length) a.tags = [...new Set([...(a.tags || []), ...b.tags])];
  book.txs = book.txs.filter((t) => t !== b);
  return a;
}

// "不是重复": the pair is never offered again.
export function markNotDuplicate(book, pair) {
  const list = Array.isArray(book.notDuplicates) ? book.notDuplicates.slice() : [];
  if (!list.includes(pair.id)) list.push(pair.id);
  book.notDuplicates = list;
}

// The fields a merge overwrites, for the undo journal.
export const MERGE_FIELDS = ['desc', 'cat', 'type', 'accountId', 'toAccountId', 'note', 'tags', 'sourceIds', 'mergedKeys'];
