// Undo and the likely-duplicates card against the real host: a WeChat
// statement and the bank statement of the card it paid with are imported,
// the pair is merged and taken back with Ctrl+Z, a row's delete is taken
// back with 撤销, and the data file follows each step.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openApp, closeBrowser, waitForData } = require('./lib.js');
const { fixture, fixtureTest } = require('../support/fixtures.js');

test.after(closeBrowser);

const BANK = '卡号: 6225****1111\n交易日期,摘要,交易金额(收入),交易金额(支出),对方户名\n2023-08-31,消费,,150.58,财付通-京东商城平台商户\n2023-09-07,消费,,21.40,财付通-公司a\n';
const of = (s, amount) => s.txs.filter((t) => t.amount === amount);

fixtureTest('a pair merged and undone, a delete undone: the data file follows', async () => {
  const app = await openApp({ time: '2023-09-10T10:00:00' });
  try {
    const { page } = app;
    const wechat = fixture('statements', 'trim21_微信支付账单(20200830-20200906).csv');
    await page.setInputFiles('#file', [{ name: '微信支付账单.csv', mimeType: 'text/csv', buffer: fs.readFileSync(wechat) }]);
    await page.waitForFunction(() => /导入完成/.test(document.getElementById('toast').textContent));
    await page.selectOption('#importAccount', 'bank');
    await page.setInputFiles('#file', [{ name: '招商银行流水.csv', mimeType: 'text/csv', buffer: Buffer.from(BANK) }]);
    await page.waitForSelector('#pairsCard:not([hidden])');
    assert.equal(await page.$$eval('#pairsList .pair', (l) => l.length), 1);
    await waitForData(app, (s) => of(s, 150.58).length === 2);

    await page.click('[data-pair-merge]');
    await page.waitForSelector('#pairsCard', { state: 'hidden' });
    const merged = await waitForData(app, (s) => of(s, 150.58).length === 1);
    assert.deepEqual([of(merged, 150.58)[0].desc, of(merged, 150.58)[0].accountId], ['京东商城平台商户 · 京东-订单编号233', 'bank']);
    assert.ok(await page.isVisible('#undoBar'));

    await page.click('h1');
    await page.keyboard.press('Control+z');
    await page.waitForSelector('#pairsCard:not([hidden])');
    const back = await waitForData(app, (s) => of(s, 150.58).length === 2);
    // Paid by the bank card, the WeChat row is the bank card's too.
    assert.deepEqual(of(back, 150.58).map((t) => t.accountId).sort(), ['bank', 'bank']);

    const count = back.txs.length;
    await page.click('#tbody [data-del]');
    await waitForData(app, (s) => s.txs.length === count - 1);
    await page.click('#undoBtn');
    const again = await waitForData(app, (s) => s.txs.length === count);
    assert.deepEqual(again.txs.map((t) => t.id), back.txs.map((t) => t.id));
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
