// A statement imported by an earlier version and imported again after its
// readers came to describe some rows otherwise (a generic 消费 named by its
// merchant, the counterpart's name instead of its account number, a cheque by
// its number): the records stored then are found, nothing is added twice, and
// real repeats stay repeats. The earlier version itself (its readers and its
// booking step, taken from the history) stores the book being imported into.
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import fixtures from '../support/fixtures.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { readCSV, readStatement } from '../../page/js/import/statements.js';
import { readOFX, readQIF } from '../../page/js/import/ofx_qif.js';
import { txKey } from '../../page/js/ledger/transactions.js';

const { fixture, fixtureTest } = fixtures;
const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
// The last revision before the readers described those rows otherwise.
const PREVIOUS = '676edb4';

let prev = null;
let prevMissing = '';
before(async () => {
  try {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-previous-'));
    const tar = execFileSync('git', ['-C', ROOT, 'archive', PREVIOUS, 'page/package.json', 'page/js'], { stdio: ['ignore', 'pipe', 'ignore'] });
    execFileSync('tar', ['-x', '-C', dir], { input: tar });
    const at = (f) => import(pathToFileURL(path.join(dir, 'page/js/import', f)).href);
    prev = { ...(await at('statements.js')), ...(await at('ofx_qif.js')), ...(await at('ingest.js')) };
  } catch (e) {
    prevMissing = `revision ${PREVIOUS} is not in this clone's history`;
  }
});
const needPrevious = (t) => {
  if (prev) return true;
  t.skip(prevMissing);
  return false;
};

const book = () => ({ txs: [], learned: {}, rules: [], accounts: [{ id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }] });
const OPTS = { accountId: 'bank', repair: true };
const counts = (s) => ({ added: s.added, dup: s.dup, fixed: s.fixed });
const descs = (b) => b.txs.map((t) => t.desc);

// Each: the file, how a reader (the earlier one or the present one) reads it,
// the rows of an earlier statement it overlaps (its first days), and what the
// present reader calls the rows it describes otherwise now.
const BANK = `交易日期,摘要,交易场所,对方户名,支出,收入
2024-03-01,消费,广东三元麦当劳,财付通,35.00,
2024-03-01,消费,肯德基,财付通,35.00,
2024-03-01,消费,,财付通,35.00,
2024-03-02,消费,星巴克,,30.00,
2024-03-02,消费,星巴克,,30.00,
2024-03-03,快捷支付,美团,,18.50,
2024-03-03,工资,,某某公司,,8000.00
`;
const PARTY = `交易日期,摘要,对方账号,对方账户名称,交易金额
2024-04-01,转账,6222000011112222,张三,200.00
2024-04-01,转账,6222000011113333,李四,200.00
2024-04-02,转账,6222000044445555,某某公司工资户,8000.00
2024-04-03,转账,6222000011112222,张三,200.00
`;
const QIF = `!Type:Bank
D2024-03-05
T-120.00
N1234
^
D2024-03-05
T-120.00
N1235
^
D2024-03-05
T-120.00
NATM
^
D2024-03-06
T-99.00
N1236
PLandlord
^
D2024-03-07
T-45.00
N1237
^
`;
const OFX = `<OFX><BANKTRANLIST>
<STMTTRN><TRNTYPE>CHECK<DTPOSTED>20240310<TRNAMT>-250.00<CHECKNUM>501</STMTTRN>
<STMTTRN><TRNTYPE>CHECK<DTPOSTED>20240310<TRNAMT>-250.00<CHECKNUM>502</STMTTRN>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240311<TRNAMT>-12.00<PAYEE>Corner Shop</STMTTRN>
<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240312<TRNAMT>-8.00<NAME>Bakery</STMTTRN>
</BANKTRANLIST></OFX>`;
const FILES = [
  { name: 'bank statement: merchant of a generic summary', read: (m) => m.readCSV(BANK, '银行').entries, overlap: 2,
    renamed: ['广东三元麦当劳 · 消费', '肯德基 · 消费', '星巴克 · 消费', '星巴克 · 消费', '美团 · 快捷支付'] },
  { name: 'bank statement: the counterpart\'s name before its account number', read: (m) => m.readCSV(PARTY, '银行').entries, overlap: 2,
    renamed: ['张三 · 转账', '李四 · 转账', '某某公司工资户 · 转账', '张三 · 转账'] },
  { name: 'QIF cheques', read: (m) => m.readQIF(QIF, 'QIF').entries, overlap: 2,
    renamed: ['支票 1234', '支票 1235', 'ATM 取现', '支票 1237'] },
  { name: 'OFX cheques and payees', read: (m) => m.readOFX(OFX, 'OFX').entries, overlap: 1,
    renamed: ['支票 501', '支票 502', 'Corner Shop'] },
];
const firstDays = (entries, n) => {
  const days = [...new Set(entries.map((e) => e.date))].sort().slice(0, n);
  return entries.filter((e) => days.includes(e.date));
};

