// The one step from read entries to a book: each entry gets its account and
// sign, is matched against the records already there, and is added through
// addTx when it is new, in the order the file lists them. Saving and drawing
// are the caller's.
//
// Matching never eats a real transaction. A record and an entry are the same
// when both carry the file's own id of the transaction (sourceId) and the
// same amount, or when the record has no such id and the entry's key equals
// its key. The k-th identical entry of one file (same date, amount,
// description and type) has the k-th occurrence key, so N identical rows are
// N records and the same file again adds nothing; the first occurrence keeps
// the plain key, which is what older imports stored. An entry the reader now
// describes otherwise than earlier versions did carries their description
// (formerDesc, and formerType when that changed its type); a record without
// id also matches the key those give, counted over the file as they counted
// it. Each record is matched at most once per import, and records added by
// this import are not matched by its later entries.

import { accountBalance, accountCurrency, accountValues, roundCents, storeAccount } from '../ledger/accounts.js';
import { classify } from '../ledger/categories.js';
import { addTx, defaultAccountId, dropTxKeyIndex, occurrenceKey, txKey } from '../ledger/transactions.js';
import { fix2 } from '../format.js';
import { customCats } from '../ledger/categories.js';
import { categoryLists, importCategory } from './categories_map.js';
import { ownExtra } from './own_export.js';
import { bankOf, sameBank } from './banks.js';

// The category a new record gets, from the book's lists of its type; a
// platform category without a built-in counterpart joins the book's custom
// categories.
function bookCategory(book, e, type, cat, lists) {
  const got = importCategory(book, { type, cat, desc: e.desc, refund: e.refund, own: e.own }, lists);
  if (got.custom) {
    customCats(book)[type].push(got.cat);
    lists[type].add(got.cat);
    lists.added++;
  }
  return got.cat;
}

const CARD = '信用卡';
// What the card's holder paid in: neither income nor expense (the category
// isCounted leaves out), though it lowers the card's debt.
const REPAY_CAT = '转账还款';
const REPAY_WORDS = /还款|还信用卡|还卡|repayment|payment|autopay|pagamento|pagto/i;

function findAccount(book, pred) {
  return ((book && book.accounts) || []).find((a) => a && pred(a)) || null;
}

function accountById(book, id) {
  return id === null || id === undefined ? null : findAccount(book, (a) => String(a.id) === String(id));
}

function tailOf(name) {
  const m = /(\d{4})\D*$/.exec(String(name || ''));
  return m ? m[1] : '';
}

const IMPLIED = {
  wechat: (a) => a.type === '微信' || String(a.name).includes('微信'),
  alipay: (a) => a.type === '支付宝' || String(a.name).includes('支付宝'),
  bank: (a) => a.type === '银行卡',
  card: (a) => a.type === CARD,
  cash: (a) => a.type === '现金',
};

// The account a file of this kind goes to when the user has not picked one:
// the account whose name ends in the card's last four digits the file names,
// else the last choice for that kind, else the account the kind implies (a
// WeChat statement the 微信 account, a card statement a credit card), else
// the book's default account. bank: the bank the file is from, when it
// says; an account named for another bank is not its card's.
export function importAccountFor(book, kind, tail, bank) {
  if (tail) {
    const mine = (a) => tailOf(a.name) === tail && sameBank(a, bank);
    const wanted = kind === 'card' ? (a) => mine(a) && a.type === CARD : mine;
    const acc = findAccount(book, wanted) || findAccount(book, mine);
    if (acc) return acc.id;
  }
  const chosen = book && book.importAccounts && kind ? book.importAccounts[kind] : undefined;
  if (accountById(book, chosen)) return accountById(book, chosen).id;
  const implied = IMPLIED[kind] && findAccount(book, IMPLIED[kind]);
  if (implied) return implied.id;
  return defaultAccountId(book);
}

export function rememberImportAccount(book, kind, id) {
  if (!kind || !accountById(book, id)) return;
  book.importAccounts = Object.assign({}, book.importAccounts || {}, { [kind]: id });
}

