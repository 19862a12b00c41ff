// The host bridge on its own: storage and the bridge served by the host (or
// not), talking to fakes of the data endpoint, with timers under the test's
// control. The page's wiring of it (leaving, hiding, exit) is in start.test.js.
import test from 'node:test';
import assert from 'node:assert/strict';
import lib from './lib.js';

const { MemoryStorage, fakeTimers, freshModules, withGlobals } = lib;

const MSG_FULL_HOST = '浏览器存储已满，账本完整保存在数据文件里，可以照常使用';

/**
 * Fresh storage and bridge with fakes for the host, read as at start:
 *   served: served by the host (default true)
 *   file: {status, body} answered to the synchronous GET (default 200 "{}"), or {throws: true}
 *   storage / session / quota: local and session storage before start
 *   beacon: the answer of sendBeacon (default true)
 *   fetchFails: (init) => true to reject that request
 *   answer: (init) => the promise a data push is answered with
 * Returns the modules' functions and: st (the state), log (gets, posts,
 * beacons), clock, local, session, synced (startBridge's answer), startNotice
 * and notices (what storage told at start and afterwards).
 */
async function openServed(t, opts = {}) {
  const log = { gets: [], posts: [], beacons: [], reads: [] };
  const clock = fakeTimers();
  const file = opts.file || { status: 200, body: '{}' };
  const local = new MemoryStorage(opts.storage, opts.quota);
  const session = new MemoryStorage(opts.session);
  withGlobals(t, {
    localStorage: local,
    sessionStorage: session,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    XMLHttpRequest: class {
      open(method, url, async) { this.req = { method, url, async }; }
      send() {
        log.gets.push(this.req);
        if (file.throws) throw new Error('network');
        this.status = file.status;
        this.responseText = file.body;
      }
      getResponseHeader(name) { return name === 'X-Data-Version' ? file.version ?? null : null; }
    },
    fetch: (url, init = {}) => {
      if ((init.method || 'GET') === 'GET') {
        log.reads.push(url);
        return opts.read ? opts.read(url) : Promise.resolve(reply(200, '[]'));
      }
      log.posts.push({ url, method: init.method, keepalive: init.keepalive, headers: init.headers, body: init.body });
      if (opts.fetchFails && opts.fetchFails(init)) return Promise.reject(new TypeError('refused'));
      if (opts.answer) return opts.answer(init);
      return Promise.resolve({ status: 204, ok: true });
    },
    navigator: { sendBeacon: (url, data) => { log.beacons.push({ url, data }); return opts.beacon ?? true; } },
  });
  const m = await freshModules('state', 'storage', 'bridge');
  const synced = m.bridge.startBridge(opts.served ?? true, m.storage.storageFull);
  m.storage.loadStorage();
  const notices = [];
  const startNotice = m.storage.startNotices((text) => notices.push(text));
  return {
    ...m.storage,
    ...m.bridge,
    st: m.state.state,
    log,
    clock,
    local,
    session,
    synced,
    notices,
    startNotice,
    lastBody: () => JSON.parse(log.posts.at(-1).body),
  };
}

const flush = () => new Promise((r) => setImmediate(r));

// An answer of the host as fetch gives it.
function reply(status, body = '', version = null) {
  return { status, ok: status >= 200 && status < 300, headers: { get: (h) => (h === 'X-Data-Version' ? version : null) }, text: async () => body };
}

test('opened from disk nothing goes to a host', async (t) => {
  const p = await openServed(t, { served: false, storage: { ferrowick_books: '[{"id":"default","name":"个人账本"}]' } });
  assert.equal(p.synced, false);
  p.save();
  p.persistData();
  p.clock.advance(1000);
  assert.deepEqual(p.log, { gets: [], posts: [], beacons: [], reads: [] });
  assert.equal(p.local.getItem('ferrowick_v2_default') !== null, true, 'saved in local storage');
});

