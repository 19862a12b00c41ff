// Accounts, money lent and borrowed, and savings goals of a book. Balances and
// net worth are never stored: they follow from the records on every call.
// Changes are made in the book given; saving them is the caller's part.
//
// A loan moves money with an account: lending takes it out of `accountId`,
// borrowing puts it in, and settling brings it back into (or takes it from)
// `settledAccountId`. An empty or missing account is "不动账户": the loan was
// made before the book began, so only the receivable or payable stands. Loans
// saved before loans took accounts have neither field and keep that meaning.

import { fmt, today } from '../format.js';
import { state } from '../state.js';
import { livePass } from './transactions.js';
import { uid } from '../storage.js';

// Nearest cent, an exact half going up (applied to the product with 100).
export function roundCents(x) {
  return Math.round(x * 100) / 100;
}

// What the loans of a book have moved into (+) or out of (−) each account id.
export function loanFlows(book) {
  const flows = new Map();
  const move = (id, amt) => {
    if (id === undefined || id === null || id === '') return;
    flows.set(id, (flows.get(id) || 0) + amt);
  };
  for (const l of book.loans || []) {
    const amt = Number(l.amount) || 0;
    const sign = l.dir === 'out' ? -1 : 1;
    move(l.accountId, sign * amt);
    if (l.settled) move(l.settledAccountId, -sign * amt);
  }
  return flows;
}

function recordsBalance(book, acc) {
  const pass = livePass(book);
  if (pass && pass.accIndex.has(acc)) return pass.balances[pass.accIndex.get(acc)];
  let bal = Number(acc && acc.initial);
  if (!Number.isFinite(bal)) bal = 0;
  const id = acc && acc.id;
  for (const t of book.txs) {
    const amt = Number(t.amount) || 0;
    if (t.type === 'transfer') {
      if (t.accountId === id) bal -= amt;
      if (t.toAccountId === id) bal += amt;
    } else if (t.accountId === id) {
      if (t.type === 'in') bal += amt;
      else if (t.type === 'out') bal -= amt;
    }
  }
  return bal;
}

// flows: loanFlows(book), when the caller asks for many accounts at once.
export function accountBalance(book, acc, flows) {
  const f = (flows || loanFlows(book)).get(acc && acc.id) || 0;
  return roundCents(recordsBalance(book, acc) + f);
}

// What a credit card owes, as a positive amount; 0 for anything else.
export function creditCardDebt(book, acc) {
  if (!acc || acc.type !== '信用卡') return 0;
  return Math.max(0, -accountBalance(book, acc));
}

export function availableCredit(book, acc) {
  return Math.max(0, (Number(acc && acc.creditLimit) || 0) - creditCardDebt(book, acc));
}

export function loanTotals(book) {
  let receivable = 0;
  let payable = 0;
  for (const l of book.loans || []) {
    if (l.settled) continue;
    const amt = Number(l.amount) || 0;
    if (l.dir === 'out') receivable += amt;
    else payable += amt;
  }
  return { receivable, payable };
}

// The yuan totals count only accounts kept in yuan; accounts in other
// currencies are summed apart, one total per currency (`others`, in the
// order first met, only when there are any), since nothing converts
// between them yet.
export function netWorth(book) {
  let assets = 0;
  let liabilities = 0;
  const others = new Map();
  const flows = loanFlows(book);
  for (const acc of book.accounts || []) {
    const bal = accountBalance(book, acc, flows);
    const cur = accountCurrency(acc);
    if (cur !== YUAN) {
      let o = others.get(cur);
      if (!o) others.set(cur, o = { currency: cur, assets: 0, liabilities: 0, net: 0 });
      if (bal >= 0) o.assets += bal;
      else o.liabilities += -bal;
      o.net = o.assets - o.liabilities;
      continue;
    }
    if (bal >= 0) assets += bal;
    else liabilities += -bal;
  }
  const lt = loanTotals(book);
  assets += lt.receivable;
  liabilities += lt.payable;
  const nw = { assets, liabilities, net: assets - liabilities };
  if (others.size) nw.others = Array.from(others.values());
  return nw;
}

// ---- currencies ----------------------------------------------------------------

export const YUAN = 'CNY';

// The currencies an account can be kept in, the yuan first.
export const CURRENCIES = ['CNY', 'USD', 'EUR', 'GBP', 'JPY', 'HKD', 'TWD', 'MOP', 'SGD', 'MYR', 'VND', 'THB', 'KRW', 'AUD', 'CAD', 'NZD', 'CHF', 'INR', 'PHP', 'IDR', 'RUB', 'BRL'];

const SIGNS = { CNY: '¥', USD: '$', EUR: '€', GBP: '£', JPY: 'JP¥', HKD: 'HK$', TWD: 'NT$', MOP: 'MOP$', SGD: 'S$', MYR: 'RM', VND: '₫', THB: '฿', KRW: '₩', AUD: 'A$', CAD: 'C$', NZD: 'NZ$', CHF: 'CHF ', INR: '₹', PHP: '₱', IDR: 'Rp', RUB: '₽', BRL: 'R$' };

