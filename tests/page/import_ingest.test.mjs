// The one step from read entries to a book: dedupe keys, classification, the
// fields an entry carries into its record, and the counts of the summary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import fixtures from '../support/fixtures.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { readStatement } from '../../page/js/import/statements.js';

const { fixture, fixtureTest } = fixtures;

function book(extra = {}) {
  return { txs: [], learned: {}, rules: [], accounts: [{ id: 'cash', name: '现金' }, { id: 'bank', name: '银行卡' }], ...extra };
}
const entry = (date, desc, amount, type, more = {}) => ({ date, desc, amount, type, source: 'f', ...more });

test('ingestEntries: dedupe by today\'s key, within the batch and against the book', () => {
  const b = book();
  const entries = [
    entry('2024-01-01', '美团 · 午饭', 36, 'out'),
    entry('2024-01-01', '美团 · 午饭', 36, 'out'),
    entry('2024-01-01', '美团 · 午饭', 36, 'in'),
    entry('2024-01-02', '美团 · 午饭', 36, 'out'),
  ];
  assert.deepEqual(ingestEntries(b, entries), { added: 3, dup: 1, skip: 0 });
  assert.deepEqual(b.txs.map((t) => t.key), ['2024-01-01|36.00|美团 · 午饭|out', '2024-01-01|36.00|美团 · 午饭|in', '2024-01-02|36.00|美团 · 午饭|out']);
  // The same file again adds nothing.
  assert.deepEqual(ingestEntries(b, entries), { added: 0, dup: 4, skip: 0 });
  assert.equal(b.txs.length, 3);
});

test('ingestEntries: records take the file\'s category, else the book\'s classification; unusable amounts are refused', () => {
  const b = book({ rules: [{ keyword: '星巴', cat: '娱乐' }], learned: { 老王: '人情往来' } });
  const entries = [
    entry('2024-01-01', '美团外卖', 10, 'out', { cat: '日用百货', sourceId: '4200001' }),
    entry('2024-01-02', '星巴克 咖啡', 30, 'out'),
    entry('2024-01-03', '老王 · 还钱', 50, 'in'),
    entry('2024-01-04', '工资到账', 8500, 'in'),
    entry('2024-01-05', '', 5, 'out'),
    entry('2024-01-06', 'zero', 0, 'out'),
    entry('2024-01-07', 'huge', Infinity, 'out'),
  ];
  assert.deepEqual(ingestEntries(b, entries), { added: 5, dup: 0, skip: 2 });
  assert.deepEqual(b.txs.map((t) => [t.desc, t.cat, t.source, t.accountId]), [
    ['美团外卖', '购物', 'f', 'cash'],
    ['星巴克 咖啡', '娱乐', 'f', 'cash'],
    // the habit names an expense category: an income keeps to its own
    ['老王 · 还钱', '其他收入', 'f', 'cash'],
    ['工资到账', '工资', 'f', 'cash'],
    ['未命名', '其他支出', 'f', 'cash'],
  ]);
  // The file's id is carried by the entry only; the record's fields are today's.
  assert.deepEqual(Object.keys(b.txs[0]), ['id', 'key', 'date', 'desc', 'amount', 'type', 'cat', 'source', 'accountId', 'tags', 'note', 'reimburse']);
});

test('ingestEntries: invoices are deduped by their number first; results say what became of each entry', () => {
  const b = book();
  const inv = (desc, no, tax) => entry('2024-01-05', desc, 113, 'out', { source: '发票PDF', invoiceNo: no, tax });
  const entries = [inv('发票 · 甲', '111', 13), inv('发票 · 乙', '111', 13), inv('发票 · 甲', '222', 0), inv('发票 · 丙', undefined, null), entry('x', 'y', 0, 'out')];
  const sum = ingestEntries(b, entries, { results: true });
  assert.deepEqual([sum.added, sum.dup, sum.skip], [2, 2, 1]);
  assert.deepEqual(sum.results.map((r) => r.status), ['added', 'dupInvoiceNo', 'dup', 'added', 'refused']);
  assert.equal(sum.results[0].tx, b.txs[0]);
  assert.equal(sum.results[3].tx, b.txs[1]);
  assert.deepEqual(b.txs.map((t) => [t.desc, t.invoiceNo, t.tax, t.source]), [['发票 · 甲', '111', 13, '发票PDF'], ['发票 · 丙', undefined, undefined, '发票PDF']]);
  assert.ok(!('tax' in b.txs[1]) && !('invoiceNo' in b.txs[1]));
});

fixtureTest('a real WeChat Pay statement imported twice adds its rows once', async () => {
  const b = book();
  const rel = 'statements/trim21_微信支付账单(20200830-20200906).csv';
  const read = await readStatement(path.basename(rel), fs.readFileSync(fixture(rel)));
  assert.deepEqual(ingestEntries(b, read.entries), { added: 7, dup: 0, skip: 0 });
  assert.ok(b.txs.every((t) => t.source === 'trim21_微信支付账单(20200830-20200906)'));
  const again = await readStatement(path.basename(rel), fs.readFileSync(fixture(rel)));
  assert.deepEqual(ingestEntries(b, again.entries), { added: 0, dup: 7, skip: 0 });
});

fixtureTest('a real Alipay statement\'s own categories become the book\'s', async () => {
  const b = book();
  const rel = 'statements/deg_alipay_gbk_records.csv';
  const read = await readStatement(path.basename(rel), fs.readFileSync(fixture(rel)));
  assert.deepEqual(ingestEntries(b, read.entries), { added: 5, dup: 0, skip: 0 });
  assert.deepEqual(b.txs.map((t) => t.cat), ['亲友代付', '购物', '红包转账', '购物', '购物']);
  assert.deepEqual(b.customCats, { in: [], out: ['亲友代付'] });
});
