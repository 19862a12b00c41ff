// The page's start-up and its side of the host, in jsdom: served from the host
// (an http address) talking to fakes of the data endpoint with timers under
// the test's control, or opened from disk, where none of the host's part may
// happen. The bridge's own rules are tested in bridge.test.mjs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeTimers } = require('./lib.js');

const HOST_URL = 'http://127.0.0.1:17654/';
const DISK = 'ftp://ferrowick.local/ferrowick.html';
const NOW = '2026-03-15T10:00:00';

/**
 * Loads the page with fakes for the host:
 *   file: {status, body} answered to the synchronous GET (default 200 "{}")
 *   beacon: the answer of sendBeacon (default true)
 *   fetchFails: (init) => true to reject that request
 *   exitFails: the exit request is rejected
 */
function openPage(opts = {}) {
  const log = { gets: [], posts: [], beacons: [], exits: [], reads: [] };
  let clock;
  let answer = null;
  const p = loadPage({
    now: NOW,
    url: opts.url || HOST_URL,
    storage: opts.storage,
    session: opts.session,
    quota: opts.quota,
    beforeRun(window) {
      Object.defineProperty(window.navigator, 'language', { value: 'zh-CN' });
      clock = fakeTimers();
      window.setTimeout = clock.setTimeout;
      window.clearTimeout = clock.clearTimeout;
      const file = opts.file || { status: 200, body: '{}' };
      window.XMLHttpRequest = class {
        open(method, url, async) { this.req = { method, url, async }; }
        send() {
          log.gets.push(this.req);
          this.status = file.status;
          this.responseText = file.body;
        }
      };
      window.fetch = (url, init = {}) => {
        if (url === '/api/data' && (init.method || 'GET') === 'GET') {
          // The page's first read: answered at once, or with `late` when the test calls p.answer().
          log.gets.push({ method: 'GET', url, async: true });
          const res = { status: file.status, ok: file.status === 200, headers: { get: () => null }, text: async () => file.body };
          if (!opts.late) return Promise.resolve(res);
          return new Promise((resolve) => { answer = () => resolve(res); });
        }
        if (url === '/api/exit') {
          log.exits.push({ init, postsBefore: log.posts.length });
          return opts.exitFails ? Promise.reject(new TypeError('gone')) : Promise.resolve({ status: 204 });
        }
        if ((init.method || 'GET') === 'GET') {
          log.reads.push(url);
          return opts.readFails ? Promise.reject(new TypeError('gone')) : Promise.resolve({ status: 200, ok: true, text: async () => '[]' });
        }
        log.posts.push({ url, method: init.method, keepalive: init.keepalive, body: init.body });
        if (opts.fetchFails && opts.fetchFails(init)) return Promise.reject(new TypeError('refused'));
        return Promise.resolve({ status: 204, ok: true });
      };
      window.navigator.sendBeacon = (url, data) => { log.beacons.push({ url, data }); return opts.beacon ?? true; };
    },
  });
  p.log = log;
  p.clock = clock;
  p.answer = () => answer();
  p.st = p.fw.state.state;
  p.$ = (id) => p.document.getElementById(id);
  p.toastText = () => p.$('toast').textContent;
  p.lastBody = () => JSON.parse(log.posts.at(-1).body);
  p.leave = () => p.window.dispatchEvent(new p.window.Event('pagehide'));
  p.hide = () => {
    Object.defineProperty(p.document, 'visibilityState', { value: 'hidden', configurable: true });
    p.document.dispatchEvent(new p.window.Event('visibilitychange'));
  };
  return p;
}

const flush = () => new Promise((r) => setImmediate(r));

// The page once started: served, it starts when its first read is answered.
async function openServed(opts = {}) {
  const p = openPage(opts);
  for (let i = 0; i < 20 && !opts.late && !p.document.documentElement.hasAttribute('data-started'); i++) await flush();
  return p;
}

test('opened from disk the host features are off', async () => {
  const p = await openServed({ url: DISK, storage: { ferrowick_books: '[{"id":"default","name":"个人账本"}]' } });
  p.fw.storage.save();
  p.clock.advance(1000);
  p.hide();
  p.leave();
  assert.deepEqual(p.log, { gets: [], posts: [], beacons: [], exits: [], reads: [] });
  assert.equal(p.$('exitBtn').hidden, true);
});