for (const f of FILES) {
  test(`${f.name}: stored by an earlier version, the file again adds nothing and takes the present descriptions`, (t) => {
    if (!needPrevious(t)) return;
    const b = book();
    const old = prev.ingestEntries(b, f.read(prev), OPTS);
    const now = f.read({ readCSV, readQIF, readOFX });
    assert.equal(old.added, now.length);
    assert.deepEqual(now.filter((e) => e.formerDesc !== undefined).map((e) => e.desc), f.renamed);
    assert.deepEqual(counts(ingestEntries(b, now, OPTS)), { added: 0, dup: now.length - f.renamed.length, fixed: f.renamed.length });
    assert.deepEqual(descs(b), now.map((e) => e.desc));
    // The records now carry the present keys: a third import finds them all as they are.
    assert.deepEqual(counts(ingestEntries(b, f.read({ readCSV, readQIF, readOFX }), OPTS)), { added: 0, dup: now.length, fixed: 0 });
  });

  test(`${f.name}: an earlier import of its first days, then the whole file: only the later rows come in`, (t) => {
    if (!needPrevious(t)) return;
    const b = book();
    const part = firstDays(f.read(prev), f.overlap);
    prev.ingestEntries(b, part, OPTS);
    const now = f.read({ readCSV, readQIF, readOFX });
    assert.equal(ingestEntries(b, now, OPTS).added, now.length - part.length);
    assert.equal(b.txs.length, now.length);
    // Without repairs the stored records stay as they were, and still match.
    const c = book();
    prev.ingestEntries(c, f.read(prev), OPTS);
    const kept = descs(c);
    assert.deepEqual(counts(ingestEntries(c, now, { accountId: 'bank' })), { added: 0, dup: now.length, fixed: 0 });
    assert.deepEqual(descs(c), kept);
  });

  test(`${f.name}: imported by this version, the file again adds nothing`, () => {
    const now = () => f.read({ readCSV, readQIF, readOFX });
    const b = book();
    assert.equal(ingestEntries(b, now(), OPTS).added, now().length);
    assert.deepEqual(counts(ingestEntries(b, now(), OPTS)), { added: 0, dup: now().length, fixed: 0 });
  });
}

test('real repeats stay repeats; a different purchase of the same amount that day is not taken for another', () => {
  const now = readCSV(BANK, '银行').entries;
  const b = book();
  ingestEntries(b, now, OPTS);
  // Two identical 星巴克 coffees of one day are two records, as are the three 35.00 of 1 March.
  assert.deepEqual(b.txs.filter((t) => t.date === '2024-03-02').map((t) => t.key), ['2024-03-02|30.00|星巴克 · 消费|out', '2024-03-02|30.00|星巴克 · 消费|out#2']);
  assert.equal(b.txs.filter((t) => t.date === '2024-03-01').length, 3);
  // What an earlier version stored of a single 消费 of 1 March: one record.
  const c = book();
  c.txs.push({ id: 'x', key: txKey('2024-03-01', 35, '财付通 · 消费', 'out'), date: '2024-03-01', desc: '财付通 · 消费', amount: 35, type: 'out', cat: '其他', source: '银行', accountId: 'bank', tags: [], note: '', reimburse: false });
  assert.equal(ingestEntries(c, now, OPTS).added, now.length - 1);
  assert.equal(c.txs.length, now.length);
  // A typed 35.00 of that day (its own description) is never one of them.
  const d = book();
  d.txs.push({ id: 'y', key: txKey('2024-03-01', 35, '午饭', 'out'), date: '2024-03-01', desc: '午饭', amount: 35, type: 'out', cat: '餐饮', source: '手动', accountId: 'bank', tags: [], note: '', reimburse: false });
  assert.equal(ingestEntries(d, now, OPTS).added, now.length);
});

