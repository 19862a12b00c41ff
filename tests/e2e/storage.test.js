// The books' round trip through the real host: the data file written about
// 300 ms after a change, one push for a burst, the file winning over a cleared
// browser and over a book deleted elsewhere, snapshots above what a beacon
// carries, a data file larger than local storage, the page closing or
// reloading right after a change, backup and restore with real files, the
// exit button, and the page opened from disk asking nothing.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { openApp, closeBrowser, localText, localBook, countedEntries, countSettled, BASE } = require('./lib.js');
const { waitFor, ROOT } = require('../support/host');

const PAGE = process.env.FERROWICK_PAGE
  || (process.env.FERROWICK_BIN ? path.join(path.dirname(process.env.FERROWICK_BIN), 'ferrowick.html') : path.join(ROOT, 'build', 'ferrowick.html'));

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

// A quick entry typed and confirmed with Enter.
async function addEntry(page, desc, amount) {
  await page.fill('#quick', `${desc} ${amount}`);
  await page.press('#quick', 'Enter');
  await page.waitForFunction((d) => document.getElementById('toast').textContent.startsWith('已记：' + d), desc);
}

// The month's total budget typed and saved.
async function setBudget(page, value) {
  await page.fill('#budget', String(value));
  await page.click('#budgetBtn');
}

const bookIds = (page) => page.$$eval('#bookSelect option', (os) => os.map((o) => o.value));

