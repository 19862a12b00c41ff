// One payment seen in two statements: the platform's and the bank's (or a
// move between own accounts in both of theirs) is offered as a likely pair,
// near misses are not, a merge keeps one record that neither statement adds
// again, and "不是重复" is remembered.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fixtures from '../support/fixtures.js';
import { findPairs, markNotDuplicate, mergePair } from '../../page/js/ledger/pairs.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { readStatement } from '../../page/js/import/statements.js';
import { accountBalance } from '../../page/js/ledger/accounts.js';
import { emptyState } from '../../page/js/storage.js';

const { fixture, fixtureTest } = fixtures;
const enc = (s) => new TextEncoder().encode(s);

function book() {
  const b = emptyState();
  b.accounts.push({ id: 'cmb', name: '招商银行1111', type: '银行卡', initial: 0 });
  b.accounts.push({ id: 'card', name: '招行信用卡1234', type: '信用卡', initial: 0 });
  return b;
}

async function importFile(b, name, bytes, accountId) {
  const read = await readStatement(name, bytes);
  assert.ok(read, name + ' read');
  return ingestEntries(b, read.entries, { accountId, repair: true });
}

const rec = (id, date, desc, amount, type, source, accountId, extra) => (
  { id, key: date + '|' + amount + '|' + desc + '|' + type + '|' + id, date, desc, amount, type, cat: '其他', source, accountId, tags: [], note: '', ...extra });

// [case, records, pairs expected as "a-b" (a is the record a merge keeps)]
const CASES = [
  ['platform names the merchant, bank a day later', [
    rec('p', '2024-03-01', '美团 · 外卖午饭', 25, 'out', '支付宝交易明细', 'alipay'),
    rec('b', '2024-03-02', '支付宝-美团', 25, 'out', '招商银行流水', 'cmb'),
  ], ['p-b']],
  ['bank names 财付通, WeChat record in the card account its payment method named', [
    rec('p', '2024-03-01', '某小店 · 商品', 18.5, 'out', '微信支付账单', 'cmb'),
    rec('b', '2024-03-04', '财付通-消费', 18.5, 'out', '招商银行流水', 'cmb'),
  ], ['p-b']],
  ['same amount a week apart', [
    rec('p', '2024-03-01', '美团 · 外卖', 25, 'out', '支付宝交易明细', 'alipay'),
    rec('b', '2024-03-08', '支付宝-美团', 25, 'out', '招商银行流水', 'cmb'),
  ], []],
  ['same day, different amounts', [
    rec('p', '2024-03-01', '美团 · 外卖', 25, 'out', '支付宝交易明细', 'alipay'),
    rec('b', '2024-03-01', '支付宝-美团', 25.01, 'out', '招商银行流水', 'cmb'),
  ], []],
  ['no link between them', [
    rec('p', '2024-03-01', '美团 · 外卖', 25, 'out', '支付宝交易明细', 'alipay'),
    rec('b', '2024-03-01', '加油站', 25, 'out', '招商银行流水', 'cmb'),
  ], []],
  ['two bank records are no platform pair', [
    rec('p', '2024-03-01', '支付宝-美团', 25, 'out', '工商银行流水', 'bank'),
    rec('b', '2024-03-01', '支付宝-美团', 25, 'out', '招商银行流水', 'cmb'),
  ], []],
  ['one is typed by hand', [
    rec('p', '2024-03-01', '美团 · 外卖', 25, 'out', '手动', 'alipay'),
    rec('b', '2024-03-01', '支付宝-美团', 25, 'out', '招商银行流水', 'cmb'),
  ], []],
  ['expense against income', [
    rec('p', '2024-03-01', '美团 · 外卖', 25, 'out', '支付宝交易明细', 'alipay'),
    rec('b', '2024-03-01', '支付宝-美团 退款', 25, 'in', '招商银行流水', 'cmb'),
  ], []],
  ['a top-up: bank out, wallet in', [
    rec('b', '2024-03-01', '财付通-微信零钱充值', 200, 'out', '招商银行流水', 'cmb'),
    rec('w', '2024-03-01', '零钱充值', 200, 'in', '微信支付账单', 'wechat'),
  ], ['b-w']],
  ['a card repayment on the bank and the card statement', [
    rec('b', '2024-03-05', '信用卡还款', 3000, 'out', '招商银行流水', 'cmb'),
    rec('c', '2024-03-06', '掌上生活还款', 3000, 'in', '招行信用卡对账单', 'card', { cat: '转账还款' }),
  ], ['b-c']],
  ['each record in one pair only: the closest dates win', [
    rec('p1', '2024-03-01', '美团 · 外卖', 25, 'out', '支付宝交易明细', 'alipay'),
    rec('p2', '2024-03-03', '美团 · 外卖', 25, 'out', '支付宝交易明细', 'alipay'),
    rec('b', '2024-03-03', '支付宝-美团', 25, 'out', '招商银行流水', 'cmb'),
  ], ['p2-b']],
];

