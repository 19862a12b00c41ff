// Likely pairs and the undo journal on large books: the time to look for
// pairs after an import (a platform's and a bank's statement of n/2 entries
// each, one in ten of them paired, plus 5,000 identical fares on one day),
// and for the journal the time of a single delete, of clearing the book and
// of undoing the clear, with the heap the cleared book's entry keeps. Runs
// the page's modules in Node; figures only, median of three runs.
//
//   node --expose-gc bench/undo_pairs.js [sizes...]
'use strict';

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);

async function main() {
  const { findPairs } = await import('../page/js/ledger/pairs.js');
  const { createJournal, record, undoChange, watch } = await import('../page/js/ledger/undo.js');
  const { clearBook, deleteTx } = await import('../page/js/ledger/transactions.js');
  const { emptyState } = await import('../page/js/storage.js');

  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = (fn) => { const t = performance.now(); const r = fn(); return [performance.now() - t, r]; };
  const gc = () => { if (global.gc) global.gc(); };
  const day = (i) => new Date(Date.UTC(2020, 0, 1) + (i % 1500) * 86400000).toISOString().slice(0, 10);

  function book(n) {
    const b = emptyState();
    let id = 0;
    const add = (date, desc, amount, source, accountId) => b.txs.push({ id: 'i' + id++, key: 'k' + id, date, desc, amount, type: 'out', cat: '其他', source, accountId, tags: [], note: '' });
    for (let i = 0; i < n / 2; i++) {
      const amount = 1 + (i % 9973) / 100;
      add(day(i), '商户' + (i % 500) + ' · 商品', amount, '微信支付账单', 'wechat');
      add(day(i + (i % 10 === 0 ? 1 : 9)), i % 10 === 0 ? '财付通-商户' + (i % 500) : '刷卡消费', amount, '招商银行流水', 'bank');
    }
    for (let i = 0; i < 5000; i++) add('2021-06-01', '地铁', 4, i % 2 ? '微信支付账单' : '招商银行流水', i % 2 ? 'wechat' : 'bank');
    return b;
  }

  console.log('entries  pairs   find_ms  delete1_ms  clear_ms  undo_clear_ms  entry_heap_mb');
  for (const n of SIZES.length ? SIZES : [10000, 100000]) {
    const runs = [];
    for (let r = 0; r < 3; r++) {
      const b = book(n);
      const [find, pairs] = time(() => findPairs(b));
      const j = createJournal();
      const [del] = time(() => { const s = watch(b, []); deleteTx(b, b.txs[5].id); record(j, b, s, 'delete', 'default'); });
      gc();
      const heap0 = process.memoryUsage().heapUsed;
      let entry;
      const [clear] = time(() => { const s = watch(b, []); clearBook(b); entry = record(j, b, s, 'clear', 'default'); });
      gc();
      const heap1 = process.memoryUsage().heapUsed;
      const [undo] = time(() => undoChange(b, entry));
      runs.push({ pairs: pairs.length, find, del, clear, undo, heap: (heap1 - heap0) / 1048576, size: b.txs.length });
    }
    const m = (k) => median(runs.map((x) => x[k]));
    console.log([String(runs[0].size).padEnd(8), String(runs[0].pairs).padEnd(7), m('find').toFixed(1).padEnd(8), m('del').toFixed(1).padEnd(11),
      m('clear').toFixed(1).padEnd(9), m('undo').toFixed(1).padEnd(14), m('heap').toFixed(1)].join(' '));
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