test('a description the user changed stays; one matched by its earlier key is renamed only in its own import\'s records', () => {
  const entries = readQIF(QIF, 'QIF').entries;
  const stored = (desc, key, source) => ({ id: desc, key, date: '2024-03-07', desc, amount: 45, type: 'out', cat: '其他', source, accountId: 'bank', tags: [], note: '', reimburse: false });
  const oldKey = txKey('2024-03-07', 45, '导入账目', 'out');
  const last = entries.filter((e) => e.date === '2024-03-07');
  for (const [rec, desc, fixed] of [
    [stored('房租押金', oldKey, 'QIF'), '房租押金', 0],
    [stored('导入账目', oldKey, '手动'), '导入账目', 0],
    [stored('导入账目', oldKey, 'QIF'), '支票 1237', 1],
  ]) {
    const b = book();
    b.txs.push(rec);
    assert.deepEqual(counts(ingestEntries(b, last, OPTS)), { added: 0, dup: 1 - fixed, fixed });
    assert.equal(b.txs[0].desc, desc);
  }
});

fixtureTest('ICBC debit statement: the merchant rows an earlier version stored as 财付通 · 消费 are found, and take their merchants', async (t) => {
  if (!needPrevious(t)) return;
  const bytes = new Uint8Array(fs.readFileSync(fixture('statements', 'deg_icbc_debit_v2.csv')));
  const name = 'deg_icbc_debit_v2.csv';
  const b = book();
  const old = prev.ingestEntries(b, (await prev.readStatement(name, bytes)).entries, OPTS);
  const now = (await readStatement(name, bytes)).entries;
  const renamed = now.filter((e) => e.formerDesc !== undefined);
  assert.deepEqual(renamed.map((e) => [e.formerDesc, e.desc]), [
    ['深圳市财付通支付科技有限公司 · 消费', '广东三元麦当劳食品有 · 消费'],
    ['深圳市财付通支付科技有限公司 · 消费', '财付通-群收款 · 消费'],
    ['深圳市财付通支付科技有限公司 · 退款', '财付通-微信红包 · 退款'],
  ]);
  assert.deepEqual(counts(ingestEntries(b, now, OPTS)), { added: 0, dup: old.added - 3, fixed: 3 });
  assert.deepEqual(descs(b), now.map((e) => e.desc));
  // The file's later half imported first by the earlier version, then all of it.
  const c = book();
  const half = (await prev.readStatement(name, bytes)).entries.slice(Math.floor(now.length / 2));
  prev.ingestEntries(c, half, OPTS);
  assert.equal(ingestEntries(c, now, OPTS).added, now.length - half.length);
});

fixtureTest('OFX cheque and ATM rows with their ids: found by their ids, and named by number and type', async (t) => {
  if (!needPrevious(t)) return;
  const bytes = new Uint8Array(fs.readFileSync(fixture('statements', 'ofxtools_stmtrs_xml200.ofx')));
  const name = 'ofxtools_stmtrs_xml200.ofx';
  const b = { ...book(), accounts: [{ id: 'usd', name: 'Checking', type: '银行卡', initial: 0, currency: 'USD' }] };
  const opts = { accountId: 'usd', repair: true };
  prev.ingestEntries(b, (await prev.readStatement(name, bytes)).entries, opts);
  const now = (await readStatement(name, bytes)).entries;
  assert.ok(now.some((e) => e.formerDesc === '导入账目' && /^支票 \d+/.test(e.desc)));
  assert.ok(now.some((e) => e.formerDesc === '导入账目' && e.desc === 'ATM 取现'));
  assert.deepEqual(counts(ingestEntries(b, now, opts)), { added: 0, dup: now.length - 2, fixed: 2 });
  assert.deepEqual(descs(b), now.map((e) => e.desc));
});
