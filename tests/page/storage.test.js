// Book state in local storage: start-up reading, save, books, backup and restore.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, makeFile } = require('./lib.js');

const NOW = '2026-03-15T10:00:00';

// Chinese display, so messages read exactly as the page writes them.
function open(opts = {}) {
  const p = loadPage({
    now: NOW,
    ...opts,
    beforeRun(window) {
      Object.defineProperty(window.navigator, 'language', { value: 'zh-CN' });
      if (opts.beforeRun) opts.beforeRun(window);
    },
  });
  // Values come back as plain data of this realm, so deepEqual compares content.
  p.ev = (code) => {
    const v = p.window.eval(code);
    return v !== null && typeof v === 'object' ? JSON.parse(JSON.stringify(v)) : v;
  };
  p.store = () => {
    const ls = p.window.localStorage;
    const out = {};
    for (let i = 0; i < ls.length; i++) out[ls.key(i)] = ls.getItem(ls.key(i));
    return out;
  };
  p.state = (id) => JSON.parse(p.window.localStorage.getItem('ferrowick_v2_' + id));
  p.toastText = () => p.document.getElementById('toast').textContent;
  return p;
}

// Makes every localStorage write after `allowed` more writes throw as a full quota would.
function limitWrites(window) {
  const ls = window.localStorage;
  const real = ls.setItem;
  let left = Infinity;
  ls.setItem = (k, v) => {
    if (left <= 0) throw new window.DOMException('full', 'QuotaExceededError');
    left--;
    return real(k, v);
  };
  return (n) => { left = n; };
}

const tick = () => new Promise((r) => setTimeout(r, 5));

const tx = (id, extra = {}) => ({ id, key: 'k' + id, date: '2026-03-01', desc: '午饭', amount: 30, type: 'expense', cat: '餐饮', source: '手动', tags: [], note: '', reimburse: false, accountId: 'bank', ...extra });