test('start-up read', async (t) => {
  await t.test('the data file wins over the browser; other keys are left alone', async (t) => {
    const file = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: '{"txs":[],"budget":4200}', ferrowick_lang: 'fr' };
    const p = await openServed(t, {
      file: { status: 200, body: JSON.stringify(file) },
      storage: { ferrowick_v2_bgone: '{"txs":[]}', ferrowick_lang: 'ja', other_app: 'x' },
    });
    assert.equal(p.synced, true);
    assert.deepEqual(p.log.gets, [{ method: 'GET', url: '/api/data', async: false }]);
    const local = p.local.toJSON();
    assert.equal(local.ferrowick_v2_bgone, undefined, 'a book only the browser had is gone');
    assert.equal(local.other_app, 'x');
    assert.equal(local.ferrowick_v2_default, file.ferrowick_v2_default);
    assert.equal(local.ferrowick_lang, 'fr', 'the language saved in the file wins');
    assert.equal(p.st.book.budget, 4200, 'start-up reads the file\'s books');
    assert.equal(p.log.posts.length, 0, 'no migration push when the file has books');
  });

  await t.test('an empty data file receives the browser\'s books at once', async (t) => {
    const p = await openServed(t, { storage: { ferrowick_v2_default: '{"txs":[]}', ferrowick_books: '[{"id":"default","name":"个人账本"}]', other: 'y' } });
    assert.equal(p.log.posts.length, 1, 'sent before any timer ran');
    const body = p.lastBody();
    assert.equal(body.ferrowick_v2_default, '{"txs":[]}');
    assert.equal(body.other, undefined);
    assert.equal(p.log.posts[0].headers['Content-Type'], 'application/json');
  });

  await t.test('answers that leave local storage as it is', async (t) => {
    const stored = { ferrowick_v2_default: '{"txs":[],"budget":77}' };
    // [name, answer, local storage, the answer taken in (pushes on leaving)]
    const cases = [
      ['no books anywhere', { status: 200, body: '{}' }, {}, true],
      ['empty body counts as {}', { status: 200, body: '' }, {}, true],
      ['a refused data file', { status: 500, body: 'data file is not valid json\n' }, stored, true],
      ['JSON null ends the set-up', { status: 200, body: 'null' }, stored, false],
      ['not JSON', { status: 200, body: '<html>' }, stored, false],
      ['no answer', { throws: true }, stored, false],
    ];
    for (const [name, file, storage, synced] of cases) {
      const p = await openServed(t, { file, storage });
      const hadBooks = Object.keys(storage).length > 0;
      if (hadBooks) {
        assert.equal(p.local.getItem('ferrowick_v2_default'), stored.ferrowick_v2_default, name);
        assert.equal(p.st.book.budget, 77, name + ': the browser\'s books are read');
      }
      const migrated = p.log.posts.length;
      if (file.status === 200 && file.body === '{}' && !hadBooks) assert.equal(migrated, 0, name);
      // Whatever the answer, a change is pushed 300 ms later once the read was tried.
      p.local.setItem('ferrowick_lang', 'zh');
      p.persistData();
      p.clock.advance(299);
      assert.equal(p.log.posts.length, migrated, name);
      p.clock.advance(1);
      assert.equal(p.log.posts.length, migrated + 1, name + ': push after 300 ms');
      assert.ok('ferrowick_lang' in p.lastBody(), name);
      assert.equal(p.synced, synced, name);
    }
  });
});

