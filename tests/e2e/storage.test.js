// The books' round trip through the real host: the data file written after a
// change, the file winning over a cleared browser, the unload beacon, backup
// download and restore with real files, and the exit button.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openApp, closeBrowser } = require('./lib.js');
const { waitFor } = require('../support/host');

test.after(closeBrowser);

const TIME = '2026-03-15T10:00:00';

// Waits until the data file on disk satisfies `cond` and returns it.
async function fileWhere(app, cond, timeoutMs = 5000) {
  let last = null;
  const ok = await waitFor(() => { last = app.readData(); return last !== null && cond(last); }, timeoutMs, 20);
  assert.ok(ok, 'data file never reached the expected state; last: ' + JSON.stringify(last));
  return last;
}

const stateIn = (data, id) => JSON.parse(data['ferrowick_v2_' + id] || 'null');

async function addEntry(page, desc, amount) {
  await page.evaluate(([d, a]) => {
    txs.push({ id: uid(), key: 'e2e:' + d, date: '2026-03-10', desc: d, amount: a, type: 'expense', cat: '餐饮', source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false });
    save();
  }, [desc, amount]);
}

test('a change reaches the data file, which wins over a cleared browser', async () => {
  const app = await openApp({ time: TIME, onDialog: (d) => d.accept(d.type() === 'prompt' ? '小店' : undefined) });
  try {
    const { page } = app;
    // Every load pushes once, through the language being stored.
    await fileWhere(app, (d) => 'ferrowick_lang' in d);
    await page.click('#newBookBtn');
    const id = await page.evaluate(() => currentBookId);
    assert.notEqual(id, 'default');
    await addEntry(page, '进货', 120);
    const data = await fileWhere(app, (d) => stateIn(d, id)?.txs?.length === 1);
    assert.deepEqual(JSON.parse(data.ferrowick_books).map((b) => b.name), ['个人账本', '小店']);
    assert.equal(data.ferrowick_current_book, id);
    assert.ok(Object.keys(data).every((k) => k.startsWith('ferrowick_')));

    await page.evaluate(() => localStorage.clear());
    await page.reload();
    assert.equal(await page.evaluate(() => currentBookId), id);
    assert.equal(await page.evaluate(() => txs.length), 1);
    assert.deepEqual(await page.$$eval('#bookSelect option', (os) => os.map((o) => o.textContent)), ['个人账本', '小店']);
    assert.equal(await page.isVisible('#exitBtn'), true);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('a change made just before the page closes arrives by beacon', async () => {
  const app = await openApp({ time: TIME });
  try {
    await fileWhere(app, (d) => 'ferrowick_lang' in d);
    await app.page.evaluate(() => { budget = 4321; save(); });
    await app.page.close({ runBeforeUnload: true });
    const data = await fileWhere(app, (d) => stateIn(d, 'default')?.budget === 4321);
    assert.equal(data.ferrowick_budget, '4321');
  } finally {
    await app.close();
  }
});

test('a large book changed just before a reload keeps the change', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    // Well above what a beacon may carry.
    await page.evaluate(() => {
      for (let i = 0; i < 600; i++) {
        txs.push({ id: 'big' + i, key: 'big:' + i, date: '2026-03-01', desc: '批量测试账目 ' + i, amount: i + 1, type: 'expense', cat: '餐饮', source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false });
      }
      save();
    });
    await fileWhere(app, (d) => stateIn(d, 'default')?.txs?.length === 600);
    assert.ok(fs.statSync(app.dataFile).size > 70000);
    await page.evaluate(() => { budget = 6543; save(); });
    await page.reload();
    assert.equal(await page.evaluate(() => budget), 6543);
    await fileWhere(app, (d) => stateIn(d, 'default')?.budget === 6543);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('a backup downloaded on one machine restores on another', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-backup-'));
  const file = path.join(dir, 'backup.json');
  const first = await openApp({ time: TIME, onDialog: (d) => d.accept(d.type() === 'prompt' ? '公司' : undefined) });
  try {
    const { page } = first;
    await addEntry(page, '午饭', 30);
    await page.click('#newBookBtn');
    await addEntry(page, '打印纸', 45);
    await addEntry(page, '快递', 12);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#backupBtn')]);
    assert.equal(download.suggestedFilename(), '青杉-备份.json');
    await download.saveAs(file);
    assert.match(await page.textContent('#toast'), /^备份已下载/);
  } finally {
    await first.close();
  }

  const backup = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(backup.version, 2);
  assert.deepEqual(backup.books.map((b) => b.name), ['个人账本', '公司']);
  assert.equal(backup.data.default.txs.length, 1);

  const second = await openApp({ time: TIME });
  try {
    const { page } = second;
    await page.setInputFiles('#restoreFile', file);
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('恢复成功'));
    assert.equal(await page.textContent('#toast'), '恢复成功，当前账本共 2 笔');
    assert.deepEqual(await page.$$eval('#bookSelect option', (os) => os.map((o) => o.textContent)), ['个人账本', '公司']);
    const id = backup.currentBookId;
    await fileWhere(second, (d) => stateIn(d, id)?.txs?.length === 2);

    // The chooser is cleared, so choosing the same file again restores again.
    await page.evaluate(() => { txs = []; save(); document.getElementById('toast').textContent = ''; });
    await page.setInputFiles('#restoreFile', file);
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('恢复成功'));
    assert.equal(await page.evaluate(() => txs.length), 2);

    // A file that is no backup changes nothing.
    const bad = path.join(dir, 'bad.json');
    fs.writeFileSync(bad, '{"hello": 1}');
    await page.setInputFiles('#restoreFile', bad);
    await page.waitForFunction(() => document.getElementById('toast').textContent === '这个备份文件读不了');
    assert.equal(await page.evaluate(() => txs.length), 2);
    assert.deepEqual(second.pageErrors, []);
  } finally {
    await second.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('exit: the waiting change is saved, the host ends, the farewell stays', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await fileWhere(app, (d) => 'ferrowick_lang' in d);
    await page.evaluate(() => { budget = 777; save(); });
    await page.click('#exitBtn');
    await page.waitForFunction(() => document.body.textContent === '青杉已退出，可以关闭这个页面了。');
    const exit = await Promise.race([app.host.exited, new Promise((r) => setTimeout(() => r(null), 3000))]);
    assert.ok(exit, 'the host ended');
    assert.equal(stateIn(app.readData(), 'default').budget, 777);
  } finally {
    await app.close();
  }
});
