// The host bridge and the start-up: the page served from the host (an http
// address) talking to fakes of the data endpoint, with timers under the
// test's control; and the page opened from disk, where none of it may happen.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const HOST_URL = 'http://127.0.0.1:17654/';
const NOW = '2026-03-15T10:00:00';

// Timers that run only when the test advances the clock.
function fakeTimers(window) {
  let now = 0;
  let nextId = 1;
  const pending = new Map();
  window.setTimeout = (fn, ms = 0) => { const id = nextId++; pending.set(id, { fn, at: now + ms }); return id; };
  window.clearTimeout = (id) => { pending.delete(id); };
  return {
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...pending.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        pending.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
  };
}

/**
 * Loads the page with fakes for the host:
 *   file: {status, body} answered to the synchronous GET (default 200 "{}")
 *   beacon: the answer of sendBeacon (default true)
 *   fetchFails: (init) => true to reject that request
 *   answer: (init) => the promise a data push is answered with
 */
function openServed(opts = {}) {
  const log = { gets: [], posts: [], beacons: [], exits: [] };
  let clock;
  const p = loadPage({
    now: NOW,
    url: opts.url || HOST_URL,
    storage: opts.storage,
    session: opts.session,
    quota: opts.quota,
    beforeRun(window) {
      Object.defineProperty(window.navigator, 'language', { value: 'zh-CN' });
      clock = fakeTimers(window);
      const file = opts.file || { status: 200, body: '{}' };
      window.XMLHttpRequest = class {
        open(method, url, async) { this.req = { method, url, async }; }
        send() {
          log.gets.push(this.req);
          if (file.throws) throw new Error('network');
          this.status = file.status;
          this.responseText = file.body;
        }
      };
      window.fetch = (url, init = {}) => {
        if (url === '/api/exit') {
          log.exits.push({ init, postsBefore: log.posts.length });
          return opts.exitFails ? Promise.reject(new TypeError('gone')) : Promise.resolve({ status: 204 });
        }
        const entry = { url, method: init.method, keepalive: init.keepalive, headers: init.headers, body: init.body };
        log.posts.push(entry);
        if (opts.fetchFails && opts.fetchFails(init)) return Promise.reject(new TypeError('refused'));
        if (opts.answer) return opts.answer(init);
        return Promise.resolve({ status: 204, ok: true });
      };
      window.navigator.sendBeacon = (url, data) => { log.beacons.push({ url, data }); return opts.beacon ?? true; };
    },
  });
  p.log = log;
  p.clock = clock;
  p.ev = (code) => p.window.eval(code);
  p.local = () => {
    const ls = p.window.localStorage;
    const out = {};
    for (let i = 0; i < ls.length; i++) out[ls.key(i)] = ls.getItem(ls.key(i));
    return out;
  };
  p.lastBody = () => JSON.parse(log.posts.at(-1).body);
  return p;
}

const flush = () => new Promise((r) => setImmediate(r));

test('opened from disk the host features are off', () => {
  const p = openServed({ url: 'ftp://ferrowick.local/ferrowick.html', storage: { ferrowick_books: '[{"id":"default","name":"个人账本"}]' } });
  p.ev('save()');
  p.clock.advance(1000);
  p.window.dispatchEvent(new p.window.Event('pagehide'));
  assert.deepEqual(p.log, { gets: [], posts: [], beacons: [], exits: [] });
  assert.equal(p.document.getElementById('exitBtn').hidden, true);
});