test('debounced pushes', async (t) => {
  await t.test('a burst of saves makes one push 300 ms after the last, carrying the last state', async (t) => {
    const p = await openServed(t);
    for (let i = 1; i <= 5; i++) {
      p.st.book.budget = i * 100;
      p.save();
      p.clock.advance(100);
    }
    assert.equal(p.log.posts.length, 0);
    p.clock.advance(199);
    assert.equal(p.log.posts.length, 0);
    p.clock.advance(1);
    assert.equal(p.log.posts.length, 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 500);
    assert.equal(p.log.posts.at(-1).method, 'POST');
    assert.equal(p.log.posts.at(-1).url, '/api/data');
  });

  await t.test('small snapshots go keepalive; large ones as ordinary requests', async (t) => {
    const p = await openServed(t);
    p.save();
    p.clock.advance(300);
    await flush();
    assert.equal(p.log.posts.at(-1).keepalive, true);
    // 21,846 characters of three UTF-8 bytes: short in characters, over the limit in bytes.
    p.st.book.txs.push({ id: 'x', desc: '长'.repeat(21846) });
    p.save();
    p.clock.advance(300);
    assert.ok(p.log.posts.at(-1).body.length < 65536);
    assert.ok(Buffer.byteLength(p.log.posts.at(-1).body) > 65536);
    assert.equal(p.log.posts.at(-1).keepalive, false);
  });

  await t.test('a refused keepalive push is sent again as an ordinary request', async (t) => {
    const p = await openServed(t, { fetchFails: (init) => init.keepalive === true });
    p.save();
    p.clock.advance(300);
    await flush();
    assert.deepEqual(p.log.posts.map((x) => x.keepalive), [true, false]);
    assert.equal(p.log.posts[0].body, p.log.posts[1].body);
  });

  await t.test('a push waits for the one in flight and then carries the newest snapshot', async (t) => {
    const answers = [];
    const p = await openServed(t, { answer: () => new Promise((r) => answers.push(r)) });
    p.save();
    p.clock.advance(300); // left unanswered
    assert.equal(p.log.posts.length, 1);
    p.st.book.budget = 1;
    p.save();
    p.clock.advance(300);
    p.st.book.budget = 2;
    p.save();
    p.clock.advance(300);
    assert.equal(p.log.posts.length, 1, 'nothing overtakes the push in flight');
    answers.shift()({ status: 204, ok: true });
    await flush();
    assert.equal(p.log.posts.length, 2, 'one push for both');
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 2);
  });

  await t.test('a failing host is not reported', async (t) => {
    const p = await openServed(t, { fetchFails: () => true });
    p.save();
    p.clock.advance(300);
    await flush();
    p.clock.advance(0);
    assert.equal(p.log.posts.length, 2, 'the plain request after the keepalive one');
    assert.deepEqual(p.notices, []);
  });

  await t.test('a language stored directly in local storage reaches the push', async (t) => {
    const p = await openServed(t);
    p.local.setItem('ferrowick_lang', 'ja');
    p.persistData();
    p.clock.advance(300);
    assert.equal(p.lastBody().ferrowick_lang, 'ja');
  });
});

test('a change to a large book whose texts wait for the frame, then a book operation', async (t) => {
  const file = JSON.stringify({
    ferrowick_books: '[{"id":"default","name":"个人账本"},{"id":"bshop","name":"小店"}]',
    ferrowick_current_book: 'default',
    ferrowick_v2_default: JSON.stringify({ budget: 1, txs: [{ id: 'x', desc: '长'.repeat(300000) }] }),
    ferrowick_v2_bshop: '{"budget":7}',
  });
  const stored = (p, id) => JSON.parse(p.storeGet('ferrowick_v2_' + id));
  // [operation, what each book's stored state must be afterwards]
  const cases = [
    ['switch to the other book', (p) => p.switchBook('bshop'), { default: 555, bshop: 7 }],
    ['delete the book', (p) => p.deleteCurrentBook(), { default: undefined, bshop: 7 }],
    ['create a book', (p) => p.createBook('新的'), { default: 555, bshop: 7 }],
    ['reload from the texts', (p) => p.loadStorage(), { default: 555, bshop: 7 }],
  ];
  for (const [label, op, want] of cases) {
    await t.test(label, async (t) => {
      const p = await openServed(t, { file: { status: 200, body: file, version: 'v1' } });
      p.st.book.budget = 555;
      p.save();
      op(p);
      p.clock.advance(300);
      await flush();
      for (const [id, budget] of Object.entries(want)) {
        if (budget === undefined) assert.equal(p.storeGet('ferrowick_v2_' + id), null, id + ' is gone');
        else assert.equal(stored(p, id).budget, budget, id);
      }
      if (label === 'reload from the texts') assert.equal(p.st.book.budget, 555, 'the change is not lost by reading the texts again');
    });
  }
});

