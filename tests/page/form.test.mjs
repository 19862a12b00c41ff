// Entries made in several pieces, as ledger functions of a book: a payment
// split over categories, a shared bill with the others' shares lent, and the
// split lines and tags as typed.
import test from 'node:test';
import assert from 'node:assert/strict';
import { addAATx, addSplitTx, parseSplitLines, parseTags } from '../../page/js/ledger/split.js';
import { state } from '../../page/js/state.js';

function newBook() {
  return { txs: [], learned: {}, rules: [], loans: [], accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }] };
}

test('split entries', async (t) => {
  await t.test('parts that add up are recorded one per category, each with its own key', () => {
    const book = newBook();
    const r = addSplitTx(book, '2024-05-01', '拆分账单', 150, 'out', [{ cat: '餐饮', amount: 120 }, { cat: '交通', amount: 30 }],
      { accountId: 'cash', tags: ['a'], note: 'n' });
    assert.deepEqual(r, { ok: true, count: 2 });
    assert.deepEqual(book.txs.map((x) => [x.desc, x.amount, x.cat, x.source, x.key.split(':')[0], x.tags, x.note]),
      [['拆分账单（拆分）', 120, '餐饮', '拆分', 'split', ['a'], 'n'], ['拆分账单（拆分）', 30, '交通', '拆分', 'split', ['a'], 'n']]);
    assert.notEqual(book.txs[0].key, book.txs[1].key);
    // The same split again is recorded again.
    assert.equal(addSplitTx(book, '2024-05-01', '拆分账单', 150, 'out', [{ cat: '餐饮', amount: 150 }], {}).count, 1);
  });

  await t.test('a total that does not match is refused with both sums, and nothing is added', () => {
    const book = newBook();
    const r = addSplitTx(book, '2024-05-01', '聚餐', 151, 'out', [{ cat: '餐饮', amount: 120 }, { cat: '交通', amount: 30 }], {});
    assert.deepEqual(r, { ok: false, msg: '拆分合计 ¥150.00 不等于总金额 ¥151.00' });
    assert.equal(book.txs.length, 0);
  });

  await t.test('the mismatch message shows figures while amounts are hidden', (tt) => {
    state.settings = { hideAmounts: true };
    tt.after(() => { state.settings = {}; });
    const r = addSplitTx(newBook(), '2024-05-01', 'x', 10, 'out', [{ cat: '餐饮', amount: 5 }], {});
    assert.deepEqual(r, { ok: false, msg: '拆分合计 ¥5.00 不等于总金额 ¥10.00' });
  });

  await t.test('tolerance of a cent, and a sum that is not a number', () => {
    const cases = [
      [150.005, [['餐饮', 150]], true],
      [150, [['餐饮', 100], ['交通', 49.99]], true],
      [150, [['餐饮', 100], ['交通', 49.98]], false],
      [150, [['餐饮', NaN]], false],
    ];
    for (const [total, parts, ok] of cases) {
      const list = parts.map(([cat, amount]) => ({ cat, amount }));
      assert.equal(addSplitTx(newBook(), '2024-05-01', 'x', total, 'out', list, {}).ok, ok, `${total} ${JSON.stringify(parts)}`);
    }
  });

  await t.test('a zero part is not counted', () => {
    const book = newBook();
    assert.deepEqual(addSplitTx(book, '2024-05-01', '午饭', 30, 'out', [{ cat: '餐饮', amount: 30 }, { cat: '交通', amount: 0 }], {}),
      { ok: true, count: 1 });
    assert.equal(book.txs.length, 1);
  });
});

test('split lines and tags as typed', () => {
  const cases = [
    ['人情 往来 50', [{ cat: '人情 往来', amount: 50 }]],
    ['餐饮120', []],
    ['餐饮\u3000120', [{ cat: '餐饮', amount: 120 }]],
    ['餐饮 1.2.3', [{ cat: '餐饮', amount: NaN }]],
    ['餐饮 -5', []],
    ['  交通\t30  ', [{ cat: '交通', amount: 30 }]],
    ['餐饮 120\n\n  交通 30  \n随便写', [{ cat: '餐饮', amount: 120 }, { cat: '交通', amount: 30 }]],
    [undefined, []],
  ];
  for (const [text, want] of cases) assert.deepEqual(parseSplitLines(text), want, JSON.stringify(text));
  assert.deepEqual(parseTags('出差，公司, 家,, '), ['出差', '公司', '家']);
  assert.deepEqual(parseTags(''), []);
});

test('shared bills', async (t) => {
  await t.test('own share as an expense, the rest as one receivable', () => {
    const book = newBook();
    const r = addAATx(book, '2024-05-15', '聚餐', 100, 3, { cat: '餐饮', accountId: 'cash' }, true);
    assert.equal(r.ok, true);
    assert.equal(r.own, 33.33);
    const [t0] = book.txs;
    assert.deepEqual([t0.desc, t0.amount, t0.cat, t0.source, t0.type], ['聚餐（AA 3 人，自己那份）', 33.33, '餐饮', 'AA分摊', 'out']);
    assert.match(t0.key, /^aa:/);
    assert.equal(r.loan, book.loans[0]);
    assert.deepEqual([r.loan.person, r.loan.dir, r.loan.amount, r.loan.date, r.loan.due, r.loan.settled],
      ['聚餐', 'out', 66.67, '2024-05-15', '', false]);
  });

  await t.test('the number of people is at least two', () => {
    const book = newBook();
    for (const people of ['1', '0', '', '2.9', '-4']) {
      assert.equal(addAATx(book, '2024-05-01', '饭', 100, people, {}, false).own, 50, `people ${JSON.stringify(people)}`);
    }
    assert.equal(book.txs.at(-1).desc, '饭（AA 2 人，自己那份）');
    assert.equal(book.loans.length, 0, 'no receivable when it is not asked for');
  });

  await t.test('an own share of 0.00 records only the receivable', () => {
    const book = newBook();
    const r = addAATx(book, '2024-05-01', '', 0.01, 3, {}, true);
    assert.equal(r.ok, false);
    assert.equal(r.own, 0);
    assert.deepEqual([r.loan.person, r.loan.amount], ['AA同伴', 0.01]);
    assert.equal(book.txs.length, 0);
  });
});