test('start-up reading', async (t) => {
  await t.test('empty storage gives one default book with a fresh state', () => {
    const p = open();
    assert.deepEqual(p.errors, []);
    assert.deepEqual(p.ev('books'), [{ id: 'default', name: '个人账本' }]);
    assert.equal(p.ev('currentBookId'), 'default');
    assert.deepEqual(p.ev('({...settings})'), {});
    const s = p.ev('S');
    assert.deepEqual(Object.keys(s), ['txs', 'learned', 'budget', 'accounts', 'catBudgets', 'recurring', 'goals', 'loans', 'customCats', 'rules']);
    assert.deepEqual(s.accounts.map((a) => [a.id, a.name, a.type, a.initial]),
      [['cash', '现金', '现金', 0], ['bank', '银行卡', '银行卡', 0], ['alipay', '支付宝', '支付宝', 0], ['wechat', '微信', '微信', 0]]);
    assert.deepEqual(s.customCats, { in: [], out: [] });
    assert.equal(p.ev('budget'), 0);
  });

  await t.test('a current book that is not in the list falls back to the first book', () => {
    const p = open({ storage: {
      ferrowick_books: JSON.stringify([{ id: 'bshop', name: '小店' }, { id: 'default', name: '个人账本' }]),
      ferrowick_current_book: 'bgone',
    } });
    assert.equal(p.ev('currentBookId'), 'bshop');
  });

  await t.test('first-version keys fill the default book until it has its own key', () => {
    const p = open({ storage: {
      ferrowick_txs: JSON.stringify([tx('1', { accountId: '' }), tx('2')]),
      ferrowick_learned: JSON.stringify({ 星巴克: '餐饮' }),
      ferrowick_budget: '3000',
    } });
    assert.deepEqual(p.ev('txs.map((t) => t.accountId)'), ['cash', 'bank']);
    assert.deepEqual(p.ev('learned'), { 星巴克: '餐饮' });
    assert.equal(p.ev('budget'), 3000);
    assert.equal(p.window.localStorage.getItem('ferrowick_v2_default'), null, 'loading writes nothing');
    p.ev('save()');
    assert.equal(p.state('default').txs.length, 2);
    assert.equal(p.state('default').budget, 3000);
  });

  await t.test('a first-version budget that is not a number loads as 0', () => {
    const p = open({ storage: { ferrowick_budget: '三千' } });
    assert.equal(p.ev('budget'), 0);
  });

  await t.test('a stored state keeps its members; missing ones get fresh values; unknown ones survive save', () => {
    const p = open({ storage: { ferrowick_v2_default: JSON.stringify({ txs: [tx('1')], accounts: [], budget: 800, extra: { a: 1 } }) } });
    assert.deepEqual(p.ev('S.goals'), []);
    assert.deepEqual(p.ev('S.loans'), []);
    assert.deepEqual(p.ev('S.accounts'), [], 'an empty stored account list stays empty');
    assert.equal(p.ev('budget'), 800);
    p.ev('save()');
    const keys = Object.keys(p.state('default'));
    assert.equal(keys[keys.length - 1], 'extra');
    assert.deepEqual(p.state('default').extra, { a: 1 });
  });

  await t.test('unreadable stored texts are set aside, not overwritten, and the user is told', () => {
    const p = open({ storage: {
      ferrowick_books: '[{"id":"default"',
      ferrowick_v2_default: '{broken',
      ferrowick_v2_bshop: JSON.stringify({ txs: [tx('9')] }),
      ferrowick_txs: JSON.stringify([tx('1'), tx('2')]),
      ferrowick_settings: 'nope',
      ferrowick_learned: '[1]', // valid JSON, but no mapping
    } });
    assert.deepEqual(p.errors, []);
    assert.deepEqual(p.ev('books'), [{ id: 'default', name: '个人账本' }], 'the book list falls back');
    // The default book's records come back from the first-version mirror.
    assert.equal(p.ev('txs.length'), 2);
    assert.deepEqual(p.ev('learned'), {});
    assert.deepEqual(p.ev('({...settings})'), {});
    const time = new Date(NOW).getTime();
    const st = p.store();
    assert.equal(st['ferrowick_unreadable_ferrowick_books_' + time], '[{"id":"default"');
    assert.equal(st['ferrowick_unreadable_ferrowick_v2_default_' + time], '{broken');
    assert.equal(st['ferrowick_unreadable_ferrowick_settings_' + time], 'nope');
    assert.equal(st['ferrowick_unreadable_ferrowick_learned_' + time], '[1]');
    assert.equal(st.ferrowick_v2_bshop, JSON.stringify({ txs: [tx('9')] }), 'the other book\'s state stays');
    assert.equal(p.toastText(), '有存储的数据读不了，原文已另存（ferrowick_unreadable_ 开头），其余照常打开');
    p.ev('save(); makeBackup()');
    const after = p.store();
    assert.equal(after['ferrowick_unreadable_ferrowick_v2_default_' + time], '{broken', 'the original survives the next save');
    assert.equal(Object.keys(after).filter((k) => k.startsWith('ferrowick_unreadable_')).length, 4, 'each text set aside once');
  });

  await t.test('opened from disk with no room to set an unreadable text aside, the original stays under its key', () => {
    const broken = '{"txs": [' + 'x'.repeat(400);
    const p = open({ storage: { ferrowick_v2_default: broken }, quota: 500 });
    assert.deepEqual(p.errors, []);
    assert.throws(() => p.ev('save()'));
    assert.equal(p.store().ferrowick_v2_default, broken);
    assert.ok(p.ev('storeKeys().some((k) => k.startsWith("ferrowick_unreadable_ferrowick_v2_default_"))'), 'kept in memory for a backup');
  });

  await t.test('a stored book list that is an empty array counts as absent', () => {
    const p = open({ storage: { ferrowick_books: '[]', ferrowick_current_book: 'default' } });
    assert.deepEqual(p.ev('books'), [{ id: 'default', name: '个人账本' }]);
    assert.equal(p.ev('currentBookId'), 'default');
    assert.equal(p.toastText(), '');
  });
});