test('start-up read', async (t) => {
  await t.test('the data file wins over the browser; other keys are left alone', () => {
    const file = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"txs":[],"budget":4200}', ferrowick_lang: 'fr' };
    const p = openServed({
      file: { status: 200, body: JSON.stringify(file) },
      storage: { ferrowick_v2_bgone: '{"txs":[]}', ferrowick_lang: 'ja', other_app: 'x' },
    });
    assert.deepEqual(p.log.gets, [{ method: 'GET', url: '/api/data', async: false }]);
    const local = p.local();
    assert.equal(local.ferrowick_v2_bgone, undefined, 'a book only the browser had is gone');
    assert.equal(local.other_app, 'x');
    assert.equal(local.ferrowick_v2_default, file.ferrowick_v2_default);
    assert.equal(p.ev('budget'), 4200, 'start-up reads the file\'s books');
    assert.equal(p.ev('LANG'), 'fr', 'the language saved in the file wins');
    assert.equal(p.log.posts.length, 0, 'no migration push when the file has books');
  });

  await t.test('an empty data file receives the browser\'s books at once', () => {
    const p = openServed({ storage: { ferrowick_v2_default: '{"txs":[]}', ferrowick_books: '[{"id":"default","name":"个人账本"}]', other: 'y' } });
    assert.equal(p.log.posts.length, 1, 'sent before any timer ran');
    const body = p.lastBody();
    assert.equal(body.ferrowick_v2_default, '{"txs":[]}');
    assert.equal(body.other, undefined);
    assert.equal(p.log.posts[0].headers['Content-Type'], 'application/json');
  });

  await t.test('answers that leave local storage as it is', () => {
    const stored = { ferrowick_v2_default: '{"txs":[],"budget":77}' };
    const cases = [
      ['no books anywhere', { status: 200, body: '{}' }, {}, true],
      ['empty body counts as {}', { status: 200, body: '' }, {}, true],
      ['a refused data file', { status: 500, body: 'data file is not valid json\n' }, stored, true],
      ['JSON null ends the set-up', { status: 200, body: 'null' }, stored, false],
      ['not JSON', { status: 200, body: '<html>' }, stored, false],
      ['no answer', { throws: true }, stored, false],
    ];
    for (const [name, file, storage, beaconExpected] of cases) {
      const p = openServed({ file, storage });
      const hadBooks = Object.keys(storage).length > 0;
      if (hadBooks) assert.equal(p.local().ferrowick_v2_default, stored.ferrowick_v2_default, name);
      const migrated = p.log.posts.length;
      if (file.status === 200 && file.body === '{}' && !hadBooks) assert.equal(migrated, 0, name);
      // Whatever the answer, the debounced push is in place once the read was tried.
      p.clock.advance(300);
      assert.equal(p.log.posts.length, migrated + 1, name + ': language push after 300 ms');
      assert.ok('ferrowick_lang' in p.lastBody(), name);
      p.window.dispatchEvent(new p.window.Event('pagehide'));
      assert.equal(p.log.beacons.length, beaconExpected ? 1 : 0, name + ': beacon');
    }
  });
});

test('debounced pushes', async (t) => {
  await t.test('a burst of saves makes one push 300 ms after the last, carrying the last state', async () => {
    const p = openServed();
    p.clock.advance(1000);
    await flush();
    const start = p.log.posts.length;
    for (let i = 1; i <= 5; i++) {
      p.ev(`budget = ${i}00; save()`);
      p.clock.advance(100);
    }
    assert.equal(p.log.posts.length, start);
    p.clock.advance(199);
    assert.equal(p.log.posts.length, start);
    p.clock.advance(1);
    assert.equal(p.log.posts.length, start + 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 500);
    assert.equal(p.log.posts.at(-1).method, 'POST');
    assert.equal(p.log.posts.at(-1).url, '/api/data');
  });

  await t.test('small snapshots go keepalive; large ones as ordinary requests', async () => {
    const p = openServed();
    p.clock.advance(1000);
    await flush();
    assert.equal(p.log.posts.at(-1).keepalive, true);
    // 21,846 characters of three UTF-8 bytes: short in characters, over the limit in bytes.
    p.ev(`txs.push({ id: 'x', desc: '${'长'.repeat(21846)}' }); save()`);
    p.clock.advance(300);
    assert.ok(Buffer.byteLength(p.log.posts.at(-1).body) > 65536);
    assert.equal(p.log.posts.at(-1).keepalive, false);
  });

  await t.test('a refused keepalive push is sent again as an ordinary request', async () => {
    const p = openServed({ fetchFails: (init) => init.keepalive === true });
    p.clock.advance(1000);
    await flush();
    const last = p.log.posts.slice(-2);
    assert.deepEqual(last.map((x) => x.keepalive), [true, false]);
    assert.equal(last[0].body, last[1].body);
  });

  await t.test('a push waits for the one in flight and then carries the newest snapshot', async () => {
    const answers = [];
    const p = openServed({ answer: () => new Promise((r) => answers.push(r)) });
    p.clock.advance(1000); // the start-up push, left unanswered
    const start = p.log.posts.length;
    p.ev('budget = 1; save()');
    p.clock.advance(300);
    p.ev('budget = 2; save()');
    p.clock.advance(300);
    assert.equal(p.log.posts.length, start, 'nothing overtakes the push in flight');
    answers.shift()({ status: 204, ok: true });
    await flush();
    assert.equal(p.log.posts.length, start + 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 2);
  });

  await t.test('a failing host is not reported', async () => {
    const p = openServed({ fetchFails: () => true });
    p.ev('save()');
    p.clock.advance(300);
    await flush();
    assert.deepEqual(p.errors, []);
    assert.equal(p.document.getElementById('toast').textContent, '');
  });
});

