// The book controls and the backup buttons, driven through the page opened
// from disk: what the user clicks, sees and gets stored.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, makeFile, plain } = require('./lib.js');
const { tx, OTHER_MACHINE } = require('./backup_fixture.js');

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
  p.st = p.fw.state.state;
  p.storage = p.fw.storage;
  p.$ = (id) => p.document.getElementById(id);
  p.store = () => plain(p.window.localStorage.toJSON());
  p.toastText = () => p.$('toast').textContent;
  // The storage-full notice stays in a bar of its own.
  p.storageBar = () => (p.$('storageBar') && !p.$('storageBar').hidden ? p.$('storageBarMsg').textContent : '');
  return p;
}

// Makes every localStorage write after `n` more writes throw as a full quota would.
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

// Captures what download offers: the blob and the link's name.
function captureDownloads(window) {
  const got = [];
  window.URL.createObjectURL = (blob) => { got.push({ blob }); return 'blob:x' + got.length; };
  window.URL.revokeObjectURL = () => {};
  window.HTMLAnchorElement.prototype.click = function () { got.at(-1).name = this.download; got.at(-1).href = this.href; };
  return got;
}

const tick = () => new Promise((r) => setTimeout(r, 5));

test('the book controls: new, switch, delete', () => {
  const answers = ['  家用  '];
  const p = open({
    storage: { ferrowick_v2_default: JSON.stringify({ txs: [tx('1'), tx('2')], budget: 500 }) },
    prompt: () => answers.shift() ?? null,
  });
  const { $ } = p;
  assert.deepEqual(p.errors, []);
  assert.equal($('budget').value, '500');
  $('newBookBtn').click();
  const newId = p.st.currentBookId;
  assert.notEqual(newId, 'default');
  assert.equal(p.storage.findBook(newId).name, '家用');
  assert.equal(p.toastText(), '账本「家用」已建好，数据和别的账本互不干扰');
  assert.equal($('bookSelect').value, newId, 'the picker shows the new book');
  assert.deepEqual([...$('bookSelect').options].map((o) => o.value), ['default', newId]);
  assert.equal($('budget').value, '', 'the budget field follows the book');
  assert.doesNotMatch($('tbody').textContent, /午饭/, 'the list shows the new, empty book');
  assert.equal(p.dialogs[0].msg, '新账本叫什么？比如：小店账本 / 公司账本');

  $('newBookBtn').click(); // cancelled
  assert.equal(p.st.books.length, 2);

  $('bookSelect').value = 'default';
  $('bookSelect').dispatchEvent(new p.window.Event('change'));
  assert.equal(p.st.currentBookId, 'default');
  assert.equal(p.toastText(), '已切换到「个人账本」，共 2 笔');
  assert.equal($('budget').value, '500');
  assert.match($('tbody').textContent, /午饭/, 'the list shows the book switched to');

  $('delBookBtn').click();
  assert.equal(p.dialogs.at(-1).msg, '删除账本「个人账本」和它里面的全部数据？建议先备份。');
  assert.equal(p.st.currentBookId, newId);
  assert.deepEqual(plain(p.st.books.map((b) => b.id)), [newId]);
  assert.equal(p.toastText(), '账本已删除');
  assert.deepEqual([...$('bookSelect').options].map((o) => o.value), [newId]);
  assert.equal($('budget').value, '');
  const st = p.store();
  assert.equal(st.ferrowick_v2_default, undefined);
  assert.equal(st.ferrowick_txs, undefined, 'no first-version copy of it is left');
  assert.equal(st.ferrowick_current_book, newId);

  const asked = p.dialogs.length;
  $('delBookBtn').click();
  assert.equal(p.toastText(), '至少保留一个账本');
  assert.equal(p.dialogs.length, asked, 'no confirmation for the last book');
});