// The account a payment-method cell names (招商银行(1234), 花呗, 零钱 …):
// one whose name it contains, or whose name ends in the four digits it
// ends with and names no other bank than the cell; null when it names none.
// Of accounts with those digits, the file's own (fileId) comes first: a card
// statement's 卡号末四位 names its card by the digits alone.
export function payAccount(book, text, fileId) {
  const s = String(text || '');
  if (!s) return null;
  const byName = findAccount(book, (a) => String(a.name).length >= 2 && s.includes(String(a.name)));
  if (byName) return byName.id;
  const m = /(\d{4})\D*$/.exec(s);
  const bank = bankOf(s);
  const fits = (a) => tailOf(a.name) === m[1] && sameBank(a, bank);
  const own = m && accountById(book, fileId);
  if (own && fits(own)) return own.id;
  const acc = m && findAccount(book, fits);
  return acc ? acc.id : null;
}

// A payment method that names a bank card or credit card (招商银行(1111),
// 交通银行信用卡(7449)), as opposed to the wallet's own money (零钱, 余额).
const CARD_METHOD = /银行|信用卡|储蓄卡|借记卡|\bbank\b|\(\d{4}\)|（\d{4}）/i;

function freeName(book, base) {
  const taken = new Set((book.accounts || []).map((a) => a && String(a.name)));
  if (!taken.has(base)) return base;
  let k = 2;
  while (taken.has(base + ' ' + k)) k++;
  return base + ' ' + k;
}

function newAccount(book, name, type, currency) {
  if (!Array.isArray(book.accounts)) book.accounts = [];
  storeAccount(book, '', accountValues(freeName(book, name), type, 0, 0, 0, currency));
  return book.accounts[book.accounts.length - 1];
}

// The account for a card a payment method names that no account of the book
// names: the book's own account named for its type, which stands for no card
// in particular (银行卡, 信用卡), else a new one named as the method writes
// the card. made: the list the new account's name joins.
function cardMethodAccount(book, text, made) {
  const s = String(text || '').trim();
  if (!CARD_METHOD.test(s)) return null;
  const type = /信用卡|credit/i.test(s) ? CARD : '银行卡';
  const plain = findAccount(book, (a) => a.type === type && String(a.name) === type && accountCurrency(a) === 'CNY');
  if (plain) return plain.id;
  const acc = newAccount(book, s.replace(/\s+/g, ' '), type);
  made.push(acc.name);
  return acc.id;
}

// The account a file goes to when none is picked (importAccountFor), and for
// a credit-card statement into a book without a credit card, a new card
// account named for the card: { accountId, made } (made: its name or null).
// currency: the file's, for the account made; bank: the bank the file is
// from, which the new account's name keeps (招商银行信用卡 1234) so that a
// card of another bank with the same digits is not taken for it.
export function fileAccount(book, kind, tail, currency, bank) {
  const id = importAccountFor(book, kind, tail, bank);
  const acc = accountById(book, id);
  // Another card's account (its digits or its bank differ) is not this card's.
  const other = acc && ((tail && tailOf(acc.name) && tailOf(acc.name) !== tail) || !sameBank(acc, bank));
  if (kind !== 'card' || (acc && acc.type === CARD && !other)) return { accountId: id, made: null };
  const base = (bank || '') + CARD;
  const made = newAccount(book, tail ? base + ' ' + tail : base, CARD, currency);
  return { accountId: made.id, made: made.name };
}

// The code of a currency other than the yuan, or ''.
function foreignCurrency(cur) {
  const c = String(cur || '').trim().toUpperCase();
  return /^[A-Z]{3}$/.test(c) && c !== 'CNY' ? c : '';
}

// The account a row of the book's own export written in currency `cur` goes
// to, given the one its account cell names (id): that one when it is kept
// in cur; for none (未分配, an account since deleted) none, the row keeping
// its currency; for an account kept in another currency, the book's account
// of that name in cur, else a new one so named ("Chase USD", listed in
// made); for the import's own account (an empty cell), the book's first
// account in cur, else none. Never an account in another currency.
function accountIn(book, id, cur, made, byCell) {
  if (id === null || id === undefined) return null;
  const acc = accountById(book, id);
  if (!acc || accountCurrency(acc) === cur) return acc ? acc.id : null;
  if (!byCell) {
    const first = findAccount(book, (a) => accountCurrency(a) === cur);
    return first ? first.id : null;
  }
  const same = findAccount(book, (a) => String(a.name) === String(acc.name) && accountCurrency(a) === cur);
  if (same) return same.id;
  const fresh = newAccount(book, acc.name + ' ' + cur, acc.type, cur);
  made.push(fresh.name);
  return fresh.id;
}

function descOf(desc) {
  const d = desc === null || desc === undefined || desc === '' ? '未命名' : String(desc);
  return d.trim() || '未命名';
}

