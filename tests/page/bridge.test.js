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
  await t.test('a burst of saves makes one push 300 ms after the last, carrying the last state', () => {
    const p = openServed();
    p.clock.advance(1000);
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

  await t.test('small snapshots go keepalive; large ones as ordinary requests', () => {
    const p = openServed();
    p.clock.advance(1000);
    assert.equal(p.log.posts.at(-1).keepalive, true);
    p.ev(`txs.push({ id: 'x', desc: '${'长'.repeat(30000)}' }); save()`);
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

  await t.test('a failing host is not reported', async () => {
    const p = openServed({ fetchFails: () => true });
    p.ev('save()');
    p.clock.advance(300);
    await flush();
    assert.deepEqual(p.errors, []);
    assert.equal(p.document.getElementById('toast').textContent, '');
  });
});

test('unload beacon', async (t) => {
  await t.test('sends the snapshot as application/json', async () => {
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
  });

  await t.test('a beacon the browser refuses goes as an ordinary request', () => {
    const p = openServed({ beacon: false });
    p.clock.advance(1000);
    const before = p.log.posts.length;
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    assert.equal(p.log.posts.length, before + 1);
    assert.equal(p.log.posts.at(-1).keepalive, false);
  });
});

test('a data file larger than the browser can hold is never overwritten from this page', () => {
  const big = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: JSON.stringify({ txs: [], note: 'x'.repeat(5000) }) };
  const mine = { ferrowick_v2_default: '{"budget":12}' };
  const p = openServed({ file: { status: 200, body: JSON.stringify(big) }, storage: mine, quota: 3000 });
  assert.equal(p.local().ferrowick_v2_default, mine.ferrowick_v2_default, 'the browser keeps its own books');
  assert.equal(p.ev('budget'), 12);
  p.ev('save()');
  p.clock.advance(1000);
  p.window.dispatchEvent(new p.window.Event('pagehide'));
  assert.equal(p.log.posts.length, 0);
  assert.equal(p.log.beacons.length, 0);
  assert.match(p.document.getElementById('toast').textContent, /数据文件太大/);
});

test('changes the host has not confirmed survive a reload in the same tab', async (t) => {
  const fileBooks = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"budget":1}' };
  await t.test('the flag follows delivery', async () => {
    const p = openServed({ beacon: false });
    const flag = () => p.window.sessionStorage.getItem('ferrowick_unsynced');
    p.clock.advance(1000);
    await flush();
    assert.equal(flag(), null, 'the start-up push was confirmed');
    p.ev('budget = 2; save()');
    assert.equal(flag(), '1');
    p.clock.advance(300);
    await flush();
    assert.equal(flag(), null);
    p.ev('budget = 3; save()');
    p.window.dispatchEvent(new p.window.Event('pagehide')); // beacon refused
    assert.equal(flag(), '1');
  });

  await t.test('a queued beacon counts as delivered', () => {
    const p = openServed();
    p.ev('save()');
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    assert.equal(p.window.sessionStorage.getItem('ferrowick_unsynced'), null);
  });

  await t.test('with the flag the browser\'s copy is kept and sent at once', () => {
    const mine = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"budget":3}' };
    const p = openServed({ file: { status: 200, body: JSON.stringify(fileBooks) }, storage: mine, session: { ferrowick_unsynced: '1' } });
    assert.equal(p.ev('budget'), 3);
    assert.equal(p.log.posts.length, 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 3);
  });

  await t.test('with the flag but an empty browser the file still wins', () => {
    const p = openServed({ file: { status: 200, body: JSON.stringify(fileBooks) }, session: { ferrowick_unsynced: '1' } });
    assert.equal(p.ev('budget'), 1);
  });
});

test('storage cleared under the open page does not empty the data file', () => {
  const file = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"budget":5}' };
  const p = openServed({ file: { status: 200, body: JSON.stringify(file) } });
  p.clock.advance(1000);
  const sent = p.log.posts.length;
  p.window.localStorage.clear();
  p.ev('persistData()');
  p.clock.advance(300);
  p.window.dispatchEvent(new p.window.Event('pagehide'));
  assert.equal(p.log.posts.length, sent, 'no push of the emptied storage');
  assert.equal(p.log.beacons.length, 0, 'no beacon of the emptied storage');
  // The next save writes the model back, and from then on pushes go out again.
  p.ev('save()');
  p.clock.advance(300);
  assert.equal(p.log.posts.length, sent + 1);
  assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 5);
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
