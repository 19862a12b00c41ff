// The undo journal: each destructive change taken back exactly (ids, keys,
// order, accounts, the book's small parts), judged on the stored book, with
// later unrelated edits kept.
import test from 'node:test';
import assert from 'node:assert/strict';
import { UNDO_LIMIT, createJournal, record, recordGroup, takeLast, undoChange, watch } from '../../page/js/ledger/undo.js';
import { addTx, clearBook, deleteTx, removeTxs } from '../../page/js/ledger/transactions.js';
import { addRule, applyRulesToExisting, learnCategory } from '../../page/js/ledger/categories.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { MERGE_FIELDS, findPairs, mergePair } from '../../page/js/ledger/pairs.js';
import { emptyState } from '../../page/js/storage.js';

const stored = (b) => JSON.stringify(b);

function sample() {
  const b = emptyState();
  b.accounts.push({ id: 'cmb', name: '招商银行1111', type: '银行卡', initial: 0 });
  addTx(b, '2024-03-01', '美团 · 外卖', 25, 'out', '支付宝交易明细', { accountId: 'alipay', sourceId: 'A1', cat: '餐饮' });
  addTx(b, '2024-03-01', '地铁', 4, 'out', '手动', { accountId: 'cash' });
  addTx(b, '2024-03-02', '支付宝-美团', 25, 'out', '招商银行流水', { accountId: 'cmb' });
  addTx(b, '2024-03-03', '咖啡 星巴克', 30, 'out', '手动', { accountId: 'cash' });
  addTx(b, '2024-03-04', '工资', 8000, 'in', '手动', { accountId: 'bank' });
  return b;
}

// [change, fields it may overwrite, what it does]
const CHANGES = [
  ['delete one', [], (b) => deleteTx(b, b.txs[1].id)],
  ['delete selected', [], (b) => { const ids = new Set([b.txs[0].id, b.txs[3].id]); removeTxs(b, (t) => ids.has(t.id)); }],
  ['delete filtered', [], (b) => removeTxs(b, (t) => t.type === 'out')],
  ['clear', [], (b) => clearBook(b)],
  ['re-categorise', ['cat'], (b) => learnCategory(b, b.txs[3], '娱乐')],
  ['apply rules', ['cat'], (b) => { addRule(b, '美团', '购物'); applyRulesToExisting(b); }],
  ['merge', MERGE_FIELDS, (b) => mergePair(b, findPairs(b)[0])],
  ['import with a correction', ['date', 'type', 'cat', 'accountId', 'key', 'sourceId'], (b) => {
    const s = ingestEntries(b, [
      { date: '2024-03-05', desc: '新店', amount: 12, type: 'out', source: '招商银行流水', cat: '奇怪分类' },
      // the same row as stored, in another account: corrected in place
      { date: '2024-03-02', desc: '支付宝-美团', amount: 25, type: 'out', source: '招商银行流水' },
    ], { accountId: 'bank', repair: true });
    assert.deepEqual([s.added, s.fixed], [1, 1]);
  }],
];

test('every destructive change undone gives back the stored book as it was', () => {
  for (const [name, fields, change] of CHANGES) {
    const b = sample();
    // The correction takes records of the old default account.
    if (name.startsWith('import')) b.txs[2].accountId = 'cash';
    const before = stored(b);
    const j = createJournal();
    const snap = watch(b, fields);
    change(b);
    assert.notEqual(stored(b), before, name + ' changed the book');
    const entry = record(j, b, snap, name, 'default');
    assert.ok(entry, name);
    undoChange(b, takeLast(j, 'default'));
    assert.equal(stored(b), before, name);
  }
});

