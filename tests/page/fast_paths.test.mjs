// The shortcuts that keep large books fast give the same answers as the plain
// way: the dedupe-key index through every change of a book, the one pass a
// redraw makes over the book, and the keyword table walked as a trie.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  addTx, clearBook, copyTx, deleteTx, dropTxKeyIndex, livePass, scanBook, setBookPass,
} from '../../page/js/ledger/transactions.js';
import { EXPENSE_CATS, RULE_WORDS, classify } from '../../page/js/ledger/categories.js';
import lib from './lib.js';

const rec = lib.recordMaker();

function newBook(txs = []) {
  return { txs, learned: {}, rules: [], accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }] };
}

test('duplicate keys are refused through every change of a book', () => {
  const lunch = rec('2024-05-03', 36, 'out', '餐饮', { desc: '午饭' });
  let book = newBook([lunch]);
  const add = (amount = 36, opts = {}) => addTx(book, '2024-05-03', '午饭', amount, 'out', '', opts);

  assert.equal(add(), 'dup', 'first look-up of a loaded book');
  assert.equal(add(), 'dup', 'again, from the index');
  let n = 0;
  for (let i = 0; i < 50; i++) if (addTx(book, '2024-05-04', 'x' + i, 1, 'out') === true) n++;
  assert.equal(n, 50);
  assert.equal(addTx(book, '2024-05-04', 'x7', 1, 'out'), 'dup', 'an entry of the same batch');
  assert.equal(add(), 'dup');

  book.txs.push({ ...book.txs[0], id: 'pushed', key: 'pushed-key' });
  assert.equal(add(1, { key: 'pushed-key' }), 'dup', 'an entry appended without addTx');
  const copy = copyTx(book, lunch.id);
  assert.equal(add(1, { key: copy.key }), 'dup', 'a copy\'s key');

  deleteTx(book, lunch.id);
  assert.equal(add(), true, 'free again after the delete');
  assert.equal(add(), 'dup');

  // An edit rewrites the key in place and ends with a redraw, which drops the index.
  const edited = book.txs.at(-1);
  edited.amount = 40;
  edited.key = '2024-05-03|40.00|午饭|out';
  dropTxKeyIndex();
  assert.equal(add(40), 'dup');
  assert.equal(add(36), true);
  assert.equal(add(36), 'dup');
  // Keys rewritten and entries dropped without a redraw are noticed as well.
  book.txs.at(-1).key = 'rewritten';
  assert.equal(add(36), true);
  assert.equal(add(1, { key: 'rewritten' }), 'dup');
  book.txs.splice(-1);
  assert.equal(add(36), true, 'dropped in place');
  assert.equal(add(36), 'dup');
  book.txs = book.txs.slice(0, -1).concat([{ ...book.txs[0], id: 'other', key: 'other' }]);
  assert.equal(add(36), true, 'the list replaced by one as long');

  clearBook(book);
  assert.equal(add(), true, 'an emptied book');

  const first = book;
  book = newBook();
  assert.equal(add(), true, 'another book has its own keys');
  book = first;
  assert.equal(add(), 'dup', 'and back');
  book = newBook([rec('2024-05-09', 5, 'out', '交通', { desc: '地铁' })]);
  assert.equal(addTx(book, '2024-05-09', '地铁', 5, 'out'), 'dup', 'a book read whole, as a restore does');
  assert.equal(add(), true);
});

test('the redraw\'s pass stands only for the book it was made from, unchanged', (t) => {
  t.after(() => setBookPass(null));
  const book = newBook([rec('2024-05-01', 10, 'out', '餐饮'), rec('2024-04-01', 5, 'in', '工资')]);
  const other = newBook(book.txs.slice());
  assert.equal(livePass(book), null, 'none before a redraw');
  const pass = scanBook(book, '2024-05', '2024-05', '2024-04', ['2024-04', '2024-03', '2024-02']);
  setBookPass(pass);
  assert.equal(livePass(book), pass);
  assert.equal(livePass(other), null, 'another book with the same entries');
  assert.equal(livePass(null), null);
  book.txs.push(rec('2024-05-02', 1, 'out', '交通'));
  assert.equal(livePass(book), null, 'an entry added');
  setBookPass(scanBook(book, '', '2024-05', '', []));
  book.txs = book.txs.slice();
  assert.equal(livePass(book), null, 'the list replaced');
  setBookPass(scanBook(book, '', '2024-05', '', []));
  setBookPass(null);
  assert.equal(livePass(book), null, 'dropped when the redraw ends');
});

