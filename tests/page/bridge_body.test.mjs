// A push's body is the JSON of the snapshot, to the character, while each
// key's escaped text is kept from push to push: after texts change, keys
// come and go, and with texts that need escaping.
import test from 'node:test';
import assert from 'node:assert/strict';
import lib from './lib.js';

const { MemoryStorage, fakeTimers, freshModules, withGlobals } = lib;

test('every push sends exactly the JSON of the snapshot it was made from', async (t) => {
  const posts = [];
  const clock = fakeTimers();
  const file = {
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'b2', name: '店 "二"' }]),
    ferrowick_current_book: 'default',
    ferrowick_v2_default: JSON.stringify({ txs: [{ id: 'a', desc: '午饭\n"双引号" \\ \u2028 😀', amount: 1 }] }),
    ferrowick_v2_b2: JSON.stringify({ txs: [] }),
  };
  withGlobals(t, {
    localStorage: new MemoryStorage(),
    sessionStorage: new MemoryStorage(),
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    XMLHttpRequest: class {
      open() {}
      send() { this.status = 200; this.responseText = JSON.stringify(file); }
      getResponseHeader() { return null; }
    },
    fetch: (url, init = {}) => {
      if ((init.method || 'GET') !== 'GET') posts.push(init.body);
      return Promise.resolve({ status: 204, ok: true, headers: { get: () => null }, text: () => Promise.resolve('[]'), json: () => Promise.resolve([]) });
    },
    navigator: { sendBeacon: () => true },
  });
  const m = await freshModules('state', 'storage', 'bridge');
  m.bridge.startBridge(true, () => {});
  m.storage.loadStorage();
  const { state } = m.state;
  const pushed = async (what) => {
    const before = posts.length;
    clock.advance(1000);
    await new Promise((r) => setImmediate(r));
    assert.ok(posts.length > before, what + ': pushed');
    assert.equal(posts.at(-1), JSON.stringify(m.bridge.snapshot()), what);
  };
  const steps = [
    ['an entry added', () => state.book.txs.push({ id: 'b', desc: '</script>\t\u0000', amount: 2 })],
    ['a setting changed', () => { state.settings.hideAmounts = true; }],
    ['the same text again', () => {}],
    ['another book made current', () => m.storage.switchBook('b2')],
    ['a book deleted', () => m.storage.deleteCurrentBook()],
  ];
  for (const [what, change] of steps) {
    change();
    m.storage.save();
    await pushed(what);
  }
  assert.ok(!JSON.parse(posts.at(-1)).ferrowick_v2_b2, 'the deleted book is gone from the body');
});

test('a book is stored as its JSON, the default one without a first-version copy', async (t) => {
  const local = new MemoryStorage();
  withGlobals(t, { localStorage: local, sessionStorage: new MemoryStorage() });
  const m = await freshModules('state', 'storage', 'bridge');
  m.bridge.startBridge(false, () => {});
  m.storage.loadStorage();
  const book = m.state.state.book;
  book.txs.push({ id: 'a', desc: '"引号"\n', amount: 1, tags: ['x'] });
  book.extra = undefined;
  book['1'] = 'a key that sorts first';
  m.storage.save();
  assert.equal(local.getItem('ferrowick_v2_default'), JSON.stringify(book));
  assert.equal(local.getItem('ferrowick_txs'), null);
  const other = m.storage.createBook('小店');
  m.storage.switchBook(other.id);
  m.state.state.book.txs.push({ id: 'b', desc: 'x', amount: 2 });
  m.storage.save();
  assert.equal(local.getItem('ferrowick_v2_' + other.id), JSON.stringify(m.state.state.book));
});
