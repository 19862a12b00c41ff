// Accounts, money lent and borrowed, and savings goals. Balances and net worth
// are never stored: they follow from the records on every call.

import { state } from '../state.js';
import { today } from '../format.js';
import { livePass } from './transactions.js';
import { save, uid } from '../storage.js';

// Nearest cent, an exact half going up (applied to the product with 100).
export function roundCents(x) {
  return Math.round(x * 100) / 100;
}

export function accountBalance(acc) {
  const pass = livePass();
  if (pass && pass.accIndex.has(acc)) return roundCents(pass.balances[pass.accIndex.get(acc)]);
  let bal = Number(acc && acc.initial);
  if (!Number.isFinite(bal)) bal = 0;
  const id = acc && acc.id;
  for (const t of state.book.txs) {
    const amt = Number(t.amount) || 0;
    if (t.type === 'transfer') {
      if (t.accountId === id) bal -= amt;
      if (t.toAccountId === id) bal += amt;
    } else if (t.accountId === id) {
      if (t.type === 'in') bal += amt;
      else if (t.type === 'out') bal -= amt;
    }
  }
  return roundCents(bal);
}

// What a credit card owes, as a positive amount; 0 for anything else.
export function creditCardDebt(acc) {
  if (!acc || acc.type !== '信用卡') return 0;
  return Math.max(0, -accountBalance(acc));
}

export function availableCredit(acc) {
  return Math.max(0, (Number(acc && acc.creditLimit) || 0) - creditCardDebt(acc));
}

export function loanTotals() {
  let receivable = 0;
  let payable = 0;
  for (const l of state.book.loans || []) {
    if (l.settled) continue;
    const amt = Number(l.amount) || 0;
    if (l.dir === 'out') receivable += amt;
    else payable += amt;
  }
  return { receivable, payable };
}

export function netWorth() {
  let assets = 0;
  let liabilities = 0;
  for (const acc of state.book.accounts || []) {
    const bal = accountBalance(acc);
    if (bal >= 0) assets += bal;
    else liabilities += -bal;
  }
  const lt = loanTotals();
  assets += lt.receivable;
  liabilities += lt.payable;
  return { assets, liabilities, net: assets - liabilities };
}

export function findRowById(list, id) {
  return (list || []).find((x) => String(x.id) === String(id));
}

export function addLoan(person, dir, amount, date, due) {
  if (!Array.isArray(state.book.loans)) state.book.loans = [];
  const loan = {
    id: uid(),
    person,
    dir,
    amount: Number(amount) || 0,
    date: date || today(),
    due: due || '',
    settled: false,
  };
  state.book.loans.push(loan);
  save();
  return loan;
}

export function settleLoan(id) {
  const loan = findRowById(state.book.loans, id);
  if (!loan) return false;
  loan.settled = true;
  save();
  return true;
}

export function deleteLoan(id) {
  const before = (state.book.loans || []).length;
  state.book.loans = (state.book.loans || []).filter((l) => String(l.id) !== String(id));
  if (state.book.loans.length === before) return false;
  save();
  return true;
}

export function addGoal(name, target, saved, deadline) {
  if (!Array.isArray(state.book.goals)) state.book.goals = [];
  const goal = {
    id: uid(),
    name,
    target: Number(target) || 0,
    saved: Number(saved) || 0,
    deadline: deadline || '',
  };
  state.book.goals.push(goal);
  save();
  return goal;
}

export function depositGoal(id, amount) {
  const goal = findRowById(state.book.goals, id);
  if (!goal) return false;
  goal.saved = roundCents((Number(goal.saved) || 0) + (Number(amount) || 0));
  save();
  return true;
}

export function deleteGoal(id) {
  const before = (state.book.goals || []).length;
  state.book.goals = (state.book.goals || []).filter((g) => String(g.id) !== String(id));
  if (state.book.goals.length === before) return false;
  save();
  return true;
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
export function storeAccount(id, values) {
  if (!Array.isArray(state.book.accounts)) state.book.accounts = [];
  const acc = id ? findRowById(state.book.accounts, id) : null;
  if (acc) {
    Object.assign(acc, values);
    return 'updated';
  }
  state.book.accounts.push({ id: uid(), ...values });
  return 'added';
}

export function removeAccount(id) {
  const before = (state.book.accounts || []).length;
  state.book.accounts = (state.book.accounts || []).filter((a) => String(a.id) !== String(id));
  return state.book.accounts.length !== before;
}
