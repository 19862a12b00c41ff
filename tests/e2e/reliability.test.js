// Work is never lost without a word: a host killed while the user types (the
// bar, the retry, a restart), a window closed while the host is gone (asked
// first, resumed at the next start), two windows of one browser handing the
// book to each other, two browser profiles refused and merged by the host,
// and the lock covering everything behind it.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openApp, closeBrowser, BASE } = require('./lib.js');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startHost, waitFor, onTmpfs } = require('../support/host');

const canMount = spawnSync('unshare', ['-m', 'true']).status === 0;

test.after(closeBrowser);

const stateIn = (data, id = 'default') => JSON.parse((data && data['ferrowick_v2_' + id]) || 'null');
const descs = (data) => ((stateIn(data) || {}).txs || []).map((t) => t.desc).sort();
const readFile = (file) => { try { return JSON.parse(fs.readFileSync(file, 'utf8')); } catch { return null; } };

async function fileHas(file, want, timeoutMs = 20000) {
  let last = null;
  const ok = await waitFor(() => { last = readFile(file); return JSON.stringify(descs(last)) === JSON.stringify([...want].sort()); }, timeoutMs, 25);
  assert.ok(ok, 'data file never held ' + want + '; last: ' + JSON.stringify(descs(last)));
  return last;
}

async function addEntry(page, desc, amount) {
  await page.fill('#quick', `${desc} ${amount}`);
  await page.press('#quick', 'Enter');
  await page.waitForFunction((d) => (window.fw ? true : true) && [...document.querySelectorAll('#tbody td')].some((td) => td.textContent.includes(d)), desc);
}

const listed = (page) => page.$$eval('#tbody tr', (rows) => rows.map((r) => r.textContent).join('|'));
const shown = (page, id) => page.$eval('#' + id, (el) => !el.hidden);

test('a host killed in the middle of typing: a bar within seconds, and nothing lost after a restart', async () => {
  const app = await openApp();
  let host2 = null;
  try {
    const { page } = app;
    await addEntry(page, '午饭', 35);
    await fileHas(app.dataFile, ['午饭']);
    assert.equal(await shown(page, 'saveBar'), false);
    await app.host.stop();
    await page.waitForSelector('#saveBar:not([hidden])', { timeout: 10000 });
    assert.match(await page.textContent('#saveBarMsg'), /^现在存不进数据文件：连不上青杉/);
    await addEntry(page, '打车', 28);
    await page.waitForFunction(() => document.getElementById('saveBarMsg').textContent.startsWith('改动还没存进数据文件：连不上青杉'));
    // The backup from memory has the change the file lacks.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#saveBackupBtn')]);
    const backup = JSON.parse(fs.readFileSync(await download.path(), 'utf8'));
    assert.deepEqual(backup.data.default.txs.map((t) => t.desc).sort(), ['午饭', '打车']);

    host2 = await startHost({ dataDir: app.host.dir });
    await addEntry(page, '咖啡', 18);
    await page.click('#saveRetryBtn');
    await page.waitForSelector('#saveBar', { state: 'hidden', timeout: 20000 });
    await fileHas(host2.dataFile, ['午饭', '打车', '咖啡']);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
    if (host2) await host2.stop();
  }
});

test('a full disk: the bar says why, the backup has the change, and a retry saves it once there is room', { skip: !canMount && 'needs a mount namespace' }, async () => {
  const disk = onTmpfs('512k');
  const app = await openApp({ host: disk.host });
  try {
    const { page } = app;
    const seen = disk.seen(app.host.proc.pid);
    const file = path.join(seen, 'data.json');
    await addEntry(page, '午饭', 35);
    await fileHas(file, ['午饭']);
    // Everything but a few bytes taken.
    const filler = path.join(seen, 'filler');
    const fd = fs.openSync(filler, 'w');
    try { for (;;) fs.writeSync(fd, Buffer.alloc(4096)); } catch (e) { /* full */ }
    fs.closeSync(fd);
    await addEntry(page, '房租', 3000);
    await page.waitForSelector('#saveBar:not([hidden])', { timeout: 10000 });
    assert.equal(await page.textContent('#saveBarMsg'), '改动还没存进数据文件：青杉写不进数据文件（磁盘满了，或文件夹不让写）。会自动重试，也可以先「备份账本」。');
    assert.deepEqual(descs(readFile(file)), ['午饭'], 'the last good file stays');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#saveBackupBtn')]);
    assert.deepEqual(JSON.parse(fs.readFileSync(await download.path(), 'utf8')).data.default.txs.map((t) => t.desc).sort(), ['午饭', '房租'].sort());
    fs.rmSync(filler);
    await page.click('#saveRetryBtn');
    await page.waitForSelector('#saveBar', { state: 'hidden', timeout: 10000 });
    await fileHas(file, ['午饭', '房租']);
  } finally {
    await app.close();
  }
});

