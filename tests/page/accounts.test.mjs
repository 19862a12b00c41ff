// Accounts, net worth, loans and savings goals as ledger functions of a book:
// balances from the records, credit card debt, loan totals, and the changes
// made to the book given.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  accountBalance, addGoal, addLoan, availableCredit, creditCardDebt, deleteGoal, deleteLoan, depositGoal,
  loanTotals, netWorth, removeAccount, settleLoan, storeAccount,
} from '../../page/js/ledger/accounts.js';
import { accountName, addTransfer, addTx } from '../../page/js/ledger/transactions.js';

function newBook(card) {
  const accounts = [
    { id: 'cash', name: '现金', type: '现金', initial: 0 },
    { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
  ];
  if (card) accounts.push({ id: 'card', name: '招行信用卡', type: '信用卡', ...card });
  return { txs: [], learned: {}, accounts, loans: [], goals: [], customCats: { in: [], out: [] }, rules: [] };
}

const acc = (book, id) => book.accounts.find((a) => a.id === id);

function localToday() {
  const d = new Date();
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

test('balances follow every record of their account', async (t) => {
  const cases = [
    {
      name: 'credit card starting in debt, with an expense',
      card: { initial: -2000, creditLimit: 10000, repayDay: 8 },
      records: (b) => addTx(b, '2024-05-01', '超市', 300, 'out', '手动', { accountId: 'card', cat: '购物' }),
      want: { card: -2300, debt: 2300, avail: 7700 },
    },
    {
      name: 'transfer from the bank card pays the card down',
      card: { initial: -2000, creditLimit: 1000 },
      records: (b) => addTransfer(b, '2024-05-02', 500, 'bank', 'card'),
      want: { card: -1500, bank: -500, debt: 1500, avail: 0 },
    },
    {
      name: 'an uncounted 转账还款 expense still lowers its account',
      card: { initial: 0 },
      records: (b) => addTx(b, '2024-05-03', '还信用卡', 80, 'out', '手动', { accountId: 'cash', cat: '转账还款' }),
      want: { cash: -80, card: 0, debt: 0, avail: 0 },
    },
    {
      name: 'sums round to cents with an exact half upward',
      card: { initial: 0.1 },
      records: (b) => {
        addTx(b, '2024-05-03', 'a', 0.2, 'in', '手动', { accountId: 'card', cat: '工资' });
        addTx(b, '2024-05-03', 'b', 0.125, 'in', '手动', { accountId: 'cash', cat: '工资' });
      },
      want: { card: 0.3, cash: 0.13, debt: 0 },
    },
    {
      name: 'a card with a positive balance owes nothing; missing initial counts 0',
      card: { initial: 'x' },
      records: (b) => addTx(b, '2024-05-04', '退款', 40, 'in', '手动', { accountId: 'card', cat: '退款' }),
      want: { card: 40, debt: 0 },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const b = newBook(c.card);
      c.records(b);
      const got = {
        card: accountBalance(b, acc(b, 'card')),
        bank: accountBalance(b, acc(b, 'bank')),
        cash: accountBalance(b, acc(b, 'cash')),
        debt: creditCardDebt(b, acc(b, 'card')),
        avail: availableCredit(b, acc(b, 'card')),
      };
      for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, k);
    });
  }
  assert.equal(creditCardDebt(newBook(), acc(newBook(), 'cash')), 0, 'only a credit card has debt');
});

test('each book is counted from its own records only', () => {
  const a = newBook({ initial: -100 });
  const b = newBook({ initial: -100 });
  addTx(a, '2024-05-01', '工资', 1000, 'in', '手动', { accountId: 'bank', cat: '工资' });
  assert.equal(accountBalance(a, acc(a, 'bank')), 1000);
  assert.equal(accountBalance(b, acc(b, 'bank')), 0);
  assert.deepEqual(netWorth(b), { assets: 0, liabilities: 100, net: -100 });
});

