#!/usr/bin/env node
// Figures for importing a bank statement whose rows the readers now describe
// otherwise than earlier versions did (消费 named by its merchant, the
// counterpart's name instead of its account number), in Node on the page's
// own modules: reading and booking N rows into an empty book, and the same
// file again into the book as the earlier version stored it (records added,
// time). FERROWICK_BASELINE=<revision> (default HEAD) is measured in the same
// run beside it.
//   [FERROWICK_BASELINE=676edb4] node bench/import_former.js [rows…]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');

const ROOT = path.resolve(__dirname, '..');
const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0);
const BASE = process.env.FERROWICK_BASELINE || 'HEAD';
// Where the readers and the booking step described those rows as before.
const EARLIER = '676edb4';

function bankCsv(rows) {
  const lines = ['交易日期,摘要,交易场所,对方户名,对方账号,对方账户名称,支出,收入'];
  for (let i = 0; i < rows; i++) {
    const d = new Date(Date.UTC(2024, 0, 1) + (i % 366) * 86400000).toISOString().slice(0, 10);
    const amount = (1 + (i % 400) / 4).toFixed(2);
    if (i % 5 === 4) lines.push(`${d},转账,,,62220000${String(i % 900).padStart(8, '0')},客户${i % 900},,${amount}`);
    else lines.push(`${d},${i % 2 ? '消费' : '快捷支付'},商户${i % 997},财付通,,,${amount},`);
  }
  return lines.join('\n') + '\n';
}

async function revision(rev) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-bench-'));
  execFileSync('tar', ['-x', '-C', dir], { input: execFileSync('git', ['-C', ROOT, 'archive', rev, 'page/package.json', 'page/js'], { maxBuffer: 1 << 28 }) });
  return modules(path.join(dir, 'page/js/import'));
}

async function modules(dir) {
  const at = (f) => import(pathToFileURL(path.join(dir, f)).href);
  return { ...(await at('statements.js')), ...(await at('ingest.js')) };
}

const book = () => ({ txs: [], learned: {}, rules: [], accounts: [{ id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }] });
const OPTS = { accountId: 'bank', repair: true };

function timed(fn) {
  const t0 = process.hrtime.bigint();
  const out = fn();
  return { out, ms: Number(process.hrtime.bigint() - t0) / 1e6 };
}

(async () => {
  const earlier = await revision(EARLIER);
  const sides = [['now', await modules(path.join(ROOT, 'page/js/import'))], [BASE, await revision(BASE)]];
  for (const rows of SIZES.length ? SIZES : [10000, 100000]) {
    const csv = bankCsv(rows);
    // The book as the earlier version stored the file.
    const stored = book();
    earlier.ingestEntries(stored, earlier.readCSV(csv, '银行').entries, OPTS);
    for (const [name, m] of sides) {
      const read = timed(() => m.readCSV(csv, '银行').entries);
      const fresh = book();
      const into = timed(() => m.ingestEntries(fresh, read.out, OPTS));
      const again = structuredClone(stored);
      const re = timed(() => m.ingestEntries(again, m.readCSV(csv, '银行').entries, OPTS));
      console.log(`${rows} rows ${name.padEnd(8)} read ${read.ms.toFixed(0)} ms, book ${into.ms.toFixed(0)} ms (${into.out.added} added); `
        + `into the earlier book ${re.ms.toFixed(0)} ms with reading: ${re.out.added} added, ${re.out.dup} found, ${re.out.fixed} corrected`);
    }
  }
})().catch((e) => { console.error(e); process.exit(1); });