test('a change reaches the data file, which wins over a cleared browser', async () => {
  const app = await openApp({ time: TIME, onDialog: (d) => d.accept(d.type() === 'prompt' ? '小店' : undefined) });
  try {
    const { page } = app;
    // Every load pushes once, through the language being stored.
    await fileWhere(app, (d) => 'ferrowick_lang' in d);
    await page.click('#newBookBtn');
    const id = await page.inputValue('#bookSelect');
    assert.notEqual(id, 'default');
    await addEntry(page, '进货', 120);
    const data = await fileWhere(app, (d) => stateIn(d, id)?.txs?.length === 1);
    assert.deepEqual(JSON.parse(data.ferrowick_books).map((b) => b.name), ['个人账本', '小店']);
    assert.equal(data.ferrowick_current_book, id);
    assert.ok(Object.keys(data).every((k) => k.startsWith('ferrowick_')));

    await page.evaluate(() => localStorage.clear());
    await page.reload();
    assert.equal(await page.inputValue('#bookSelect'), id);
    assert.equal((await localBook(page, id)).txs.length, 1);
    assert.deepEqual(await page.$$eval('#bookSelect option', (os) => os.map((o) => o.textContent)), ['个人账本', '小店']);
    assert.equal(await page.isVisible('#exitBtn'), true);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// Counts the pushes (POST /api/data) on their way to the host: each is held
// until it is counted, so the count is never behind what the host received.
async function countPushes(page) {
  const seen = [];
  await page.route('**/api/data', (route) => {
    if (route.request().method() === 'POST') seen.push(Date.now());
    return route.continue();
  });
  return seen;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// Real time given to a push that should not come, so that one would show.
const QUIET_MS = 400;

// The page's clock stands still, so its delays pass only as they are stepped.
test('a change reaches the data file about 300 ms later; five saves 100 ms apart make one push', async () => {
  const app = await openApp({ time: TIME });
  try {
    const { page } = app;
    await fileWhere(app, (d) => 'ferrowick_lang' in d);
    await page.clock.pauseAt(new Date(Date.parse(TIME) + 3600e3));
    const pushes = await countPushes(page);
    const budgetInFile = () => stateIn(app.readData(), 'default')?.budget;

    await setBudget(page, 111);
    await page.clock.runFor(299);
    await sleep(QUIET_MS);
    assert.notEqual(budgetInFile(), 111, 'not before the delay is up');
    assert.equal(pushes.length, 0);
    await page.clock.runFor(1);
    await fileWhere(app, (d) => stateIn(d, 'default')?.budget === 111);
    assert.equal(await countSettled(pushes, 1), 1);

    for (let i = 1; i <= 5; i++) {
      await setBudget(page, 200 + i);
      await page.clock.runFor(i < 5 ? 100 : 299);
    }
    await sleep(QUIET_MS);
    assert.equal(budgetInFile(), 111, 'nothing while the saves go on');
    assert.equal(pushes.length, 1);
    await page.clock.runFor(1);
    await fileWhere(app, (d) => stateIn(d, 'default')?.budget === 205);
    assert.equal(await countSettled(pushes, 2), 2, 'one push for the burst');
    // The host keeps the file it replaced: the first change's, nothing between.
    const bak = JSON.parse(fs.readFileSync(app.dataFile + '.bak', 'utf8'));
    assert.equal(stateIn(bak, 'default').budget, 111);
  } finally {
    await app.close();
  }
});

test('a change made 50 ms before the page closes arrives while the snapshot is under 64 KiB', async () => {
  const app = await openApp({ time: TIME });
  try {
    await fileWhere(app, (d) => 'ferrowick_lang' in d);
    await setBudget(app.page, 4321);
    await sleep(50);
    await app.page.close({ runBeforeUnload: true });
    const data = await fileWhere(app, (d) => stateIn(d, 'default')?.budget === 4321);
    assert.equal(data.ferrowick_budget, undefined, 'no first-version copy');
    assert.ok(fs.statSync(app.dataFile).size < 65536);
  } finally {
    await app.close();
  }
});

// A statement of n expenses through the file chooser, booked in one save.
async function addMany(page, n) {
  let csv = '日期,说明,金额\n';
  for (let i = 0; i < n; i++) csv += `2026-03-01,批量测试账目 ${i},${i + 1}\n`;
  await page.setInputFiles('#file', { name: '批量.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await page.waitForFunction((msg) => document.getElementById('toast').textContent.startsWith(msg), `导入完成：新增 ${n} 笔`);
}

// Waits, bounded, until the data file has stayed as it is for `quietMs`.
async function fileSettled(app, quietMs = 1500, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  const look = () => { try { const st = fs.statSync(app.dataFile); return `${st.ino}:${st.size}:${st.mtimeMs}`; } catch { return null; } };
  let last = look();
  let since = Date.now();
  while (Date.now() - since < quietMs) {
    assert.ok(Date.now() < end, 'the data file kept changing');
    await sleep(50);
    const now = look();
    if (now !== last) { last = now; since = Date.now(); }
  }
}

test('a snapshot larger than 64 KiB reaches the data file', async () => {
  const app = await openApp({ time: TIME });
  try {
    await addMany(app.page, 600);
    await fileWhere(app, (d) => stateIn(d, 'default')?.txs?.length === 600);
    assert.ok(fs.statSync(app.dataFile).size > 65536 * 2);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// Above 64 KiB no beacon can carry the snapshot: what the page guarantees is a
// reload in the same tab that keeps the change (the browser's copy, taken
// because the file is still the one it came from), and, on a close, a data
// file that is whole: the last snapshot before the change or the one after it.
test('a large snapshot changed 50 ms before the page goes', async (t) => {
  await t.test('a reload keeps the change and sends it', async () => {
    const app = await openApp({ time: TIME });
    try {
      const { page } = app;
      await addMany(page, 600);
      await fileWhere(app, (d) => stateIn(d, 'default')?.txs?.length === 600);
      for (const value of [6541, 6542, 6543]) {
        await setBudget(page, value);
        await sleep(50);
        await page.reload();
        assert.equal(await page.inputValue('#budget'), String(value));
        assert.equal(await countedEntries(page), 600);
        await fileWhere(app, (d) => stateIn(d, 'default')?.budget === value);
      }
      assert.deepEqual(app.pageErrors, []);
    } finally {
      await app.close();
    }
  });

  await t.test('a close leaves a whole data file, the one before or the one after', async () => {
    const app = await openApp({ time: TIME });
    try {
      await addMany(app.page, 600);
      const before = await fileWhere(app, (d) => stateIn(d, 'default')?.txs?.length === 600 && 'ferrowick_lang' in d);
      // One entry deleted from the list.
      await app.page.click('#tbody button[data-del]');
      await sleep(50);
      await app.page.close({ runBeforeUnload: true });
      await fileSettled(app);
      const after = JSON.parse(fs.readFileSync(app.dataFile, 'utf8'));
      const st = stateIn(after, 'default');
      if (st.txs.length === 599) {
        assert.equal(after.ferrowick_txs, undefined);
      } else {
        assert.deepEqual(after, before);
      }
      const page = await app.context.newPage();
      await page.goto(BASE + '/');
      assert.equal(await countedEntries(page), st.txs.length, 'the next start shows the file');
    } finally {
      await app.close();
    }
  });
});

// About 12 MB: 40,000 entries in the default book, stored twice as earlier
// versions of the page kept them (its own state and the first version's keys).
function bigDataFile(n) {
  const list = [];
  for (let i = 0; i < n; i++) {
    list.push({ id: 'm' + i.toString(36), key: '2025-' + String(1 + (i % 12)).padStart(2, '0') + '-10|' + (i % 500) + '.50|商户' + i, date: '2025-' + String(1 + (i % 12)).padStart(2, '0') + '-10', desc: '商户' + i + ' 午饭', amount: (i % 500) + 0.5, type: 'out', cat: '餐饮', source: '支付宝账单', tags: [], note: '', reimburse: false, accountId: 'alipay' });
  }
  const state = { txs: list, learned: {}, budget: 3000 };
  return {
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bshop', name: '小店' }]),
    ferrowick_current_book: 'default',
    ferrowick_settings: '{}',
    ferrowick_v2_default: JSON.stringify(state),
    ferrowick_v2_bshop: JSON.stringify({ txs: list.slice(0, 10), budget: 50 }),
    ferrowick_txs: JSON.stringify(list),
    ferrowick_learned: '{}',
    ferrowick_budget: '3000',
  };
}

test('a 12 MB data file loads whole, takes edits across a reload, and loses nothing', async () => {
  const app = await openApp({ time: TIME, goto: false });
  try {
    const file = bigDataFile(40000);
    fs.writeFileSync(app.dataFile, JSON.stringify(file));
    assert.ok(fs.statSync(app.dataFile).size > 12e6, 'size ' + fs.statSync(app.dataFile).size);
    const { page } = app;
    await page.goto(BASE + '/');
    // Local storage cannot hold it: said once, after the first drawing.
    await page.waitForFunction(() => (document.getElementById('storageBarMsg') || {}).textContent?.startsWith('浏览器存储已满，账本完整保存在数据文件里'));
    assert.equal(await countedEntries(page), 40000);

    await page.fill('#quick', '午饭 35');
    await page.click('#quickBtn');
    let data = await fileWhere(app, (d) => stateIn(d, 'default')?.txs?.length === 40001, 15000);
    await page.reload();
    assert.equal(await countedEntries(page), 40001);
    await page.fill('#quick', '打车 28');
    await page.click('#quickBtn');
    data = await fileWhere(app, (d) => stateIn(d, 'default')?.txs?.length === 40002, 15000);

    const txsNow = stateIn(data, 'default').txs;
    const ids = new Set(txsNow.map((x) => x.id));
    assert.ok(JSON.parse(file.ferrowick_v2_default).txs.every((x) => ids.has(x.id)), 'every entry of the file is still there');
    assert.deepEqual(txsNow.slice(-2).map((x) => [x.desc, x.amount]), [['午饭', 35], ['打车', 28]]);
    assert.equal(data.ferrowick_txs, undefined, 'the stale first-version copy is gone');
    assert.equal(data.ferrowick_v2_bshop, file.ferrowick_v2_bshop, 'the other book is untouched');
    assert.deepEqual(JSON.parse(data.ferrowick_books), JSON.parse(file.ferrowick_books));
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('a book deleted in one browser profile does not come back from another', async () => {
  const app = await openApp({ time: TIME, onDialog: (d) => d.accept(d.type() === 'prompt' ? '小店' : undefined) });
  let other = null;
  try {
    const { page } = app;
    await page.click('#newBookBtn');
    const id = await page.inputValue('#bookSelect');
    await addEntry(page, '进货', 120);
    await fileWhere(app, (d) => stateIn(d, id)?.txs?.length === 1);

    // The second profile sees the book, then closes.
    other = await app.context.browser().newContext({ locale: 'zh-CN' });
    let page2 = await other.newPage();
    await page2.goto(BASE + '/');
    assert.ok((await bookIds(page2)).includes(id));
    await page2.close();

    await page.click('#delBookBtn');
    await fileWhere(app, (d) => !('ferrowick_v2_' + id in d) && !JSON.parse(d.ferrowick_books).some((b) => b.id === id));

    page2 = await other.newPage();
    await page2.goto(BASE + '/');
    assert.deepEqual(await bookIds(page2), ['default']);
    assert.equal(await localText(page2, 'ferrowick_v2_' + id), null);
    await setBudget(page2, 5);
    const data = await fileWhere(app, (d) => stateIn(d, 'default')?.budget === 5);
    assert.ok(!('ferrowick_v2_' + id in data), 'the second profile does not bring it back');
  } finally {
    if (other) await other.close();
    await app.close();
  }
});

test('a start that changes nothing sends nothing back; the first change is sent', async () => {
  const txs = [{ id: 'a1', date: '2026-01-05', desc: '房租', amount: 3000, type: 'expense', cat: '住房', accountId: 'bank' }];
  const data = {
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }]),
    ferrowick_current_book: 'default',
    ferrowick_settings: '{}',
    ferrowick_lang: 'zh',
    ferrowick_v2_default: JSON.stringify({ txs, learned: {}, budget: 0 }),
  };
  const app = await openApp({ data, goto: false });
  try {
    const { page } = app;
    const posts = [];
    page.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/api/data')) posts.push(r.url()); });
    await page.goto(BASE + '/');
    await page.waitForFunction(() => document.getElementById('tbody').textContent.includes('房租') || document.getElementById('month') !== null);
    await sleep(1200);
    assert.deepEqual(posts, [], 'the page sent the file back unchanged');
    await addEntry(page, '午饭', 30);
    await waitFor(() => posts.length > 0, 5000, 25);
    assert.ok(posts.length > 0, 'the change was sent');
  } finally {
    await app.close();
  }
});

test('opened from disk no request is made', async () => {
  const app = await openApp({ goto: false });
  try {
    const { page } = app;
    const requests = [];
    page.on('request', (r) => { if (!r.url().startsWith('file:')) requests.push(r.method() + ' ' + r.url()); });
    await page.goto(pathToFileURL(PAGE).href);
    await addEntry(page, '午饭', 30);
    await setBudget(page, 5);
    await sleep(500);
    assert.equal(await page.isVisible('#exitBtn'), false);
    await page.close({ runBeforeUnload: true });
    await sleep(100);
    assert.deepEqual(requests, []);
    assert.equal(fs.existsSync(app.dataFile), false);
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
    // Messages take their turn on the toast line.
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('备份已下载'));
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
    await page.click('#clearBtn');
    assert.equal(await page.textContent('#toast'), '账本已清空');
    assert.equal(await countedEntries(page), 0);
    await page.setInputFiles('#restoreFile', file);
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('恢复成功'));
    assert.equal(await countedEntries(page), 2);

    // A file that is no backup changes nothing.
    const bad = path.join(dir, 'bad.json');
    fs.writeFileSync(bad, '{"hello": 1}');
    await page.setInputFiles('#restoreFile', bad);
    await page.waitForFunction(() => document.getElementById('toast').textContent === '这个备份文件读不了');
    assert.equal(await countedEntries(page), 2);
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
    await setBudget(page, 777);
    await page.click('#exitBtn');
    await page.waitForFunction(() => document.body.textContent === '青杉已退出，可以关闭这个页面了。');
    const exit = await Promise.race([app.host.exited, new Promise((r) => setTimeout(() => r(null), 3000))]);
    assert.ok(exit, 'the host ended');
    assert.equal(stateIn(app.readData(), 'default').budget, 777);
  } finally {
    await app.close();
  }
});
