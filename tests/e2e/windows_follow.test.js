// Two windows of one browser: the one that does not write follows the
// writer's book, so what it shows, exports and clears is the newest book; an
// entry edited in one window while the other deleted it is kept as that edit.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openApp, closeBrowser, BASE } = require('./lib.js');
const { waitFor, startHost } = require('../support/host');

test.after(closeBrowser);

const stateIn = (data) => JSON.parse((data && data.ferrowick_v2_default) || 'null');
const readFile = (file) => { try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; } };
const txsIn = (file) => ((stateIn(readFile(file)) || {}).txs || []);
const descsIn = (file) => txsIn(file).map((t) => t.desc).sort();

async function fileHas(file, want) {
  const ok = await waitFor(() => JSON.stringify(descsIn(file)) === JSON.stringify([...want].sort()), 10000, 25);
  assert.ok(ok, 'data file never held ' + want + '; last: ' + JSON.stringify(descsIn(file)));
}

async function addEntry(page, desc, amount) {
  await page.fill('#quick', `${desc} ${amount}`);
  await page.press('#quick', 'Enter');
  await page.waitForFunction((d) => document.getElementById('tbody').textContent.includes(d), desc);
}

const rows = (page) => page.$$eval('#tbody tr', (trs) => trs.map((r) => r.textContent));
const lastToast = (page) => page.$eval('#toast', (el) => el.textContent);

async function shows(page, want) {
  try {
    await page.waitForFunction((w) => {
      const text = document.getElementById('tbody').textContent;
      return w.every((d) => text.includes(d));
    }, want, { timeout: 3000 });
  } catch (e) {
    assert.fail('the window shows ' + JSON.stringify(await rows(page)) + ', not all of ' + want);
  }
}

// A first, then B, which becomes the writer.
async function twoWindows(app) {
  const a = app.page;
  await addEntry(a, '午饭', 35);
  await fileHas(app.dataFile, ['午饭']);
  const b = await app.context.newPage();
  b.on('dialog', (d) => d.accept());
  await b.goto(BASE + '/');
  await a.waitForSelector('#writerBar:not([hidden])', { timeout: 5000 });
  return { a, b };
}

test('the window that does not write shows, exports and clears the writer\'s newest book', async () => {
  const app = await openApp();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-follow-'));
  try {
    const { a, b } = await twoWindows(app);
    await addEntry(b, '晚饭', 50);
    await addEntry(b, '工资到账', 8000);
    await fileHas(app.dataFile, ['午饭', '晚饭', '工资到账']);
    await shows(a, ['午饭', '晚饭', '工资到账']);
    assert.equal((await rows(a)).length, 3);

    const [dl] = await Promise.all([a.waitForEvent('download'), a.click('#exportBtn')]);
    const file = path.join(dir, dl.suggestedFilename());
    await dl.saveAs(file);
    const csv = fs.readFileSync(file, 'utf8');
    for (const d of ['午饭', '晚饭', '工资到账']) assert.match(csv, new RegExp(d), 'the CSV of the window that does not write lacks ' + d);

    await a.click('#clearBtn');
    await fileHas(app.dataFile, []);
    await b.waitForFunction(() => !/午饭|晚饭|工资到账/.test(document.getElementById('tbody').textContent));
    const again = await app.context.newPage();
    await again.goto(BASE + '/');
    assert.doesNotMatch(await again.textContent('#tbody'), /午饭|晚饭|工资到账/, 'cleared entries came back on reload');
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('an entry edited in one window while the other deletes it stays, as the edit', async (t) => {
  for (const [name, editIn, deleteIn] of [['edited where the book is not written', 'a', 'b'], ['edited in the writer', 'b', 'a']]) {
    await t.test(name, async () => {
      const app = await openApp();
      try {
        const w = await twoWindows(app);
        await addEntry(w.b, '晚饭', 50);
        await fileHas(app.dataFile, ['午饭', '晚饭']);
        const editor = w[editIn];
        const deleter = w[deleteIn];
        await shows(editor, ['晚饭']);
        await shows(deleter, ['晚饭']);
        const id = txsIn(app.dataFile).find((x) => x.desc === '晚饭').id;
        await editor.click(`#tbody [data-edit="${id}"]`);
        await deleter.click(`#tbody [data-del="${id}"]`);
        await fileHas(app.dataFile, ['午饭']);
        // The editing window learns of the deletion before the edit is saved.
        await editor.waitForFunction(() => !document.getElementById('tbody').textContent.includes('晚饭'));
        await editor.fill('#fAmount', '55');
        await editor.click('#formBtn');
        const told = await lastToast(editor);
        assert.match(told, /账目已更新/);
        assert.doesNotMatch(told, /已记/);
        await fileHas(app.dataFile, ['午饭', '晚饭']);
        const kept = txsIn(app.dataFile).filter((x) => x.desc === '晚饭');
        assert.deepEqual(kept.map((x) => [x.id, x.amount]), [[id, 55]], 'the edit is the entry itself, not a new one beside it');
        await shows(deleter, ['午饭', '晚饭']);
        assert.deepEqual(app.pageErrors, []);
      } finally {
        await app.close();
      }
    });
  }
});

test('with the host gone, the window that does not write keeps its bar until the writer has its change in the file', async () => {
  const app = await openApp();
  let host2 = null;
  try {
    const { a, b } = await twoWindows(app);
    await app.host.stop();
    await addEntry(a, '咖啡', 18);
    await shows(b, ['午饭', '咖啡']);
    await a.waitForSelector('#saveBar:not([hidden])', { timeout: 10000 });
    assert.match(await a.textContent('#saveBarMsg'), /^改动还没存进数据文件/);
    host2 = await startHost({ dataDir: app.host.dir });
    await a.waitForSelector('#saveBar', { state: 'hidden', timeout: 30000 });
    assert.deepEqual(descsIn(app.dataFile), ['午饭', '咖啡'].sort(), 'the bar went before the file had the change');
  } finally {
    await app.close();
    if (host2) await host2.stop();
  }
});
