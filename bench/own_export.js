// The book's own export read back: for books of 10k and 100k entries written
// in English, the time to read the CSV and the workbook, to book them into an
// empty book, and to read the same file into that book again (all
// duplicates). Runs the page's modules in Node (no browser); figures only,
// median of three runs.
//
//   node bench/own_export.js [sizes...]
'use strict';

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);

async function main() {
  const { buildCSV } = await import('../page/js/export/csv_print.js');
  const { buildXLSX } = await import('../page/js/export/workbook.js');
  const { readStatement } = await import('../page/js/import/statements.js');
  const { ingestEntries } = await import('../page/js/import/ingest.js');
  const { addTransfer, addTx } = await import('../page/js/ledger/transactions.js');
  const { emptyState } = await import('../page/js/storage.js');
  const { setLang } = await import('../page/js/i18n.js');

  const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const time = async (fn) => { const t = performance.now(); const r = await fn(); return [performance.now() - t, r]; };

  console.log('entries  format  bytes      read_ms  book_ms  again_ms  added  dup');
  for (const n of SIZES.length ? SIZES : [10000, 100000]) {
    const b = emptyState();
    b.accounts.push({ id: 'card', name: '招行信用卡', type: '信用卡', initial: 0 });
    const cats = ['餐饮', '交通', '购物', '住房', '娱乐', '转账还款'];
    for (let i = 0; i < n; i++) {
      const d = new Date(Date.UTC(2020, 0, 1) + (i % 2000) * 86400000).toISOString().slice(0, 10);
      if (i % 37 === 0) addTransfer(b, d, 100 + (i % 900), 'bank', 'card');
      else addTx(b, d, '美团外卖 午饭 "订单" ' + (i % 3000), Math.round(((i * 7919) % 100000) + 1) / 100, i % 20 ? 'out' : 'in', '手动',
        { cat: i % 20 ? cats[i % cats.length] : '工资', accountId: ['cash', 'bank', 'wechat', 'card'][i % 4], allowDup: true,
          tags: i % 5 ? [] : ['报销', '出差'], note: i % 7 ? '' : '备注, 第二行\n"引号"' });
    }
    setLang('en');
    const files = [
      ['csv', 'Ferrowick-book.csv', new TextEncoder().encode(buildCSV(b))],
      ['xlsx', 'Ferrowick-book.xlsx', new Uint8Array(await (await buildXLSX(b, '2024-05')).arrayBuffer())],
    ];
    setLang('zh');
    for (const [format, name, bytes] of files) {
      const runs = { read: [], book: [], again: [] };
      let added = 0;
      let dup = 0;
      for (let k = 0; k < 3; k++) {
        const [readMs, read] = await time(() => readStatement(name, bytes));
        const target = emptyState();
        const [bookMs, first] = await time(() => ingestEntries(target, read.entries, {}));
        const [againMs, second] = await time(() => ingestEntries(target, read.entries, {}));
        runs.read.push(readMs);
        runs.book.push(bookMs);
        runs.again.push(againMs);
        added = first.added;
        dup = second.dup;
      }
      console.log([String(n).padEnd(8), format.padEnd(6), String(bytes.length).padEnd(10),
        median(runs.read).toFixed(0).padStart(7), median(runs.book).toFixed(0).padStart(8),
        median(runs.again).toFixed(0).padStart(9), String(added).padStart(6), String(dup).padStart(6)].join(' '));
    }
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
