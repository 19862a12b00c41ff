// Storage on its own, over an in-memory local storage, opened from disk:
// start-up reading, save, books, backup and restore, and what the user is told.
import test from 'node:test';
import assert from 'node:assert/strict';
import lib from './lib.js';
import backup from './backup_fixture.js';

const { MemoryStorage, freshModules, withGlobals } = lib;
const { tx, OTHER_MACHINE } = backup;

const NOW = new Date('2026-03-15T10:00:00').getTime();
const tick = () => new Promise((r) => setTimeout(r, 5));

/**
 * A fresh storage over `storage` (local storage's texts), read as at start.
 * `quota` limits local storage in characters. Returns the modules and:
 *   st: the state; local: the local storage; startNotice: what start-up would
 *   show; notices: what storage told afterwards; bookState(id): a stored state.
 */
async function open(t, { storage, quota } = {}) {
  const local = new MemoryStorage(storage, quota);
  withGlobals(t, { localStorage: local, sessionStorage: new MemoryStorage() });
  t.mock.method(Date, 'now', () => NOW);
  const m = await freshModules('state', 'storage', 'bridge');
  m.bridge.startBridge(false, m.storage.storageFull);
  m.storage.loadStorage();
  const notices = [];
  const startNotice = m.storage.startNotices((text) => notices.push(text));
  return {
    ...m.storage,
    storeKeys: m.bridge.storeKeys,
    st: m.state.state,
    local,
    notices,
    startNotice,
    stored: () => local.toJSON(),
    bookState: (id) => JSON.parse(local.getItem('ferrowick_v2_' + id)),
  };
}

// Makes every local storage write after `n` more writes throw as a full quota would.
function limitWrites(local) {
  const real = local.setItem.bind(local);
  let left = Infinity;
  local.setItem = (k, v) => {
    if (left <= 0) throw new DOMException('full', 'QuotaExceededError');
    left--;
    return real(k, v);
  };
  return (n) => { left = n; };
}

