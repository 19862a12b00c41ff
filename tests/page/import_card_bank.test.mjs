// A card is known by its bank as well as its last four digits: two banks'
// cards with the same digits are two accounts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fixtures from '../support/fixtures.js';
import { fileAccount, importAccountFor, ingestEntries, payAccount } from '../../page/js/import/ingest.js';
import { readStatement } from '../../page/js/import/statements.js';
import { routeByCurrency } from '../../page/js/import/currency_route.js';
import { bankOf } from '../../page/js/import/banks.js';

const { fixture, fixtureTest } = fixtures;

const acc = (id, name, type = '信用卡', more = {}) => ({ id, name, type, initial: 0, ...more });
const bookOf = (...accounts) => ({ txs: [], learned: {}, rules: [], accounts });

test('a payment method naming a bank takes an account by its digits only when the account names no other bank', () => {
  const cases = [
    // [account name, payment method, account taken?]
    ['招商银行信用卡 1234', '中国银行(1234)', false],
    ['招行信用卡 1234', '中国工商银行储蓄卡(1234)', false],
    ['工商银行 1234', '工行(1234)', true],
    ['招商银行信用卡 1234', '招商银行信用卡(1234)', true],
    ['建行储蓄卡 1234', '中国建设银行(1234)', true],
    ['北京银行 1234', '宁波银行(1234)', false],
    // No bank on either side: the digits decide, as before.
    ['信用卡 1234', '中国银行(1234)', true],
    ['招商银行信用卡 1234', '储蓄卡(1234)', true],
    ['银行卡 1234', '交通银行信用卡(1234)', true],
    ['信用卡 1234', '中国银行(5678)', false],
  ];
  for (const [name, method, taken] of cases) {
    const b = bookOf(acc('a', name));
    assert.equal(payAccount(b, method), taken ? 'a' : null, `${name} ← ${method}`);
  }
  // Of two cards with the same digits, the one of the named bank.
  const two = bookOf(acc('cmb', '招商银行信用卡 1234'), acc('boc', '中国银行 1234', '银行卡'));
  assert.equal(payAccount(two, '中国银行(1234)'), 'boc');
  assert.equal(payAccount(two, '招行(1234)'), 'cmb');
});

test('a statement of a known bank finds or makes its own card, not another bank\'s with the same digits', () => {
  const b = bookOf(acc('boc', '中国银行信用卡 1234'));
  const made = fileAccount(b, 'card', '1234', undefined, '招商银行');
  assert.equal(made.made, '招商银行信用卡 1234');
  assert.notEqual(made.accountId, 'boc');
  assert.deepEqual(fileAccount(b, 'card', '1234', undefined, '招商银行'), { accountId: made.accountId, made: null });
  assert.deepEqual(fileAccount(b, 'card', '1234', undefined, '中国银行'), { accountId: 'boc', made: null });
  // A card account of an earlier version names no bank: still that card's.
  const old = bookOf(acc('old', '信用卡 1234'));
  assert.deepEqual(fileAccount(old, 'card', '1234', undefined, '招商银行'), { accountId: 'old', made: null });
  // A bank statement goes to the account of its bank with those digits.
  const banks = bookOf(acc('icbc', '工行 1234', '银行卡'), acc('abc', '农行 1234', '银行卡'));
  assert.equal(importAccountFor(banks, 'bank', '1234', '农业银行'), 'abc');
  assert.equal(importAccountFor(banks, 'bank', '1234', '工商银行'), 'icbc');
  // A dollar account of another bank with those digits is not this file's.
  const usd = () => bookOf(acc('u', '中信 1234 USD', '信用卡', { currency: 'USD' }));
  const dollars = [{ date: '2024-01-01', desc: 'x', amount: 1, type: 'out', currency: 'USD' }];
  assert.equal(routeByCurrency(usd(), dollars, 'none', 'card', '1234', '招商银行')[0].made, 'USD');
  assert.equal(routeByCurrency(usd(), dollars, 'none', 'card', '1234', '中信银行')[0].accountId, 'u');
});

fixtureTest('the 招商 card statement, then a WeChat bill paid by a 中国银行 card with the same digits', async () => {
  const b = bookOf(acc('cash', '现金', '现金'), acc('wechat', '微信', '微信'));
  const cardFile = 'deg_cmb_credit.csv';
  const card = await readStatement(cardFile, fs.readFileSync(fixture('statements', cardFile)));
  assert.deepEqual([card.kind, card.tail, card.bank, bankOf('零钱')], ['card', '1234', '招商银行', '']);
  const { accountId: cmb, made } = fileAccount(b, card.kind, card.tail, undefined, card.bank);
  assert.equal(made, '招商银行信用卡 1234');
  ingestEntries(b, card.entries, { accountId: cmb });

  const weFile = 'daoru_微信支付账单流水文件(20190801-20190930).xlsx';
  const we = await readStatement(weFile, fs.readFileSync(fixture('statements', weFile)));
  assert.equal(we.bank, undefined);
  const target = fileAccount(b, we.kind, we.tail, undefined, we.bank).accountId;
  assert.equal(target, 'wechat');
  const sum = ingestEntries(b, we.entries, { accountId: target });
  const noodle = b.txs.find((t) => t.desc.includes('云膳过桥米线') && t.amount === 28.16);
  assert.ok(noodle, 'the 云膳过桥米线 row is booked');
  const boc = b.accounts.find((a) => a.id === noodle.accountId);
  assert.equal(boc.name, '中国银行(1234)');
  assert.ok(sum.newAccounts.includes('中国银行(1234)'));
  // The 招商 card keeps only its own statement's rows.
  assert.equal(b.txs.filter((t) => t.accountId === cmb).length, card.entries.length);
});

fixtureTest('the other way round: the WeChat bill first, then the 招商 statement keeps to its own card', async () => {
  const b = bookOf(acc('wechat', '微信', '微信'));
  const weFile = 'daoru_微信支付账单流水文件(20190801-20190930).xlsx';
  const we = await readStatement(weFile, fs.readFileSync(fixture('statements', weFile)));
  ingestEntries(b, we.entries, { accountId: fileAccount(b, we.kind, we.tail).accountId });
  const boc = b.accounts.find((a) => a.name === '中国银行(1234)');
  assert.ok(boc, 'the 中国银行 card has its account');
  const cardFile = 'deg_cmb_credit.csv';
  const card = await readStatement(cardFile, fs.readFileSync(fixture('statements', cardFile)));
  const { accountId, made } = fileAccount(b, card.kind, card.tail, undefined, card.bank);
  assert.equal(made, '招商银行信用卡 1234');
  // Its rows name the card by 卡号末四位 alone: the statement's card, not the other bank's.
  const sum = ingestEntries(b, card.entries, { accountId });
  assert.equal(sum.added, card.entries.length);
  assert.ok(b.txs.filter((t) => t.source === 'deg_cmb_credit').every((t) => t.accountId === accountId));
});
