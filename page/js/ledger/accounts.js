// Accounts, money lent and borrowed, and savings goals of a book. Balances and
// net worth are never stored: they follow from the records on every call.
// Changes are made in the book given; saving them is the caller's part.
//
// A loan moves money with an account: lending takes it out of `accountId`,
// borrowing puts it in, and settling brings it back into (or takes it from)
// `settledAccountId`. An empty or missing account is "不动账户": the loan was
// made before the book began, so only the receivable or payable stands. Loans
// saved before loans took accounts have neither field and keep that meaning.

import { today } from '../format.js';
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

export function netWorth(book) {
  let assets = 0;
  let liabilities = 0;
  const flows = loanFlows(book);
  for (const acc of book.accounts || []) {
    const bal = accountBalance(book, acc, flows);
    if (bal >= 0) assets += bal;
    else liabilities += -bal;
  }
  const lt = loanTotals(book);
  assets += lt.receivable;
  liabilities += lt.payable;
  return { assets, liabilities, net: assets - liabilities };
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

// The five editable values of the account form, as stored.
export function accountValues(name, type, initial, limit, repayDay) {
  return {
    name,
    type,
    initial: Number(initial) || 0,
    creditLimit: Number(limit) || 0,
    repayDay: Number(repayDay) || 0,
  };
}

// Writes over the account with that id, or appends a new one when id is empty
// or names no account (it may have been deleted while the form held it).
// Returns 'updated' or 'added'.
export function storeAccount(book, id, values) {
  if (!Array.isArray(book.accounts)) book.accounts = [];
  const acc = id ? findRowById(book.accounts, id) : null;
  if (acc) {
    Object.assign(acc, values);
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
