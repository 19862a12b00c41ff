// Where the undo offer stands: at phone width it covers none of the page's
// heading and controls, nor the toast lines shown meanwhile, and the end of
// the page can still be scrolled out from under it; on a wide screen it
// stands beside the page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openApp, closeBrowser } = require('./lib.js');

test.after(closeBrowser);

const overlap = (a, b) => !!a && !!b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

for (const [width, height] of [[360, 740], [1280, 880]]) {
  test(`${width} px: the undo offer covers no heading, control or message`, async () => {
    const app = await openApp({ time: '2024-05-15T10:00:00', viewport: { width, height } });
    try {
      const { page } = app;
      await page.click('#sampleBtn');
      await page.waitForSelector('#tbody [data-del]', { state: 'attached' });
      // A row's delete, from its own menu on a phone.
      const row = page.locator('#tbody tr:visible').first();
      const more = row.locator('.row-more');
      if (await more.isVisible()) await more.click();
      await row.locator('[data-del]').click();
      await page.waitForSelector('#undoBar:not([hidden])');
      await page.evaluate(() => window.scrollTo(0, 0));
      const bar = await page.locator('#undoBar').boundingBox();
      assert.ok(bar.x >= 0 && bar.y >= 0 && bar.x + bar.width <= width && bar.y + bar.height <= height, 'inside the screen');
      for (const sel of ['header', '#quick', '#quickBtn', '#toast']) {
        assert.ok(!overlap(bar, await page.locator(sel).first().boundingBox()), `${sel} is not covered`);
      }
      // Scrolled to the end, the last row and the footer come out from under it.
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      for (const sel of ['#tbody tr:last-child', 'footer']) {
        assert.ok(!overlap(bar, await page.locator(sel).last().boundingBox()), `${sel} at the end is not covered`);
      }
    } finally {
      await app.close();
    }
  });
}
