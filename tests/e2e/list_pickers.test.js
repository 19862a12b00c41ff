// The list's category pickers in a real browser: drawn with the entry's own
// category, they hold the whole list before the browser opens or moves
// through it, by mouse and by keyboard, without a column moving; a choice is
// learned and kept across a reload.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openApp, closeBrowser, waitForData } = require('./lib.js');

test.after(closeBrowser);

const TIME = '2024-05-20T10:00:00';

// What the user sees of the list: the header's column widths and, for one
// picker, its width, its options and its choice.
async function look(page, sel) {
  const columns = await page.$$eval('#tbody', ([tb]) => [...tb.closest('table').querySelectorAll('thead th')]
    .map((th) => th.getBoundingClientRect().width));
  const picker = await sel.evaluate((s) => ({
    width: s.getBoundingClientRect().width,
    options: [...s.options].filter((o) => !o.hidden).map((o) => [o.value, o.textContent]),
    value: s.value,
  }));
  return { columns, ...picker };
}

// The expense categories in the page's order, as the category-budget picker offers them.
const expenseCategories = (page) => page.$$eval('#cbCat option', (os) => os.map((o) => o.value));

// The toast line comes to `text`: a message that came while another was fresh
// waits its turn, on the page's (installed) clock.
async function toastSays(page, text) {
  for (let i = 0; i < 8 && (await page.textContent('#toast')) !== text; i++) await page.clock.runFor(400);
  assert.equal(await page.textContent('#toast'), text);
}

async function pickerFor(page, desc) {
  const sel = page.locator('#tbody tr', { hasText: desc }).locator('select.cat');
  assert.equal(await sel.count(), 1, desc);
  return sel;
}

test('mouse: a clicked picker offers the whole list; the choice is learned and kept after a reload', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await page.click('#sampleBtn');
    const expense = await expenseCategories(page);
    const sel = await pickerFor(page, '咖啡');
    const drawn = await look(page, sel);
    assert.deepEqual(drawn.options, [[drawn.value, drawn.value]]);

    await sel.click();
    const open = await look(page, sel);
    assert.deepEqual(open.options, expense.map((c) => [c, c]));
    assert.equal(open.value, drawn.value);
    assert.equal(open.width, drawn.width, 'the picker keeps its width');
    assert.deepEqual(open.columns, drawn.columns, 'no column moves');

    await sel.selectOption('娱乐');
    await toastSays(page, '已记住：「咖啡」以后都算「娱乐」（本次更新 1 笔）');
    await page.clock.runFor(1000);
    await waitForData(app, (s) => s.learned && s.learned['咖啡'] === '娱乐');
    await page.reload();
    assert.equal(await (await pickerFor(page, '咖啡')).inputValue(), '娱乐');
    assert.match(await page.textContent('#rulesList'), /记住的习惯：「咖啡」→ 娱乐/);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('keyboard: Tab into a picker and an arrow key choose the next category', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await page.click('#sampleBtn');
    const expense = await expenseCategories(page);
    const row = page.locator('#tbody tr', { hasText: '咖啡' });
    const sel = row.locator('select.cat');
    const drawn = await look(page, sel);
    await row.locator('.selTx').focus();
    await page.keyboard.press('Tab');
    assert.equal(await sel.evaluate((s) => s === document.activeElement), true);
    const focused = await look(page, sel);
    assert.equal(focused.options.length, expense.length, 'the whole list is there before any key moves it');
    assert.deepEqual([focused.width, focused.columns], [drawn.width, drawn.columns]);

    const next = expense[expense.indexOf(drawn.value) + 1];
    await page.keyboard.press('ArrowDown');
    await toastSays(page, '已记住：「咖啡」以后都算「' + next + '」（本次更新 1 笔）');
    await page.clock.runFor(1000);
    const s = await waitForData(app, (st) => st.learned && st.learned['咖啡'] === next);
    assert.equal(s.txs.find((t) => t.desc === '咖啡').cat, next);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('English: the whole list arrives translated, at the same width', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await page.click('#sampleBtn');
    await page.selectOption('#langSelect', 'en');
    const sel = await pickerFor(page, '咖啡');
    const drawn = await look(page, sel);
    assert.deepEqual(drawn.options, [['餐饮', 'Food & dining']]);
    await sel.click();
    const open = await look(page, sel);
    assert.deepEqual(open.options.slice(0, 3), [['餐饮', 'Food & dining'], ['交通', 'Transport'], ['购物', 'Shopping']]);
    assert.ok(open.options.every(([, text]) => !/[\u4e00-\u9fff]/.test(text)), JSON.stringify(open.options));
    assert.deepEqual([open.width, open.columns], [drawn.width, drawn.columns]);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