test('start-up reading', async (t) => {
  await t.test('empty storage gives one default book with a fresh state', async (t) => {
    const p = await open(t);
    assert.deepEqual(p.st.books, [{ id: 'default', name: '个人账本' }]);
    assert.equal(p.st.currentBookId, 'default');
    assert.deepEqual(p.st.settings, {});
    const s = p.st.book;
    assert.deepEqual(Object.keys(s), ['txs', 'learned', 'budget', 'accounts', 'catBudgets', 'recurring', 'goals', 'loans', 'customCats', 'rules']);
    assert.deepEqual(s.accounts.map((a) => [a.id, a.name, a.type, a.initial]),
      [['cash', '现金', '现金', 0], ['bank', '银行卡', '银行卡', 0], ['alipay', '支付宝', '支付宝', 0], ['wechat', '微信', '微信', 0]]);
    assert.deepEqual(s.customCats, { in: [], out: [] });
    assert.equal(s.budget, 0);
    assert.equal(p.startNotice, '');
  });

  await t.test('a current book that is not in the list falls back to the first book', async (t) => {
    const p = await open(t, { storage: {
      ferrowick_books: JSON.stringify([{ id: 'bshop', name: '小店' }, { id: 'default', name: '个人账本' }]),
      ferrowick_current_book: 'bgone',
    } });
    assert.equal(p.st.currentBookId, 'bshop');
  });

  await t.test('first-version keys fill the default book until it has its own key', async (t) => {
    const p = await open(t, { storage: {
      ferrowick_txs: JSON.stringify([tx('1', { accountId: '' }), tx('2')]),
      ferrowick_learned: JSON.stringify({ 星巴克: '餐饮' }),
      ferrowick_budget: '3000',
    } });
    assert.deepEqual(p.st.book.txs.map((x) => x.accountId), ['cash', 'bank']);
    assert.deepEqual(p.st.book.learned, { 星巴克: '餐饮' });
    assert.equal(p.st.book.budget, 3000);
    assert.equal(p.local.getItem('ferrowick_v2_default'), null, 'loading writes nothing');
    p.save();
    assert.equal(p.bookState('default').txs.length, 2);
    assert.equal(p.bookState('default').budget, 3000);
  });

  await t.test('a first-version budget that is not a number loads as 0', async (t) => {
    const p = await open(t, { storage: { ferrowick_budget: '三千' } });
    assert.equal(p.st.book.budget, 0);
  });

  await t.test('a stored state keeps its members; missing ones get fresh values; unknown ones survive save', async (t) => {
    const p = await open(t, { storage: { ferrowick_v2_default: JSON.stringify({ txs: [tx('1')], accounts: [], budget: 800, extra: { a: 1 } }) } });
    assert.deepEqual(p.st.book.goals, []);
    assert.deepEqual(p.st.book.loans, []);
    assert.deepEqual(p.st.book.accounts, [], 'an empty stored account list stays empty');
    assert.equal(p.st.book.budget, 800);
    p.save();
    const keys = Object.keys(p.bookState('default'));
    assert.equal(keys[keys.length - 1], 'extra');
    assert.deepEqual(p.bookState('default').extra, { a: 1 });
  });

  await t.test('unreadable stored texts are set aside, not overwritten, and the user is told', async (t) => {
    const p = await open(t, { storage: {
      ferrowick_books: '[{"id":"default"',
      ferrowick_v2_default: '{broken',
      ferrowick_v2_bshop: JSON.stringify({ txs: [tx('9')] }),
      ferrowick_txs: JSON.stringify([tx('1'), tx('2')]),
      ferrowick_settings: 'nope',
      ferrowick_learned: '[1]', // valid JSON, but no mapping
    } });
    assert.deepEqual(p.st.books, [{ id: 'default', name: '个人账本' }], 'the book list falls back');
    // The default book's records come back from the first-version mirror.
    assert.equal(p.st.book.txs.length, 2);
    assert.deepEqual(p.st.book.learned, {});
    assert.deepEqual(p.st.settings, {});
    const st = p.stored();
    assert.equal(st['ferrowick_unreadable_ferrowick_books_' + NOW], '[{"id":"default"');
    assert.equal(st['ferrowick_unreadable_ferrowick_v2_default_' + NOW], '{broken');
    assert.equal(st['ferrowick_unreadable_ferrowick_settings_' + NOW], 'nope');
    assert.equal(st['ferrowick_unreadable_ferrowick_learned_' + NOW], '[1]');
    assert.equal(st.ferrowick_v2_bshop, JSON.stringify({ txs: [tx('9')] }), 'the other book\'s state stays');
    assert.equal(p.startNotice, '有存储的数据读不了，原文已另存（ferrowick_unreadable_ 开头），其余照常打开', 'one message for all of them');
    p.save();
    p.makeBackup();
    const after = p.stored();
    assert.equal(after['ferrowick_unreadable_ferrowick_v2_default_' + NOW], '{broken', 'the original survives the next save');
    assert.equal(Object.keys(after).filter((k) => k.startsWith('ferrowick_unreadable_')).length, 4, 'each text set aside once');
  });

  await t.test('a state or list of the wrong shape is repaired, its original kept aside word for word', async (t) => {
    const MSG = '有存储的数据读不了，原文已另存（ferrowick_unreadable_ 开头），其余照常打开';
    // [name, stored state of the default book, what the repaired book holds]
    const cases = [
      ['records and accounts that are no lists', '{"txs":5,"accounts":"x","budget":70}', (b) => b.txs.length === 0 && b.accounts.length === 4 && b.budget === 70],
      ['records of the wrong shape among good ones', JSON.stringify({ txs: [null, 1, 'x', tx('1')] }), (b) => b.txs.length === 1 && b.txs[0].id === '1'],
      ['custom categories of the wrong shape', '{"txs":[],"customCats":{"in":"x"},"learned":[1]}', (b) => Array.isArray(b.customCats.in) && Array.isArray(b.customCats.out) && !Array.isArray(b.learned)],
    ];
    for (const [name, text, ok] of cases) {
      const p = await open(t, { storage: { ferrowick_v2_default: text } });
      assert.ok(ok(p.st.book), name);
      assert.equal(p.startNotice, MSG, name);
      p.save();
      assert.equal(p.stored()['ferrowick_unreadable_ferrowick_v2_default_' + NOW], text, name + ': the original survives the save');
    }
    const list = '[{"id":"default","name":"个人账本"},"bx",{"id":"b2","name":"小店"},{"name":"无名"}]';
    const p = await open(t, { storage: { ferrowick_books: list, ferrowick_v2_default: '{"txs":[]}' } });
    assert.deepEqual(p.st.books.map((b) => b.id), ['default', 'b2'], 'the good entries of the list stay');
    assert.equal(p.stored()['ferrowick_unreadable_ferrowick_books_' + NOW], list);
    assert.equal(p.startNotice, MSG);
  });

  await t.test('opened from disk with no room to set an unreadable text aside, the original stays under its key', async (t) => {
    const broken = '{"txs": [' + 'x'.repeat(400);
    const p = await open(t, { storage: { ferrowick_v2_default: broken }, quota: 500 });
    assert.throws(() => p.save(), (e) => e.name === 'QuotaExceededError' && e.storageWrite === true);
    assert.equal(p.stored().ferrowick_v2_default, broken);
    assert.ok(p.storeKeys().some((k) => k.startsWith('ferrowick_unreadable_ferrowick_v2_default_')), 'kept in memory for a backup');
  });

  await t.test('a stored book list that is an empty array counts as absent', async (t) => {
    const p = await open(t, { storage: { ferrowick_books: '[]', ferrowick_current_book: 'default' } });
    assert.deepEqual(p.st.books, [{ id: 'default', name: '个人账本' }]);
    assert.equal(p.st.currentBookId, 'default');
    assert.equal(p.startNotice, '');
  });
});