test('save', async (t) => {
  await t.test('writes the whole model, and the first-version mirror only for the default book', () => {
    const p = open();
    p.ev(`txs = [${JSON.stringify(tx('1'))}]; learned = {滴滴: '交通'}; budget = 1200; settings.dark = true; save()`);
    const st = p.store();
    assert.deepEqual(JSON.parse(st.ferrowick_v2_default).txs, [tx('1')]);
    assert.equal(JSON.parse(st.ferrowick_v2_default).budget, 1200);
    assert.deepEqual(JSON.parse(st.ferrowick_txs), [tx('1')]);
    assert.deepEqual(JSON.parse(st.ferrowick_learned), { 滴滴: '交通' });
    assert.equal(st.ferrowick_budget, '1200');
    assert.equal(st.ferrowick_current_book, 'default');
    assert.deepEqual(JSON.parse(st.ferrowick_settings), { dark: true });
    assert.deepEqual(JSON.parse(st.ferrowick_books), [{ id: 'default', name: '个人账本' }]);

    const id = p.ev('createBook("小店").id');
    p.ev(`switchBook(${JSON.stringify(id)}); txs = [${JSON.stringify(tx('2'))}]; save()`);
    assert.equal(p.state(id).txs.length, 1);
    assert.deepEqual(JSON.parse(p.store().ferrowick_txs), [tx('1')], 'mirror keys stay the default book\'s');
  });

  await t.test('opened from disk, a full local storage stops at the refused write, keeps the change in memory and says a backup has it', async () => {
    let limit; let got;
    const p = open({ beforeRun: (w) => { limit = limitWrites(w); got = captureDownloads(w); } });
    p.ev('save()');
    const before = p.store();
    let persisted = 0;
    p.window.persistData = () => { persisted++; };
    limit(1); // the state key goes in, the book list is refused
    p.ev(`txs.push(${JSON.stringify(tx('1'))})`);
    assert.throws(() => p.ev('save()'), (e) => e.name === 'QuotaExceededError');
    assert.equal(p.state('default').txs.length, 1);
    assert.equal(p.store().ferrowick_txs, before.ferrowick_txs, 'the keys after the refused one keep their texts');
    assert.equal(persisted, 0);
    await tick();
    assert.equal(p.toastText(), '浏览器存储已满，刚才的改动没能存下；请马上「备份账本」，备份里有这次改动');
    assert.equal(p.ev('txs.length'), 1, 'the model keeps the change');
    limit(0);
    p.document.getElementById('backupBtn').click();
    assert.equal(got.length, 1, 'the backup is offered');
    const backup = JSON.parse(await got[0].blob.text());
    assert.deepEqual(backup.data.default.txs, [tx('1')], 'and holds the change');
    await tick();
    assert.match(p.toastText(), /^备份已下载/);
  });
});