test('likely pairs and near misses', () => {
  for (const [name, txs, want] of CASES) {
    const b = book();
    b.txs = txs;
    const got = findPairs(b).map((p) => p.a.id + '-' + p.b.id);
    assert.deepEqual(got, want, name);
  }
});

test('a payment merged keeps the platform description and category, the bank account, both ids; 不是重复 is remembered', () => {
  const b = book();
  b.txs = [
    rec('p', '2024-03-01', '美团 · 外卖午饭', 25, 'out', '支付宝交易明细', 'alipay', { cat: '餐饮', sourceId: 'A1' }),
    rec('x', '2024-03-01', '别的', 9, 'out', '手动', 'cash'),
    rec('b', '2024-03-02', '支付宝-美团', 25, 'out', '招商银行流水', 'cmb', { cat: '购物', sourceId: 'B1' }),
  ];
  const [pair] = findPairs(b);
  const kept = mergePair(b, pair);
  assert.deepEqual(b.txs.map((t) => t.id), ['p', 'x']);
  assert.equal(kept.desc, '美团 · 外卖午饭');
  assert.equal(kept.cat, '餐饮');
  assert.equal(kept.accountId, 'cmb');
  assert.deepEqual(kept.sourceIds, ['A1', 'B1']);
  assert.equal(mergePair(b, pair), null, 'a pair merged once');

  const c = book();
  c.txs = [rec('p', '2024-03-01', '美团', 25, 'out', '支付宝交易明细', 'alipay'), rec('b', '2024-03-01', '支付宝-美团', 25, 'out', '招商银行流水', 'cmb')];
  markNotDuplicate(c, findPairs(c)[0]);
  assert.deepEqual(findPairs(JSON.parse(JSON.stringify(c))), [], 'remembered in the stored book');
});

test('a transfer seen twice merges into one transfer that moves the money once', () => {
  const b = book();
  b.txs = [
    rec('b', '2024-03-05', '信用卡还款', 3000, 'out', '招商银行流水', 'cmb'),
    rec('c', '2024-03-06', '掌上生活还款', 3000, 'in', '招行信用卡对账单', 'card', { cat: '转账还款' }),
  ];
  mergePair(b, findPairs(b)[0]);
  assert.equal(b.txs.length, 1);
  const [t] = b.txs;
  assert.deepEqual([t.type, t.accountId, t.toAccountId, t.cat], ['transfer', 'cmb', 'card', '转账']);
  const acc = (id) => b.accounts.find((a) => a.id === id);
  assert.equal(accountBalance(b, acc('cmb')), -3000);
  assert.equal(accountBalance(b, acc('card')), 3000);
});

// A bank statement of the shape banks export (card number above the table,
// split income and expense columns), beside the real WeChat sample whose
// 京东 payment of 150.58 went out of 招商银行(1111).
const BANK_1111 = [
  '明细查询',
  '卡号: 6225****1111',
  '交易日期,摘要,交易金额(收入),交易金额(支出),对方户名',
  '2023-08-31,消费,,150.58,财付通-京东商城平台商户',
  '2023-09-06,消费,,21.40,财付通-公司a',
  '2023-08-30,消费,,20.50,财付通-用户b',
  '2023-08-31,网转,,420.00,张三',
].join('\n') + '\n';