test('one pass gathers each figure as the scan for it would', () => {
  const accounts = [
    { id: 'cash', name: '现金', type: '现金', initial: 0.1 },
    { id: 'card', name: '信用卡', type: '信用卡', initial: 0 },
    { id: 'card', name: '同号的卡', type: '信用卡', initial: 3 },
    { id: 'bank', name: '银行卡', type: '银行卡' },
  ];
  const txs = [
    rec('2024-05-01', 0.1, 'in', '工资', { accountId: 'bank' }),
    rec('2024-05-02', 0.2, 'out', '餐饮', { reimburse: true }),
    rec('2024-05-02', 0.7, 'out', '餐饮', { accountId: 'card' }),
    rec('2024-05-09', 300, 'out', '转账还款', { accountId: 'bank' }),
    rec('2024-05-10', 300, 'transfer', '转账', { accountId: 'bank', toAccountId: 'card' }),
    rec('2024-04-30', 123.45, 'out', '餐饮', { accountId: 'gone', reimburse: true }),
    rec('2024-04-03', 0.3, 'in', '退款', { source: '周期账单' }),
    rec('2024-03-15', 88.8, 'out', '住房'),
    rec('2024-05-3', 4, 'out', '交通'),
    rec('2024-05-07', '12.5', 'out', '娱乐'),
    rec('2024-05-00', 5000, 'out', '餐饮', { accountId: 'gone' }),
  ];
  const book = { ...newBook(txs), accounts };
  const months = ['2024-04', '2024-03', '2024-02'];
  const p = scanBook(book, '2024-05', '2024-05', '2024-04', months);

  const inMonth = txs.filter((t) => String(t.date).startsWith('2024-05'));
  assert.deepEqual(p.view, inMonth);
  assert.deepEqual(scanBook(book, '', '2024-05', '', months).view, txs, 'every entry when there is no month');
  const balance = (acc) => txs.reduce((bal, t) => {
    const amt = Number(t.amount) || 0;
    if (t.type === 'transfer') return bal - (t.accountId === acc.id ? amt : 0) + (t.toAccountId === acc.id ? amt : 0);
    if (t.accountId !== acc.id) return bal;
    return t.type === 'in' ? bal + amt : bal - amt;
  }, Number(acc.initial) || 0);
  assert.deepEqual(p.balances, accounts.map(balance));
  assert.equal(p.accIndex.get(accounts[2]), 2, 'two accounts with one id each keep their own balance');
  assert.equal(p.reimburse, 0.2 + 123.45);
  assert.equal(p.prevExpense, 123.45);
  assert.equal(p.budgetUsed.get('餐饮'), 0.2 + 0.7 + 5000, 'every expense of the month, counted or not');
  assert.equal(p.budgetUsed.get('转账还款'), 300);
  assert.equal(p.calendar[2], 0.2 + 0.7);
  assert.equal(p.calendar[0], 0, 'a date without a day of the month has none');
  assert.equal(p.calendar[3], 4, '"2024-05-3" is read as the third, as the calendar\'s own scan reads it');
  assert.deepEqual(p.months.get('2024-05'), { income: 0.1, expense: 0.2 + 0.7 + 4 + 12.5 + 5000 });
  assert.deepEqual(p.years.get('2024').count, txs.filter((t) => String(t.date).startsWith('2024')).length,
    'a year counts every record, as the list does');
  assert.deepEqual(p.forecast, { active: 2, inSum: 0, outSum: 123.45 + 88.8 }, 'recurring entries are left out of the forecast');
});

test('the keyword table finds the first rule with a word in the text', () => {
  const book = newBook();
  // Each text against a plain scan of the table, rule by rule and word by word.
  const texts = ['超市买菜', '京东快递 寄件', '美团外卖 午饭', '信用卡还款', '滴滴打车 加油', '工资到账', 'KTV 门票', 'ktv',
    '退货退款', '房租 电费', '转账给老王', '京东', '红包', '', '完全无关', '打印 咖啡', '充电桩停车', '办公软件 服务器'];
  const words = RULE_WORDS.flatMap(([w]) => w);
  texts.push(...words.map((w, i) => 'x' + w + words[(i * 7) % words.length]));
  // Without a type any row; as an expense only the expense categories' rows.
  const mismatches = texts.filter((d) => [undefined, 'out'].some((type) => {
    const plain = RULE_WORDS.findIndex(([list, cat]) => (!type || EXPENSE_CATS.includes(cat)) && list.some((w) => d.includes(w)));
    const want = plain < 0 ? '其他支出' : RULE_WORDS[plain][1];
    return classify(book, d, type) !== want;
  }));
  assert.deepEqual(mismatches, []);
  assert.equal(classify(book, '超市买菜', 'out'), '餐饮', 'an earlier rule wins over a shorter word of a later one');
  assert.equal(classify(book, '京东快递', 'out'), '购物');
  assert.equal(classify(book, '没有关键词', 'in'), '其他收入');
});