test('books', async (t) => {
  await t.test('createBook stores a fresh state at once and leaves the current book', () => {
    const p = open();
    const book = p.ev('createBook("")');
    assert.equal(book.name, '新账本');
    assert.match(book.id, /^b[0-9a-z]{9,}$/);
    assert.deepEqual(p.state(book.id), p.ev('emptyState()'));
    assert.equal(p.ev('currentBookId'), 'default');
    assert.equal(JSON.parse(p.store().ferrowick_books).length, 2);
  });

  await t.test('switchBook to an unknown id stores nothing', () => {
    const p = open();
    p.ev('save()');
    const before = p.store();
    assert.equal(p.ev('switchBook("nope")'), false);
    assert.deepEqual(p.store(), before);
  });

  await t.test('switching stores the book being left and loads the other', () => {
    const p = open();
    const id = p.ev('createBook("小店").id');
    p.ev(`txs.push(${JSON.stringify(tx('1'))})`);
    assert.equal(p.ev(`switchBook(${JSON.stringify(id)})`), true);
    assert.equal(p.state('default').txs.length, 1);
    assert.equal(p.ev('txs.length'), 0);
    assert.equal(p.store().ferrowick_current_book, id);
    assert.equal(p.document.getElementById('bookSelect').value, id);
  });

  await t.test('the controls: new, switch, delete', () => {
    const answers = ['  家用  '];
    const p = open({
      storage: { ferrowick_v2_default: JSON.stringify({ txs: [tx('1'), tx('2')], budget: 500 }) },
      prompt: () => answers.shift() ?? null,
    });
    const $ = (id) => p.document.getElementById(id);
    assert.equal($('budget').value, '500');
    $('newBookBtn').click();
    const newId = p.ev('currentBookId');
    assert.notEqual(newId, 'default');
    assert.equal(p.ev('findBook(currentBookId).name'), '家用');
    assert.equal(p.toastText(), '账本「家用」已建好，数据和别的账本互不干扰');
    assert.equal($('budget').value, '', 'the budget field follows the book');
    assert.equal(p.dialogs[0].msg, '新账本叫什么？比如：小店账本 / 公司账本');

    $('newBookBtn').click(); // cancelled
    assert.equal(p.ev('books.length'), 2);

    $('bookSelect').value = 'default';
    $('bookSelect').dispatchEvent(new p.window.Event('change'));
    assert.equal(p.ev('currentBookId'), 'default');
    assert.equal(p.toastText(), '已切换到「个人账本」，共 2 笔');
    assert.equal($('budget').value, '500');

    $('delBookBtn').click();
    assert.equal(p.dialogs.at(-1).msg, '删除账本「个人账本」和它里面的全部数据？建议先备份。');
    assert.equal(p.ev('currentBookId'), newId);
    assert.deepEqual(p.ev('books.map((b) => b.id)'), [newId]);
    assert.equal(p.toastText(), '账本已删除');
    const st = p.store();
    assert.equal(st.ferrowick_v2_default, undefined);
    assert.equal(JSON.parse(st.ferrowick_txs).length, 2, 'first-version keys stay');
    assert.equal(st.ferrowick_current_book, newId);

    const asked = p.dialogs.length;
    $('delBookBtn').click();
    assert.equal(p.toastText(), '至少保留一个账本');
    assert.equal(p.dialogs.length, asked, 'no confirmation for the last book');
  });

  await t.test('switching to a book whose state is unreadable warns after the usual message', async () => {
    const p = open({ storage: {
      ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bx', name: '坏的' }]),
      ferrowick_v2_bx: '{"txs": [',
    } });
    const sel = p.document.getElementById('bookSelect');
    sel.value = 'bx';
    sel.dispatchEvent(new p.window.Event('change'));
    assert.equal(p.ev('currentBookId'), 'bx');
    assert.equal(p.toastText(), '已切换到「坏的」，共 0 笔');
    await tick();
    assert.match(p.toastText(), /读不了/);
    assert.equal(p.store()['ferrowick_unreadable_ferrowick_v2_bx_' + new Date(NOW).getTime()], '{"txs": [');
  });

  await t.test('declining the delete confirmation changes nothing', () => {
    const p = open({ confirm: () => false });
    p.ev('createBook("小店")');
    const before = p.store();
    p.document.getElementById('delBookBtn').click();
    assert.deepEqual(p.store(), before);
    assert.equal(p.ev('books.length'), 2);
  });

  await t.test('opened from disk with a full local storage, a new book is kept in memory and the user told', async () => {
    let limit;
    const p = open({ beforeRun: (w) => { limit = limitWrites(w); }, prompt: () => '小店' });
    limit(0);
    p.document.getElementById('newBookBtn').click();
    assert.deepEqual(p.errors, []);
    assert.equal(p.ev('books.length'), 2);
    assert.equal(p.ev('findBook(currentBookId).name'), '小店');
    assert.equal(p.document.getElementById('bookSelect').value, p.ev('currentBookId'));
    assert.equal(p.store().ferrowick_books, undefined, 'nothing reached local storage');
    await tick();
    assert.match(p.toastText(), /^浏览器存储已满/);
    assert.deepEqual(p.ev('makeBackup().books.map((b) => b.name)'), ['个人账本', '小店']);
  });
});

// Captures what download offers: the blob and the link's name.
function captureDownloads(window) {
  const got = [];
  window.URL.createObjectURL = (blob) => { got.push({ blob }); return 'blob:x' + got.length; };
  window.URL.revokeObjectURL = () => {};
  window.HTMLAnchorElement.prototype.click = function () { got.at(-1).name = this.download; got.at(-1).href = this.href; };
  return got;
}

test('download wraps text in a blob of the given type, plain UTF-8 text by default', async () => {
  let got;
  const p = open({ beforeRun: (w) => { got = captureDownloads(w); } });
  p.ev('download("a.txt", "青杉\\n")');
  p.ev('download("b.csv", "x", "text/csv;charset=utf-8")');
  assert.equal(got[0].name, 'a.txt');
  assert.equal(got[0].blob.type, 'text/plain;charset=utf-8');
  assert.deepEqual([...new Uint8Array(await got[0].blob.arrayBuffer())], [...Buffer.from('青杉\n')]);
  assert.equal(got[1].blob.type, 'text/csv;charset=utf-8');
});