// An account saved before accounts had currencies is in yuan.
export function accountCurrency(acc) {
  const c = acc && acc.currency;
  return c ? String(c).toUpperCase() : YUAN;
}

export function currencySign(cur) {
  const c = String(cur || YUAN).toUpperCase();
  return SIGNS[c] || c + ' ';
}

// An amount in a currency, as shown: the yuan as fmt shows it, any other
// with its own sign (€12.50, RM 3.00), masked like fmt while amounts are hidden.
export function fmtIn(n, cur) {
  const c = String(cur || YUAN).toUpperCase();
  if (c === YUAN) return fmt(n);
  const sign = currencySign(c);
  if (state.settings && state.settings.hideAmounts) return sign + '•••';
  return sign + fmt(n).replace(/^¥|元$/g, '');
}

// Whether money can move between two accounts as it is: both kept in the
// same currency (an account that no longer exists counts as yuan).
export function sameCurrency(book, fromId, toId) {
  const cur = (id) => accountCurrency((book.accounts || []).find((a) => a && String(a.id) === String(id)));
  return cur(fromId) === cur(toId);
}

// Accounts in this currency, in the book's order.
export function accountsIn(book, cur) {
  return (book.accounts || []).filter((a) => a && accountCurrency(a) === cur);
}

export function findRowById(list, id) {
  return (list || []).find((x) => String(x.id) === String(id));
}

export function findLoan(book, id) {
  return findRowById(book.loans, id);
}

// accountId: where the money lent leaves or the money borrowed arrives; empty
// for "不动账户".
export function addLoan(book, person, dir, amount, date, due, accountId) {
  if (!Array.isArray(book.loans)) book.loans = [];
  const loan = {
    id: uid(),
    person,
    dir,
    amount: Number(amount) || 0,
    date: date || today(),
    due: due || '',
    settled: false,
    accountId: accountId ? String(accountId) : '',
  };
  book.loans.push(loan);
  return loan;
}

// accountId: where the money paid back arrives (money lent) or leaves (money
// borrowed); empty for "不动账户". A settled loan stays settled: settling it
// again would move its money twice.
export function settleLoan(book, id, accountId, date) {
  const loan = findRowById(book.loans, id);
  if (!loan || loan.settled) return false;
  loan.settled = true;
  loan.settledAccountId = accountId ? String(accountId) : '';
  loan.settledDate = date || today();
  return true;
}

export function deleteLoan(book, id) {
  const before = (book.loans || []).length;
  book.loans = (book.loans || []).filter((l) => String(l.id) !== String(id));
  return book.loans.length !== before;
}

export function addGoal(book, name, target, saved, deadline) {
  if (!Array.isArray(book.goals)) book.goals = [];
  const goal = {
    id: uid(),
    name,
    target: Number(target) || 0,
    saved: Number(saved) || 0,
    deadline: deadline || '',
  };
  book.goals.push(goal);
  return goal;
}

export function depositGoal(book, id, amount) {
  const goal = findRowById(book.goals, id);
  if (!goal) return false;
  goal.saved = roundCents((Number(goal.saved) || 0) + (Number(amount) || 0));
  return true;
}

export function deleteGoal(book, id) {
  const before = (book.goals || []).length;
  book.goals = (book.goals || []).filter((g) => String(g.id) !== String(id));
  return book.goals.length !== before;
}

// The editable values of the account form, as stored; currency: an ISO
// code, the yuan when not given.
export function accountValues(name, type, initial, limit, repayDay, currency) {
  return {
    name,
    type,
    initial: Number(initial) || 0,
    creditLimit: Number(limit) || 0,
    repayDay: Number(repayDay) || 0,
    currency: currency ? String(currency).toUpperCase() : YUAN,
  };
}

// Writes over the account with that id, or appends a new one when id is empty
// or names no account (it may have been deleted while the form held it).
// Returns 'updated' or 'added'.
export function storeAccount(book, id, values) {
  if (!Array.isArray(book.accounts)) book.accounts = [];
  const acc = id ? findRowById(book.accounts, id) : null;
  if (acc) {
    const was = accountCurrency(acc);
    Object.assign(acc, values);
    // Its records are in the account's currency: they follow it.
    if (accountCurrency(acc) !== was) stampCurrency(book, acc);
    return 'updated';
  }
  book.accounts.push({ id: uid(), ...values });
  return 'added';
}

export function removeAccount(book, id) {
  const before = (book.accounts || []).length;
  book.accounts = (book.accounts || []).filter((a) => String(a.id) !== String(id));
  return book.accounts.length !== before;
}

// Records of an account in another currency carry that currency, so that no
// yuan total counts them; records in yuan carry none.
export function stampCurrency(book, acc) {
  const cur = accountCurrency(acc);
  for (const t of book.txs || []) {
    if (!t || String(t.accountId) !== String(acc.id)) continue;
    if (cur === YUAN) delete t.currency;
    else t.currency = cur;
  }
}
