// Quick entry in a real browser on the real host, typed key by key: the line
// under the box follows the typing in the display language, and Enter adds
// the record it showed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openApp, closeBrowser, waitForData } = require('./lib.js');

test.after(closeBrowser);

// A Saturday.
const TIME = '2024-05-04T10:00:00';

test('the line under the box shows what Enter adds, in Chinese and in English', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    const line = () => page.textContent('#quickPreview');
    assert.equal(await page.isHidden('#quickPreview'), true);
    await page.locator('#quick').pressSequentially('上周五 支付宝 聚餐 320');
    assert.equal(await line(), '2024-04-26 · 聚餐 · 支出 ¥320.00 · 餐饮 · 支付宝');
    await page.press('#quick', 'Enter');
    assert.equal(await page.textContent('#toast'), '已记：聚餐 -¥320.00（餐饮）');
    assert.equal(await page.isHidden('#quickPreview'), true);

    await page.selectOption('#langSelect', 'en');
    await page.locator('#quick').pressSequentially('taxi yesterday 28');
    assert.equal(await line(), 'May 3, 2024 · taxi · expense ¥28.00 · Transport · Cash');
    await page.press('#quick', 'Enter');
    await page.locator('#quick').pressSequentially('3月32日 午饭 30');
    assert.equal(await line(), 'No such date: 3月32日');
    // A message waits until the one before has been up a moment.
    await page.clock.runFor(2000);
    await page.press('#quick', 'Enter');
    await page.clock.runFor(2000);
    assert.equal(await page.textContent('#toast'), 'No such date: 3月32日');
    assert.equal(await page.inputValue('#quick'), '3月32日 午饭 30');

    await page.clock.runFor(1000);
    const s = await waitForData(app, (st) => st.txs && st.txs.length === 2);
    assert.deepEqual(s.txs.map((t) => [t.date, t.desc, t.amount, t.type, t.cat, t.accountId, t.source]), [
      ['2024-04-26', '聚餐', 320, 'out', '餐饮', 'alipay', '一句话'],
      ['2024-05-03', 'taxi', 28, 'out', '交通', 'cash', '一句话'],
    ]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