test('served by the host', async (t) => {
  await t.test('the data file is read before the page draws, its language included', async () => {
    const file = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"txs":[],"budget":4200}', ferrowick_lang: 'fr' };
    const p = await openServed({ file: { status: 200, body: JSON.stringify(file) }, storage: { ferrowick_lang: 'ja' } });
    assert.deepEqual(p.errors, []);
    assert.deepEqual(p.log.gets, [{ method: 'GET', url: '/api/data', async: true }], 'asked for once, as the page began loading');
    assert.equal(p.$('budget').value, '4200');
    assert.equal(p.document.documentElement.lang, 'fr-FR', 'the language saved in the file wins');
    assert.equal(p.$('exitBtn').hidden, false);
    assert.equal(p.document.documentElement.hasAttribute('data-started'), true);
  });

  await t.test('an answer still on its way: the page starts, shown, once it is in', async () => {
    const file = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"txs":[],"budget":4200}' };
    const p = await openServed({ file: { status: 200, body: JSON.stringify(file) }, late: true });
    assert.equal(p.document.documentElement.hasAttribute('data-started'), false, 'hidden while the file is read');
    assert.equal(p.$('budget').value, '');
    p.leave();
    assert.deepEqual(p.log.posts, [], 'nothing is sent before the file is in');
    p.answer();
    await flush();
    assert.deepEqual(p.errors, []);
    assert.equal(p.log.gets.length, 1, 'the answer is not asked for again');
    assert.equal(p.$('budget').value, '4200');
    assert.equal(p.document.documentElement.hasAttribute('data-started'), true);
  });

  await t.test('hiding the page sends the waiting push at once, and not again later', async () => {
    const p = await openServed();
    p.clock.advance(1000);
    await flush();
    const before = p.log.posts.length;
    p.st.book.budget = 77;
    p.fw.storage.save();
    p.hide();
    assert.equal(p.log.posts.length, before + 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 77);
    p.clock.advance(1000);
    assert.equal(p.log.posts.length, before + 1);
  });

  await t.test('leaving the page sends the snapshot (keepalive), unless the start-up read broke off', async () => {
    for (const [body, sent] of [['{}', 1], ['', 1], ['null', 0], ['<html>', 0]]) {
      const p = await openServed({ file: { status: 200, body } });
      assert.deepEqual(p.errors, [], body);
      p.st.book.budget = 321;
      p.fw.storage.save();
      const before = p.log.posts.length;
      p.leave();
      assert.equal(p.log.posts.length - before, sent, body);
      if (sent) {
        assert.equal(p.log.posts.at(-1).url, '/api/data');
        assert.equal(p.log.posts.at(-1).keepalive, true);
        assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 321);
      }
    }
  });

  await t.test('a refused data file still leaves the pushes on', async () => {
    const p = await openServed({ file: { status: 500, body: 'data file is not valid json\n' } });
    p.clock.advance(300);
    const before = p.log.posts.length;
    assert.ok(before >= 1, 'the start-up language push');
    p.st.book.budget = 5;
    p.fw.storage.save();
    p.leave();
    assert.equal(p.log.posts.length, before + 1);
  });

  await t.test('choosing a language reaches the data file', async () => {
    const p = await openServed();
    p.clock.advance(1000);
    await flush();
    const sel = p.$('langSelect');
    sel.value = 'ja';
    sel.dispatchEvent(new p.window.Event('change'));
    p.clock.advance(300);
    assert.equal(p.lastBody().ferrowick_lang, 'ja');
  });

  await t.test('a failing host: a bar that stays, with retry and a backup from memory, gone on success', async () => {
    let failing = true;
    const p = await openServed({ fetchFails: () => failing });
    assert.equal(p.$('saveBar').hidden, true);
    p.st.book.budget = 31;
    p.fw.storage.save();
    p.clock.advance(300);
    for (let i = 0; i < 4; i++) await flush();
    assert.deepEqual(p.errors, []);
    assert.equal(p.$('saveBar').hidden, false);
    assert.match(p.$('saveBarMsg').textContent, /^改动还没存进数据文件：连不上青杉/);
    p.clock.advance(10000);
    await flush();
    assert.equal(p.$('saveBar').hidden, false, 'not a toast: still there');
    let downloaded = null;
    p.window.URL.createObjectURL = (blob) => { downloaded = blob; return 'blob:x'; };
    p.window.HTMLAnchorElement.prototype.click = function () {};
    p.$('saveBackupBtn').click();
    assert.equal(JSON.parse(await downloaded.text()).data.default.budget, 31, 'the backup has the unsaved change');
    failing = false;
    p.$('saveRetryBtn').click();
    for (let i = 0; i < 4; i++) await flush();
    assert.equal(p.$('saveBar').hidden, true);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 31);
  });

  await t.test('a quiet page shows the bar within seconds of the host going away', async () => {
    const p = await openServed({ readFails: true });
    // The start-up pushes (the language) first; then the page is quiet, and
    // the next watch finds the host gone.
    let waited = 0;
    while (p.$('saveBar').hidden && waited < 1200 + 2 * p.fw.bridge.WATCH_MS) {
      p.clock.advance(100);
      waited += 100;
      await flush();
    }
    assert.equal(p.$('saveBar').hidden, false, 'shown after ' + waited + ' ms');
    assert.match(p.$('saveBarMsg').textContent, /^现在存不进数据文件：连不上青杉/);
  });
});

