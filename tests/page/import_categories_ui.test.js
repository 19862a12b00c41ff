// Categories an import brings into the book appear at once in the page's
// filters and pickers.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, makeFile } = require('./lib.js');

async function until(check) {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(check(), 'timed out waiting');
}

test('a statement\'s own category is in the category filter and the rule picker right after the import', async () => {
  const p = loadPage({ now: '2024-03-15T10:00:00', storage: { ferrowick_lang: 'zh' } });
  assert.deepEqual(p.errors.map((e) => e.message), []);
  const doc = p.document;
  const options = (id) => Array.from(doc.getElementById(id).options, (o) => o.value);
  assert.ok(!options('catFilter').includes('宠物'));
  const input = doc.getElementById('file');
  const csv = '交易时间,交易分类,交易对方,收/支,金额\n2024-01-02 10:00,宠物,猫粮店,支出,30\n2024-01-03 10:00,餐饮美食,美团,支出,20\n';
  Object.defineProperty(input, 'files', { configurable: true, value: [makeFile(p.window, csv, 'a.csv')] });
  input.dispatchEvent(new p.window.Event('change'));
  await until(() => p.fw.state.state.book.txs.length === 2);
  await until(() => doc.getElementById('toast').textContent !== '');
  assert.deepEqual(JSON.parse(JSON.stringify(p.fw.state.state.book.txs.map((t) => t.cat))), ['宠物', '餐饮']);
  for (const id of ['catFilter', 'ruleCat', 'cbCat']) assert.ok(options(id).includes('宠物'), id);
  assert.match(doc.getElementById('customCatList').textContent, /宠物（支出）/);
});