test('backup', async (t) => {
  await t.test('an untouched default book, without the PIN hash', async () => {
    let got;
    const p = open({ storage: { ferrowick_settings: JSON.stringify({ pinHash: '0123456789abcdef', dark: 1 }) }, session: { ferrowick_unlocked: '1' },
      beforeRun: (w) => { got = captureDownloads(w); } });
    p.document.getElementById('backupBtn').click();
    assert.equal(got.length, 1);
    assert.equal(got[0].name, '青杉-备份.json');
    assert.equal(got[0].blob.type, 'application/json');
    const text = await got[0].blob.text();
    const b = JSON.parse(text);
    assert.equal(text, JSON.stringify(b, null, 2));
    assert.deepEqual(Object.keys(b), ['version', 'exportedAt', 'books', 'currentBookId', 'data', 'settings']);
    assert.equal(b.version, 2);
    assert.equal(b.exportedAt, new Date(NOW).toISOString());
    assert.deepEqual(b.books, [{ id: 'default', name: '个人账本' }]);
    assert.deepEqual(Object.keys(b.data), ['default']);
    assert.equal(b.data.default.accounts.length, 4);
    assert.deepEqual(b.settings, { hideAmounts: false, dark: true });
    assert.ok(!text.includes('pinHash'));
    assert.equal(p.toastText(), '备份已下载（含全部账本、账户、预算、目标等），换电脑时用「恢复备份」导入');
  });

  await t.test('every book in list order; a book without a key as a fresh state', () => {
    const p = open({ storage: {
      ferrowick_books: JSON.stringify([{ id: 'bshop', name: '小店' }, { id: 'default', name: '个人账本' }, { id: 'bnew', name: '空' }]),
      ferrowick_current_book: 'default',
      ferrowick_v2_bshop: JSON.stringify({ txs: [tx('5')] }),
    } });
    p.ev(`txs.push(${JSON.stringify(tx('1'))})`);
    const b = p.ev('makeBackup()');
    assert.deepEqual(Object.keys(b.data), ['bshop', 'default', 'bnew']);
    assert.equal(b.data.default.txs.length, 1, 'unsaved changes are saved first');
    assert.deepEqual(b.data.bshop, { txs: [tx('5')] });
    assert.deepEqual(b.data.bnew, p.ev('emptyState()'));
  });

});

// Chooses a file in restoreFile and waits for the handler to finish.
async function chooseRestore(p, text) {
  const input = p.document.getElementById('restoreFile');
  Object.defineProperty(input, 'files', { value: [makeFile(p.window, text, 'backup.json')], configurable: true });
  input.dispatchEvent(new p.window.Event('change'));
  for (let i = 0; i < 50 && !p.toastText(); i++) await new Promise((r) => setTimeout(r, 5));
}

const OTHER_MACHINE = {
  version: 2,
  exportedAt: '2026-01-01T00:00:00.000Z',
  books: [{ id: 'default', name: '个人账本' }, { id: 'bshop', name: '小店' }],
  currentBookId: 'bshop',
  data: {
    default: { txs: [tx('1')], learned: {}, budget: 0 },
    bshop: { txs: [tx('2'), tx('3')], accounts: [{ id: 'shop', name: '店里', type: '现金', initial: 0 }], budget: 900 },
  },
  settings: { hideAmounts: true, dark: false },
};