test('switching to a book whose state is unreadable warns after the usual message', async () => {
  const p = open({ storage: {
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bx', name: '坏的' }]),
    ferrowick_v2_bx: '{"txs": [',
  } });
  const sel = p.$('bookSelect');
  sel.value = 'bx';
  sel.dispatchEvent(new p.window.Event('change'));
  assert.equal(p.st.currentBookId, 'bx');
  assert.equal(p.toastText(), '已切换到「坏的」，共 0 笔');
  await tick();
  assert.match(p.toastText(), /读不了/);
  assert.equal(p.store()['ferrowick_unreadable_ferrowick_v2_bx_' + new Date(NOW).getTime()], '{"txs": [');
});

test('declining the delete confirmation changes nothing', () => {
  const p = open({ confirm: () => false });
  p.storage.createBook('小店');
  const before = p.store();
  p.$('delBookBtn').click();
  assert.deepEqual(p.store(), before);
  assert.equal(p.st.books.length, 2);
});

test('opened from disk with a full local storage, a new book is kept in memory and the user told', async () => {
  let limit;
  const p = open({ beforeRun: (w) => { limit = limitWrites(w); }, prompt: () => '小店' });
  limit(0);
  p.$('newBookBtn').click();
  assert.deepEqual(p.errors, []);
  assert.equal(p.st.books.length, 2);
  assert.equal(p.storage.findBook(p.st.currentBookId).name, '小店');
  assert.equal(p.$('bookSelect').value, p.st.currentBookId);
  assert.equal(p.toastText(), '账本「小店」已建好，数据和别的账本互不干扰');
  assert.equal(p.store().ferrowick_books, undefined, 'nothing reached local storage');
  await tick();
  assert.equal(p.toastText(), '账本「小店」已建好，数据和别的账本互不干扰', 'the action\'s own message stays');
  assert.match(p.storageBar(), /^浏览器存储已满/, 'the storage notice is in its bar');
});

test('a change local storage refused is in the backup, which the button still offers', async () => {
  let limit; let got;
  const p = open({ beforeRun: (w) => { limit = limitWrites(w); got = captureDownloads(w); } });
  limit(1);
  p.st.book.txs.push(tx('1'));
  assert.throws(() => p.storage.save(), (e) => e.name === 'QuotaExceededError');
  await tick();
  assert.equal(p.storageBar(), '浏览器存储已满，刚才的改动没能存下；请马上「备份账本」，备份里有这次改动');
  limit(0);
  p.$('backupBtn').click();
  assert.equal(got.length, 1, 'the backup is offered');
  const backup = JSON.parse(await got[0].blob.text());
  assert.deepEqual(backup.data.default.txs, [tx('1')], 'and holds the change');
  await tick();
  assert.match(p.toastText(), /^备份已下载/);
});

test('download wraps text in a blob of the given type, plain UTF-8 text by default', async () => {
  let got;
  const p = open({ beforeRun: (w) => { got = captureDownloads(w); } });
  const { download } = p.fw['ui/download'];
  download('a.txt', '青杉\n');
  download('b.csv', 'x', 'text/csv;charset=utf-8');
  assert.equal(got[0].name, 'a.txt');
  assert.equal(got[0].blob.type, 'text/plain;charset=utf-8');
  assert.deepEqual([...new Uint8Array(await got[0].blob.arrayBuffer())], [...Buffer.from('青杉\n')]);
  assert.equal(got[1].name, 'b.csv');
  assert.equal(got[1].blob.type, 'text/csv;charset=utf-8');
});

test('the backup button: an untouched default book, without the PIN hash', async () => {
  let got;
  const p = open({ storage: { ferrowick_settings: JSON.stringify({ pinHash: '0123456789abcdef', dark: 1 }) }, session: { ferrowick_unlocked: '1' },
    beforeRun: (w) => { got = captureDownloads(w); } });
  p.$('backupBtn').click();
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
  assert.equal(b.currentBookId, 'default');
  assert.deepEqual(Object.keys(b.data), ['default']);
  assert.equal(b.data.default.accounts.length, 4);
  assert.deepEqual(b.settings, { hideAmounts: false, dark: true });
  assert.ok(!text.includes('pinHash'));
  assert.equal(p.toastText(), '备份已下载（含全部账本、账户、预算、目标等），换电脑时用「恢复备份」导入');
});