fixtureTest('the real WeChat statement and a bank statement: one pair, merged once, neither file adds it again', async () => {
  const b = book();
  const wechat = new Uint8Array(fs.readFileSync(fixture('statements', 'trim21_微信支付账单(20200830-20200906).csv')));
  await importFile(b, 'trim21_微信支付账单(20200830-20200906).csv', wechat, 'wechat');
  await importFile(b, '招商银行流水.csv', enc(BANK_1111), 'cmb');
  const pairs = findPairs(b);
  // 21.40 is a week later, 20.50 is not 20.00, 420.00 names no platform.
  assert.deepEqual(pairs.map((p) => [p.a.desc, p.b.desc, p.a.amount]), [['京东商城平台商户 · 京东-订单编号233', '财付通-京东商城平台商户 · 消费', 150.58]]);
  const before = b.txs.length;
  mergePair(b, pairs[0]);
  assert.equal(b.txs.length, before - 1);
  const again = await importFile(b, '招商银行流水.csv', enc(BANK_1111), 'cmb');
  const wAgain = await importFile(b, 'trim21_微信支付账单(20200830-20200906).csv', wechat, 'wechat');
  assert.deepEqual([again.added, wAgain.added], [0, 0]);
  assert.deepEqual(findPairs(b), []);
});

fixtureTest('the real card statement and a bank statement: the repayment pairs as a transfer', async () => {
  const b = book();
  await importFile(b, 'deg_cmb_credit.csv', new Uint8Array(fs.readFileSync(fixture('statements', 'deg_cmb_credit.csv'))), 'card');
  const bank = '卡号: 6225****1111\n交易日期,摘要,交易金额(收入),交易金额(支出),对方户名\n2023-12-29,信用卡还款,,345.67,招商银行信用卡\n2023-12-30,消费,,56.78,电影院\n';
  await importFile(b, '招商银行流水.csv', enc(bank), 'cmb');
  const pairs = findPairs(b);
  assert.deepEqual(pairs.map((p) => [p.kind, p.a.accountId, p.b.accountId, p.a.amount]), [['transfer', 'cmb', 'card', 345.67]]);
  mergePair(b, pairs[0]);
  const t = b.txs.find((x) => x.amount === 345.67);
  assert.deepEqual([t.type, t.accountId, t.toAccountId], ['transfer', 'cmb', 'card']);
  const again = await importFile(b, 'deg_cmb_credit.csv', new Uint8Array(fs.readFileSync(fixture('statements', 'deg_cmb_credit.csv'))), 'card');
  assert.equal(again.added, 0);
});

fixtureTest('the real Alipay statement and the card it paid with: the payment moves to the card, once', async () => {
  const b = book();
  b.accounts.push({ id: 'bocom', name: '交通银行信用卡7449', type: '信用卡', initial: 0 });
  await importFile(b, 'deg_alipay_gbk_records.csv', new Uint8Array(fs.readFileSync(fixture('statements', 'deg_alipay_gbk_records.csv'))), 'alipay');
  const card = '交通银行信用卡对账单（2023年02月）\n交易日,记账日,交易摘要,人民币金额,卡号末四位\n02/12,02/13,支付宝-亲情卡,49.74,7449\n02/05,02/06,超市,20.00,7449\n';
  await importFile(b, '交通银行信用卡.csv', enc(card), 'bocom');
  const pairs = findPairs(b);
  assert.deepEqual(pairs.map((p) => [p.a.source, p.b.source, p.a.amount, p.days]), [['deg_alipay_gbk_records', '交通银行信用卡', 49.74, 0]]);
  mergePair(b, pairs[0]);
  const t = b.txs.find((x) => x.amount === 49.74);
  assert.deepEqual([t.desc, t.accountId], ['xxxxxxxxxxxx · 亲情卡', 'bocom']);
  assert.equal(accountBalance(b, b.accounts.find((a) => a.id === 'bocom')), -69.74);
});
