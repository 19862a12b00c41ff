// The import card's account picker as a user meets it: the accounts of the
// book, the account each kind of file goes to, the choice remembered for that
// kind, a card statement into a card, the balance check and the summary in
// another language; and entries typed twice the same day.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { loadPage, makeFile } = require('./lib.js');
const { fixture, fixtureTest } = require('../support/fixtures.js');

const HAN = /[\u3400-\u9fff]/;
const plain = (v) => JSON.parse(JSON.stringify(v));

async function until(check) {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(check(), 'timed out waiting');
}

function open(lang = 'zh') {
  const p = loadPage({ now: '2024-03-15T10:00:00', storage: { ferrowick_lang: lang } });
  assert.deepEqual(p.errors.map((e) => e.message), []);
  const doc = p.document;
  const $ = (id) => doc.getElementById(id);
  const app = {
    p,
    $,
    book: () => p.fw.state.state.book,
    picker: () => Array.from($('importAccount').options, (o) => [o.value, o.textContent]),
    addAccount(name, type) {
      $('aName').value = name;
      $('aType').value = type;
      $('accountBtn').click();
      return app.book().accounts.at(-1).id;
    },
    async choose(content, name, account) {
      if (account !== undefined) $('importAccount').value = account;
      const input = $('file');
      Object.defineProperty(input, 'files', { configurable: true, value: [makeFile(p.window, content, name)] });
      $('toast').textContent = '';
      input.dispatchEvent(new p.window.Event('change'));
      await until(() => $('toast').textContent !== '');
      return $('toast').textContent;
    },
  };
  return app;
}

const WECHAT = (rows) => '微信支付账单明细\n交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号\n' + rows.join('\n') + '\n';

test('the picker lists the book\'s accounts; a WeChat file goes to 微信, a picked account is remembered for WeChat files', async () => {
  const app = open();
  assert.equal(app.$('importAccount').closest('label').textContent.trim().startsWith('导入到账户'), true);
  assert.deepEqual(app.picker(), [['', '按文件自动选择'], ['cash', '现金'], ['bank', '银行卡'], ['alipay', '支付宝'], ['wechat', '微信'],
    ['__new__', '新建账户（按账单币种）']]);
  const card = app.addAccount('招行信用卡 1234', '信用卡');
  assert.deepEqual(app.picker().at(-2), [card, '招行信用卡 1234']);

  const first = WECHAT(['2024-03-01 08:00:00,商户消费,地铁,单程票,支出,¥4.00,零钱,支付成功,T1,M1', '2024-03-01 18:00:00,商户消费,地铁,单程票,支出,¥4.00,零钱,支付成功,T2,M2']);
  assert.equal(await app.choose(first, '微信支付账单(20240301-20240301).csv'), '导入完成：新增 2 笔，记入 微信');
  assert.deepEqual(plain(app.book().txs).map((t) => [t.accountId, t.sourceId]), [['wechat', 'T1'], ['wechat', 'T2']]);

  // Picked by hand: this file goes there and WeChat files follow it from now on.
  const second = WECHAT(['2024-03-02 12:00:00,商户消费,美团,午饭,支出,¥30.00,招行信用卡(1234),支付成功,T3,M3', '2024-03-02 13:00:00,商户消费,星巴克,咖啡,支出,¥15.90,零钱,支付成功,T4,M4']);
  assert.equal(await app.choose(second, '微信支付账单(20240302-20240302).csv', 'cash'), '导入完成：新增 2 笔，记入 现金、招行信用卡 1234');
  assert.equal(app.$('importAccount').value, '', 'the picker goes back to choosing from the file');
  assert.deepEqual(plain(app.book().importAccounts), { wechat: 'cash' });
  // The row paid by the card goes to the card.
  assert.deepEqual(plain(app.book().txs.slice(2)).map((t) => t.accountId), [card, 'cash']);
  const third = WECHAT(['2024-03-03 12:00:00,商户消费,美团,晚饭,支出,¥25.00,零钱,支付成功,T5,M5']);
  assert.equal(await app.choose(third, '微信支付账单(20240303-20240303).csv'), '导入完成：新增 1 笔，记入 现金');
  // Stored with the book.
  const stored = JSON.parse(app.p.window.localStorage.getItem('ferrowick_v2_default'));
  assert.deepEqual(stored.importAccounts, { wechat: 'cash' });
  // The first file again: nothing new, even from another account's choice.
  assert.equal(await app.choose(first, '微信支付账单(20240301-20240301).csv'), '导入完成：新增 0 笔，记入 现金，跳过重复 2 笔');
});