// A book above a megabyte of text: the page keeps its texts as Blobs.
function largeFile(n) {
  const txs = [];
  for (let i = 0; i < n; i++) {
    txs.push({ id: 'L' + i, key: '2025-03-0' + (1 + (i % 9)) + '|' + i, date: '2025-03-0' + (1 + (i % 9)), desc: '旧账 ' + i, amount: 1 + (i % 50),
      type: 'expense', cat: '餐饮', source: '手动', tags: [], note: '备注'.repeat(60), reimburse: false, accountId: 'cash' });
  }
  return { ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }]), ferrowick_current_book: 'default', ferrowick_v2_default: JSON.stringify({ txs }) };
}

test('a window closed while the host is gone asks first; the next start sends what it kept', async (t) => {
  for (const [label, data, before] of [['a small book', undefined, []], ['a book of more than a million characters', largeFile(9000), largeFile(9000)]]) {
    await t.test(label, async () => {
      const old = before ? JSON.parse(before.ferrowick_v2_default || '{"txs":[]}').txs.map((x) => x.desc) : [];
      const dialogs = [];
      const app = await openApp({ data, onDialog: (d) => { dialogs.push(d.type() === 'beforeunload' ? d.type() : d.type() + ': ' + d.message()); d.accept(); } });
      let host2 = null;
      try {
        const { page } = app;
        await addEntry(page, '午饭', 35);
        await fileHas(app.dataFile, [...old, '午饭']);
        await app.host.stop();
        await addEntry(page, '房租', 3000);
        await page.waitForSelector('#saveBar:not([hidden])', { timeout: 10000 });
        await page.close({ runBeforeUnload: true });
        assert.ok(await waitFor(() => page.isClosed(), 5000), 'the page went after the question');
        assert.deepEqual(dialogs, ['beforeunload']);

        host2 = await startHost({ dataDir: app.host.dir });
        const again = await app.context.newPage();
        await again.goto(BASE + '/');
        await fileHas(host2.dataFile, [...old, '午饭', '房租']);
        await again.waitForFunction(() => document.getElementById('tbody').textContent.includes('房租'));
      } finally {
        await app.close();
        if (host2) await host2.stop();
      }
    });
  }
});

test('changes kept for the next start whose push had landed unanswered are sent without asking', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    const before = fs.existsSync(app.dataFile) ? fs.readFileSync(app.dataFile, 'utf8') : '{}';
    await addEntry(page, '午饭', 35);
    const file = await fileHas(app.dataFile, ['午饭']);
    // What a window keeps when the host wrote its push and went before answering:
    // made on the older version, holding the file's change and one more.
    const st = stateIn(file);
    st.txs.push({ ...st.txs[0], id: 'later1', key: 'later1', desc: '房租', amount: 3000 });
    const head = JSON.stringify({ ...file, ferrowick_v2_default: JSON.stringify(st) });
    await page.evaluate(({ base, head }) => new Promise((resolve, reject) => {
      const req = indexedDB.open('ferrowick', 1);
      req.onsuccess = () => {
        const tx = req.result.transaction('pending', 'readwrite');
        tx.objectStore('pending').put({ version: 'older', base, head, at: Date.now() }, 'unconfirmed');
        tx.oncomplete = () => resolve();
        tx.onerror = () => reject(tx.error);
      };
      req.onerror = () => reject(req.error);
    }), { base: before, head });
    await page.close();
    const again = await app.context.newPage();
    const asked = [];
    again.on('dialog', (d) => { asked.push(d.type()); d.dismiss(); });
    await again.goto(BASE + '/');
    await fileHas(app.dataFile, ['午饭', '房租']);
    assert.deepEqual(asked, []);
  } finally {
    await app.close();
  }
});