test('save', async (t) => {
  await t.test('writes the whole model, and never the first version\'s keys', async (t) => {
    const p = await open(t);
    p.st.book.txs = [tx('1')];
    p.st.book.learned = { 滴滴: '交通' };
    p.st.book.budget = 1200;
    p.st.settings.dark = true;
    p.save();
    const st = p.stored();
    assert.deepEqual(JSON.parse(st.ferrowick_v2_default).txs, [tx('1')]);
    assert.deepEqual(JSON.parse(st.ferrowick_v2_default).learned, { 滴滴: '交通' });
    assert.equal(JSON.parse(st.ferrowick_v2_default).budget, 1200);
    assert.equal(st.ferrowick_current_book, 'default');
    assert.deepEqual(JSON.parse(st.ferrowick_settings), { dark: true });
    assert.deepEqual(JSON.parse(st.ferrowick_books), [{ id: 'default', name: '个人账本' }]);
    for (const k of ['ferrowick_txs', 'ferrowick_learned', 'ferrowick_budget']) assert.equal(st[k], undefined, k);

    const { id } = p.createBook('小店');
    p.switchBook(id);
    p.st.book.txs = [tx('2')];
    p.save();
    assert.equal(p.bookState(id).txs.length, 1);
    assert.equal(p.stored().ferrowick_txs, undefined);
  });

  // The first version's keys only rescue a default book whose own state is
  // unreadable: they go once that state is stored, and stay while it is not.
  const mirror = { ferrowick_txs: JSON.stringify([tx('1')]), ferrowick_learned: '{"滴滴":"交通"}', ferrowick_budget: '900' };
  const mirrorCases = [
    // name, stored besides the mirror, mirror kept at start, kept after a save
    ['the default book\'s own state read at start', { ferrowick_v2_default: JSON.stringify({ txs: [tx('2')] }) }, false, false],
    ['the default book rescued from them, then saved', {}, true, false],
    ['another book current, the default\'s own state unreadable', { ferrowick_v2_default: '{oops', ferrowick_books: JSON.stringify([{ id: 'default' }, { id: 'shop' }]), ferrowick_current_book: 'shop' }, true, true],
  ];
  const mirrorKept = (st) => Object.keys(mirror).every((k) => st[k] === mirror[k]);
  const mirrorGone = (st) => Object.keys(mirror).every((k) => st[k] === undefined);
  for (const [name, extra, atStart, afterSave] of mirrorCases) {
    await t.test('the first version\'s keys: ' + name, async (t) => {
      const p = await open(t, { storage: { ...mirror, ...extra } });
      assert.ok(atStart ? mirrorKept(p.stored()) : mirrorGone(p.stored()), 'at start');
      const rescued = p.st.currentBookId === 'default' && !extra.ferrowick_v2_default;
      if (rescued) {
        assert.deepEqual(p.st.book.txs, [tx('1')]);
        assert.equal(p.st.book.budget, 900);
      }
      p.save();
      const st = p.stored();
      assert.ok(afterSave ? mirrorKept(st) : mirrorGone(st), 'after a save');
      if (rescued) {
        const own = JSON.parse(st.ferrowick_v2_default);
        assert.deepEqual([own.txs, own.learned, own.budget], [[tx('1')], { 滴滴: '交通' }, 900], 'the rescued book is in its own state');
      }
    });
  }

  await t.test('opened from disk, a full local storage stops at the refused write, keeps the change in memory and says a backup has it', async (t) => {
    const p = await open(t);
    const limit = limitWrites(p.local);
    p.save();
    const before = p.stored();
    limit(1); // the state key goes in, the book list is refused
    p.st.book.txs.push(tx('1'));
    assert.throws(() => p.save(), (e) => e.name === 'QuotaExceededError' && e.storageWrite === true);
    assert.equal(p.bookState('default').txs.length, 1);
    assert.equal(p.stored().ferrowick_txs, before.ferrowick_txs, 'the keys after the refused one keep their texts');
    assert.deepEqual(p.notices, [], 'told after the running action');
    await tick();
    assert.deepEqual(p.notices, ['浏览器存储已满，刚才的改动没能存下；请马上「备份账本」，备份里有这次改动']);
    assert.equal(p.st.book.txs.length, 1, 'the model keeps the change');
    limit(0);
    assert.deepEqual(p.makeBackup().data.default.txs, [tx('1')], 'a backup holds the change');
  });
});

