// Undo in the page: each destructive action offers 撤销 in its own element
// (the toast line is not held back), the click or Ctrl+Z takes the change
// back in the stored book, and the review card of likely duplicates merges
// or keeps apart a pair on the user's click.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, makeFile, fakeTimers, tx } = require('./lib.js');

const BOOK_KEY = 'ferrowick_v2_default';
const BOOKS_KEY = 'ferrowick_v2_books';

const rec = (id, date, desc, amount, type, source, accountId, extra = {}) => ({
  ...tx(date, amount, type, '其他', { id, key: date + '|' + amount + '|' + desc + '|' + type, desc, source, accountId, ...extra }),
});

const SEED = [
  rec('a', '2024-03-01', '美团 · 外卖午饭', 25, 'out', '支付宝交易明细', 'alipay', { cat: '餐饮', sourceId: 'A1' }),
  rec('b', '2024-03-01', '地铁', 4, 'out', '手动', 'cash', { cat: '交通' }),
  rec('c', '2024-03-02', '支付宝-美团', 25, 'out', '招商银行流水', 'bank', { cat: '购物' }),
  rec('d', '2024-03-03', '咖啡 星巴克', 30, 'out', '手动', 'cash', { cat: '餐饮' }),
  rec('e', '2024-03-05', '超市', 58, 'out', '银行流水', 'cash', { cat: '购物' }),
];

function open(opts = {}) {
  const p = loadPage({
    now: '2024-03-15T10:00:00',
    storage: { ferrowick_lang: 'zh', [BOOK_KEY]: JSON.stringify({ txs: opts.txs || SEED }) },
    beforeRun: opts.beforeRun,
  });
  assert.deepEqual(p.errors.map((e) => e.message), []);
  const $ = (id) => p.document.getElementById(id);
  const stored = () => p.window.localStorage.getItem(BOOK_KEY);
  return { ...p, $, stored, book: () => p.fw.state.state.book, toast: () => $('toast').textContent };
}

// Past the first frame: the likely pairs are looked for once the page is drawn
// (jsdom's frames come every 16 ms, and timers fire in the order they fall due).
const settle = () => new Promise((r) => setTimeout(r, 50));

// [action, what it does in the page, what the book holds before]
const ACTIONS = [
  ['delete one', (p) => p.document.querySelector('#tbody [data-del="d"]').click()],
  ['delete selected', (p) => {
    for (const id of ['a', 'd']) p.$('tbody').querySelector('.selTx[data-id="' + id + '"]').click();
    p.$('deleteSelectedBtn').click();
  }],
  ['delete filtered', (p) => {
    p.$('search').value = '美团';
    p.$('search').dispatchEvent(new p.window.Event('input'));
    p.$('deleteFilteredBtn').click();
    assert.equal(p.book().txs.length, 3);
  }],
  ['clear', (p) => p.$('clearBtn').click()],
  ['edit one', (p) => {
    p.fw['ui/form'].editTx('d');
    p.$('fDesc').value = '咖啡 瑞幸';
    p.$('fAmount').value = '18';
    p.$('formBtn').click();
    assert.equal(p.book().txs[3].desc, '咖啡 瑞幸');
  }],
  ['re-categorise', (p) => p.fw['ui/ledger_actions'].chooseCategory('d', '娱乐')],
  ['add a rule', (p) => { p.$('ruleKeyword').value = '美团'; p.$('ruleCat').value = '购物'; p.$('ruleBtn').click(); }],
  ['apply rules', (p) => p.$('applyRulesBtn').click(), (p) => p.book().rules.push({ keyword: '超市', cat: '日用' })],
  ['import with a correction', async (p) => {
    // The row of 银行流水 stored in 现金 moves to the chosen account; 新店 is new.
    p.$('importAccount').value = 'bank';
    await p.fw['ui/import_panel'].handleFiles([makeFile(p.window, '日期,摘要,金额\n2024-03-05,超市,-58\n2024-03-06,新店,-12\n', '银行流水.csv')]);
    assert.match(p.toast(), /新增 1 笔.*更正 1 笔/);
  }],
  ['merge', async (p) => {
    await settle();
    p.document.querySelector('[data-pair-merge]').click();
  }],
];