test('the file changed too: the next start asks; merging keeps both sides, declining offers this side as a backup', async (t) => {
  for (const merge of [true, false]) {
    await t.test(merge ? 'merged' : 'declined', async () => {
      const app = await openApp();
      const other = await app.context.browser().newContext({ locale: 'zh-CN' });
      let host2 = null;
      try {
        const { page } = app;
        await addEntry(page, '午饭', 35);
        await fileHas(app.dataFile, ['午饭']);
        await app.host.stop();
        await addEntry(page, '房租', 3000);
        await page.waitForSelector('#saveBar:not([hidden])', { timeout: 10000 });
        await page.close({ runBeforeUnload: true });
        assert.ok(await waitFor(() => page.isClosed(), 5000));
        host2 = await startHost({ dataDir: app.host.dir });
        const elsewhere = await other.newPage();
        await elsewhere.goto(BASE + '/');
        await addEntry(elsewhere, '打车', 28);
        await fileHas(host2.dataFile, ['午饭', '打车']);

        const again = await app.context.newPage();
        const asked = [];
        again.on('dialog', (d) => { asked.push(d.type()); if (merge) d.accept(); else d.dismiss(); });
        const download = merge ? null : again.waitForEvent('download');
        await again.goto(BASE + '/');
        if (merge) {
          await fileHas(host2.dataFile, ['午饭', '打车', '房租']);
        } else {
          const kept = JSON.parse(fs.readFileSync(await (await download).path(), 'utf8'));
          assert.deepEqual(kept.data.default.txs.map((x) => x.desc).sort(), ['午饭', '房租'].sort(), 'this side, as a backup');
          await new Promise((r) => setTimeout(r, 800));
          assert.deepEqual(descs(readFile(host2.dataFile)), ['午饭', '打车'].sort());
        }
        assert.deepEqual(asked, ['confirm']);
      } finally {
        await other.close();
        await app.close();
        if (host2) await host2.stop();
      }
    });
  }
});