test('books', async (t) => {
  await t.test('createBook stores a fresh state at once and leaves the current book', async (t) => {
    const p = await open(t);
    const book = p.createBook('');
    assert.equal(book.name, '新账本');
    assert.match(book.id, /^b[0-9a-z]{9,}$/);
    assert.deepEqual(p.bookState(book.id), p.emptyState());
    assert.equal(p.st.currentBookId, 'default');
    assert.equal(JSON.parse(p.stored().ferrowick_books).length, 2);
  });

  await t.test('switchBook to an unknown id stores nothing', async (t) => {
    const p = await open(t);
    p.save();
    const before = p.stored();
    assert.equal(p.switchBook('nope'), false);
    assert.deepEqual(p.stored(), before);
  });

  await t.test('switching stores the book being left and loads the other', async (t) => {
    const p = await open(t);
    const { id } = p.createBook('小店');
    p.st.book.txs.push(tx('1'));
    assert.equal(p.switchBook(id), true);
    assert.equal(p.bookState('default').txs.length, 1);
    assert.equal(p.st.book.txs.length, 0);
    assert.equal(p.stored().ferrowick_current_book, id);
    assert.deepEqual(p.findBook(id), { id, name: '小店' });
  });

  await t.test('deleting the current book removes its state and moves to the first; the last book stays', async (t) => {
    const p = await open(t, { storage: { ferrowick_v2_default: JSON.stringify({ txs: [tx('1'), tx('2')] }) } });
    p.save();
    const { id } = p.createBook('小店');
    assert.equal(p.deleteCurrentBook(), true);
    assert.equal(p.st.currentBookId, id);
    assert.deepEqual(p.st.books.map((b) => b.id), [id]);
    const st = p.stored();
    assert.equal(st.ferrowick_v2_default, undefined);
    assert.equal(st.ferrowick_txs, undefined, 'no first-version copy of it is left');
    assert.equal(st.ferrowick_current_book, id);
    assert.equal(p.deleteCurrentBook(), false);
    assert.deepEqual(p.st.books.map((b) => b.id), [id]);
  });

  await t.test('opened from disk with a full local storage, a new book is kept in memory and the user told', async (t) => {
    const p = await open(t);
    limitWrites(p.local)(0);
    const book = p.createBook('小店');
    p.switchBook(book.id);
    assert.deepEqual(p.st.books.map((b) => b.name), ['个人账本', '小店']);
    assert.equal(p.st.currentBookId, book.id);
    assert.equal(p.stored().ferrowick_books, undefined, 'nothing reached local storage');
    await tick();
    assert.equal(p.notices.length, 1, 'one notice for the whole action');
    assert.match(p.notices[0], /^浏览器存储已满/);
    assert.deepEqual(p.makeBackup().books.map((b) => b.name), ['个人账本', '小店']);
  });
});

