// The search index finds exactly the entries a test of each entry's own
// fields finds, in list order, within any part of the list.
import test from 'node:test';
import assert from 'node:assert/strict';
import { entryHas, searchIndex, searchRange } from '../../page/js/ledger/search_index.js';

const list = [
  { desc: '午饭', note: '备注', tags: ['出差', '报销'] },
  { desc: '打车', note: '', tags: [] },
  { desc: 42, tags: null },
  { desc: '午饭 · 商户1', note: '午', tags: [null, '差旅'] },
  { desc: undefined, note: '午饭', tags: 'not a list' },
  { desc: 'a\u0000b', note: 'x' },
  { desc: '商户12', note: '商户1' },
];

test('each query finds the entries whose own fields hold it, never across two fields or two entries', () => {
  const index = searchIndex(list);
  const queries = ['午饭', '午', '备注', '出差,报销', ',差旅', '饭备', '报销打', '差旅undefined', '42', 'undefined',
    '商户1', '户12', 'a\u0000b', '\u0000', 'x', '不在', 'not a list'];
  for (const q of queries) {
    for (const [from, to] of [[0, list.length], [1, 4], [3, 4], [4, 4], [6, 7]]) {
      const want = list.slice(from, to).filter((t) => entryHas(t, q));
      assert.deepEqual(searchRange(index, q, from, to), want, JSON.stringify(q) + ' in ' + from + '..' + to);
    }
  }
  assert.deepEqual(searchRange(index, '饭备'), [], 'description and note are not joined');
  assert.deepEqual(searchRange(index, '午饭').length, 3);
});