test('net worth: accounts, open loans, transfers and deleted accounts', () => {
  const b = newBook();
  assert.deepEqual(netWorth(b), { assets: 0, liabilities: 0, net: 0 });

  b.accounts.push({ id: 'card', name: '招行信用卡', type: '信用卡', initial: -2000 });
  addTx(b, '2024-05-01', '工资', 8000, 'in', '手动', { accountId: 'bank', cat: '工资' });
  assert.deepEqual(netWorth(b), { assets: 8000, liabilities: 2000, net: 6000 });

  addTransfer(b, '2024-05-02', 500, 'bank', 'card');
  assert.deepEqual(netWorth(b), { assets: 7500, liabilities: 1500, net: 6000 });

  const lent = addLoan(b, '小王', 'out', 200, '', '');
  const owed = addLoan(b, '老李', 'in', '300', '2024-05-01', '2024-06-01');
  assert.deepEqual(loanTotals(b), { receivable: 200, payable: 300 });
  assert.deepEqual(netWorth(b), { assets: 7700, liabilities: 1800, net: 5900 });
  assert.deepEqual(b.loans, [
    { id: lent.id, person: '小王', dir: 'out', amount: 200, date: localToday(), due: '', settled: false, accountId: '' },
    { id: owed.id, person: '老李', dir: 'in', amount: 300, date: '2024-05-01', due: '2024-06-01', settled: false, accountId: '' },
  ], 'a loan without a date is dated today; without an account it moves no money');
  assert.notEqual(lent.id, owed.id);

  assert.equal(settleLoan(b, lent.id), true);
  assert.equal(settleLoan(b, lent.id), false, 'a settled loan is not settled again');
  assert.equal(settleLoan(b, 'nope'), false);
  assert.deepEqual(loanTotals(b), { receivable: 0, payable: 300 });
  assert.equal(deleteLoan(b, 'nope'), false);
  assert.equal(deleteLoan(b, lent.id), true);
  assert.deepEqual(b.loans.map((l) => l.person), ['老李']);

  // The card's records stay, but no longer enter any balance.
  assert.equal(removeAccount(b, 'card'), true);
  assert.equal(removeAccount(b, 'card'), false);
  assert.deepEqual(netWorth(b), { assets: 7500, liabilities: 300, net: 7200 });
  assert.equal(b.txs.length, 2);
  assert.equal(accountName(b, b.txs[1].toAccountId), '未分配');
});

test('goals: numbers stored, deposits rounded to cents each time, delete', () => {
  const b = newBook();
  const goal = addGoal(b, '换手机', '6000', 'x', '');
  assert.deepEqual(b.goals, [{ id: goal.id, name: '换手机', target: 6000, saved: 0, deadline: '' }]);
  assert.equal(depositGoal(b, goal.id, 0.1), true);
  assert.equal(depositGoal(b, goal.id, '0.2'), true);
  assert.equal(b.goals[0].saved, 0.3);
  assert.equal(depositGoal(b, 'gone', 5), false);
  assert.equal(deleteGoal(b, 'gone'), false);
  assert.equal(deleteGoal(b, goal.id), true);
  assert.deepEqual(b.goals, []);
});

test('storing an account writes over its id, or adds when the id names none', () => {
  const b = newBook();
  const values = { name: '微信', type: '微信', initial: 5, creditLimit: 0, repayDay: 0 };
  assert.equal(storeAccount(b, 'bank', values), 'updated');
  assert.deepEqual(acc(b, 'bank'), { id: 'bank', ...values });
  assert.equal(storeAccount(b, 'deleted', values), 'added');
  assert.equal(storeAccount(b, '', values), 'added');
  assert.equal(b.accounts.length, 4);
  assert.ok(b.accounts.slice(2).every((a) => a.id && a.id !== 'deleted' && a.name === '微信'));
  assert.notEqual(b.accounts[2].id, b.accounts[3].id);
});