test('backup', async (t) => {
  await t.test('every book in list order; a book without a key as a fresh state', async (t) => {
    const p = await open(t, { storage: {
      ferrowick_books: JSON.stringify([{ id: 'bshop', name: '小店' }, { id: 'default', name: '个人账本' }, { id: 'bnew', name: '空' }]),
      ferrowick_current_book: 'default',
      ferrowick_v2_bshop: JSON.stringify({ txs: [tx('5')] }),
    } });
    p.st.book.txs.push(tx('1'));
    const b = p.makeBackup();
    assert.deepEqual(Object.keys(b.data), ['bshop', 'default', 'bnew']);
    assert.equal(b.data.default.txs.length, 1, 'unsaved changes are saved first');
    assert.deepEqual(b.data.bshop, { txs: [tx('5')] });
    assert.deepEqual(b.data.bnew, p.emptyState());
  });

  await t.test('the settings it carries are the display ones, without the PIN hash', async (t) => {
    const p = await open(t, { storage: { ferrowick_settings: JSON.stringify({ pinHash: '0123456789abcdef', dark: 1 }) } });
    const b = p.makeBackup();
    assert.deepEqual(Object.keys(b), ['version', 'exportedAt', 'books', 'currentBookId', 'data', 'settings']);
    assert.equal(b.version, 2);
    assert.deepEqual(b.settings, { hideAmounts: false, dark: true });
    assert.ok(!JSON.stringify(b).includes('pinHash'));
  });
});

