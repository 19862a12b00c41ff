// Imported records keep to the book's categories: a platform's own category
// becomes the built-in one that means the same, else a custom category of the
// book; a record's category always belongs to its type.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import fixtures from '../support/fixtures.js';
import { expenseCats, incomeCats } from '../../page/js/ledger/categories.js';
import { categoryLists, importCategory } from '../../page/js/import/categories_map.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { readStatement } from '../../page/js/import/statements.js';

const { fixture, fixtureTest } = fixtures;
const book = (over) => ({ txs: [], learned: {}, rules: [], customCats: { in: [], out: [] }, accounts: [{ id: 'cash', name: '现金' }], ...over });
const entry = (desc, type, cat, extra) => ({ date: '2024-01-02', desc, amount: 1, type, source: 'f', ...(cat ? { cat } : {}), ...extra });

test('importCategory: platform categories, the type rule, refunds and new names', () => {
  const b = book({ customCats: { in: ['稿酬'], out: ['宠物'] } });
  const cases = [
    // the table
    [entry('美团', 'out', '餐饮美食'), '餐饮', false],
    [entry('滴滴', 'out', '交通出行'), '交通', false],
    [entry('x', 'out', '日用百货'), '购物', false],
    [entry('x', 'out', '充值缴费'), '水电通讯', false],
    [entry('x', 'in', '转账红包'), '红包转账', false],
    [entry('x', 'out', '转账红包'), '人情往来', false],
    [entry('x', 'in', '投资理财'), '理财收益', false],
    [entry('x', 'out', '  医疗健康  '), '医疗', false],
    // a category the book has, of the record's type
    [entry('x', 'out', '娱乐'), '娱乐', false],
    [entry('x', 'out', '宠物'), '宠物', false],
    [entry('x', 'in', '稿酬'), '稿酬', false],
    // any other name becomes the book's, of the record's type
    [entry('x', 'out', '亲友代付'), '亲友代付', true],
    [entry('x', 'in', '二手回收'), '二手回收', true],
    // a category of the other type never stays: a refund is 退款, else the
    // classification among the record's own type
    [entry('美团', 'in', '餐饮美食'), '其他收入', false],
    [entry('美团', 'in', '餐饮美食', { refund: true }), '退款', false],
    [entry('美团 · 退款-外卖', 'in', '餐饮美食'), '退款', false],
    [entry('工资', 'out', '工资'), '其他支出', false],
    [entry('午饭', 'in', '宠物'), '其他收入', false],
    [entry('理财收益', 'out', '理财收益'), '其他支出', false],
    [entry('美团 · 午饭', 'out', '退款'), '餐饮', false],
    // without one: the book's classification, kept to the record's type
    [entry('美团 · 午饭', 'out'), '餐饮', false],
    [entry('美团', 'in'), '其他收入', false],
    [entry('美团 · 退款', 'in'), '退款', false],
    [entry('同程旅行', 'in', undefined, { refund: true }), '退款', false],
    [entry('退款手续费', 'out'), '其他支出', false],
    [entry('理财收益 12.34', 'in'), '理财收益', false],
    // a repayment into a card is neither income nor expense
    [entry('还款', 'in', '转账还款'), '转账还款', false],
    // transfers keep what they carry
    [entry('转账', 'transfer', '转账'), '转账', false],
    // a misread cell is no category name
    [entry('x', 'out', '这是一个很长很长的说明文字而不是分类的名字真的很长'), '其他支出', false],
  ];
  const lists = categoryLists(b);
  for (const [e, cat, custom] of cases) {
    assert.deepEqual(importCategory(b, e, lists), { cat, custom }, JSON.stringify(e));
  }
  // the user's rules and habits choose within the type
  const r = book({ rules: [{ keyword: '老王', cat: '人情往来' }, { keyword: '老王', cat: '红包转账' }], learned: { 奶茶: '娱乐' } });
  assert.deepEqual(importCategory(r, entry('老王 · 还钱', 'in'), categoryLists(r)).cat, '红包转账');
  assert.deepEqual(importCategory(r, entry('老王 · 饭钱', 'out'), categoryLists(r)).cat, '人情往来');
  assert.deepEqual(importCategory(r, entry('奶茶', 'out'), categoryLists(r)).cat, '娱乐');
});

test('ingest: every record\'s category is in the book\'s lists of its type; new names join the custom categories once', () => {
  const b = book();
  const entries = [
    entry('a', 'out', '亲友代付'), entry('b', 'out', '亲友代付'), entry('c', 'in', '二手回收'),
    entry('d', 'out', '日用百货'), entry('美团', 'in', '餐饮美食'), entry('e', 'in', '亲友代付'), entry('f', 'out'),
  ];
  ingestEntries(b, entries);
  assert.deepEqual(b.customCats, { out: ['亲友代付'], in: ['二手回收'] });
  assert.deepEqual(b.txs.map((t) => t.cat), ['亲友代付', '亲友代付', '二手回收', '购物', '其他收入', '其他收入', '其他支出']);
  for (const t of b.txs) assert.ok((t.type === 'in' ? incomeCats(b) : expenseCats(b)).includes(t.cat), t.desc);
  // Again: nothing added, no name twice.
  ingestEntries(b, entries);
  assert.deepEqual(b.customCats, { out: ['亲友代付'], in: ['二手回收'] });
});

test('ingest: one file with a new "category" on every row adds at most 50 custom categories', () => {
  const b = book();
  ingestEntries(b, Array.from({ length: 80 }, (_, i) => entry('row ' + i, 'out', '类' + i)));
  assert.equal(b.customCats.out.length, 50);
  assert.equal(b.txs.length, 80);
  assert.ok(b.txs.every((t) => expenseCats(b).includes(t.cat)));
});

fixtureTest('real platform statements: every category in the book\'s lists of its type', async () => {
  const files = ['deg_alipay_gbk_records.csv', 'trim21_微信支付账单(20200830-20200906).csv', 'daoru_微信支付账单流水文件(20190801-20190930).xlsx',
    'deg_icbc_debit_v2.csv', 'deg_cmb_credit.csv'];
  const b = book();
  for (const f of files) {
    const read = await readStatement(f, fs.readFileSync(fixture(path.join('statements', f))));
    ingestEntries(b, read.entries);
  }
  assert.ok(b.txs.length > 30);
  // 转账还款, the uncounted move between own accounts, goes with either type.
  for (const t of b.txs) assert.ok(t.cat === '转账还款' || (t.type === 'in' ? incomeCats(b) : expenseCats(b)).includes(t.cat), t.desc + ' ' + t.cat);
  // A fund redeemed to the bank card is own money coming back, not a gain.
  assert.deepEqual(b.txs.filter((t) => /赎回/.test(t.desc)).map((t) => [t.type, t.cat]), [['in', '转账还款']]);
  const alipay = b.txs.filter((t) => t.source === 'deg_alipay_gbk_records');
  assert.deepEqual(alipay.map((t) => [t.type, t.cat]), [['out', '亲友代付'], ['out', '购物'], ['in', '红包转账'], ['out', '购物'], ['out', '购物']]);
  // WeChat's refund row (交易类型 同程旅行-退款, 收入) is a 退款.
  assert.equal(b.txs.find((t) => t.desc === '同程旅行 · 同程旅行').cat, '退款');
});