test('leaving the page', async (t) => {
  await t.test('the unload beacon carries the snapshot as application/json', async () => {
    const p = openServed({ storage: { other: 'z' } });
    p.ev('budget = 321; save()');
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    assert.equal(p.log.beacons.length, 1);
    const { url, data } = p.log.beacons[0];
    assert.equal(url, '/api/data');
    assert.equal(data.type, 'application/json');
    const snap = JSON.parse(await data.text());
    assert.equal(JSON.parse(snap.ferrowick_v2_default).budget, 321);
    assert.equal(snap.other, undefined);
    p.clock.advance(1000);
    assert.equal(p.log.posts.length, 0, 'the waiting push is not sent as well');
  });

  await t.test('a beacon the browser refuses goes as an ordinary request', async () => {
    const p = openServed({ beacon: false });
    p.clock.advance(1000);
    await flush();
    const before = p.log.posts.length;
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    assert.equal(p.log.posts.length, before + 1);
    assert.equal(p.log.posts.at(-1).keepalive, false);
  });

  const big = `txs.push({ id: 'x', desc: '${'长'.repeat(30000)}' })`;
  await t.test('a large snapshot goes at once as an ordinary request, only when the host lacks it', async () => {
    const p = openServed();
    p.ev(`${big}; save()`);
    p.clock.advance(300);
    await flush();
    const delivered = p.log.posts.length;
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    assert.equal(p.log.posts.length, delivered, 'the host has this snapshot already');
    p.ev('budget = 5; save()');
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    assert.equal(p.log.posts.length, delivered + 1);
    assert.equal(p.log.posts.at(-1).keepalive, false);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 5);
    assert.equal(p.log.beacons.length, 0);
  });

  await t.test('hiding the page sends the waiting push at once', () => {
    const p = openServed();
    p.ev('budget = 77; save()');
    Object.defineProperty(p.document, 'visibilityState', { value: 'hidden', configurable: true });
    p.document.dispatchEvent(new p.window.Event('visibilitychange'));
    assert.equal(p.log.posts.length, 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 77);
    p.clock.advance(1000);
    assert.equal(p.log.posts.length, 1, 'and not again after the delay');
  });
});

// A book of `n` entries: about 230 characters of JSON each.
function bigBook(n) {
  const txs = [];
  for (let i = 0; i < n; i++) {
    txs.push({ id: 'id' + i, key: '2026-03-01|' + i, date: '2026-03-01', desc: '批量账目 ' + i, amount: i + 1, type: 'expense', cat: '餐饮', source: '手动', tags: [], note: '', reimburse: false, accountId: 'cash' });
  }
  return JSON.stringify({ txs });
}

