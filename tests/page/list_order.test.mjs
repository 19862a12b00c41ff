// The book kept in list order between redraws: whatever happened to the book
// since (entries added, removed, edited in place, another list), the order
// is the one a full sort of the stored order gives.
import test from 'node:test';
import assert from 'node:assert/strict';
import { listCmp, listOrder, monthSlice } from '../../page/js/ledger/list_order.js';

const sorted = (txs) => txs.slice().sort(listCmp);
let n = 0;
const tx = (date, id = 'x' + String(++n).padStart(4, '0')) => ({ id, date });

test('the order follows additions, removals, in-place edits and other books', () => {
  const book = { txs: [] };
  for (let i = 0; i < 300; i++) book.txs.push(tx('2024-' + String(1 + (i * 7) % 12).padStart(2, '0') + '-' + String(1 + i % 28).padStart(2, '0')));
  // Equal dates and equal identifiers: ties keep the stored order.
  book.txs.push(tx('2024-05-03', 'same'), tx('2024-05-03', 'same'), tx('2024-05-03', 'same'));
  const steps = [
    ['first sort', () => {}],
    ['one added', () => book.txs.push(tx('2024-06-30'))],
    ['a tie added after its equals', () => book.txs.push(tx('2024-05-03', 'same'))],
    ['many added', () => { for (let i = 0; i < 100; i++) book.txs.push(tx('2023-12-' + String(1 + i % 28).padStart(2, '0'))); }],
    ['one removed (the list replaced)', () => { book.txs = book.txs.filter((t, i) => i !== 17); }],
    ['a date edited in place', () => { book.txs[40].date = '2099-01-01'; }],
    ['a description edited in place', () => { book.txs[41].desc = 'x'; }],
    ['a date edited in place to an equal neighbour\'s', () => { book.txs[43].date = book.txs[44].date; }],
    ['another book', () => { book.txs = [tx('2020-01-01'), tx('2021-01-01')]; }],
    ['days stored with identifiers rising, falling, mixed and falling with a tie', () => {
      book.txs = [['02', 'a1'], ['02', 'a2'], ['02', 'a3'], ['03', 'b3'], ['03', 'b2'], ['03', 'b1'], ['04', 'c2'], ['04', 'c3'], ['04', 'c1'],
        ['05', 'd1'], ['05', 'd1'], ['05', 'd0'], ['02', 'a0']].map(([d, id]) => tx('2024-02-' + d, id));
    }],
    ['dates and identifiers that are not texts', () => {
      book.txs = [tx(20240101, 7), tx(null, 'a'), tx(undefined, 'b'), tx('2024-01-01', 10), tx('2024-01-01', 9), tx('2024-01-01', '10'), tx('20240101', 7)];
    }],
    ['emptied', () => { book.txs = []; }],
  ];
  for (const [name, change] of steps) {
    change();
    const got = listOrder(book);
    assert.deepEqual(got, sorted(book.txs), name);
    // The same objects in the tie, in stored order.
    assert.deepEqual(got.filter((t) => t.id === 'same'), book.txs.filter((t) => t.id === 'same'), name + ': ties');
  }
});

test('a month is the slice of the order whose dates begin with it', () => {
  const txs = ['2024-05-31', '2024-05', '2024-05-01', '2024-04-30', '2024-06-01', '2024-05-1', '2023-05-05', '2024-050', '']
    .map((d) => tx(d));
  const order = listOrder({ txs });
  for (const m of ['2024-05', '2024-04', '2024-06', '2023-05', '2022-01']) {
    assert.deepEqual(monthSlice(order, m), order.filter((t) => t.date.startsWith(m)), m);
  }
});