test('leaving the page', async (t) => {
  await t.test('the unload request goes keepalive with the base version, as application/json', async (t) => {
    const p = await openServed(t, { storage: { other: 'z' }, file: { status: 200, body: '{}', version: 'v1' } });
    p.st.book.budget = 321;
    p.save();
    p.sendUnloadSnapshot();
    assert.equal(p.log.beacons.length, 0, 'a beacon could not carry the base version');
    assert.equal(p.log.posts.length, 1);
    const { url, keepalive, headers, body } = p.log.posts[0];
    assert.equal(url, '/api/data');
    assert.equal(keepalive, true);
    assert.equal(headers['Content-Type'], 'application/json');
    assert.equal(headers['X-Base-Version'], 'v1');
    const snap = JSON.parse(body);
    assert.equal(JSON.parse(snap.ferrowick_v2_default).budget, 321);
    assert.equal(snap.other, undefined);
    p.clock.advance(1000);
    assert.equal(p.log.posts.length, 1, 'the waiting push is not sent as well');
  });

  await t.test('a keepalive request the browser refuses goes as an ordinary request', async (t) => {
    const p = await openServed(t, { fetchFails: (init) => init.keepalive === true });
    p.st.book.budget = 3;
    p.save();
    p.sendUnloadSnapshot();
    await flush();
    assert.deepEqual(p.log.posts.map((x) => x.keepalive), [true, false]);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 3);
  });

  await t.test('a large snapshot goes at once as an ordinary request, only when the host lacks it', async (t) => {
    const p = await openServed(t);
    p.st.book.txs.push({ id: 'x', desc: '长'.repeat(30000) });
    p.save();
    p.clock.advance(300);
    await flush();
    const delivered = p.log.posts.length;
    p.sendUnloadSnapshot();
    assert.equal(p.log.posts.length, delivered, 'the host has this snapshot already');
    p.st.book.budget = 5;
    p.save();
    p.sendUnloadSnapshot();
    assert.equal(p.log.posts.length, delivered + 1);
    assert.equal(p.log.posts.at(-1).keepalive, false);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 5);
    assert.equal(p.log.beacons.length, 0);
  });

  await t.test('a page that changed nothing since it read the file sends nothing', async (t) => {
    const book = JSON.stringify({ txs: [{ id: 'a', desc: '长'.repeat(30000) }] });
    const p = await openServed(t, { file: { status: 200, body: JSON.stringify({ ferrowick_v2_default: book }), version: 'v1' } });
    p.sendUnloadSnapshot();
    await flush();
    assert.equal(p.log.posts.length, 0);
  });

  await t.test('a large snapshot still on its way is not sent twice', async (t) => {
    const p = await openServed(t, { answer: () => new Promise(() => {}) });
    p.st.book.txs.push({ id: 'x', desc: '长'.repeat(30000) });
    p.save();
    p.clock.advance(300);
    assert.equal(p.log.posts.length, 1);
    p.sendUnloadSnapshot();
    assert.equal(p.log.posts.length, 1);
  });

  await t.test('sending the waiting push at once', async (t) => {
    const p = await openServed(t);
    assert.equal(p.sendPendingPush(), false, 'nothing waits');
    p.st.book.budget = 77;
    p.save();
    assert.equal(p.sendPendingPush(), true);
    assert.equal(p.log.posts.length, 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 77);
    p.clock.advance(1000);
    assert.equal(p.log.posts.length, 1, 'and not again after the delay');
  });

  await t.test('flushPushes sends what the host lacks and resolves once it has answered', async (t) => {
    const answers = [];
    const p = await openServed(t, { answer: () => new Promise((r) => answers.push(r)) });
    p.st.book.budget = 999;
    p.save(); // still waiting out its delay
    let done = false;
    const flushed = p.flushPushes().then(() => { done = true; });
    assert.equal(p.log.posts.length, 1, 'sent without waiting for the delay');
    await flush();
    assert.equal(done, false, 'waits for the answer');
    answers.shift()({ status: 204, ok: true });
    await flushed;
    assert.equal(p.log.posts.length, 1);
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 999);
    const refused = await openServed(t, { answer: () => Promise.resolve({ status: 500, ok: false }) });
    refused.save();
    await refused.flushPushes();
    assert.equal(refused.log.posts.length, 2, 'a refusing host is asked once more, then given up');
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
    ferrowick_v2_bshop: bigBook(30),
  };
  const quota = 12000; // the small keys and one book state fit, not all
  const opts = { file: { status: 200, body: JSON.stringify(file) }, storage: { ferrowick_v2_bold: '{}' }, quota };

  await t.test('loads whole, and every push carries every key', async (t) => {
    const p = await openServed(t, opts);
    assert.equal(p.st.book.txs.length, 40);
    assert.equal(p.local.getItem('ferrowick_books'), file.ferrowick_books, 'the small keys are in local storage');
    assert.equal(p.local.getItem('ferrowick_v2_bold'), null);
    assert.ok(p.local.length < Object.keys(file).length, 'not everything fitted');
    p.persistData();
    p.clock.advance(1000);
    await flush();
    assert.deepEqual(p.lastBody(), file, 'the first push lacks nothing');
    p.switchBook('bshop');
    assert.equal(p.st.book.txs.length, 30, 'a book local storage refused is read from memory');
    p.st.book.txs.push(JSON.parse(bigBook(1)).txs[0]);
    p.save();
    p.clock.advance(300);
    await flush();
    const body = p.lastBody();
    for (const k of Object.keys(file)) assert.ok(k in body, k);
    assert.equal(JSON.parse(body.ferrowick_v2_bshop).txs.length, 31);
    assert.equal(JSON.parse(body.ferrowick_v2_default).txs.length, 40);
    p.local.clear();
    p.st.book.budget = 9;
    p.save();
    p.sendUnloadSnapshot();
    const last = p.lastBody();
    for (const k of Object.keys(file)) assert.ok(k in last, k + ': nor the request on leaving, after storage was cleared');
  });

  await t.test('the user is told once that the books are kept in the data file', async (t) => {
    const p = await openServed(t, opts);
    assert.equal(p.startNotice, MSG_FULL_HOST);
    p.switchBook('bshop');
    p.save();
    p.save();
    p.clock.advance(0);
    assert.deepEqual(p.notices, []);
  });

  await t.test('large texts are copied after the first drawing, and a refusal then is told', async (t) => {
    const big = { ...file, ferrowick_v2_bshop: bigBook(400) }; // over 64 Ki characters
    const p = await openServed(t, { ...opts, file: { status: 200, body: JSON.stringify(big) }, quota: 100000 });
    assert.equal(p.startNotice, '', 'the small keys fitted');
    assert.ok(p.local.getItem('ferrowick_v2_bshop') === null, 'not yet');
    p.clock.advance(1000);
    assert.ok(p.local.getItem('ferrowick_v2_bshop') === big.ferrowick_v2_bshop);
    assert.deepEqual(p.notices, []);

    const tight = await openServed(t, { ...opts, file: { status: 200, body: JSON.stringify(big) }, quota: 30000 });
    assert.equal(tight.startNotice, '');
    tight.clock.advance(1000);
    assert.ok(tight.local.getItem('ferrowick_v2_bshop') === null);
    tight.clock.advance(0);
    assert.deepEqual(tight.notices, [MSG_FULL_HOST]);
  });

  await t.test('a book growing past local storage later: the older copy is dropped, the push has the new one', async (t) => {
    const p = await openServed(t, { storage: { ferrowick_v2_default: bigBook(2) }, quota: 3000 });
    p.st.book.txs = JSON.parse(bigBook(20)).txs;
    p.save();
    p.clock.advance(0); // its texts are made once the change is drawn
    assert.equal(p.local.getItem('ferrowick_v2_default'), null, 'no text older than memory stays behind');
    p.clock.advance(0);
    assert.deepEqual(p.notices, [MSG_FULL_HOST]);
    p.clock.advance(300);
    await flush();
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).txs.length, 20);
  });

  await t.test('a text local storage refused is not offered again at each save, until room is made', async (t) => {
    const p = await openServed(t, { storage: { ferrowick_v2_default: bigBook(2), ferrowick_v2_old: 'x'.repeat(500) }, quota: 3000 });
    const offered = [];
    const set = p.local.setItem.bind(p.local);
    p.local.setItem = (k, v) => { if (k === 'ferrowick_v2_default') offered.push(v.length); return set(k, v); };
    p.st.book.txs = JSON.parse(bigBook(20)).txs;
    p.save();
    p.clock.advance(0);
    assert.equal(offered.length, 1);
    p.st.book.txs[0].note = '长一点';
    p.save();
    p.clock.advance(0);
    assert.equal(offered.length, 1, 'one longer than the refused one: not offered');
    assert.equal(p.local.getItem('ferrowick_v2_default'), null, 'and no older copy stays');
    p.st.book.txs = JSON.parse(bigBook(3)).txs;
    p.save();
    p.clock.advance(0);
    assert.equal(offered.length, 2, 'a shorter one is');
    assert.equal(p.local.getItem('ferrowick_v2_default'), p.storeGet('ferrowick_v2_default'));
    p.clock.advance(300);
    await flush();
    assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).txs.length, 3, 'the file gets every change');
  });
});

