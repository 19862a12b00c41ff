// A statement's entries by currency, each currency into an account kept in
// it: an amount in another currency never lands in a yuan account (nor a
// yuan amount in a dollar account). An entry that names no currency is in
// the currency of the account chosen for the file.

import { accountCurrency, accountsIn, YUAN } from '../ledger/accounts.js';
import { uid } from '../storage.js';
import { sameBank } from './banks.js';

// The value of the import picker's choice "a new account in the file's
// currency".
export const NEW_ACCOUNT = '__new__';

function freeName(book, base) {
  const taken = new Set((book.accounts || []).map((a) => String(a.name)));
  if (!taken.has(base)) return base;
  let k = 2;
  while (taken.has(base + ' ' + k)) k++;
  return base + ' ' + k;
}

// A new account for a currency, named by its code (names are the user's and
// stay as written, whatever the display language), of the kind of the file.
export function makeCurrencyAccount(book, cur, kind) {
  if (!Array.isArray(book.accounts)) book.accounts = [];
  const acc = {
    id: uid(),
    name: freeName(book, cur),
    type: kind === 'card' ? '信用卡' : '银行卡',
    initial: 0,
    creditLimit: 0,
    repayDay: 0,
    currency: cur,
  };
  book.accounts.push(acc);
  return acc;
}

function tailOf(name) {
  const m = /(\d{4})\D*$/.exec(String(name || ''));
  return m ? m[1] : '';
}

// Groups [{ currency, accountId, entries, made }] in the order their first
// entry comes in the file; made: the name of an account made for the group.
// accountId: the account chosen for the file (or NEW_ACCOUNT); kind: the
// file's kind; tail: the last four digits of the account or card the file is
// about, when it says. book.importAccounts remembers the account last used
// for each currency other than the yuan ('cur:EUR') and the account each
// statement account went to ('id:6877:USD'): two accounts of one bank in the
// same currency stay two accounts. bank: the bank the file is from, when it
// says: an account named for another bank is not its account.
export function routeByCurrency(book, entries, accountId, kind, tail, bank) {
  const fresh = accountId === NEW_ACCOUNT;
  const chosen = fresh ? null : (book.accounts || []).find((a) => String(a.id) === String(accountId)) || null;
  const fileCur = chosen ? accountCurrency(chosen) : (entries.find((e) => e.currency) || {}).currency || YUAN;
  const groups = new Map();
  for (const e of entries || []) {
    const cur = e.currency || fileCur;
    let g = groups.get(cur);
    if (!g) groups.set(cur, g = { currency: cur, accountId: null, entries: [], made: null });
    g.entries.push(e);
  }
  for (const g of groups.values()) {
    if (fresh) {
      const acc = makeCurrencyAccount(book, g.currency, kind);
      g.accountId = acc.id;
      g.made = acc.name;
    } else if (chosen && accountCurrency(chosen) === g.currency) {
      g.accountId = chosen.id;
    } else {
      const mem = book.importAccounts && book.importAccounts['cur:' + g.currency];
      const have = accountsIn(book, g.currency);
      let acc;
      if (tail) {
        // The account this statement account went to, else one named with its
        // digits, else one no other statement account has taken.
        const memo = book.importAccounts || {};
        const taken = new Set(Object.keys(memo).filter((k) => k.startsWith('id:')).map((k) => String(memo[k])));
        const own = memo['id:' + tail + ':' + g.currency];
        acc = have.find((a) => String(a.id) === String(own)) || have.find((a) => tailOf(a.name) === tail && sameBank(a, bank))
          || have.find((a) => !taken.has(String(a.id)) && !tailOf(a.name) && sameBank(a, bank));
      } else {
        acc = have.find((a) => String(a.id) === String(mem)) || have[0];
      }
      if (acc) g.accountId = acc.id;
      else {
        const made = makeCurrencyAccount(book, g.currency, kind);
        g.accountId = made.id;
        g.made = made.name;
      }
    }
    if (g.currency !== YUAN) book.importAccounts = Object.assign({}, book.importAccounts || {}, { ['cur:' + g.currency]: g.accountId });
    if (tail) book.importAccounts = Object.assign({}, book.importAccounts || {}, { ['id:' + tail + ':' + g.currency]: g.accountId });
  }
  return Array.from(groups.values());
}