test('a data file larger than local storage', async (t) => {
  const file = {
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bshop', name: '小店' }]),
    ferrowick_current_book: 'default',
    ferrowick_lang: 'zh',
    ferrowick_v2_default: bigBook(40),
    ferrowick_txs: JSON.stringify(JSON.parse(bigBook(40)).txs),
    ferrowick_v2_bshop: bigBook(30),
  };
  const quota = 12000; // the small keys and one book state fit, not all
  const opts = { file: { status: 200, body: JSON.stringify(file) }, storage: { ferrowick_v2_bold: '{}' }, quota };

  await t.test('loads whole, and every push carries every key', async () => {
    const p = openServed(opts);
    assert.deepEqual(p.errors, []);
    assert.equal(p.ev('txs.length'), 40);
    assert.equal(p.local().ferrowick_books, file.ferrowick_books, 'the small keys are in local storage');
    assert.equal(p.local().ferrowick_v2_bold, undefined);
    assert.ok(Object.keys(p.local()).length < Object.keys(file).length, 'not everything fitted');
    p.clock.advance(1000);
    await flush();
    assert.deepEqual(p.lastBody(), file, 'the start-up push lacks nothing');
    p.ev('switchBook("bshop")');
    assert.equal(p.ev('txs.length'), 30, 'a book local storage refused is read from memory');
    p.ev(`txs.push(${JSON.stringify(JSON.parse(bigBook(1)).txs[0])}); save()`);
    p.clock.advance(300);
    await flush();
    const body = p.lastBody();
    for (const k of Object.keys(file)) assert.ok(k in body, k);
    assert.equal(JSON.parse(body.ferrowick_v2_bshop).txs.length, 31);
    assert.equal(JSON.parse(body.ferrowick_v2_default).txs.length, 40);
    assert.equal(body.ferrowick_txs, file.ferrowick_txs);
    p.window.localStorage.clear();
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    assert.deepEqual(JSON.parse(await p.log.beacons.at(-1).data.text()), body, 'nor the beacon, after storage was cleared');
  });

  await t.test('the user is told once that the books are kept in the data file', async () => {
    const p = openServed(opts);
    const toastText = () => p.document.getElementById('toast').textContent;
    assert.equal(toastText(), '浏览器存储已满，账本完整保存在数据文件里，可以照常使用');
    p.document.getElementById('toast').textContent = '';
    p.ev('switchBook("bshop"); save(); save()');
    p.clock.advance(0);
    assert.equal(toastText(), '');
  });

  await t.test('a book growing past local storage later: the older copy is dropped, the push has the new one', async () => {
    const p = openServed({ storage: { ferrowick_v2_default: bigBook(2) }, quota: 3000 });
    assert.deepEqual(p.errors, []);
    p.ev(`txs = ${bigBook(20)}.txs; save()`);
    assert.equal(p.local().ferrowick_v2_default, undefined, 'no text older than memory stays behind');
    p.clock.advance(0);
    assert.equal(p.document.getElementById('toast').textContent, '浏览器存储已满，账本完整保存在数据文件里，可以照常使用');
    p.clock.advance(300);
    await flush();
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).txs.length, 20);
  });
});

test('a reload after a change the host has not confirmed', async (t) => {
  const file = { ferrowick_books: '[{"id":"default","name":"个人账本"},{"id":"bshop","name":"小店"}]', ferrowick_v2_default: '{"budget":1}', ferrowick_v2_bshop: '{"budget":7}' };
  // The first page: loads the file, changes the budget, goes before the host answers.
  function leaveUnconfirmed() {
    const p = openServed({ file: { status: 200, body: JSON.stringify(file) }, answer: () => new Promise(() => {}), beacon: false });
    p.ev('budget = 2; save()');
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    return { local: p.local(), session: { ...p.window.sessionStorage.toJSON() } };
  }
  const reload = (left, fileNow, storage = left.local) =>
    openServed({ file: { status: 200, body: JSON.stringify(fileNow) }, storage, session: left.session });

  await t.test('with the file unchanged, the browser\'s newer copy is kept and sent at once', () => {
    const left = leaveUnconfirmed();
    const p = reload(left, file);
    assert.equal(p.ev('budget'), 2);
    assert.equal(p.log.posts.length, 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 2);
    assert.equal(p.lastBody().ferrowick_v2_bshop, file.ferrowick_v2_bshop);
  });

  const cases = [
    ['the change arrived after all', () => null, 2],
    ['another browser deleted a book meanwhile', () => ({ ...file, ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_bshop: undefined }), 1],
    ['the browser\'s copy is not whole', (left) => ({ storage: { ...left.local, ferrowick_v2_bshop: undefined } }), 1],
  ];
  for (const [name, change, budget] of cases) {
    await t.test(name + ': the file wins', () => {
      const left = leaveUnconfirmed();
      const c = change(left);
      let fileNow = file;
      let storage = left.local;
      if (c === null) fileNow = { ...left.local };
      else if (c.storage) storage = Object.fromEntries(Object.entries(c.storage).filter(([, v]) => v !== undefined));
      else fileNow = Object.fromEntries(Object.entries(c).filter(([, v]) => v !== undefined));
      const p = reload(left, fileNow, storage);
      assert.equal(p.ev('budget'), budget);
      assert.deepEqual(JSON.parse(p.ev('JSON.stringify(books.map((b) => b.id))')), JSON.parse(fileNow.ferrowick_books).map((b) => b.id));
      assert.equal(p.log.posts.length, 0, 'nothing sent at once');
      for (const k of Object.keys(p.local())) if (k.startsWith('ferrowick_v2_')) assert.ok(k in fileNow, k + ' came back');
    });
  }

  await t.test('the check is used once', () => {
    const left = leaveUnconfirmed();
    const first = reload(left, file);
    assert.equal(first.window.sessionStorage.getItem('ferrowick_reload_check'), null);
  });
});

