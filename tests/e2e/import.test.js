// Statement import in a real browser served by the host: files through the
// chooser and the drop area, Chromium's own GBK decoder and raw-deflate
// stream, and the records reaching the data file.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openApp, closeBrowser } = require('./lib.js');
const { fixture, fixtureTest } = require('../support/fixtures');

test.after(closeBrowser);

const statement = (name) => ({ name, mimeType: '', buffer: fs.readFileSync(fixture('statements', name)) });

const WECHAT_CSV = 'trim21_微信支付账单(20200830-20200906).csv';
const ALIPAY_GBK = 'deg_alipay_gbk_records.csv';
const WECHAT_XLSX = 'daoru_微信支付账单流水文件(20190801-20190930).xlsx';
const OFX = 'ofxparse_checking_sgml102.ofx';

async function nextToast(page, start) {
  await page.waitForFunction((s) => {
    const t = document.getElementById('toast').textContent;
    return t.startsWith('导入完成') && t !== s;
  }, start, { timeout: 10000 });
  return page.$eval('#toast', (el) => el.textContent);
}

async function storedTxs(app, count) {
  const end = Date.now() + 5000;
  for (;;) {
    const data = app.readData();
    const state = data && data.ferrowick_v2_default ? JSON.parse(data.ferrowick_v2_default) : null;
    if ((state && state.txs.length === count) || Date.now() > end) return state ? state.txs : [];
    await new Promise((r) => setTimeout(r, 50));
  }
}

fixtureTest('statements chosen in the file input are imported and reach the data file', async () => {
  const app = await openApp({ time: '2024-03-15T10:00:00' });
  try {
    const { page } = app;
    await page.$eval('#toast', (el) => { el.textContent = ''; });
    const loadErrors = app.pageErrors.length;
    await page.setInputFiles('#file', [
      statement(WECHAT_CSV), statement(ALIPAY_GBK), statement(WECHAT_XLSX), statement(OFX),
      { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('购物清单：牛奶、面包\n') },
    ]);
    assert.equal(await nextToast(page, ''),
      '导入完成：新增 32 笔，记入 微信、银行卡、支付宝、交通银行信用卡(7449)、USD，新建账户 交通银行信用卡(7449)、USD，跳过 16 行（已关闭或失败 2、不计收支 14）；USD 余额与账单不符：账上 -$59.50，账单 $100.99'
      + '；没认出：notes.txt（需要有「日期」和「金额」两列）');
    assert.equal(await page.$eval('#file', (el) => el.value), '');

    const txs = await storedTxs(app, 32);
    assert.equal(txs.length, 32);
    const bySource = (s) => txs.filter((t) => t.source === s);
    // What a bank card paid is the bank card's, not the wallet's.
    assert.deepEqual(bySource('trim21_微信支付账单(20200830-20200906)').map((t) => t.accountId), ['bank', 'bank', 'wechat', 'bank', 'bank', 'bank', 'bank']);
    // GBK decoded by the browser: Chinese descriptions and categories intact.
    assert.deepEqual(bySource('deg_alipay_gbk_records').map((t) => t.cat), ['亲友代付', '购物', '红包转账', '购物', '购物']);
    // Inflated by the browser's raw-deflate stream.
    assert.ok(bySource('daoru_微信支付账单流水文件(20190801-20190930)').some((t) => t.desc === '云膳过桥米线(传奇广场店) · 总共消费:28.16'));
    // a USD statement: never added as yuan, but in dollars into a dollar account made for it
    assert.deepEqual(bySource('ofxparse_checking_sgml102').map((t) => t.currency), ['USD', 'USD', 'USD']);

    // The input was cleared, so choosing the same file again imports again.
    const before = await page.$eval('#toast', (el) => el.textContent);
    await page.setInputFiles('#file', [statement(WECHAT_CSV)]);
    assert.equal(await nextToast(page, before), '导入完成：新增 0 笔，记入 微信、银行卡，跳过重复 7 笔');
    assert.deepEqual(app.pageErrors.slice(loadErrors), []);
  } finally {
    await app.close();
  }
});

fixtureTest('a file dropped on the statement drop area is imported', async () => {
  const app = await openApp({ time: '2024-03-15T10:00:00' });
  try {
    const { page } = app;
    const { name, buffer } = statement(WECHAT_XLSX);
    const over = await page.evaluate(({ fileName, bytes }) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], fileName));
      const drop = document.getElementById('drop');
      const fire = (type) => drop.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
      fire('dragenter');
      const whileOver = drop.classList.contains('over');
      fire('drop');
      return [whileOver, drop.classList.contains('over')];
    }, { fileName: name, bytes: [...buffer] });
    assert.deepEqual(over, [true, false]);
    assert.equal(await nextToast(page, ''), '导入完成：新增 17 笔，记入 微信、银行卡，跳过 11 行（不计收支 11）');
    assert.equal((await storedTxs(app, 17)).length, 17);
  } finally {
    await app.close();
  }
});