// The month and day part of a date, for dates an older version guessed in
// the wrong year.
function monthDay(date) {
  return String(date).slice(4);
}

function daysApart(a, b) {
  const d = Math.abs(Date.parse(a) - Date.parse(b)) / 86400000;
  return Number.isFinite(d) ? d : Infinity;
}

function push(map, key, value) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

// Returns { added, dup, skip, fixed, balance, newAccounts, accounts }:
// entries added, entries already in the book (by source id or key, or an
// invoice by its number), entries addTx refused (no usable amount), records
// of an earlier import of the same file corrected in place (opts.repair), the
// balance check (below) or null, the names of the accounts added for entries
// of the book's own export that named an account the book lacks (made as
// opts.ownAccounts, the workbook's 账户 sheet, describes them) or for cards
// a payment method names that the book lacks, and the ids
// of the accounts the entries went to, the file's first. opts.accountId:
// the account every entry goes to unless its payment method (or the own
// export's account column) names another; none: the book's default account. With opts.results,
// also `results`, one per entry: { status: 'added', tx } | { status: 'dup' }
// | { status: 'dupInvoiceNo' } | { status: 'fixed', tx } | { status: 'refused' }.
export function ingestEntries(book, entries, opts) {
  const o = opts || {};
  const list = Array.isArray(entries) ? entries : Array.from(entries || []);
  const target = o.accountId !== undefined && o.accountId !== null && o.accountId !== '' ? o.accountId : defaultAccountId(book);
  const payCache = new Map();
  const accCache = new Map();
  const newAccounts = [];

  // Whether the file's signed amounts write spending as plus: its payments
  // to the card say the other sign; without any, most rows are spending.
  // former: as earlier versions decided it, from their descriptions.
  const plusSpending = [null, null];
  const plusIsSpending = (former) => {
    const w = former ? 1 : 0;
    if (plusSpending[w] !== null) return plusSpending[w];
    let pay = 0;
    let pos = 0;
    let neg = 0;
    for (const e of list) {
      if (typeof e.signed !== 'number' || !e.signed) continue;
      if (e.signed > 0) pos++; else neg++;
      if (REPAY_WORDS.test(String((former && e.formerDesc !== undefined ? e.formerDesc : e.desc) || ''))) pay += e.signed > 0 ? 1 : -1;
    }
    plusSpending[w] = pay ? pay < 0 : pos >= neg;
    return plusSpending[w];
  };
  // What each entry becomes, before anything is matched.
  const plans = list.map((e) => {
    let accountId = target;
    let byCard = false;
    if (e.own) {
      // The book's own export names every row's account.
      const named = ownExtra(book, e, null, target);
      accountId = named.accountId;
    } else if (e.payMethod) {
      // A card the book lacks paid it, not the wallet: a bank or card account.
      if (!payCache.has(e.payMethod)) payCache.set(e.payMethod, payAccount(book, e.payMethod, target) || cardMethodAccount(book, e.payMethod, newAccounts));
      accountId = payCache.get(e.payMethod) || target;
      byCard = accountId !== target;
    }
    let acc = accCache.get(accountId);
    if (acc === undefined) accCache.set(accountId, acc = accountById(book, accountId));
    let type = e.type;
    let cat = e.cat || '';
    const card = !!(acc && acc.type === CARD && !e.own);
    if (card) {
      // A card statement lists spending as plus and what lowers the debt as
      // minus; some (abroad) the other way round, which the file shows.
      if (typeof e.signed === 'number' && e.signed) type = (e.signed > 0) === plusIsSpending(false) ? 'out' : 'in';
      if (type === 'in' && REPAY_WORDS.test(String(e.desc || ''))) cat = REPAY_CAT;
      else if (type !== e.type && cat) cat = '';
    }
    const amount = Math.abs(Number(e.amount));
    // An amount in another currency than its account's is never added.
    const wrongCur = !!e.currency && !e.own && accountCurrency(acc) !== String(e.currency).toUpperCase();
    return { e, accountId, type, cat, desc: '', amount, key: '', formerKey: '', card, sid: e.sourceId ? String(e.sourceId) : '', match: null, byFormer: false, wrongCur, byCard };
  });
  // The occurrence keys, counted over the whole file in its order; a file
  // whose rows are all found by their ids needs none.
  let keyed = false;
  const keyOf = (p) => {
    if (!keyed) {
      keyed = true;
      const occ = new Map();
      for (const q of plans) {
        q.desc = descOf(q.e.desc);
        const base = txKey(q.e.date, q.amount, q.desc, q.type);
        const k = (occ.get(base) || 0) + 1;
        occ.set(base, k);
        q.key = occurrenceKey(base, k);
      }
    }
    return p.key;
  };
  // The keys earlier versions gave, where any entry is described otherwise
  // now; else each entry's own key.
  const anyFormer = list.some((e) => e.formerDesc !== undefined || e.formerType !== undefined);
  let formerKeyed = false;
  const formerKeyOf = (p) => {
    if (!formerKeyed) {
      formerKeyed = true;
      const occ = new Map();
      for (const q of plans) {
        const e = q.e;
        if (!anyFormer) { q.formerKey = keyOf(q); continue; }
        const signed = q.card && typeof e.signed === 'number' && e.signed;
        const type = signed ? ((e.signed > 0) === plusIsSpending(true) ? 'out' : 'in') : e.formerType || q.type;
        const base = txKey(e.date, q.amount, descOf(e.formerDesc !== undefined ? e.formerDesc : e.desc), type);
        const k = (occ.get(base) || 0) + 1;
        occ.set(base, k);
        q.formerKey = occurrenceKey(base, k);
      }
    }
    return p.formerKey;
  };

  // The records already there, by what an entry can match. Each index is
  // made when first needed: a file whose ids are all known needs no other.
  const txs = book.txs;
  const indexed = (pick, keyOf) => {
    const map = new Map();
    for (const t of txs) if (t && pick(t)) push(map, keyOf(t), t);
    return map;
  };
  let bySid = null;
  let byKey = null;
  const twofold = new Map();
  const matched = new Set();
  const take = (cands, pred) => {
    if (!cands) return null;
    const t = cands.find((c) => !matched.has(c) && pred(c));
    if (t) matched.add(t);
    return t || null;
  };
  // First every exact match, so that a correction never takes a record a
  // later entry of the file is itself.
  for (const p of plans) {
    if (!txs.length) break;
    if (p.e.invoiceNo || !p.amount || !Number.isFinite(p.amount)) continue;
    if (p.sid) {
      if (!bySid) {
        bySid = indexed((t) => t.sourceId, (t) => String(t.sourceId));
        // A record merged from two statements (ledger/pairs.js) is each of them.
        for (const t of txs) if (t && Array.isArray(t.sourceIds)) for (const s of t.sourceIds) if (String(s) !== String(t.sourceId)) push(bySid, String(s), t);
      }
      const cands = bySid.get(p.sid);
      if (cands) {
        // The same id and amount; the one with the same key first.
        const same = fix2(p.amount);
        let alt = null;
        for (const t of cands) {
          if (matched.has(t) || fix2(t.amount) !== same) continue;
          if (cands.length === 1 || t.key === keyOf(p) || (anyFormer && t.key === formerKeyOf(p))) { p.match = t; break; }
          if (!alt) alt = t;
        }
        if (!p.match) p.match = alt;
        if (p.match) matched.add(p.match);
        // Its key says an earlier version stored it with its description then.
        p.byFormer = anyFormer && !!p.match && p.match.key !== keyOf(p) && p.match.key === formerKeyOf(p);
      }
    }
    if (!p.match) {
      if (!byKey) {
        byKey = indexed((t) => !t.sourceId, (t) => t.key);
        for (const t of txs) if (t && Array.isArray(t.mergedKeys)) for (const k of t.mergedKeys) push(byKey, k, t);
      }
      // An entry keyed otherwise by earlier versions is matched with the
      // others of its day and amount, below.
      if (anyFormer && formerKeyOf(p) !== keyOf(p)) { push(twofold, p.e.date + '|' + fix2(p.amount), p); continue; }
      const cands = byKey.get(keyOf(p));
      if (cands) p.match = take(cands, () => true);
    }
  }
  // Rows of one day and amount are keyed by one version or by the other
  // (the k-th 消费 then may be another row's key now): the way that finds
  // more of their records is the one they were stored by, the present one
  // when both find as many; a row it leaves unmatched may still be found
  // the other way.
  for (const group of twofold.values()) {
    const found = (keyFn) => {
      const seen = new Set();
      let n = 0;
      for (const p of group) {
        const t = (byKey.get(keyFn(p)) || []).find((c) => !matched.has(c) && !seen.has(c));
        if (t) { seen.add(t); n++; }
      }
      return n;
    };
    const former = found(formerKeyOf) > found(keyOf);
    for (const way of [former, !former]) {
      for (const p of group) {
        if (p.match) continue;
        p.match = take(byKey.get(way ? formerKeyOf(p) : keyOf(p)), () => true);
        p.byFormer = !!p.match && way;
      }
    }
  }
  // A repayment the card's statement lists is often typed in already, as a
  // transfer into that card (还信用卡 3000): the transfer of that amount within
  // a few days is that repayment.
  if (txs.length && plans.some((p) => !p.match && p.cat === REPAY_CAT && p.type === 'in')) {
    const intoCard = indexed((t) => t.type === 'transfer' && !t.sourceId, (t) => String(t.toAccountId));
    for (const p of plans) {
      if (p.match || p.cat !== REPAY_CAT || p.type !== 'in') continue;
      const same = fix2(p.amount);
      p.match = take(intoCard.get(String(p.accountId)), (t) => fix2(t.amount) === same && daysApart(t.date, p.e.date) <= 3);
    }
  }
  // The book's own export lists records of a book: one of the same date,
  // amount, description and type is that entry, whatever its key says (a
  // copy's, or a statement's with its id, which the export does not carry).
  if (plans.some((p) => p.e.own && !p.match)) {
    const byContent = new Map();
    for (const t of book.txs) if (t) push(byContent, txKey(t.date, Math.abs(Number(t.amount)), descOf(t.desc), t.type), t);
    for (const p of plans) {
      if (p.e.own && !p.match && !p.e.invoiceNo) p.match = take(byContent.get(keyOf(p).replace(/#\d+$/, '')), () => true);
    }
  }
  if (o.repair && txs.length && plans.some((p) => !p.match)) {
    const sources = new Set(list.map((e) => e.source));
    const loose = indexed((t) => !t.sourceId && sources.has(t.source), (t) => t.source + '|' + monthDay(t.date) + '|' + fix2(t.amount) + '|' + t.desc);
    for (const p of plans) {
      // The book's own export holds what the book held: nothing to correct.
      if (p.match || p.e.own || p.e.invoiceNo || !p.amount || !Number.isFinite(p.amount)) continue;
      keyOf(p);
      const near = (desc) => loose.get(p.e.source + '|' + monthDay(p.e.date) + '|' + fix2(p.amount) + '|' + desc);
      p.match = take(near(p.desc), (t) => t.date !== p.e.date || t.type !== p.type || t.accountId !== p.accountId);
      if (p.match || p.e.formerDesc === undefined) continue;
      p.match = take(near(descOf(p.e.formerDesc)), (t) => t.date !== p.e.date || t.type !== p.type || t.accountId !== p.accountId);
      p.byFormer = !!p.match;
    }
  }

  const results = o.results ? [] : null;
  const note = (status, tx) => { if (results) results.push(tx ? { status, tx } : { status }); };
  const oldDefault = defaultAccountId(book);
  let added = 0;
  let dup = 0;
  let skip = 0;
  let fixed = 0;
  let keys = null;
  const cats = categoryLists(book);
  let otherCurrency = 0;
  for (const p of plans) {
    const e = p.e;
    if (p.wrongCur) {
      otherCurrency++;
      note('refused');
      continue;
    }
    if (e.invoiceNo && book.txs.some((t) => t.invoiceNo === e.invoiceNo)) {
      dup++;
      note('dupInvoiceNo');
      continue;
    }
    const t = p.match;
    if (t) {
      // Described as earlier versions described the row: it takes the
      // present description unless the user has changed it since.
      const renamed = o.repair && p.byFormer && t.source === e.source && renamedRecord(t, p, keyOf);
      if (o.repair && t.source === e.source && (correct(book, t, p, oldDefault, keyOf, target) || renamed)) {
        fixed++;
        note('fixed', t);
      } else {
        if (p.sid && !t.sourceId) t.sourceId = p.sid;
        dup++;
        note('dup');
      }
      continue;
    }
    let key = keyOf(p);
    if (!keys) keys = new Set(txs.map((x) => x && x.key));
    if (keys.has(key)) {
      // Taken by a record this entry is not (another id): the next free one.
      const base = key.replace(/#\d+$/, '');
      let k = 2;
      while (keys.has(occurrenceKey(base, k))) k++;
      key = occurrenceKey(base, k);
    }
    const extra = { key, allowDup: true, accountId: p.accountId };
    const ownCur = e.own ? foreignCurrency(e.currency) : '';
    if (e.own) {
      Object.assign(extra, ownExtra(book, e, newAccounts, p.accountId, o.ownAccounts));
      if (ownCur) extra.accountId = accountIn(book, extra.accountId, ownCur, newAccounts, !!String(e.account || '').trim());
    }
    const cat = bookCategory(book, e, p.type, p.cat, cats);
    if (cat) extra.cat = cat;
    if (p.sid) extra.sourceId = p.sid;
    if (e.invoiceNo) extra.invoiceNo = e.invoiceNo;
    if (e.tax !== undefined && e.tax !== null) extra.tax = e.tax;
    if (addTx(book, e.date, e.desc, e.amount, p.type, e.source, extra) === true) {
      keys.add(key);
      added++;
      const t = book.txs[book.txs.length - 1];
      // Unassigned in the file (an account since deleted) stays so, and
      // keeps the currency it was in.
      if (extra.accountId === null) t.accountId = null;
      if (ownCur && accountCurrency(accountById(book, t.accountId)) !== ownCur) t.currency = ownCur;
      note('added', book.txs[book.txs.length - 1]);
    } else {
      skip++;
      note('refused');
    }
  }
  if (fixed) dropTxKeyIndex();
  // Where the rows went: the file's account first, then those its payment
  // methods named.
  const accounts = [];
  for (const p of plans) if (p.amount && !p.wrongCur && !accounts.includes(p.accountId)) accounts.push(p.accountId);
  accounts.sort((a, b) => (b === target) - (a === target));
  const out = { added, dup, skip, fixed, otherCurrency, balance: balanceCheck(book, plans), newAccounts, accounts };
  if (results) out.results = results;
  return out;
}

// An earlier import of the same file put this record in the wrong year, with
// the wrong type, or in the default account where every import used to go
// (or, paid by a card, in the file's own account, the wallet): it takes what
// the file says now. False when nothing needed changing.
function correct(book, t, p, oldDefault, keyOf, target) {
  const e = p.e;
  let changed = false;
  if (t.date !== e.date && monthDay(t.date) === monthDay(e.date)) {
    t.date = e.date;
    changed = true;
  }
  if (t.type !== p.type && (t.type === 'in' || t.type === 'out')) {
    t.type = p.type;
    t.cat = p.cat || classify(book, t.desc, p.type);
    changed = true;
  } else if (p.cat === REPAY_CAT && t.cat !== REPAY_CAT) {
    t.cat = REPAY_CAT;
    changed = true;
  }
  if (t.accountId !== p.accountId && (t.accountId === oldDefault || t.accountId === null || t.accountId === undefined || (p.byCard && t.accountId === target))) {
    t.accountId = p.accountId;
    changed = true;
  }
  if (!changed) return false;
  t.key = keyOf(p);
  if (p.sid && !t.sourceId) t.sourceId = p.sid;
  return true;
}

// A record an earlier version stored with its description of the row (its
// key says so), which the user has left as it was: the present one replaces
// it. Its category stays: that may be the user's choice.
function renamedRecord(t, p, keyOf) {
  const was = descOf(p.e.formerDesc !== undefined ? p.e.formerDesc : p.e.desc);
  if (descOf(t.desc) !== was || keyOf(p) === t.key) return false;
  const now = descOf(p.e.desc);
  if (now === was) return false;
  t.desc = now;
  t.key = keyOf(p);
  if (p.sid && !t.sourceId) t.sourceId = p.sid;
  return true;
}

// The file's running balance against the book: the balance after the file's
// latest entry (files list newest or oldest first) and the balance of the
// account its entries went to. Null when the file gives none, or its
// entries went to more than one account.
function balanceCheck(book, plans) {
  const withBal = plans.filter((p) => typeof p.e.balance === 'number' && Number.isFinite(p.e.balance));
  if (!withBal.length) return null;
  const accountId = withBal[0].accountId;
  if (withBal.some((p) => p.accountId !== accountId)) return null;
  const acc = accountById(book, accountId);
  if (!acc) return null;
  const first = String(withBal[0].e.date);
  const lastDate = String(withBal[withBal.length - 1].e.date);
  const latest = first > lastDate ? withBal[0] : withBal[withBal.length - 1];
  const file = roundCents(latest.e.balance);
  const have = accountBalance(book, acc);
  return { accountId: acc.id, account: acc.name, file, book: have, agrees: Math.abs(file - have) < 0.005 };
}
