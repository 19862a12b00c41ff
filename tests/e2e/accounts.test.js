// Accounts, the full form and the PIN lock in a real browser against the real
// host: clicks into closed cards, the data file, and the lock across sessions.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { openApp, closeBrowser, localSettings, BASE } = require('./lib.js');
const { waitFor } = require('../support/host');

test.after(closeBrowser);

const TIME = '2024-05-15T10:00:00';

async function openCard(page, summaryText) {
  await page.click(`details.card > summary:has-text("${summaryText}")`);
}

test('a credit card, an expense and a repayment through the forms reach tiles and data file', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await openCard(page, '账户与资产');
    await page.fill('#aName', '招行信用卡');
    await page.selectOption('#aType', '信用卡');
    await page.fill('#aInitial', '-2000');
    await page.fill('#aLimit', '10000');
    await page.fill('#aRepayDay', '8');
    await page.click('#accountBtn');
    // The new account is offered by the form's account picker.
    const cardId = await page.$eval('#fAccount', (s) => [...s.options].find((o) => o.textContent === '招行信用卡').value);

    await page.selectOption('#fType', 'out');
    await page.fill('#fAmount', '300');
    await page.fill('#fDesc', '超市');
    await page.selectOption('#fAccount', cardId);
    await page.click('#formBtn');
    assert.equal(await page.textContent('#toast'), '已记：超市 -¥300.00');

    await page.selectOption('#fType', 'transfer');
    assert.equal(await page.isVisible('#catRow'), false);
    await page.selectOption('#fAccount', 'bank');
    await page.selectOption('#fToAccount', cardId);
    await page.fill('#fAmount', '500');
    await page.click('#formBtn');
    assert.equal(await page.textContent('#toast'), '转账已记，不计入收支');

    const tiles = await page.$$eval('#assetStats .stat .value', (els) => els.map((e) => e.textContent));
    assert.deepEqual(tiles.slice(0, 3), ['¥0.00', '¥2,300.00', '-¥2,300.00']);
    const line = await page.textContent('#accountsList .item:last-child .sub');
    assert.equal(line, '信用卡 · 初始 -¥2,000.00 · 欠款 ¥1,800.00 · 额度 ¥10,000.00 · 还可用 ¥8,200.00 · 每月 8 号还款');
    assert.match(await page.textContent('#insights'), /💳「招行信用卡」欠款 ¥1,800.00，每月 8 号还款，别忘了。/);

    let data = null;
    const ok = await waitFor(() => {
      data = app.readData();
      const st = data && JSON.parse(data.ferrowick_v2_default || 'null');
      return st && st.txs.length === 2 && st.accounts.length === 5;
    }, 5000, 20);
    assert.ok(ok, 'the data file never held the new account and entries');
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// A stored PIN hash "pbkdf2$<iterations>$<salt hex>$<hash hex>": at least
// 600,000 rounds of PBKDF2-SHA-256 over the PIN with a 16-byte salt, checked
// here by deriving it again.
function assertSlowHash(stored, pin) {
  const m = /^pbkdf2\$(\d+)\$([0-9a-f]{32})\$([0-9a-f]{64})$/.exec(String(stored));
  assert.ok(m, 'a PBKDF2 hash: ' + stored);
  const iterations = Number(m[1]);
  assert.ok(iterations >= 600000, `${iterations} iterations, at least 600,000 wanted`);
  const derived = crypto.pbkdf2Sync(pin, Buffer.from(m[2], 'hex'), iterations, 32, 'sha256').toString('hex');
  assert.equal(derived, m[3], 'the hash is the PIN\'s, derived with the stored count and salt');
}

test('the PIN lock: set, reload unlocked, new session locked, unlock with the PIN', async () => {
  const answers = ['2468', '2468'];
  const app = await openApp({ time: TIME, onDialog: (d) => d.accept(answers.shift()) });
  try {
    const { page } = app;
    await page.click('#pinBtn');
    await page.waitForFunction(() => document.getElementById('pinBtn').textContent === '🔐 取消密码锁');
    // Served by the host the texts are made once the change is drawn.
    let stored;
    await waitFor(async () => { stored = (await localSettings(page)).pinHash; return !!stored; }, 5000, 20);
    assertSlowHash(stored, '2468');

    await page.reload();
    assert.equal(await page.isVisible('#lockOverlay'), false, 'same session stays unlocked');

    // A new tab of a new context is a new browser session, sharing only the data file.
    await waitFor(() => (app.readData() || {}).ferrowick_settings?.includes('pbkdf2'), 5000, 20);
    assert.equal(JSON.parse(app.readData().ferrowick_settings).pinHash, stored);
    const second = await app.context.browser().newContext();
    try {
      const p2 = await second.newPage();
      await p2.goto(BASE + '/');
      assert.equal(await p2.isVisible('#lockOverlay'), true);
      assert.ok(await p2.locator('#accountsList .item').count() > 0, 'the page is drawn beneath');
      await p2.fill('#lockPin', '1111');
      await p2.click('#lockBtn');
      await p2.waitForFunction(() => document.getElementById('lockMsg').textContent !== '');
      assert.equal(await p2.textContent('#lockMsg'), 'PIN 码不对，再试一次。');
      await p2.fill('#lockPin', '2468');
      await p2.press('#lockPin', 'Enter');
      await p2.waitForSelector('#lockOverlay', { state: 'hidden' });
      assert.equal(await p2.evaluate(() => sessionStorage.getItem('ferrowick_unlocked')), '1');
    } finally {
      await second.close();
    }
  } finally {
    await app.close();
  }
});

// The older form: 16 hex digits of a fast hash, here of the PIN 2468.
const OLD_HASH_2468 = 'd31bde5c91a661f0';

test('an old 16-digit PIN hash unlocks once and is replaced by the slow hash', async () => {
  const app = await openApp({
    time: TIME,
    data: { ferrowick_lang: 'zh', ferrowick_settings: JSON.stringify({ pinHash: OLD_HASH_2468 }) },
  });
  try {
    const { page } = app;
    assert.equal(await page.isVisible('#lockOverlay'), true);
    await page.fill('#lockPin', '1111');
    await page.click('#lockBtn');
    await page.waitForFunction(() => document.getElementById('lockMsg').textContent !== '');
    assert.equal((await localSettings(page)).pinHash, OLD_HASH_2468, 'a wrong PIN changes nothing');

    await page.fill('#lockPin', '2468');
    await page.press('#lockPin', 'Enter');
    await page.waitForSelector('#lockOverlay', { state: 'hidden' });
    let settings = null;
    assert.ok(await waitFor(async () => {
      settings = await localSettings(page);
      return String(settings.pinHash).startsWith('pbkdf2$');
    }, 15000, 50), 'the old hash was never replaced; still ' + settings?.pinHash);
    assertSlowHash(settings.pinHash, '2468');
    assert.ok(await waitFor(() => (app.readData() || {}).ferrowick_settings === JSON.stringify(settings), 5000, 20),
      'the data file holds the new hash');
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('opened from disk the PIN still gets the slow hash', async () => {
  const pageFile = process.env.FERROWICK_PAGE ||
    path.join(path.dirname(process.env.FERROWICK_BIN || path.resolve(__dirname, '../../build/ferrowick')), 'ferrowick.html');
  const answers = ['1357', '1357'];
  const app = await openApp({ time: TIME, goto: false, onDialog: (d) => d.accept(answers.shift()) });
  try {
    const { page } = app;
    await page.goto(pathToFileURL(pageFile).href);
    await page.click('#pinBtn');
    await page.waitForFunction(() => document.getElementById('pinBtn').textContent === '🔐 取消密码锁');
    assertSlowHash((await localSettings(page)).pinHash, '1357');
  } finally {
    await app.close();
  }
});