test('restore', async (t) => {
  await t.test('a version 2 backup replaces the list and the states it holds, and keeps the PIN', async () => {
    const p = open({ storage: {
      ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bold', name: '旧的' }]),
      ferrowick_v2_bold: JSON.stringify({ txs: [tx('8')] }),
      ferrowick_settings: JSON.stringify({ pinHash: 'ffffffffffffffff', dark: true }),
    }, session: { ferrowick_unlocked: '1' } });
    await chooseRestore(p, JSON.stringify(OTHER_MACHINE));
    assert.equal(p.toastText(), '恢复成功，当前账本共 2 笔');
    assert.deepEqual(p.ev('books'), OTHER_MACHINE.books);
    assert.equal(p.ev('currentBookId'), 'bshop');
    assert.equal(p.ev('budget'), 900);
    assert.equal(p.document.getElementById('budget').value, '900');
    assert.deepEqual(p.ev('({...settings})'), { pinHash: 'ffffffffffffffff', dark: false, hideAmounts: true });
    const shop = p.state('bshop');
    assert.deepEqual(shop.goals, [], 'members missing from the backup get fresh values');
    assert.equal(shop.accounts[0].id, 'shop');
    assert.ok(p.store().ferrowick_v2_bold, 'a state the backup does not know stays');
    assert.equal(p.store().ferrowick_current_book, 'bshop');
    assert.equal(p.document.getElementById('restoreFile').value, '');
  });

  await t.test('fallbacks of a version 2 backup', () => {
    const cases = [
      ['no books: the default list, the default state from data', { version: 2, data: { default: { txs: [tx('1')] } } }, ['default'], 'default', 1],
      ['empty books', { version: 2, books: [], data: { default: { txs: [] } } }, ['default'], 'default', 0],
      ['unknown current book: the first', { ...OTHER_MACHINE, currentBookId: 'bzzz' }, ['default', 'bshop'], 'default', 1],
    ];
    for (const [name, backup, ids, current, count] of cases) {
      const p = open();
      assert.equal(p.ev(`restoreBackup(${JSON.stringify(backup)})`), count, name);
      assert.deepEqual(p.ev('books.map((b) => b.id)'), ids, name);
      assert.equal(p.ev('currentBookId'), current, name);
    }
  });

  await t.test('a first-version backup replaces only the current book\'s records, mapping and budget', () => {
    const p = open({ storage: { ferrowick_v2_default: JSON.stringify({
      txs: [tx('1')], learned: { a: '餐饮' }, budget: 700, goals: [{ id: 'g', name: '旅行', target: 5000, saved: 0 }],
      accounts: [{ id: 'zh', name: '招行', type: '银行卡', initial: 0 }] }) } });
    const n = p.ev(`restoreBackup({ txs: [${JSON.stringify(tx('2', { accountId: '' }))}, ${JSON.stringify(tx('3'))}] })`);
    assert.equal(n, 2);
    const st = p.state('default');
    assert.deepEqual(st.txs.map((x) => x.accountId), ['zh', 'bank']);
    assert.deepEqual(st.learned, {});
    assert.equal(st.budget, 0);
    assert.equal(st.goals.length, 1);
    assert.equal(JSON.parse(p.store().ferrowick_txs).length, 2);
  });

  await t.test('files that are no backup change nothing', async () => {
    const bad = [
      ['a workbook', 'PK\u0003\u0004 not json'],
      ['neither kind', JSON.stringify({ hello: 1 })],
      ['version as text', JSON.stringify({ ...OTHER_MACHINE, version: '2' })],
      ['JSON null', 'null'],
      ['books that are not entries', JSON.stringify({ ...OTHER_MACHINE, books: ['default'] })],
      ['books without ids', JSON.stringify({ ...OTHER_MACHINE, books: [{ name: 'x' }] })],
      ['a state that is not an object', JSON.stringify({ ...OTHER_MACHINE, data: { default: 'x' } })],
      ['a state whose records are no list', JSON.stringify({ ...OTHER_MACHINE, data: { default: { txs: '1,2' } } })],
      ['books that are a text', JSON.stringify({ ...OTHER_MACHINE, books: '个人账本' })],
      ['records that are not objects', JSON.stringify({ txs: [1, 2] })],
    ];
    for (const [name, text] of bad) {
      const p = open({ storage: { ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'b1', name: '小店' }]) } });
      p.ev('save()');
      const before = p.store();
      const model = p.ev('JSON.stringify([books, currentBookId, S, settings])');
      await chooseRestore(p, text);
      assert.equal(p.toastText(), '这个备份文件读不了', name);
      assert.deepEqual(p.store(), before, name);
      assert.equal(p.ev('JSON.stringify([books, currentBookId, S, settings])'), model, name);
      p.ev('save()');
      assert.deepEqual(p.store(), before, name + ': nothing half-restored is saved later');
    }
  });

  await t.test('a write refused half-way puts every key and the model back', async () => {
    let limit;
    const p = open({ beforeRun: (w) => { limit = limitWrites(w); } });
    p.ev(`txs.push(${JSON.stringify(tx('1'))}); save()`);
    const before = p.store();
    limit(3); // both states go in, then save is refused
    await chooseRestore(p, JSON.stringify(OTHER_MACHINE));
    limit(Infinity);
    assert.equal(p.toastText(), '浏览器存储已满，备份没能恢复，账本保持原样');
    assert.deepEqual(p.store(), before);
    assert.equal(p.ev('currentBookId'), 'default');
    assert.equal(p.ev('txs.length'), 1);
  });
});
