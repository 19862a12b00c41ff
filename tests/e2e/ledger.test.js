// Everyday ledger use in a real browser on the real host: a quick entry typed
// and confirmed with Enter reaches the data file, the list filter follows the
// typing, and a changed category is learned and survives a reload.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openApp, closeBrowser, storedState, waitForData } = require('./lib.js');

test.after(closeBrowser);

const TIME = '2024-05-20T10:00:00';

test('quick entry with Enter lands in the list and the data file', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await page.fill('#quick', '昨天打车 28');
    await page.press('#quick', 'Enter');
    await page.waitForSelector('#tbody tr');
    assert.equal(await page.inputValue('#quick'), '');
    assert.equal(await page.textContent('#toast'), '已记：打车 -¥28.00（交通）');
    const cells = await page.$$eval('#tbody tr td', (tds) => tds.map((td) => td.textContent.trim()));
    assert.equal(cells[1], '2024-05-19');
    assert.equal(cells[6], '-¥28.00');
    await page.fill('#quick', '昨天打车 28');
    await page.click('#quickBtn');
    assert.equal(await page.textContent('#toast'), '已记：打车 -¥28.00（交通）（同一天已有一笔一样的）');
    await page.clock.runFor(1000);
    const s = await waitForData(app, (st) => st.txs && st.txs.length === 2);
    assert.deepEqual(s.txs.map((t) => [t.desc, t.cat, t.source, t.key]), [
      ['打车', '交通', '一句话', '2024-05-19|28.00|打车|out'], ['打车', '交通', '一句话', '2024-05-19|28.00|打车|out#2']]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('the list filter follows the typing; the category change is learned and kept', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await page.click('#sampleBtn');
    assert.equal(await page.locator('#tbody tr').count(), 12);
    await page.locator('#search').pressSequentially('充值');
    assert.deepEqual(await page.$$eval('#tbody tr td:nth-child(3)', (tds) => tds.map((td) => td.textContent.trim())), ['话费充值', '地铁充值']);
    await page.click('#clearFilterBtn');
    assert.equal(await page.locator('#tbody tr').count(), 12);

    const row = page.locator('#tbody tr', { hasText: '咖啡' });
    await row.locator('select.cat').focus();
    await row.locator('select.cat').selectOption('娱乐');
    assert.equal(await page.textContent('#toast'), '已记住：「咖啡」以后都算「娱乐」（本次更新 1 笔）');
    await page.fill('#quick', '咖啡 30');
    await page.press('#quick', 'Enter');
    assert.equal(await page.textContent('#toast'), '已记：咖啡 -¥30.00（娱乐）');

    await page.clock.runFor(1000);
    await waitForData(app, (st) => st.learned && st.learned['咖啡'] === '娱乐' && st.txs.length === 13);
    await page.reload();
    assert.equal(await page.locator('#tbody tr').count(), 13);
    assert.match(await page.textContent('#rulesList'), /记住的习惯：「咖啡」→ 娱乐/);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
