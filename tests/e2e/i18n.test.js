// Display languages in the real browser against the real host: the selector
// switches the page, later changes (a toast, a redraw) are translated before
// anyone reads them, and the choice travels in the data file.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openApp, closeBrowser } = require('./lib.js');
const { waitFor } = require('../support/host');

test.after(closeBrowser);

const TIME = '2026-03-15T10:00:00';

test('the chosen language shows at once, follows every change and survives a cleared browser', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    assert.equal(await page.textContent('#quickBtn'), '记上');
    await page.selectOption('#langSelect', 'en');
    assert.equal(await page.textContent('#quickBtn'), 'Add');
    assert.equal(await page.getAttribute('#search', 'placeholder'), 'Search merchant / note / tag');
    assert.equal(await page.title(), 'Ferrowick');
    assert.equal(await page.getAttribute('html', 'lang'), 'en-US');

    // Texts written by a handler are already translated when the handler's
    // task and its microtasks are over, before the next frame.
    // The sample button's toast joins a count into its text.
    const seen = await page.evaluate(() => new Promise((resolve) => {
      const $ = (id) => document.getElementById(id);
      $('sampleBtn').click();
      $('hideBtn').click();
      requestAnimationFrame(() => resolve({ toast: $('toast').textContent, hide: $('hideBtn').textContent }));
    }));
    assert.deepEqual(seen, { toast: 'Loaded 12 sample entries', hide: '👀 Show amounts' });
    await page.click('#hideBtn');

    const ok = await waitFor(() => app.readData()?.ferrowick_lang === 'en', 5000, 20);
    assert.ok(ok, 'the language reaches the data file');
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    assert.equal(await page.textContent('#quickBtn'), 'Add', 'the data file brings the language back');
    assert.equal(await page.inputValue('#langSelect'), 'en');

    await page.selectOption('#langSelect', 'zh');
    assert.equal(await page.textContent('#quickBtn'), '记上');
    assert.equal(await page.getAttribute('#search', 'placeholder'), '搜索商户 / 备注 / 标签');
  } finally {
    await app.close();
  }
});