test('the size bar: shown near the limit with what to do, gone below it', async () => {
  const p = await openServed();
  const show = p.fw['ui/save_bar'].showSaveStatus;
  show({ problem: null, unconfirmed: false, writer: true, bytes: 300 * 1048576, large: true });
  assert.equal(p.$('sizeBar').hidden, false);
  assert.equal(p.$('sizeBarMsg').textContent, '账本快到数据文件的大小上限了（300 / 512 MiB）：请先「备份账本」，再把往年的账目放进另一个账本，或删掉不用的账本。');
  show({ problem: null, unconfirmed: false, writer: true, bytes: 1000, large: false });
  assert.equal(p.$('sizeBar').hidden, true);
  // Each refusal has its own reason.
  const reason = p.fw['ui/save_bar'].reasonText;
  assert.deepEqual([{ kind: 'unreachable' }, { kind: 'status', status: 413 }, { kind: 'status', status: 500 }, { kind: 'status', status: 400 }].map(reason),
    ['连不上青杉，程序可能已经退出', '账本超过了数据文件能收的大小', '青杉写不进数据文件（磁盘满了，或文件夹不让写）', '青杉没有收下这次保存']);
  assert.equal(p.fw.bridge.SIZE_WARN_BYTES < 512 * 1048576 / 1.5, true, 'well before the limit');
});