test('later unrelated edits stay when an earlier change is undone', () => {
  const b = sample();
  const j = createJournal();
  const ids = b.txs.map((t) => t.id);
  const snap = watch(b, []);
  removeTxs(b, (t) => t.id === ids[1] || t.id === ids[2]);
  record(j, b, snap, 'delete selected', 'default');
  // Afterwards: a new entry, a note on one that stayed, and the one the
  // deleted pair followed removed too.
  addTx(b, '2024-03-09', '晚饭', 60, 'out', '手动', { accountId: 'cash' });
  b.txs.find((t) => t.id === ids[3]).note = '和朋友';
  const snap2 = watch(b, ['cat']);
  learnCategory(b, b.txs.find((t) => t.id === ids[4]), '奖金');
  record(j, b, snap2, 're-categorise', 'default');
  // A later change to the same field wins over an older undo.
  undoChange(b, j.entries[0]);
  assert.deepEqual(b.txs.map((t) => t.id), [ids[0], ids[1], ids[2], ids[3], ids[4], b.txs[5].id]);
  assert.equal(b.txs[3].note, '和朋友');
  assert.equal(b.txs[4].cat, '奖金');
  assert.equal(b.txs[5].desc, '晚饭');
});

test('a re-categorisation changed again since keeps the newer category', () => {
  const b = sample();
  const j = createJournal();
  const snap = watch(b, ['cat']);
  learnCategory(b, b.txs[3], '娱乐');
  const e = record(j, b, snap, 're-categorise', 'default');
  b.txs[3].cat = '餐饮';
  undoChange(b, e);
  assert.equal(b.txs[3].cat, '餐饮');
  assert.equal(b.learned['咖啡 星巴克'], undefined, 'the habit it learned is forgotten');
});

test('a removed entry whose neighbour went since comes back at its place', () => {
  const b = sample();
  const ids = b.txs.map((t) => t.id);
  const j = createJournal();
  const snap = watch(b, []);
  deleteTx(b, ids[2]);
  const e = record(j, b, snap, 'delete one', 'default');
  deleteTx(b, ids[1]);
  undoChange(b, e);
  assert.deepEqual(b.txs.map((t) => t.id), [ids[0], ids[2], ids[3], ids[4]]);
});

test('a cleared book of 200,000 entries comes back whole and in order', () => {
  const b = emptyState();
  for (let i = 0; i < 200000; i++) b.txs.push({ id: 'i' + i, key: 'k' + i, date: '2024-01-01', desc: 'x', amount: 1, type: 'out' });
  const order = b.txs.map((t) => t.id).join();
  const j = createJournal();
  const snap = watch(b, []);
  clearBook(b);
  undoChange(b, record(j, b, snap, 'clear', 'default'));
  assert.equal(b.txs.map((t) => t.id).join(), order);
});

test('the journal keeps the last changes, each for its own book', () => {
  const j = createJournal();
  const b = sample();
  for (let i = 0; i < UNDO_LIMIT + 5; i++) {
    const snap = watch(b, []);
    addTx(b, '2024-04-01', 'n' + i, 1 + i, 'out', '手动');
    record(j, b, snap, 'n' + i, i % 2 ? 'other' : 'default');
  }
  assert.equal(j.entries.length, UNDO_LIMIT);
  assert.equal(takeLast(j, 'default').label, 'n' + (UNDO_LIMIT + 4));
  assert.equal(takeLast(j, 'other').label, 'n' + (UNDO_LIMIT + 3));
  const snap = watch(b, ['cat']);
  assert.equal(record(j, b, snap, 'nothing', 'default'), null, 'a change that changed nothing is not kept');
});

test('a batch of files is one step, and what the user did between its files stays', () => {
  const b = sample();
  const before = b.txs.map((t) => t.id);
  const j = createJournal();
  const file = (desc) => {
    const snap = watch(b, ['cat']);
    ingestEntries(b, [{ date: '2024-03-07', desc, amount: 5, type: 'out', source: desc }], { accountId: 'bank' });
    return record(j, b, snap, '', 'default');
  };
  const first = file('甲');
  addTx(b, '2024-03-07', '手记', 7, 'out', '手动');
  const typed = b.txs.at(-1).id;
  const second = file('乙');
  const entry = recordGroup(j, [first, second], 'import', 'default');
  assert.deepEqual(j.entries, [entry]);
  undoChange(b, takeLast(j, 'default'));
  assert.deepEqual(b.txs.map((t) => t.id), [...before, typed]);
});