test('restore', async (t) => {
  await t.test('a version 2 backup replaces the list and the states it holds, and keeps the PIN', async (t) => {
    const p = await open(t, { storage: {
      ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bold', name: '旧的' }]),
      ferrowick_v2_bold: JSON.stringify({ txs: [tx('8')] }),
      ferrowick_settings: JSON.stringify({ pinHash: 'ffffffffffffffff', dark: true }),
    } });
    assert.equal(p.restoreBackup(structuredClone(OTHER_MACHINE)), 2);
    assert.deepEqual(p.st.books, OTHER_MACHINE.books);
    assert.equal(p.st.currentBookId, 'bshop');
    assert.equal(p.st.book.budget, 900);
    assert.deepEqual(p.st.settings, { pinHash: 'ffffffffffffffff', dark: false, hideAmounts: true });
    const shop = p.bookState('bshop');
    assert.deepEqual(shop.goals, [], 'members missing from the backup get fresh values');
    assert.equal(shop.accounts[0].id, 'shop');
    assert.ok(p.stored().ferrowick_v2_bold, 'a state the backup does not know stays');
    assert.equal(p.stored().ferrowick_current_book, 'bshop');
  });

  await t.test('fallbacks of a version 2 backup', async (t) => {
    const cases = [
      ['no books: the default list, the default state from data', { version: 2, data: { default: { txs: [tx('1')] } } }, ['default'], 'default', 1],
      ['empty books', { version: 2, books: [], data: { default: { txs: [] } } }, ['default'], 'default', 0],
      ['unknown current book: the first', { ...OTHER_MACHINE, currentBookId: 'bzzz' }, ['default', 'bshop'], 'default', 1],
    ];
    for (const [name, backup, ids, current, count] of cases) {
      const p = await open(t);
      assert.equal(p.restoreBackup(structuredClone(backup)), count, name);
      assert.deepEqual(p.st.books.map((b) => b.id), ids, name);
      assert.equal(p.st.currentBookId, current, name);
    }
  });

  await t.test('a first-version backup replaces only the current book\'s records, mapping and budget', async (t) => {
    const p = await open(t, { storage: { ferrowick_v2_default: JSON.stringify({
      txs: [tx('1')], learned: { a: '餐饮' }, budget: 700, goals: [{ id: 'g', name: '旅行', target: 5000, saved: 0 }],
      accounts: [{ id: 'zh', name: '招行', type: '银行卡', initial: 0 }] }) } });
    assert.equal(p.restoreBackup({ txs: [tx('2', { accountId: '' }), tx('3')] }), 2);
    const st = p.bookState('default');
    assert.deepEqual(st.txs.map((x) => x.accountId), ['zh', 'bank'], 'records without an account get the first one');
    assert.deepEqual(st.learned, {});
    assert.equal(st.budget, 0);
    assert.equal(st.goals.length, 1);
    assert.equal(p.stored().ferrowick_txs, undefined, 'stored in the book\'s own state only');
  });

  await t.test('data that is no backup is refused before anything changes', async (t) => {
    const bad = [
      ['neither kind', { hello: 1 }],
      ['version as text', { ...OTHER_MACHINE, version: '2' }],
      ['JSON null', null],
      ['books that are not entries', { ...OTHER_MACHINE, books: ['default'] }],
      ['books without ids', { ...OTHER_MACHINE, books: [{ name: 'x' }] }],
      ['a book name that is no text', { ...OTHER_MACHINE, books: [{ id: 'default', name: 5 }] }],
      ['a state that is not an object', { ...OTHER_MACHINE, data: { default: 'x' } }],
      ['a state whose records are no list', { ...OTHER_MACHINE, data: { default: { txs: '1,2' } } }],
      ['settings that are a list', { ...OTHER_MACHINE, settings: [] }],
      ['books that are a text', { ...OTHER_MACHINE, books: '个人账本' }],
      ['records that are not objects', { txs: [1, 2] }],
      ['a mapping that is a list', { txs: [], learned: [] }],
    ];
    for (const [name, data] of bad) {
      const p = await open(t, { storage: { ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'b1', name: '小店' }]) } });
      p.save();
      const before = p.stored();
      const model = JSON.stringify(p.st);
      assert.throws(() => p.restoreBackup(data), (e) => e.message === 'bad backup' && !e.restore, name);
      assert.deepEqual(p.stored(), before, name);
      assert.equal(JSON.stringify(p.st), model, name);
    }
  });

  await t.test('a write refused half-way puts every key and the model back', async (t) => {
    const p = await open(t);
    const limit = limitWrites(p.local);
    p.st.book.txs.push(tx('1'));
    p.save();
    const before = p.stored();
    const model = JSON.stringify(p.st);
    limit(3); // both states go in, then save is refused
    assert.throws(() => p.restoreBackup(structuredClone(OTHER_MACHINE)), (e) => e.restore === true && e.name === 'QuotaExceededError');
    limit(Infinity);
    assert.deepEqual(p.stored(), before);
    assert.equal(JSON.stringify(p.st), model);
    p.save();
    assert.deepEqual(p.stored(), before, 'nothing half-restored is saved later');
  });
});