test('two windows of one browser hand the book to each other; nothing either wrote is lost', async () => {
  const app = await openApp();
  try {
    const a = app.page;
    await addEntry(a, '午饭', 35);
    await fileHas(app.dataFile, ['午饭']);
    const b = await app.context.newPage();
    await b.goto(BASE + '/');
    await a.waitForSelector('#writerBar:not([hidden])', { timeout: 5000 });
    assert.match(await a.textContent('#writerBar'), /账本在另一个窗口打开着/);
    assert.equal(await shown(b, 'writerBar'), false);
    await addEntry(b, '打车', 28);
    await fileHas(app.dataFile, ['午饭', '打车']);
    // Typed in the window that does not write: handed to the one that does,
    // which sends it.
    const posts = [];
    a.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
    await addEntry(a, '早饭', 8);
    await fileHas(app.dataFile, ['午饭', '打车', '早饭']);
    await b.waitForFunction(() => document.getElementById('tbody').textContent.includes('早饭'));
    assert.deepEqual(posts, [], 'the window that does not write sends nothing itself');
    await a.click('#writerTakeBtn');
    await b.waitForSelector('#writerBar:not([hidden])', { timeout: 5000 });
    await a.waitForSelector('#writerBar', { state: 'hidden' });
    assert.match(await listed(a), /打车/, 'the window took the newest book');
    await addEntry(b, '夜宵', 20);
    await fileHas(app.dataFile, ['午饭', '打车', '早饭', '夜宵']);
    // The writing window closes: the other takes the book by itself.
    await a.close();
    await b.waitForSelector('#writerBar', { state: 'hidden', timeout: 5000 });
    await addEntry(b, '咖啡', 18);
    await fileHas(app.dataFile, ['午饭', '打车', '早饭', '夜宵', '咖啡']);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('the book taken over while the host is gone: the changes it lacks go with the book', async () => {
  const app = await openApp();
  let host2 = null;
  try {
    const a = app.page;
    await addEntry(a, '午饭', 35);
    await fileHas(app.dataFile, ['午饭']);
    const b = await app.context.newPage();
    await b.goto(BASE + '/');
    await a.waitForSelector('#writerBar:not([hidden])', { timeout: 5000 });
    await app.host.stop();
    await addEntry(b, '打车', 28);
    await b.waitForSelector('#saveBar:not([hidden])', { timeout: 10000 });
    await a.click('#writerTakeBtn');
    await b.waitForSelector('#writerBar:not([hidden])', { timeout: 5000 });
    await a.waitForFunction(() => document.getElementById('tbody').textContent.includes('打车'));
    await b.close();
    host2 = await startHost({ dataDir: app.host.dir });
    await a.click('#saveRetryBtn');
    await fileHas(host2.dataFile, ['午饭', '打车']);
  } finally {
    await app.close();
    if (host2) await host2.stop();
  }
});

test('two browser profiles: a push made on an older file is refused and merged record by record', async () => {
  const app = await openApp();
  const other = await app.context.browser().newContext({ locale: 'zh-CN' });
  try {
    const a = app.page;
    const b = await other.newPage();
    await b.goto(BASE + '/');
    await addEntry(a, '午饭', 35);
    await fileHas(app.dataFile, ['午饭']);
    await addEntry(b, '打车', 28);
    await fileHas(app.dataFile, ['午饭', '打车']);
    await b.waitForSelector('#writerBar:not([hidden])', { timeout: 5000 });
    await b.waitForFunction(() => document.getElementById('tbody').textContent.includes('午饭'));
    await addEntry(a, '咖啡', 18);
    await fileHas(app.dataFile, ['午饭', '打车', '咖啡']);
    // The one deleted by id in one profile stays deleted.
    await b.click('#writerTakeBtn');
    await b.waitForFunction(() => document.getElementById('tbody').textContent.includes('咖啡'));
    const row = b.locator('#tbody tr', { hasText: '午饭' });
    await row.locator('button[data-del]').click();
    await fileHas(app.dataFile, ['打车', '咖啡']);
  } finally {
    await other.close();
    await app.close();
  }
});

test('a window closed right after an entry whose last push is refused (another profile wrote the file) keeps it for its next start', async () => {
  const app = await openApp();
  const other = await app.context.browser().newContext({ locale: 'zh-CN' });
  try {
    const a = app.page;
    const b = await other.newPage();
    await b.goto(BASE + '/');
    await addEntry(a, '午饭', 35);
    await fileHas(app.dataFile, ['午饭']);
    await addEntry(b, '打车', 28);
    await fileHas(app.dataFile, ['午饭', '打车']);
    // Typed and gone at once: the push on its way is made on the file before 打车.
    await addEntry(a, '咖啡', 18);
    await a.close({ runBeforeUnload: true });
    assert.ok(await waitFor(() => a.isClosed(), 5000), 'the page went');
    const again = await app.context.newPage();
    again.on('dialog', (d) => d.accept());
    await again.goto(BASE + '/');
    await fileHas(app.dataFile, ['午饭', '打车', '咖啡']);
  } finally {
    await other.close();
    await app.close();
  }
});

test('"恢复备份" offers the versions of the data file the host keeps, and restores one', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await addEntry(page, '午饭', 35);
    await fileHas(app.dataFile, ['午饭']);
    await addEntry(page, '打车', 28);
    await fileHas(app.dataFile, ['午饭', '打车']);
    await page.click('#restoreBtn');
    await page.waitForSelector('#historyBox:not([hidden])');
    const names = await page.$$eval('#historySelect option', (os) => os.map((o) => o.value));
    assert.ok(names.length >= 1, 'versions listed');
    let chosen = null;
    for (const name of names) {
      const text = await page.evaluate(async (n) => (await fetch('/api/history?name=' + encodeURIComponent(n))).text(), name);
      if (JSON.stringify(descs(JSON.parse(text))) === JSON.stringify(['午饭'])) chosen = name;
    }
    assert.ok(chosen, 'the version before 打车 is among them');
    await page.selectOption('#historySelect', chosen);
    await page.click('#historyUseBtn');
    await page.waitForFunction(() => document.getElementById('toast').textContent.startsWith('恢复成功'));
    await fileHas(app.dataFile, ['午饭']);
    assert.doesNotMatch(await listed(page), /打车/);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('the lock covers everything: nothing behind it takes focus or keys, shows or prints', async () => {
  const data = {
    ferrowick_books: '[{"id":"default","name":"个人账本"}]',
    ferrowick_settings: JSON.stringify({ pinHash: '0123456789abcdef' }),
    ferrowick_v2_default: JSON.stringify({ txs: [{ id: 'r1', date: '2026-03-01', desc: '房租', amount: 3000, type: 'out', cat: '住房', accountId: 'cash' }] }),
  };
  const app = await openApp({ data });
  try {
    const { page } = app;
    await page.waitForSelector('#lockOverlay:not([hidden])');
    for (let i = 0; i < 40; i++) {
      await page.keyboard.press('Tab');
      const inside = await page.evaluate(() => !document.activeElement || document.activeElement === document.body || document.getElementById('lockOverlay').contains(document.activeElement));
      assert.ok(inside, 'focus stayed on the overlay after ' + (i + 1) + ' tabs');
    }
    await page.focus('#quick').catch(() => {});
    await page.keyboard.type('锁着也能记 5');
    await page.keyboard.press('Enter');
    await new Promise((r) => setTimeout(r, 600));
    assert.equal(stateIn(readFile(app.dataFile)).txs.length, 1, 'nothing typed reached the book');
    const looks = await page.evaluate(() => {
      const card = document.querySelector('.wrap > section');
      return { inert: card.inert, filter: getComputedStyle(card).filter, text: document.body.innerText.includes('房租') };
    });
    assert.equal(looks.inert, true);
    assert.match(looks.filter, /blur/);
    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() => document.body.innerText);
    assert.doesNotMatch(printed, /房租|3,?000/);
  } finally {
    await app.close();
  }
});