test('a damaged book state: the page starts and quick entry works', async () => {
  const p = await openServed({ url: DISK, storage: { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"txs":[null,1,"x"],"accounts":"x","goals":5}' } });
  assert.deepEqual(p.errors, []);
  p.$('quick').value = '午饭 35';
  p.$('quickBtn').click();
  assert.deepEqual(p.errors, []);
  assert.equal(JSON.stringify(p.st.book.txs.map((t) => t.amount)), '[35]');
  assert.match(p.$('tbody').textContent, /午饭/);
});

test('exit button', async (t) => {
  for (const exitFails of [false, true]) {
    await t.test(exitFails ? 'the farewell also when the request fails' : 'pending push first, then exit, then the farewell', async () => {
      const p = await openServed({ exitFails });
      const btn = p.$('exitBtn');
      assert.equal(btn.hidden, false);
      p.clock.advance(1000);
      p.st.book.budget = 999;
      p.fw.storage.save(); // still waiting out its delay
      const before = p.log.posts.length;
      btn.click();
      for (let i = 0; i < 20 && p.$('exitBtn'); i++) await flush();
      assert.equal(p.log.posts.length, before + 1, 'the waiting push went out');
      assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 999);
      assert.equal(p.log.exits.length, 1);
      assert.equal(p.log.exits[0].postsBefore, before + 1, 'before the exit request');
      assert.equal(p.log.exits[0].init.method, 'POST');
      assert.equal(p.log.exits[0].init.body, undefined);
      const body = p.document.body;
      assert.equal(body.children.length, 1);
      assert.equal(body.firstElementChild.tagName, 'P');
      assert.equal(body.textContent, '青杉已退出，可以关闭这个页面了。');
      const st = body.firstElementChild.style;
      assert.deepEqual([st.textAlign, st.padding, st.fontFamily], ['center', '60px', 'sans-serif']);
      p.clock.advance(1000);
      assert.equal(p.log.posts.length, before + 1, 'nothing pushed twice');
    });
  }
});

test('the farewell is shown in the display language', async () => {
  const p = await openServed({ storage: { ferrowick_lang: 'en' } });
  p.$('exitBtn').click();
  for (let i = 0; i < 20 && p.$('exitBtn'); i++) await flush();
  await flush();
  const text = p.document.body.textContent;
  assert.ok(text.length > 10 && !/[\u4e00-\u9fff]/.test(text), text);
});

// A book of `n` entries: about 190 characters of JSON each.
function bigBook(n) {
  const txs = [];
  for (let i = 0; i < n; i++) {
    txs.push({ id: 'id' + i, key: '2026-03-01|' + i, date: '2026-03-01', desc: '批量账目 ' + i, amount: i + 1, type: 'expense', cat: '餐饮', source: '手动', tags: [], note: '', reimburse: false, accountId: 'cash' });
  }
  return JSON.stringify({ txs });
}

test('init', async (t) => {
  await t.test('fills the month, date and budget fields', async () => {
    for (const [budget, shown] of [[0, ''], [2500, '2500']]) {
      const p = await openServed({ url: DISK, storage: { ferrowick_v2_default: JSON.stringify({ budget }) } });
      assert.equal(p.$('month').value, '2026-03');
      assert.equal(p.$('budget').value, shown);
      for (const id of ['fDate', 'rNext', 'lDate']) assert.equal(p.$(id).value, '2026-03-15', id);
    }
  });

  await t.test('posts due recurring bills before the first drawing and says how many', async () => {
    const bill = { id: 'r1', name: '房租', amount: 2500, type: 'expense', cat: '住房', accountId: 'bank', freq: 'monthly', nextDate: '2026-01-10', active: true };
    const p = await openServed({ url: DISK, storage: { ferrowick_v2_default: JSON.stringify({ recurring: [bill] }) } });
    assert.equal(p.st.book.txs.length, 3);
    assert.equal(p.toastText(), '周期账单到期，已自动生成 3 笔账目');
    assert.match(p.document.body.textContent, /房租/, 'drawn already');
    assert.equal(JSON.parse(p.window.localStorage.getItem('ferrowick_v2_default')).txs.length, 3, 'and stored');
  });

  await t.test('shows what storage found at start once the page is drawn', async () => {
    const file = {
      ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bshop', name: '小店' }]),
      ferrowick_v2_default: bigBook(40),
      ferrowick_v2_bshop: bigBook(30),
    };
    const cases = [
      ['unreadable texts', { url: DISK, storage: { ferrowick_v2_default: '{broken' } },
        '有存储的数据读不了，原文已另存（ferrowick_unreadable_ 开头），其余照常打开'],
      ['a data file larger than local storage', { file: { status: 200, body: JSON.stringify(file) }, quota: 12000 },
        '浏览器存储已满，账本完整保存在数据文件里，可以照常使用'],
      ['nothing to say', { url: DISK }, ''],
    ];
    for (const [name, opts, shown] of cases) {
      const p = await openServed(opts);
      assert.deepEqual(p.errors, [], name);
      const bar = p.$('storageBar') && !p.$('storageBar').hidden ? p.$('storageBarMsg').textContent : '';
      // The storage-full notice stays in its bar; the others are toasts.
      assert.equal(shown.startsWith('浏览器存储已满') ? bar : p.toastText(), shown, name);
    }
  });

  await t.test('the lock overlay shows when a PIN is set and the session is not unlocked', async () => {
    const settings = JSON.stringify({ pinHash: '0123456789abcdef' });
    const cases = [
      [{ ferrowick_settings: settings }, {}, false],
      [{ ferrowick_settings: settings }, { ferrowick_unlocked: '1' }, true],
      [{ ferrowick_settings: settings }, { ferrowick_unlocked: 'yes' }, false],
      [{}, {}, true],
    ];
    for (const [storage, session, hidden] of cases) {
      const p = await openServed({ url: DISK, storage, session });
      assert.equal(p.$('lockOverlay').hidden, hidden, JSON.stringify([storage, session]));
    }
  });
});
