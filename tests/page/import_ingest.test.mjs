// The one step from read entries to a book: dedupe by the file's ids and by
// occurrence keys, the account and sign of each entry, corrections of what an
// older import got wrong, the balance check, and the counts of the summary.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import fixtures from '../support/fixtures.js';
import { fileAccount, importAccountFor, ingestEntries, payAccount, rememberImportAccount } from '../../page/js/import/ingest.js';
import { readCSV, readStatement } from '../../page/js/import/statements.js';
import { accountBalance } from '../../page/js/ledger/accounts.js';
import { addTransfer, isCounted, txKey } from '../../page/js/ledger/transactions.js';

const { fixture, fixtureTest } = fixtures;

const ACCOUNTS = [
  { id: 'cash', name: '现金', type: '现金', initial: 0 },
  { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
  { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
  { id: 'wechat', name: '微信', type: '微信', initial: 0 },
];
function book(extra = {}) {
  return { txs: [], learned: {}, rules: [], accounts: ACCOUNTS.map((a) => ({ ...a })), ...extra };
}
const entry = (date, desc, amount, type, more = {}) => ({ date, desc, amount, type, source: 'f', ...more });
const counts = (s) => [s.added, s.dup, s.skip, s.fixed];

test('identical rows of one file are each a record; the same file again adds nothing', () => {
  const b = book();
  const ride = entry('2024-01-01', '地铁', 4, 'out');
  const file = [ride, { ...ride }, entry('2024-01-01', '地铁', 4, 'in'), { ...ride }, entry('2024-01-02', '地铁', 4, 'out')];
  assert.deepEqual(counts(ingestEntries(b, file)), [5, 0, 0, 0]);
  const base = '2024-01-01|4.00|地铁|out';
  assert.deepEqual(b.txs.map((t) => t.key), [base, base + '#2', '2024-01-01|4.00|地铁|in', base + '#3', '2024-01-02|4.00|地铁|out']);
  assert.deepEqual(counts(ingestEntries(b, file)), [0, 5, 0, 0]);
  // A later statement listing only one of those rides finds it there.
  assert.deepEqual(counts(ingestEntries(b, [ride])), [0, 1, 0, 0]);
  assert.equal(b.txs.length, 5);
});

test('keys stored by older imports stay valid: their first occurrence matches, the repeats they ate come in', () => {
  const b = book();
  // What the older import kept of two identical coffees: one record, plain key.
  b.txs.push({ id: 'old', key: txKey('2024-03-01', 15.9, '咖啡', 'out'), date: '2024-03-01', desc: '咖啡', amount: 15.9, type: 'out', cat: '餐饮', source: 'f', accountId: 'cash', tags: [], note: '', reimburse: false });
  const coffee = entry('2024-03-01', '咖啡', 15.9, 'out');
  assert.deepEqual(counts(ingestEntries(b, [coffee, { ...coffee }])), [1, 1, 0, 0]);
  assert.deepEqual(b.txs.map((t) => t.key), ['2024-03-01|15.90|咖啡|out', '2024-03-01|15.90|咖啡|out#2']);
  assert.deepEqual(counts(ingestEntries(b, [coffee, { ...coffee }])), [0, 2, 0, 0]);
});

test('the file\'s own ids: two rides with different ids are two, the same id is the same, an id never eats another amount', () => {
  const b = book();
  const a = entry('2024-01-01', '地铁', 4, 'out', { sourceId: 'W1' });
  const c = entry('2024-01-01', '地铁', 4, 'out', { sourceId: 'W2' });
  assert.deepEqual(counts(ingestEntries(b, [a, c])), [2, 0, 0, 0]);
  assert.deepEqual(b.txs.map((t) => [t.sourceId, t.key]), [['W1', '2024-01-01|4.00|地铁|out'], ['W2', '2024-01-01|4.00|地铁|out#2']]);
  // An overlapping statement that lists only the second ride: its id finds it.
  assert.deepEqual(counts(ingestEntries(b, [c])), [0, 1, 0, 0]);
  // A third ride of that day, alone in a later file: a new id, a free key.
  assert.deepEqual(counts(ingestEntries(b, [entry('2024-01-01', '地铁', 4, 'out', { sourceId: 'W3' })])), [1, 0, 0, 0]);
  assert.equal(b.txs[2].key, '2024-01-01|4.00|地铁|out#3');
  // Sample files reuse one id for different payments: the amount tells them apart.
  const m1 = entry('2023-07-09', '美团 · 订单1', 9.9, 'out', { sourceId: '123456' });
  const m2 = entry('2023-07-09', '美团 · 订单2', 50, 'out', { sourceId: '123456' });
  assert.deepEqual(counts(ingestEntries(b, [m1, m2])), [2, 0, 0, 0]);
  assert.deepEqual(counts(ingestEntries(b, [m2, m1])), [0, 2, 0, 0]);
  // A row without an id never matches a record that has one.
  assert.deepEqual(counts(ingestEntries(b, [entry('2024-01-01', '地铁', 4, 'out')])), [1, 0, 0, 0]);
  assert.equal(b.txs.at(-1).key, '2024-01-01|4.00|地铁|out#4');
});

test('a record from before ids were kept takes the id of the row it matches', () => {
  const b = book();
  ingestEntries(b, [entry('2024-01-01', '地铁', 4, 'out')]);
  const withId = entry('2024-01-01', '地铁', 4, 'out', { sourceId: 'W1' });
  assert.deepEqual(counts(ingestEntries(b, [withId, entry('2024-01-01', '地铁', 4, 'out', { sourceId: 'W2' })])), [1, 1, 0, 0]);
  assert.deepEqual(b.txs.map((t) => t.sourceId), ['W1', 'W2']);
  assert.deepEqual(counts(ingestEntries(b, [withId])), [0, 1, 0, 0]);
});

test('two statements covering the same weeks add each transaction once', () => {
  const csv = (rows) => readCSV('日期,摘要,金额\n' + rows.join('\n'), 'bank');
  const jan = csv(['2024-01-03,超市,-20', '2024-01-10,地铁,-4', '2024-01-10,地铁,-4', '2024-01-20,工资到账,8000']);
  const janFeb = csv(['2024-01-10,地铁,-4', '2024-01-10,地铁,-4', '2024-01-20,工资到账,8000', '2024-02-01,超市,-20', '2024-02-02,地铁,-4']);
  const b = book();
  assert.deepEqual(counts(ingestEntries(b, jan.entries, { accountId: 'bank' })), [4, 0, 0, 0]);
  assert.deepEqual(counts(ingestEntries(b, janFeb.entries, { accountId: 'bank' })), [2, 3, 0, 0]);
  assert.equal(b.txs.length, 6);
  assert.equal(accountBalance(b, b.accounts[1]), 8000 - 20 - 4 * 3 - 20);
});

test('records take the account, the file\'s category or the book\'s classification, and the id; unusable amounts are refused', () => {
  const b = book({ rules: [{ keyword: '星巴', cat: '娱乐' }], learned: { 老王: '红包转账' } });
  const entries = [
    entry('2024-01-01', '美团外卖', 10, 'out', { cat: '购物', sourceId: '4200001' }),
    entry('2024-01-02', '星巴克 咖啡', 30, 'out'),
    entry('2024-01-03', '老王 · 还钱', 50, 'in'),
    entry('2024-01-04', '工资到账', 8500, 'in'),
    entry('2024-01-05', '', 5, 'out'),
    entry('2024-01-06', 'zero', 0, 'out'),
    entry('2024-01-07', 'huge', Infinity, 'out'),
  ];
  assert.deepEqual(counts(ingestEntries(b, entries, { accountId: 'wechat' })), [5, 0, 2, 0]);
  assert.deepEqual(b.txs.map((t) => [t.desc, t.cat, t.source, t.accountId]), [
    ['美团外卖', '购物', 'f', 'wechat'],
    ['星巴克 咖啡', '娱乐', 'f', 'wechat'],
    ['老王 · 还钱', '红包转账', 'f', 'wechat'],
    ['工资到账', '工资', 'f', 'wechat'],
    ['未命名', '其他支出', 'f', 'wechat'],
  ]);
  assert.deepEqual(Object.keys(b.txs[0]), ['id', 'key', 'date', 'desc', 'amount', 'type', 'cat', 'source', 'accountId', 'tags', 'note', 'reimburse', 'sourceId']);
  assert.ok(!('sourceId' in b.txs[1]));
  // Without an account: the book's default one.
  ingestEntries(b, [entry('2024-02-01', 'x', 1, 'out')]);
  assert.equal(b.txs.at(-1).accountId, 'cash');
});

test('invoices are deduped by their number first; results say what became of each entry', () => {
  const b = book();
  const inv = (desc, no, tax) => entry('2024-01-05', desc, 113, 'out', { source: '发票PDF', invoiceNo: no, sourceId: no, tax });
  const entries = [inv('发票 · 甲', '111', 13), inv('发票 · 乙', '111', 13), inv('发票 · 丙', undefined, null), inv('发票 · 丙', undefined, null), entry('x', 'y', 0, 'out')];
  const sum = ingestEntries(b, entries, { results: true });
  assert.deepEqual(counts(sum), [3, 1, 1, 0]);
  assert.deepEqual(sum.results.map((r) => r.status), ['added', 'dupInvoiceNo', 'added', 'added', 'refused']);
  assert.equal(sum.results[0].tx, b.txs[0]);
  assert.deepEqual(b.txs.map((t) => [t.desc, t.invoiceNo, t.tax]), [['发票 · 甲', '111', 13], ['发票 · 丙', undefined, undefined], ['发票 · 丙', undefined, undefined]]);
  const again = ingestEntries(b, entries.slice(0, 3), { results: true });
  assert.deepEqual(again.results.map((r) => r.status), ['dupInvoiceNo', 'dupInvoiceNo', 'dup']);
});

// ---- accounts ----------------------------------------------------------------------

const CARDS = [
  ...ACCOUNTS,
  { id: 'icbc', name: '工行 9876', type: '银行卡', initial: 0 },
  { id: 'cmb', name: '招行信用卡 1234', type: '信用卡', initial: 0, creditLimit: 10000 },
  { id: 'huabei', name: '花呗', type: '信用卡', initial: 0 },
];

test('the account a kind of file goes to: the card it names, the last choice for the kind, the account it implies, the default', () => {
  const b = book({ accounts: CARDS.map((a) => ({ ...a })) });
  const cases = [
    ['wechat', '', 'wechat'],
    ['alipay', '', 'alipay'],
    ['bank', '', 'bank'],
    ['bank', '9876', 'icbc'],
    ['bank', '0000', 'bank'],
    ['card', '', 'cmb'],
    ['card', '1234', 'cmb'],
    ['own', '', 'cash'],
    ['table', '', 'cash'],
    [undefined, '', 'cash'],
  ];
  for (const [kind, tail, want] of cases) assert.equal(importAccountFor(b, kind, tail), want, kind + ' ' + tail);
  rememberImportAccount(b, 'wechat', 'cash');
  rememberImportAccount(b, 'card', 'huabei');
  rememberImportAccount(b, 'bank', 'gone');
  assert.deepEqual(b.importAccounts, { wechat: 'cash', card: 'huabei' });
  assert.equal(importAccountFor(b, 'wechat', ''), 'cash');
  assert.equal(importAccountFor(b, 'card', ''), 'huabei');
  assert.equal(importAccountFor(b, 'card', '1234'), 'cmb', 'the card the file names wins');
  // No credit card in the book: the last choice, else the default account.
  const plainBook = book();
  assert.equal(importAccountFor(plainBook, 'card', ''), 'cash');
  rememberImportAccount(plainBook, 'card', 'bank');
  assert.equal(importAccountFor(plainBook, 'card', ''), 'bank');
  // An account deleted since is no choice.
  plainBook.accounts = plainBook.accounts.filter((a) => a.id !== 'bank');
  assert.equal(importAccountFor(plainBook, 'card', ''), 'cash');
});

test('a payment method naming an account of the book puts the row there', () => {
  const b = book({ accounts: CARDS.map((a) => ({ ...a })) });
  const cases = [['招商银行信用卡(1234)', 'cmb'], ['工商银行(9876)', 'icbc'], ['花呗', 'huabei'], ['花呗&红包', 'huabei'], ['零钱', null], ['余额', null], ['中国银行(5555)', null], ['', null]];
  for (const [text, want] of cases) assert.equal(payAccount(b, text), want, text);
  const rows = [
    entry('2024-01-01', '美团', 20, 'out', { payMethod: '零钱' }),
    entry('2024-01-01', '京东', 150, 'out', { payMethod: '工商银行(9876)' }),
    entry('2024-01-02', '红包', 5, 'in'),
  ];
  ingestEntries(b, rows, { accountId: 'wechat' });
  assert.deepEqual(b.txs.map((t) => t.accountId), ['wechat', 'icbc', 'wechat']);
});

// ---- card statements ------------------------------------------------------------

// A card statement's table, its amounts signed as cards write them.
const CARD_CSV = '交易日,记账日,交易摘要,人民币金额\n12/29,12/29,掌上生活还款,-1.23\n01/02,01/03,电影票,56.78\n01/03,01/04,退款-电影票,-56.78\n01/03,01/04,手机银行饭票,-3.90\n01/05,01/07,中国移动,"8,000.00"\n';

test('into a credit card: spending is expense, repayments lower the debt without being income, refunds and credits are income', () => {
  const read = readCSV(CARD_CSV, '招行 2024年01月');
  const b = book({ accounts: CARDS.map((a) => ({ ...a })) });
  assert.deepEqual(counts(ingestEntries(b, read.entries, { accountId: 'cmb' })), [5, 0, 0, 0]);
  assert.deepEqual(b.txs.map((t) => [t.desc, t.type, t.accountId, isCounted(t)]), [
    ['掌上生活还款', 'in', 'cmb', false],
    ['电影票', 'out', 'cmb', true],
    ['退款-电影票', 'in', 'cmb', true],
    ['手机银行饭票', 'in', 'cmb', true],
    ['中国移动', 'out', 'cmb', true],
  ]);
  assert.equal(b.txs[0].cat, '转账还款');
  const card = b.accounts.find((a) => a.id === 'cmb');
  assert.equal(accountBalance(b, card), 1.23 - 56.78 + 56.78 + 3.9 - 8000);
  // The same table into an account that is no card keeps the reader's types.
  const other = book();
  ingestEntries(other, read.entries, { accountId: 'bank' });
  assert.deepEqual(other.txs.map((t) => t.type), ['out', 'out', 'out', 'out', 'out']);
  // A statement that says which way each row goes is read as it says.
  const typed = readCSV('日期,摘要,收/支,金额\n2024-01-02,还款,收入,100\n2024-01-03,午饭,支出,30\n', 'x');
  const c = book({ accounts: CARDS.map((a) => ({ ...a })) });
  ingestEntries(c, typed.entries, { accountId: 'cmb' });
  assert.deepEqual(c.txs.map((t) => [t.type, t.cat]), [['in', '转账还款'], ['out', '餐饮']]);
});

test('a repayment typed in as a transfer into the card is the one the card statement lists', () => {
  const b = book({ accounts: CARDS.map((a) => ({ ...a })) });
  addTransfer(b, '2024-01-03', 345.67, 'bank', 'cmb', '还信用卡');
  addTransfer(b, '2024-01-03', 30, 'bank', 'cmb', '还信用卡');
  const read = readCSV('交易日,交易摘要,人民币金额\n2024-01-05,财付通还款,-345.67\n2024-01-09,银联转账还款,-30.00\n2024-01-05,自动还款,-345.67\n', 'cmb');
  const sum = ingestEntries(b, read.entries, { accountId: 'cmb', repair: true });
  // The second 345.67 is a repayment of its own; 30 was typed six days before.
  assert.deepEqual(counts(sum), [2, 1, 0, 0]);
  const card = b.accounts.find((a) => a.id === 'cmb');
  assert.equal(accountBalance(b, card), 345.67 + 30 + 30 + 345.67);
  assert.deepEqual(counts(ingestEntries(b, read.entries, { accountId: 'cmb', repair: true })), [0, 3, 0, 0]);
});

// ---- corrections ---------------------------------------------------------------

// A record as the version before stored it: plain key, default account,
// year guessed from today, type from the sign, category from the classifier.
function oldRecord(id, date, desc, amount, type, cat, source) {
  return { id, key: txKey(date, amount, desc, type), date, desc, amount, type, cat, source, accountId: 'cash', tags: [], note: '', reimburse: false };
}

test('a statement imported wrongly before is corrected, never doubled', () => {
  const b = book({ accounts: CARDS.map((a) => ({ ...a })) });
  const src = '招行 2024年01月';
  b.txs.push(
    oldRecord('o1', '2025-12-29', '掌上生活还款', 1.23, 'out', '转账还款', src),
    oldRecord('o2', '2026-01-02', '电影票', 56.78, 'out', '娱乐', src),
    oldRecord('o3', '2026-01-03', '退款-电影票', 56.78, 'out', '退款', src),
    oldRecord('o4', '2026-01-03', '手机银行饭票', 3.9, 'out', '餐饮', src),
    oldRecord('o5', '2026-01-05', '中国移动', 8000, 'out', '水电通讯', src),
    // The same row of another file is not this statement's to correct.
    oldRecord('x1', '2025-01-05', '中国移动', 8000, 'out', '水电通讯', 'other'),
  );
  const read = readCSV(CARD_CSV, src);
  const sum = ingestEntries(b, read.entries, { accountId: 'cmb', repair: true });
  assert.deepEqual(counts(sum), [0, 0, 0, 5]);
  assert.equal(b.txs.length, 6);
  const years = new Set(read.entries.map((e) => e.date.slice(0, 4)));
  assert.ok(!years.has('2025') && !years.has('2026'), 'the reader dates the rows from the title');
  assert.deepEqual(b.txs.map((t) => [t.id, t.date, t.type, t.accountId, t.cat]), [
    ['o1', read.entries[0].date, 'in', 'cmb', '转账还款'],
    ['o2', read.entries[1].date, 'out', 'cmb', '娱乐'],
    ['o3', read.entries[2].date, 'in', 'cmb', '退款'],
    ['o4', read.entries[3].date, 'in', 'cmb', '其他收入'],
    ['o5', read.entries[4].date, 'out', 'cmb', '水电通讯'],
    ['x1', '2025-01-05', 'out', 'cash', '水电通讯'],
  ]);
  // The corrected records carry the keys this version gives them: once more adds nothing.
  assert.deepEqual(counts(ingestEntries(b, read.entries, { accountId: 'cmb', repair: true })), [0, 5, 0, 0]);
});

test('corrections: every row in the default account moves to the statement\'s account; a record moved by hand stays', () => {
  const b = book();
  b.txs.push(
    oldRecord('o1', '2024-01-02', '美团 · 午饭', 36, 'out', '餐饮', 'wx'),
    { ...oldRecord('o2', '2024-01-03', '滴滴', 20, 'out', '交通', 'wx'), accountId: 'bank' },
  );
  const rows = [entry('2024-01-02', '美团 · 午饭', 36, 'out', { source: 'wx', sourceId: 'A' }), entry('2024-01-03', '滴滴', 20, 'out', { source: 'wx', sourceId: 'B' }), entry('2024-01-03', '滴滴', 20, 'out', { source: 'wx', sourceId: 'C' })];
  assert.deepEqual(counts(ingestEntries(b, rows, { accountId: 'wechat', repair: true })), [1, 1, 0, 1]);
  assert.deepEqual(b.txs.map((t) => [t.id, t.accountId, t.sourceId]), [['o1', 'wechat', 'A'], ['o2', 'bank', 'B'], [b.txs[2].id, 'wechat', 'C']]);
  // Without repair (invoices, other callers) nothing is changed.
  const c = book();
  c.txs.push(oldRecord('o1', '2024-01-02', '美团 · 午饭', 36, 'out', '餐饮', 'wx'));
  assert.deepEqual(counts(ingestEntries(c, rows.slice(0, 1), { accountId: 'wechat' })), [0, 1, 0, 0]);
  assert.equal(c.txs[0].accountId, 'cash');
});

// ---- balance -----------------------------------------------------------------------

test('the file\'s last running balance against the account after the import', () => {
  // Newest first, as most banks list.
  const newest = readCSV('交易日期,摘要,金额,余额\n2024-01-03,超市,-20.00,"1,080.00"\n2024-01-02,工资到账,100.00,1100.00\n2024-01-01,房租,-500.00,1000.00\n', 'bank');
  const b = book({ accounts: ACCOUNTS.map((a) => (a.id === 'bank' ? { ...a, initial: 1500 } : { ...a })) });
  const s = ingestEntries(b, newest.entries, { accountId: 'bank' });
  assert.deepEqual(s.balance, { accountId: 'bank', account: '银行卡', file: 1080, book: 1080, agrees: true });
  // Oldest first, and an account that started elsewhere.
  const oldest = readCSV('交易日期,摘要,金额,余额\n2024-01-01,房租,-500.00,1000.00\n2024-01-02,工资到账,100.00,1100.00\n', 'bank2');
  const c = book();
  assert.deepEqual(ingestEntries(c, oldest.entries, { accountId: 'bank' }).balance, { accountId: 'bank', account: '银行卡', file: 1100, book: -400, agrees: false });
  // No balance column: no check.
  assert.equal(ingestEntries(book(), readCSV('日期,金额\n2024-01-01,-3\n', 'x').entries).balance, null);
});

// ---- real statements -----------------------------------------------------------

// The OFX samples are in dollars and reais, which are passed over until
// accounts have currencies; read as if their bank were at home they still
// show what their FITIDs do.
function realBytes(name) {
  const bytes = fs.readFileSync(fixture('statements', name));
  return name.endsWith('.ofx') ? Buffer.from(bytes.toString('latin1').replace(/<CURDEF>[A-Z]+/i, '<CURDEF>CNY'), 'latin1') : bytes;
}

// Every real statement: read, into the account its kind implies, twice.
const REAL = [
  ['trim21_微信支付账单(20200830-20200906).csv', 'wechat', 7],
  ['daoru_微信支付账单流水文件(20190801-20190930).xlsx', 'wechat', 17],
  ['deg_alipay_gbk_records.csv', 'alipay', 5],
  ['deg_cmb_credit.csv', 'cmb', 6],
  ['deg_icbc_debit_v2.csv', 'icbc', 11],
  ['ofxparse_checking_sgml102.ofx', 'bank', 3],
  ['rubyofx_bancodobrasil_cp1252.ofx', 'bank', 81],
  ['ofxtools_stmtrs_xml200.ofx', 'bank', 2],
  ['qif2json_windows1252_no_trailing_caret.qif', 'bank', 1],
];

fixtureTest('real statements: each into its account, every row once, the second import adds 0', async (t) => {
  for (const [name, account, rows] of REAL) {
    await t.test(name, async () => {
      const b = book({ accounts: CARDS.map((a) => ({ ...a })) });
      const bytes = realBytes(name);
      const read = await readStatement(name, bytes);
      const accountId = importAccountFor(b, read.kind, read.tail);
      const first = ingestEntries(b, read.entries, { accountId, repair: true });
      assert.deepEqual(counts(first), [rows, 0, 0, 0]);
      assert.equal(accountId, account);
      // Rows paid from a card of the book go to that card; from a bank card it
      // lacks, to its 银行卡, never to the wallet.
      assert.deepEqual(b.txs.map((x) => x.accountId), read.entries.map((e) => payAccount(b, e.payMethod) || (/银行/.test(e.payMethod) ? 'bank' : account)));
      const again = await readStatement(name, bytes);
      assert.deepEqual(counts(ingestEntries(b, again.entries, { accountId, repair: true })), [0, rows, 0, 0]);
    });
  }
});

fixtureTest('the real Brazilian OFX keeps both 500.00 deposits of 2010-10-08, told apart by their FITIDs', async () => {
  const b = book();
  const name = 'rubyofx_bancodobrasil_cp1252.ofx';
  const read = await readStatement(name, realBytes(name));
  ingestEntries(b, read.entries, { accountId: 'bank' });
  const deposits = b.txs.filter((t) => t.date === '2010-10-08' && t.amount === 500);
  assert.deepEqual(deposits.map((t) => [t.type, t.sourceId]), [['in', '20101008050000'], ['in', '2010100805000011']]);
});

fixtureTest('the real CMB card statement into the card: repayments and the credit lower the debt', async () => {
  const b = book({ accounts: CARDS.map((a) => ({ ...a })) });
  const name = 'deg_cmb_credit.csv';
  const read = await readStatement(name, fs.readFileSync(fixture('statements', name)));
  assert.equal(read.kind, 'card');
  ingestEntries(b, read.entries, { accountId: importAccountFor(b, read.kind, read.tail) });
  assert.deepEqual(b.txs.map((t) => [t.desc, t.type, isCounted(t)]), [
    ['掌上生活还款', 'in', false], ['财付通还款', 'in', false], ['银联转账还款', 'in', false],
    ['掌上生活影票-电影票', 'out', true], ['手机银行饭票', 'in', true], ['中国移动', 'out', true],
  ]);
  assert.equal(accountBalance(b, b.accounts.find((a) => a.id === 'cmb')), Math.round((1.23 + 345.67 + 30 - 56.78 + 3.9 - 8000) * 100) / 100);
});

fixtureTest('real payment-method columns: an Alipay row paid by a card of the book goes to that card', async () => {
  const b = book({ accounts: [...CARDS, { id: 'bocom', name: '交行信用卡 7449', type: '信用卡', initial: 0 }].map((a) => ({ ...a })) });
  const name = 'deg_alipay_gbk_records.csv';
  const read = await readStatement(name, fs.readFileSync(fixture('statements', name)));
  ingestEntries(b, read.entries, { accountId: importAccountFor(b, read.kind, read.tail) });
  assert.deepEqual(b.txs.map((t) => t.accountId), ['bocom', 'alipay', 'alipay', 'alipay', 'alipay']);
  // A card row whose type the platform gave stays an expense.
  assert.equal(b.txs[0].type, 'out');
});

fixtureTest('a real WeChat statement the version before put in 现金 without its ids moves to 微信, row for row', async () => {
  const name = 'trim21_微信支付账单(20200830-20200906).csv';
  const read = await readStatement(name, fs.readFileSync(fixture('statements', name)));
  // As the version before stored it: the same keys, no ids, every row in the default account.
  const b = book();
  ingestEntries(b, read.entries.map(({ sourceId, payMethod, ...e }) => e), { accountId: 'cash' });
  const before = b.txs.map((t) => [t.id, t.key]);
  const sum = ingestEntries(b, read.entries, { accountId: importAccountFor(b, read.kind, read.tail), repair: true });
  assert.deepEqual(counts(sum), [0, 0, 0, 7]);
  assert.deepEqual(b.txs.map((t) => [t.id, t.key]), before);
  // Paid by 招商银行(1111) and refunded to 建设银行(2222): the bank card's.
  assert.deepEqual(b.txs.map((t) => t.accountId), ['bank', 'bank', 'wechat', 'bank', 'bank', 'bank', 'bank']);
  assert.ok(b.txs.every((t) => t.sourceId));
  assert.deepEqual(counts(ingestEntries(b, read.entries, { accountId: 'wechat', repair: true })), [0, 7, 0, 0]);
});

fixtureTest('a real OFX statement\'s closing balance against the account after the import', async () => {
  const name = 'ofxtools_stmtrs_xml200.ofx';
  const read = await readStatement(name, realBytes(name));
  assert.deepEqual(read.entries.map((e) => e.balance), [undefined, 200.29]);
  const b = book({ accounts: ACCOUNTS.map((a) => (a.id === 'bank' ? { ...a, initial: 700.29 } : { ...a })) });
  assert.equal(ingestEntries(b, read.entries, { accountId: 'bank' }).balance.agrees, true);
  const c = book();
  assert.deepEqual(ingestEntries(c, read.entries, { accountId: 'bank' }).balance, { accountId: 'bank', account: '银行卡', file: 200.29, book: -500, agrees: false });
});

// A card statement chosen by its kind into a book without a card: an account
// for that card, of the card's type, which takes its signs and its next file.
fixtureTest('a real card statement into a book without a card makes the card\'s account', async () => {
  const b = book();
  const name = 'deg_cmb_credit.csv';
  const read = await readStatement(name, fs.readFileSync(fixture('statements', name)));
  assert.equal(read.tail, '1234');
  const { accountId, made } = fileAccount(b, read.kind, read.tail);
  assert.equal(made, '信用卡 1234');
  const card = b.accounts.find((a) => a.id === accountId);
  assert.deepEqual([card.name, card.type, card.currency], ['信用卡 1234', '信用卡', 'CNY']);
  ingestEntries(b, read.entries, { accountId });
  assert.deepEqual(b.txs.map((t) => [t.type, t.accountId === accountId]), [['in', true], ['in', true], ['in', true], ['out', true], ['in', true], ['out', true]]);
  assert.equal(accountBalance(b, b.accounts.find((a) => a.id === 'cash')), 0);
  // The next statement of that card finds it; a book with that card makes none.
  assert.deepEqual(fileAccount(b, read.kind, read.tail), { accountId, made: null });
  // Another card's account is not this card's.
  const other = book({ accounts: [...ACCOUNTS, { id: 'visa', name: 'Visa 9999', type: '信用卡', initial: 0 }].map((a) => ({ ...a })) });
  assert.equal(fileAccount(other, 'card', '1234').made, '信用卡 1234');
  assert.deepEqual(fileAccount(other, 'card', ''), { accountId: 'visa', made: null });
  // Other kinds keep their account.
  assert.deepEqual(fileAccount(book(), 'wechat', ''), { accountId: 'wechat', made: null });
});

test('platform rows a card the book lacks paid go to a bank or card account, never the wallet', () => {
  const file = [
    entry('2024-01-01', '京东', 150, 'out', { payMethod: '招商银行(1111)' }),
    entry('2024-01-02', '红包', 670, 'in', { payMethod: '零钱' }),
    entry('2024-01-03', '退款', 742, 'in', { payMethod: '建设银行(2222)' }),
    entry('2024-01-04', '亲情卡', 49.74, 'out', { payMethod: '交通银行信用卡(7449)' }),
    entry('2024-01-05', '奶茶', 12, 'out', { payMethod: '工商银行储蓄卡(9876)' }),
  ];
  // With the book's 银行卡: the bank cards' rows there; the credit card gets an account.
  const b = book({ accounts: CARDS.filter((a) => a.id !== 'huabei').map((a) => ({ ...a })) });
  const sum = ingestEntries(b, file, { accountId: 'wechat' });
  const names = b.txs.map((t) => b.accounts.find((a) => a.id === t.accountId).name);
  assert.deepEqual(names, ['银行卡', '微信', '银行卡', '交通银行信用卡(7449)', '工行 9876']);
  assert.deepEqual(sum.newAccounts, ['交通银行信用卡(7449)']);
  assert.equal(b.accounts.at(-1).type, '信用卡');
  assert.equal(accountBalance(b, b.accounts.find((a) => a.id === 'wechat')), 670);
  // Without one: an account for each card, found again the next time.
  const c = book({ accounts: ACCOUNTS.filter((a) => a.id !== 'bank').map((a) => ({ ...a })) });
  assert.deepEqual(ingestEntries(c, file, { accountId: 'wechat' }).newAccounts, ['招商银行(1111)', '建设银行(2222)', '交通银行信用卡(7449)', '工商银行储蓄卡(9876)']);
  assert.deepEqual(c.accounts.slice(3).map((a) => a.type), ['银行卡', '银行卡', '信用卡', '银行卡']);
  const again = ingestEntries(c, file, { accountId: 'wechat' });
  assert.deepEqual([again.added, again.dup, again.newAccounts], [0, 5, []]);
  assert.equal(c.accounts.length, 7);
  // What an earlier import put in the wallet moves to the card that paid it.
  const d = book();
  ingestEntries(d, file.map(({ payMethod, ...e }) => e), { accountId: 'wechat' });
  assert.deepEqual(counts(ingestEntries(d, file, { accountId: 'wechat', repair: true })), [0, 1, 0, 4]);
  assert.equal(accountBalance(d, d.accounts.find((a) => a.id === 'wechat')), 670);
});