test('a reload after a change the host has not confirmed', async (t) => {
  const file = { ferrowick_books: '[{"id":"default","name":"个人账本"},{"id":"bshop","name":"小店"}]', ferrowick_v2_default: '{"budget":1}', ferrowick_v2_bshop: '{"budget":7}' };
  // The first page: loads the file, changes the budget, goes before the host answers.
  async function leaveUnconfirmed(t) {
    const p = await openServed(t, { file: { status: 200, body: JSON.stringify(file) }, answer: () => new Promise(() => {}), beacon: false });
    p.st.book.budget = 2;
    p.save();
    p.sendUnloadSnapshot();
    return { local: p.local.toJSON(), session: p.session.toJSON() };
  }
  const reload = (t, left, fileNow, storage = left.local) =>
    openServed(t, { file: { status: 200, body: JSON.stringify(fileNow) }, storage, session: left.session });

  await t.test('with the file unchanged, the browser\'s newer copy is kept and sent at once', async (t) => {
    const left = await leaveUnconfirmed(t);
    const p = await reload(t, left, file);
    assert.equal(p.st.book.budget, 2);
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
    await t.test(name + ': the file wins', async (t) => {
      const left = await leaveUnconfirmed(t);
      const c = change(left);
      let fileNow = file;
      let storage = left.local;
      if (c === null) fileNow = { ...left.local };
      else if (c.storage) storage = Object.fromEntries(Object.entries(c.storage).filter(([, v]) => v !== undefined));
      else fileNow = Object.fromEntries(Object.entries(c).filter(([, v]) => v !== undefined));
      const p = await reload(t, left, fileNow, storage);
      assert.equal(p.st.book.budget, budget);
      assert.deepEqual(p.st.books.map((b) => b.id), JSON.parse(fileNow.ferrowick_books).map((b) => b.id));
      assert.equal(p.log.posts.length, 0, 'nothing sent at once');
      for (const k of Object.keys(p.local.toJSON())) if (k.startsWith('ferrowick_v2_')) assert.ok(k in fileNow, k + ' came back');
    });
  }

  await t.test('the check is used once', async (t) => {
    const left = await leaveUnconfirmed(t);
    const first = await reload(t, left, file);
    assert.equal(first.session.getItem('ferrowick_reload_check'), null);
  });
});

test('snapshotDigest depends on content, not key order', async () => {
  const { snapshotDigest } = await import('../../page/js/bridge.js');
  const d = snapshotDigest({ a: '1', b: '2' });
  assert.equal(snapshotDigest({ b: '2', a: '1' }), d);
  assert.equal(snapshotDigest(new Map([['b', '2'], ['a', '1']])), d, 'a Map as an object');
  for (const other of [{ a: '1', b: '3' }, { a: '1' }, { a: '12', b: '' }, { ab: '1', b: '2' }]) {
    assert.notEqual(snapshotDigest(other), d, JSON.stringify(other));
  }
});

test('a failed push is told, kept and tried again', async (t) => {
  await t.test('each push carries the version it was made on and learns the next', async (t) => {
    let n = 1;
    const p = await openServed(t, { file: { status: 200, body: '{}', version: 'v1' }, answer: () => Promise.resolve(reply(204, '', 'v' + ++n)) });
    for (const expected of ['v1', 'v2']) {
      p.save();
      p.clock.advance(300);
      await flush();
      assert.equal(p.log.posts.at(-1).headers['X-Base-Version'], expected);
    }
    assert.equal(p.hasUnconfirmed(), false);
  });

  // [what goes wrong, the answer, the problem told]
  const cases = [
    ['no host', () => Promise.reject(new TypeError('failed')), { kind: 'unreachable' }],
    ['disk full', () => Promise.resolve(reply(500, 'cannot write data file\n')), { kind: 'status', status: 500, text: 'cannot write data file' }],
    ['too large', () => Promise.resolve(reply(413, 'body too large\n')), { kind: 'status', status: 413, text: 'body too large' }],
  ];
  for (const [name, fail, told] of cases) {
    await t.test(name + ': told until a retry gets through, waits growing', async (t) => {
      let failing = true;
      const p = await openServed(t, { answer: () => (failing ? fail() : Promise.resolve(reply(204, '', 'v9'))) });
      const statuses = [];
      p.onSaveStatus((s) => statuses.push(s));
      p.st.book.budget = 42;
      p.save();
      p.clock.advance(300);
      await flush();
      await flush();
      assert.deepEqual(p.saveStatus().problem, told, name);
      assert.equal(p.saveStatus().unconfirmed, true);
      const sent = () => p.log.posts.filter((x) => x.keepalive === false || x.keepalive === true).length;
      const times = [];
      for (let ms = 0; ms < 8000 && times.length < 3; ms += 100) {
        const before = sent();
        p.clock.advance(100);
        await flush();
        await flush();
        if (sent() > before) times.push(ms + 100);
      }
      assert.ok(times.length === 3 && times[1] - times[0] > 900 && times[2] - times[1] > times[1] - times[0], name + ': waits grow ' + times);
      failing = false;
      p.retryNow();
      await flush();
      await flush();
      assert.equal(p.saveStatus().problem, null, name + ': gone on success');
      assert.equal(p.saveStatus().unconfirmed, false);
      assert.equal(JSON.parse(p.lastBody().ferrowick_v2_default).budget, 42);
      assert.ok(statuses.some((s) => s.problem) && statuses.at(-1).problem === null);
    });
  }

  await t.test('a quiet page notices a host that went away, and the host coming back', async (t) => {
    let up = true;
    const p = await openServed(t, { read: () => (up ? Promise.resolve(reply(200, '[]')) : Promise.reject(new TypeError('gone'))) });
    p.watchHost();
    p.clock.advance(p.WATCH_MS);
    await flush();
    assert.equal(p.saveStatus().problem, null);
    up = false;
    p.clock.advance(p.WATCH_MS);
    await flush();
    assert.deepEqual(p.saveStatus().problem, { kind: 'unreachable' }, 'within one watch interval');
    up = true;
    p.clock.advance(p.RETRY_MS[0]);
    await flush();
    await flush();
    assert.equal(p.saveStatus().problem, null);
  });
});

test('a push refused because the file changed (409)', async (t) => {
  const tx = (id, desc) => ({ id, desc, amount: 1, type: 'out', date: '2026-03-01' });
  const base = { ferrowick_books: '[{"id":"default","name":"个人账本"}]', ferrowick_v2_default: JSON.stringify({ txs: [tx('a', '午饭'), tx('b', '早饭')] }) };
  const theirs = { ...base, ferrowick_v2_default: JSON.stringify({ txs: [tx('a', '午饭'), tx('b', '早饭'), tx('c', '打车')], budget: 5 }) };
  let answers;
  const p = await openServed(t, {
    file: { status: 200, body: JSON.stringify(base), version: 'v1' },
    answer: () => answers.shift()(),
    read: () => Promise.resolve(reply(200, JSON.stringify(theirs), 'v2')),
  });
  const replaced = [];
  p.onSaveStatus(null, () => replaced.push(p.st.book.txs.length));
  answers = [() => Promise.resolve(reply(409, 'data file changed\n', 'v2')), () => Promise.resolve(reply(204, '', 'v3')), () => Promise.resolve(reply(204, '', 'v4'))];
  // Here: 早饭 deleted, 午饭 changed, 咖啡 added.
  p.st.book.txs = [tx('a', '午饭 改'), tx('d', '咖啡')];
  p.save();
  p.clock.advance(300);
  for (let i = 0; i < 6; i++) await flush();
  assert.equal(p.saveStatus().writer, false, 'the window says the book is written elsewhere too');
  assert.equal(replaced.length, 1, 'the newer book is taken in and drawn');
  assert.equal(p.log.posts.length, 2, 'its own changes are sent once');
  assert.equal(p.log.posts[1].headers['X-Base-Version'], 'v2');
  const sent = JSON.parse(p.lastBody().ferrowick_v2_default);
  assert.deepEqual(sent.txs.map((x) => x.desc).sort(), ['午饭 改', '咖啡', '打车'].sort());
  assert.equal(sent.budget, 5, 'their other change stays');
  // Its later changes go on reaching the file, on the version it now knows.
  p.st.book.budget = 8;
  p.save();
  p.clock.advance(300);
  for (let i = 0; i < 3; i++) await flush();
  assert.equal(p.log.posts.length, 3);
  assert.equal(p.log.posts[2].headers['X-Base-Version'], 'v3');
  assert.equal(p.hasUnconfirmed(), false);
});