test('each destructive action is undone in the stored book, by the button or by Ctrl+Z', async (t) => {
  for (const [name, act, prep] of ACTIONS) {
    for (const how of ['button', 'ctrl+z']) {
      await t.test(name + ' · ' + how, async () => {
        const p = open();
        if (prep) prep(p);
        p.fw.storage.save();
        const before = p.stored();
        await act(p);
        assert.notEqual(p.stored(), before, 'the action changed the stored book');
        assert.equal(p.$('undoBar').hidden, false, 'undo is offered');
        assert.notEqual(p.toast(), '', 'the action still says what it did');
        p.$('toast').textContent = ''; // read: the next message shows at once
        if (how === 'button') p.$('undoBtn').click();
        else p.document.body.dispatchEvent(new p.window.KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
        assert.equal(p.stored(), before);
        assert.match(p.toast(), /已撤销/);
        await settle();
      });
    }
  }
});

test('Ctrl+Z walks back through the changes, and leaves text fields alone', async () => {
  const p = open();
  p.fw.storage.save();
  const first = p.stored();
  p.document.querySelector('#tbody [data-del="b"]').click();
  const second = p.stored();
  p.fw['ui/ledger_actions'].chooseCategory('d', '娱乐');
  const z = (target) => target.dispatchEvent(new p.window.KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
  p.$('search').focus();
  z(p.$('search'));
  assert.equal(p.book().txs.find((x) => x.id === 'd').cat, '娱乐', 'Ctrl+Z in a text field is the field\'s');
  p.$('search').blur();
  z(p.document.body);
  assert.equal(p.stored(), second);
  z(p.document.body);
  assert.equal(p.stored(), first);
  assert.deepEqual(JSON.parse(p.stored()).txs.map((x) => x.id), ['a', 'b', 'c', 'd', 'e']);
  await settle();
});

test('the undo offer stays at least 8 seconds and holds back no message', () => {
  let timers;
  const p = open({ beforeRun(w) { timers = fakeTimers(); w.setTimeout = timers.setTimeout; w.clearTimeout = timers.clearTimeout; } });
  p.document.querySelector('#tbody [data-del="d"]').click();
  assert.equal(p.toast(), '已删除');
  // A message right after is queued behind the toast only, never behind undo.
  p.fw['ui/dom'].toast('下一条');
  timers.advance(1600);
  assert.equal(p.toast(), '下一条');
  timers.advance(8000 - 1600);
  assert.equal(p.$('undoBar').hidden, false);
  timers.advance(30000);
  assert.equal(p.$('undoBar').hidden, true);
  p.$('undoBtn').click();
  assert.ok(p.book().txs.some((x) => x.id === 'd'), 'the change stays undoable by click or Ctrl+Z after the bar went');
});

test('undoing a restore brings back the books as they were just before it', async () => {
  const p = open();
  p.book().txs[1].note = '改过';
  p.fw.storage.save();
  const before = { book: p.stored(), books: p.window.localStorage.getItem(BOOKS_KEY) };
  const other = { version: 2, books: [{ id: 'default', name: '个人账本' }, { id: 'b2', name: '小店' }], currentBookId: 'b2',
    data: { default: { txs: [] }, b2: { txs: [tx('2024-01-01', 9, 'out', '餐饮')] } } };
  const input = p.$('restoreFile');
  Object.defineProperty(input, 'files', { value: [makeFile(p.window, JSON.stringify(other), 'backup.json')], configurable: true });
  input.dispatchEvent(new p.window.Event('change'));
  for (let i = 0; i < 100 && !/恢复成功/.test(p.toast()); i++) await new Promise((r) => setTimeout(r, 5));
  assert.equal(p.fw.state.state.currentBookId, 'b2');
  p.$('undoBtn').click();
  assert.equal(p.fw.state.state.currentBookId, 'default');
  assert.equal(p.stored(), before.book);
  assert.equal(p.window.localStorage.getItem(BOOKS_KEY), before.books);
  assert.equal(p.book().txs[1].note, '改过');
});

test('the likely-duplicates card: hidden when empty, 合并 keeps one record, 不是重复 is remembered in the stored book', async () => {
  const p = open({ txs: SEED.filter((x) => x.id !== 'c') });
  await settle();
  assert.equal(p.$('pairsCard').hidden, true);
  p.$('importAccount').value = 'bank';
  await p.fw['ui/import_panel'].handleFiles([makeFile(p.window, '日期,摘要,金额\n2024-03-02,支付宝-美团,-25\n2024-03-09,支付宝-美团,-25\n', '招商银行流水.csv')]);
  await settle();
  assert.equal(p.$('pairsCard').hidden, false);
  assert.equal(p.document.querySelectorAll('#pairsList .pair').length, 1, 'the one a week later is no pair');
  p.document.querySelector('[data-pair-apart]').click();
  assert.equal(p.$('pairsCard').hidden, true);
  const reopened = loadPage({ now: '2024-03-15T10:00:00', storage: { ferrowick_lang: 'zh', [BOOK_KEY]: p.stored() } });
  await settle();
  assert.equal(reopened.document.getElementById('pairsCard').hidden, true, 'remembered after a reload');

  const m = open({ txs: SEED });
  await settle();
  assert.equal(m.document.querySelectorAll('#pairsList .pair').length, 1);
  m.document.querySelector('[data-pair-merge]').click();
  await settle();
  const kept = JSON.parse(m.stored()).txs;
  assert.deepEqual(kept.map((x) => x.id), ['a', 'b', 'd', 'e']);
  assert.deepEqual([kept[0].desc, kept[0].cat, kept[0].accountId], ['美团 · 外卖午饭', '餐饮', 'bank']);
  assert.equal(m.$('pairsCard').hidden, true);
});

test('the undo offer and the card read in the display language', async () => {
  const p = loadPage({ now: '2024-03-15T10:00:00', storage: { ferrowick_lang: 'en', [BOOK_KEY]: JSON.stringify({ txs: SEED }) } });
  const $ = (id) => p.document.getElementById(id);
  await settle();
  p.document.querySelector('#tbody [data-del="d"]').click();
  await settle();
  const han = /[\u3400-\u9fff]/;
  assert.equal($('undoMsg').textContent, 'One entry deleted');
  assert.equal($('undoBtn').textContent, 'Undo');
  // The user's and the files' own texts stay as written.
  const card = $('pairsCard').cloneNode(true);
  for (const el of card.querySelectorAll('[translate="no"]')) el.remove();
  assert.ok(!han.test(card.textContent), card.textContent);
  assert.match(card.textContent, /Alipay/, 'the book\'s own account names are translated');
  $('toast').textContent = '';
  $('undoBtn').click();
  await settle();
  assert.equal($('toast').textContent, 'Undone: One entry deleted');
  // Chinese again before the page is closed: the translation pass queued by
  // closing would find no document.
  p.fw['ui/translate'].applyLang('zh', false);
  await settle();
});