// Chooses a file in restoreFile and waits for the handler to finish.
async function chooseRestore(p, text) {
  const input = p.$('restoreFile');
  Object.defineProperty(input, 'files', { value: [makeFile(p.window, text, 'backup.json')], configurable: true });
  input.dispatchEvent(new p.window.Event('change'));
  for (let i = 0; i < 100 && (!p.toastText() || p.$('restoreBtn').disabled); i++) await new Promise((r) => setTimeout(r, 5));
}

test('restore', async (t) => {
  await t.test('a version 2 backup is put in place and drawn: books, budget field, settings', async () => {
    const p = open({ storage: {
      ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'bold', name: '旧的' }]),
      ferrowick_v2_bold: JSON.stringify({ txs: [tx('8')] }),
      ferrowick_settings: JSON.stringify({ pinHash: 'ffffffffffffffff', dark: true }),
    }, session: { ferrowick_unlocked: '1' } });
    await chooseRestore(p, JSON.stringify(OTHER_MACHINE));
    assert.equal(p.toastText(), '恢复成功，当前账本共 2 笔');
    assert.deepEqual(plain(p.st.books), OTHER_MACHINE.books);
    assert.equal(p.st.currentBookId, 'bshop');
    assert.equal(p.st.book.budget, 900);
    assert.equal(p.$('budget').value, '900');
    assert.equal(p.$('bookSelect').value, 'bshop', 'the picker shows the restored current book');
    assert.deepEqual(plain(p.st.settings), { pinHash: 'ffffffffffffffff', dark: false, hideAmounts: true });
    assert.equal(p.document.body.classList.contains('dark'), false, 'the restored settings are applied');
    assert.equal(p.$('hideBtn').textContent, '👀 显示金额');
    assert.match(p.document.body.textContent, /店里/, 'the restored book is drawn');
    assert.equal(p.$('restoreFile').value, '');
  });

  await t.test('the restore button opens the file chooser', () => {
    const p = open();
    let opened = 0;
    p.$('restoreFile').click = () => { opened++; };
    p.$('restoreBtn').click();
    assert.equal(opened, 1);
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
      p.storage.save();
      const before = p.store();
      const model = JSON.stringify(p.st);
      await chooseRestore(p, text);
      assert.equal(p.toastText(), '这个备份文件读不了', name);
      assert.deepEqual(p.store(), before, name);
      assert.equal(JSON.stringify(p.st), model, name);
      assert.equal(p.$('restoreFile').value, '', name);
      p.storage.save();
      assert.deepEqual(p.store(), before, name + ': nothing half-restored is saved later');
    }
  });

  await t.test('a file over the cap is not read at all, and says so', async () => {
    const p = open();
    const before = p.store();
    const input = p.$('restoreFile');
    let read = false;
    const huge = { size: 513 * 1048576, name: 'backup.json', text: async () => { read = true; return '{}'; } };
    Object.defineProperty(input, 'files', { value: [huge], configurable: true });
    input.dispatchEvent(new p.window.Event('change'));
    await new Promise((r) => setTimeout(r, 20));
    assert.equal(p.toastText(), '备份文件超过 512 MiB，太大了，没有恢复；账本保持原样');
    assert.equal(read, false);
    assert.deepEqual(p.store(), before);
  });

  await t.test('a write refused half-way puts every key and the model back, and says so', async () => {
    let limit;
    const p = open({ beforeRun: (w) => { limit = limitWrites(w); } });
    p.st.book.txs.push(tx('1'));
    p.storage.save();
    const before = p.store();
    limit(3); // both states go in, then save is refused
    await chooseRestore(p, JSON.stringify(OTHER_MACHINE));
    limit(Infinity);
    assert.equal(p.toastText(), '浏览器存储已满，备份没能恢复，账本保持原样');
    assert.deepEqual(p.store(), before);
    assert.equal(p.st.currentBookId, 'default');
    assert.equal(p.st.book.txs.length, 1);
  });
});
