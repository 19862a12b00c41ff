// One window's changes carried onto a newer data file, record by record.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mergeRecords, mergeSnapshots } from '../../page/js/merge.js';

const r = (id, v = 0) => ({ id, v });

test('records: added and changed by id, deletions by id, theirs kept', () => {
  const base = [r('a'), r('b'), r('c')];
  // [case, mine, theirs, ids with their v in the result]
  const cases = [
    ['added on both sides', [...base, r('m')], [...base, r('t')], ['a0', 'b0', 'c0', 't0', 'm0']],
    ['changed here, untouched there', [r('a', 1), r('b'), r('c')], base, ['a1', 'b0', 'c0']],
    ['changed there, untouched here', base, [r('a'), r('b', 2), r('c')], ['a0', 'b2', 'c0']],
    ['deleted here, changed there', [r('a'), r('c')], [r('a'), r('b', 2), r('c')], ['a0', 'c0']],
    ['changed here, deleted there: kept', [r('a'), r('b', 1), r('c')], [r('a'), r('c')], ['a0', 'c0', 'b1']],
    ['both changed the same record: this window\'s', [r('a', 1), r('b'), r('c')], [r('a', 2), r('b'), r('c')], ['a1', 'b0', 'c0']],
    ['records without id by their text', [...base, { x: 1 }], [...base, { y: 1 }], ['a0', 'b0', 'c0', '{"y":1}', '{"x":1}']],
  ];
  for (const [name, mine, theirs, want] of cases) {
    assert.deepEqual(mergeRecords(base, mine, theirs).map((x) => ('id' in x ? x.id + x.v : JSON.stringify(x))), want, name);
  }
});

test('snapshots: one-sided keys, book states merged inside, the first version\'s keys follow', () => {
  const st = (txs, extra = {}) => JSON.stringify({ txs, ...extra });
  const base = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: st([r('a')]), ferrowick_txs: JSON.stringify([r('a')]), ferrowick_lang: 'zh', ferrowick_settings: '{}' };
  const mine = { ...base, ferrowick_v2_default: st([r('a'), r('m')], { budget: 0 }), ferrowick_lang: 'fr' };
  const theirs = {
    ...base,
    ferrowick_v2_default: st([r('a'), r('t')], { budget: 300 }),
    ferrowick_books: '[{"id":"default","name":"个人账本"},{"id":"bx","name":"小店"}]',
    ferrowick_v2_bx: st([r('x')]),
    ferrowick_settings: '{"dark":true}',
  };
  const out = mergeSnapshots(base, mine, theirs);
  const def = JSON.parse(out.ferrowick_v2_default);
  assert.deepEqual(def.txs.map((x) => x.id), ['a', 't', 'm']);
  assert.equal(def.budget, 300, 'an empty value the page filled in is no change');
  assert.deepEqual(JSON.parse(out.ferrowick_txs).map((x) => x.id), ['a', 't', 'm']);
  assert.equal(out.ferrowick_lang, 'fr');
  assert.equal(out.ferrowick_settings, '{"dark":true}');
  assert.equal(out.ferrowick_v2_bx, theirs.ferrowick_v2_bx);
  assert.deepEqual(JSON.parse(out.ferrowick_books).map((b) => b.id), ['default', 'bx']);

  // A book deleted there whose records changed here comes back with its place in the list.
  const gone = { ...base, ferrowick_books: '[{"id":"default","name":"个人账本"}]' };
  const b2 = { ...base, ferrowick_books: '[{"id":"default","name":"个人账本"},{"id":"bx","name":"小店"}]', ferrowick_v2_bx: st([r('x')]) };
  const mine2 = { ...b2, ferrowick_v2_bx: st([r('x'), r('y')]) };
  const out2 = mergeSnapshots(b2, mine2, gone);
  assert.deepEqual(JSON.parse(out2.ferrowick_v2_bx).txs.map((x) => x.id), ['x', 'y']);
  assert.deepEqual(JSON.parse(out2.ferrowick_books).map((b) => b.id), ['default', 'bx']);
});