fixtureTest('a real card statement goes to the book\'s credit card, with its repayments lowering the debt', async () => {
  const app = open();
  const card = app.addAccount('招行信用卡', '信用卡');
  const toast = await app.choose(fs.readFileSync(fixture('statements', 'deg_cmb_credit.csv')), 'deg_cmb_credit.csv');
  assert.equal(toast, '导入完成：新增 6 笔，记入 招行信用卡');
  const txs = app.book().txs;
  assert.ok(txs.every((t) => t.accountId === card));
  assert.deepEqual(plain(txs).map((t) => t.type), ['in', 'in', 'in', 'out', 'in', 'out']);
  const { accountBalance } = app.p.fw['ledger/accounts'];
  assert.equal(accountBalance(app.book(), app.book().accounts.at(-1)), -7675.98);
  // Repayments are neither income nor expense on the summary tiles.
  const { isCounted } = app.p.fw['ledger/transactions'];
  assert.equal(txs.filter(isCounted).length, 3);
});

test('the summary says whether the account agrees with the file\'s last balance', async () => {
  const app = open();
  const csv = '某银行 账户明细\n交易日期,摘要,金额,余额\n2024-03-02,超市,-20.00,980.00\n2024-03-01,工资到账,1000.00,1000.00\n';
  assert.equal(await app.choose(csv, '流水.csv', 'bank'), '导入完成：新增 2 笔，记入 银行卡；银行卡 余额与账单一致：¥980.00');
  const later = '交易日期,摘要,金额,余额\n2024-03-05,房租,-500.00,300.00\n';
  assert.equal(await app.choose(later, '流水2.csv', 'bank'), '导入完成：新增 1 笔，记入 银行卡；银行卡 余额与账单不符：账上 ¥480.00，账单 ¥300.00');
  // An overdrawn account and a file below zero keep their minus signs.
  const overdrawn = '交易日期,摘要,金额,余额\n2024-03-06,取现,-1000.00,-700.00\n';
  assert.equal(await app.choose(overdrawn, '流水3.csv', 'bank'), '导入完成：新增 1 笔，记入 银行卡；银行卡 余额与账单不符：账上 -¥520.00，账单 -¥700.00');
});

test('the summary with its reasons reads in the display language', async () => {
  const app = open('en');
  const csv = WECHAT([
    '2024-03-01 08:00:00,商户消费,地铁,单程票,支出,¥4.00,零钱,支付成功,T1,M1',
    '2024-03-01 09:00:00,商户消费,地铁,单程票,支出,¥4.00,零钱,已关闭,T2,M2',
    '2024-03-01 10:00:00,零钱提现,微信,提现,/,¥4.00,零钱,支付成功,T3,M3',
    '2024-03-01 11:00:00,商户消费,地铁,单程票,支出,abc,零钱,支付成功,T4,M4',
  ]);
  const toast = await app.choose(csv, 'wx.csv');
  assert.ok(!HAN.test(toast), toast);
  assert.match(toast, /added 1 entries/);
  assert.match(toast, /skipped 3 rows \(closed or failed 1, Not income or expense 1, no amount 1\)/);
});

test('an entry typed twice the same day is added twice, and the second message says one like it is there', () => {
  const app = open();
  const enter = (text) => {
    app.$('quick').value = text;
    app.$('quickBtn').click();
    return app.$('toast').textContent;
  };
  assert.equal(enter('地铁 4'), '已记：地铁 -¥4.00（交通）');
  assert.equal(enter('地铁 4'), '已记：地铁 -¥4.00（交通）（同一天已有一笔一样的）');
  assert.equal(enter('地铁 4'), '已记：地铁 -¥4.00（交通）（同一天已有一笔一样的）');
  assert.deepEqual(plain(app.book().txs).map((t) => t.key), ['2024-03-15|4.00|地铁|out', '2024-03-15|4.00|地铁|out#2', '2024-03-15|4.00|地铁|out#3']);
  // The full form too.
  const save = () => {
    app.$('fType').value = 'out';
    app.$('fType').dispatchEvent(new app.p.window.Event('change'));
    app.$('fAmount').value = '35';
    app.$('fDesc').value = '午饭';
    app.$('fDate').value = '2024-03-15';
    app.$('formBtn').click();
    return app.$('toast').textContent;
  };
  assert.equal(save(), '已记：午饭 -¥35.00');
  assert.equal(save(), '已记：午饭 -¥35.00（同一天已有一笔一样的）');
  assert.equal(app.book().txs.length, 5);
});