test('a language stored directly in local storage reaches the push', async () => {
  const p = openServed();
  p.clock.advance(1000);
  await flush();
  p.ev('applyLang("ja", false)');
  p.clock.advance(300);
  assert.equal(p.lastBody().ferrowick_lang, 'ja');
});

test('exit button', async (t) => {
  for (const exitFails of [false, true]) {
    await t.test(exitFails ? 'the farewell also when the request fails' : 'pending push first, then exit, then the farewell', async () => {
      const p = openServed({ exitFails });
      const btn = p.document.getElementById('exitBtn');
      assert.equal(btn.hidden, false);
      p.clock.advance(1000);
      p.ev('budget = 999; save()'); // still waiting out its delay
      const before = p.log.posts.length;
      btn.click();
      for (let i = 0; i < 20 && p.document.getElementById('exitBtn'); i++) await flush();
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
  const p = openServed({ storage: { ferrowick_lang: 'en' } });
  p.document.getElementById('exitBtn').click();
  for (let i = 0; i < 20 && p.document.getElementById('exitBtn'); i++) await flush();
  await flush();
  const text = p.document.body.textContent;
  assert.ok(text.length > 10 && !/[\u4e00-\u9fff]/.test(text), text);
});

test('init', async (t) => {
  await t.test('fills the month, date and budget fields', () => {
    for (const [budget, shown] of [[0, ''], [2500, '2500']]) {
      const p = openServed({ url: 'ftp://ferrowick.local/ferrowick.html', storage: { ferrowick_v2_default: JSON.stringify({ budget }) } });
      const $ = (id) => p.document.getElementById(id);
      assert.equal($('month').value, '2026-03');
      assert.equal($('budget').value, shown);
      for (const id of ['fDate', 'rNext', 'lDate']) assert.equal($(id).value, '2026-03-15', id);
    }
  });

  await t.test('posts due recurring bills before the first drawing and says how many', () => {
    const bill = { id: 'r1', name: '房租', amount: 2500, type: 'expense', cat: '住房', accountId: 'bank', freq: 'monthly', nextDate: '2026-01-10', active: true };
    const p = openServed({ url: 'ftp://ferrowick.local/ferrowick.html', storage: { ferrowick_v2_default: JSON.stringify({ recurring: [bill] }) } });
    assert.equal(p.ev('txs.length'), 3);
    assert.equal(p.document.getElementById('toast').textContent, '周期账单到期，已自动生成 3 笔账目');
    assert.match(p.document.body.textContent, /房租/, 'drawn already');
  });

  await t.test('the lock overlay shows when a PIN is set and the session is not unlocked', () => {
    const settings = JSON.stringify({ pinHash: '0123456789abcdef' });
    const cases = [
      [{ ferrowick_settings: settings }, {}, false],
      [{ ferrowick_settings: settings }, { ferrowick_unlocked: '1' }, true],
      [{ ferrowick_settings: settings }, { ferrowick_unlocked: 'yes' }, false],
      [{}, {}, true],
    ];
    for (const [storage, session, hidden] of cases) {
      const p = openServed({ url: 'ftp://ferrowick.local/ferrowick.html', storage, session });
      assert.equal(p.document.getElementById('lockOverlay').hidden, hidden, JSON.stringify([storage, session]));
    }
  });
});
