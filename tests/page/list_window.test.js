// A long list draws a window of its rows: the check boxes, select-all and the
// bulk deletes act on the entries of the filtered list by identifier, not on
// the rows drawn; a redraw after one change keeps the rows it need not
// change; paper gets every row; a large book's search follows the typing
// once per frame.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const NOW = '2024-05-20T10:00:00';

// n entries of May 2024, newest first by id: 'e0000' is the last row.
// `odd`: entries of every kind of row, and texts the markup escapes.
function book(n, odd) {
  const txs = [];
  for (let i = 0; i < n; i++) {
    txs.push({ id: 'e' + String(i).padStart(4, '0'), key: 'k' + i, date: '2024-05-' + String(1 + (i % 19)).padStart(2, '0'),
      desc: (i % 3 ? '午饭' : '打车') + ' ' + i, amount: 1 + i, type: i % 10 ? 'out' : 'in', cat: i % 10 ? '餐饮' : '工资',
      source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false });
    if (!odd) continue;
    const t = txs[i];
    if (i % 3 === 1) t.desc = 'a&b <c> "q" \'s &amp; 🍜';
    if (i % 4 === 1) Object.assign(t, { note: '备注 & <n>', tags: ['x&y', '<t>'], reimburse: true });
    if (i % 5 === 2) Object.assign(t, { type: 'transfer', cat: '转账', toAccountId: 'card' });
    if (i % 7 === 3) t.source = '导入 "文件" & 1';
    if (i % 8 === 3) t.desc = '两行\r\n说明';
    if (i % 6 === 4) t.cat = '自定义 & <类>';
  }
  return { txs, accounts: odd ? [{ id: 'cash', name: '现金 & <钱>', type: '现金' }, { id: 'card', name: '卡', type: '银行卡' }] : undefined };
}

function boot(n, opts = {}) {
  const p = loadPage({ now: NOW, storage: { ferrowick_lang: opts.lang || 'zh', ferrowick_v2_default: JSON.stringify(book(n, opts.odd)) }, confirm: opts.confirm,
    beforeRun: opts.beforeRun });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  const drawn = () => [...$('tbody').rows];
  const drawnIds = () => drawn().map((tr) => tr.querySelector('.selTx').getAttribute('data-id'));
  const frame = () => new Promise((r) => w.requestAnimationFrame(() => w.setTimeout(r, 0)));
  const type = (id, v) => {
    $(id).value = v;
    $(id).dispatchEvent(new w.Event('input', { bubbles: true }));
  };
  return { ...p, w, $, drawn, drawnIds, frame, type, book: () => p.fw.state.state.book };
}

test('a long list draws a window in list order, with the whole list\'s count and positions', () => {
  const { $, drawn, drawnIds, fw } = boot(400);
  const rows = drawn();
  assert.ok(rows.length >= 20 && rows.length < 100, rows.length + ' rows drawn');
  const order = Array.from(fw['ui/list'].shownRows(), (t) => t.id);
  assert.equal(order.length, 400);
  assert.deepEqual(drawnIds(), order.slice(0, rows.length), 'the first rows, in list order');
  assert.equal($('tbody').closest('table').getAttribute('aria-rowcount'), '401');
  assert.deepEqual(rows.slice(0, 3).map((tr) => tr.getAttribute('aria-rowindex')), ['2', '3', '4']);
  // The rows out of sight are a spacer of their height, kept from assistive technology.
  const pads = [...$('tbody').closest('table').querySelectorAll('tbody.list-pad')];
  assert.equal(pads.length, 2);
  assert.ok(pads.every((b) => b.getAttribute('aria-hidden') === 'true'));
  const below = parseFloat(pads[1].rows[0].cells[0].style.height);
  assert.ok(Math.abs(below - (400 - rows.length) * 46) < 1, 'spacer ' + below);
  // The row of widest texts is there, and has no controls of the list.
  assert.ok(pads[0].querySelector('tr.list-sizer td'));
  assert.equal(pads[0].querySelector('[data-del], [data-edit], [data-copy], .selTx'), null);
});

test('a short list is drawn whole, without spacers or positions', () => {
  const { drawn } = boot(60);
  assert.equal(drawn().length, 60);
  assert.equal(drawn()[0].hasAttribute('aria-rowindex'), false);
});

test('select-all and the bulk deletes count and remove the filtered entries, not the drawn rows', () => {
  const answers = [];
  const { $, w, drawn, type, book, dialogs } = boot(400, { confirm: (msg) => answers.shift() });
  const shown = drawn().length;
  $('selectAll').checked = true;
  $('selectAll').dispatchEvent(new w.Event('change'));
  assert.ok(drawn().every((tr) => tr.querySelector('.selTx').checked));
  answers.push(false);
  $('deleteSelectedBtn').click();
  assert.equal(dialogs.at(-1).msg, '删除选中的 400 笔账目？');
  assert.ok(shown < 400);

  // A filter redraws the list unchecked; a box ticked and one unticked.
  type('search', '打车');
  const taxis = book().txs.filter((t) => t.desc.includes('打车')).length;
  $('selectAll').checked = true;
  $('selectAll').dispatchEvent(new w.Event('change'));
  drawn()[1].querySelector('.selTx').click();
  answers.push(true);
  $('deleteSelectedBtn').click();
  assert.equal(dialogs.at(-1).msg, '删除选中的 ' + (taxis - 1) + ' 笔账目？');
  assert.equal(book().txs.length, 400 - taxis + 1);
  assert.equal(book().txs.filter((t) => t.desc.includes('打车')).length, 1);

  type('search', '');
  type('typeFilter', 'in');
  const incomes = book().txs.filter((t) => t.type === 'in').length;
  answers.push(true);
  $('deleteFilteredBtn').click();
  assert.equal(dialogs.at(-1).msg, '删除当前筛选出的全部 ' + incomes + ' 笔账目？建议先备份。');
  assert.equal(book().txs.filter((t) => t.type === 'in').length, 0);
  assert.equal(book().txs.length, 400 - taxis + 1 - incomes);
});

test('one change redraws the rows it changes and keeps the others', () => {
  const { $, w, drawn, drawnIds } = boot(400);
  const before = drawn();
  const third = before[2];
  third.querySelector('.selTx').click();
  // A new entry of today goes first; the rows below it are the same elements.
  $('quick').value = '咖啡 30';
  $('quick').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const after = drawn();
  assert.match(after[0].textContent, /咖啡/);
  assert.equal(after[1], before[0]);
  assert.equal(after[3], third, 'an unchanged row is kept');
  assert.equal(third.querySelector('.selTx').checked, false, 'and drawn unchecked after the redraw');
  // A changed entry gets a new row; a deleted one goes, its neighbours stay.
  const sel = after[4].querySelector('select.cat');
  sel.focus();
  sel.value = '交通';
  sel.dispatchEvent(new w.Event('change', { bubbles: true }));
  const changed = drawn();
  assert.notEqual(changed[4], after[4]);
  assert.equal(changed[4].querySelector('select.cat').value, '交通');
  assert.equal(changed[5], after[5]);
  const id = drawnIds()[2];
  changed[2].querySelector('[data-del]').click();
  assert.equal(drawnIds().includes(id), false);
  assert.equal(drawn()[1], changed[1]);
  assert.equal(drawn()[2], changed[3]);
});

test('paper gets every row of the filtered list, the screen its window again', () => {
  const { w, drawn, drawnIds, fw } = boot(400);
  const shown = drawn().length;
  w.dispatchEvent(new w.Event('beforeprint'));
  assert.deepEqual(drawnIds(), Array.from(fw['ui/list'].shownRows(), (t) => t.id));
  assert.equal(drawn().length, 400);
  w.dispatchEvent(new w.Event('afterprint'));
  assert.ok(drawn().length >= shown && drawn().length < 100, drawn().length + ' rows after printing');
  assert.deepEqual(drawnIds(), Array.from(fw['ui/list'].shownRows(), (t) => t.id).slice(0, drawn().length));
});

test('in a large book the search filters once per frame, with the last text typed', async () => {
  const { type, drawnIds, frame, fw, book } = boot(2500);
  await frame();
  const first = drawnIds();
  const list = fw['ui/list'];
  for (const q of ['打', '打车', '打车 1']) type('search', q);
  assert.deepEqual(drawnIds(), first, 'nothing drawn before the frame');
  await frame();
  const want = book().txs.filter((t) => t.desc.includes('打车 1')).length;
  assert.equal(list.shownRows().length, want);
  assert.ok(drawnIds().every((id) => book().txs.find((t) => t.id === id).desc.includes('打车 1')));
  type('search', '');
  await frame();
  assert.equal(list.shownRows().length, 2500);
});

test('a search stays right across an entry added, edited and deleted while it is shown', async () => {
  const { $, w, type, frame, fw, book, drawn } = boot(2500);
  const list = fw['ui/list'];
  const shown = () => Array.from(list.shownRows(), (t) => t.id);
  const want = (q) => Array.from(fw['ledger/list_order'].listOrder(book()), (t) => t)
    .filter((t) => t.desc.includes(q) || (t.note || '').includes(q) || t.tags.join(',').includes(q)).map((t) => t.id);
  type('search', '打车');
  await frame();
  assert.deepEqual(shown(), want('打车'));
  $('quick').value = '打车 回家 30';
  $('quick').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  assert.ok(book().txs.some((t) => t.desc.includes('打车 回家')), 'entry added');
  assert.deepEqual(shown(), want('打车'), 'after an add');
  // An entry edited in the form to no longer match, another to match by its note and tags.
  for (const [id, fields] of [['e0003', { fDesc: '公交' }], ['e0001', { fNote: '打车回来', fTags: '打车,出差' }]]) {
    fw['ui/form'].editTx(id);
    for (const [k, v] of Object.entries(fields)) $(k).value = v;
    $('formBtn').click();
  }
  assert.equal(fw['ledger/transactions'].findTx(book(), 'e0001').note, '打车回来', 'edit saved');
  assert.deepEqual(shown(), want('打车'), 'after edits');
  assert.ok(shown().includes('e0001') && !shown().includes('e0003'));
  drawn()[0].querySelector('[data-del]').click();
  assert.deepEqual(shown(), want('打车'), 'after a delete');
  type('search', '打车 1');
  await frame();
  assert.deepEqual(shown(), want('打车 1'), 'the next key');
});

// jsdom lays nothing out: rows 46 px high at their list positions, the list
// scrolled to `at.y`.
function fakeLayout(at) {
  return (w) => {
    w.Element.prototype.getBoundingClientRect = function () {
      let top = 0;
      let height = 0;
      const up = this.parentNode;
      if (up && up.classList && up.classList.contains('list-pad') && this === up.rows[1]) top = -at.y;
      else if (up && up.id === 'tbody') {
        top = (Number(this.getAttribute('aria-rowindex')) - 2) * 46 - at.y;
        height = 46;
      }
      return { top, bottom: top + height, height, y: top, left: 0, right: 0, width: 0, x: 0 };
    };
  };
}

for (const [lang, odd] of [['zh', false], ['en', false], ['zh', true]]) {
  test('rows reused for the entries of a jump show only their own entry, as rows drawn there afresh do (' + lang + (odd ? ', every kind of row' : '') + ')', async () => {
    const at = { y: 0 };
    const a = boot(400, { lang, odd, beforeRun: fakeLayout(at) });
    const before = a.drawn();
    // State a row gathers: a ticked box, a filled picker with another choice in it, an open menu.
    before[2].querySelector('.selTx').click();
    const sel = before[3].querySelector('select.cat');
    sel.focus();
    assert.ok(sel.options.length > 3 && sel.hasAttribute('data-full'), 'the picker was filled');
    sel.value = '交通';
    before[4].querySelector('.row-more').click();
    before[5].querySelector('[data-edit]').focus();
    const focused = a.w.document.activeElement;
    at.y = 200 * 46;
    a.fw['ui/list'].syncWindow();
    // Translated text follows in a microtask.
    await new Promise((r) => a.w.setTimeout(r, 0));
    const after = a.drawn();
    assert.ok(after.some((tr) => before.includes(tr)), 'rows were reused');
    assert.ok(!a.$('tbody').contains(focused), 'not the row holding the focus');

    const b = boot(400, { lang, odd, beforeRun: fakeLayout({ y: 200 * 46 }) });
    await new Promise((r) => b.w.setTimeout(r, 0));
    const fresh = new Map(b.drawn().map((tr) => [tr.querySelector('.selTx').getAttribute('data-id'), tr]));
    assert.ok(after.length > 10);
    if (odd) {
      const texts = after.map((tr) => tr.textContent);
      for (const part of ['两行', 'a&b <c>', '⇄', '<t>']) assert.ok(texts.some((x) => x.includes(part)), 'the window holds ' + part);
    }
    for (const tr of after) {
      const id = tr.querySelector('.selTx').getAttribute('data-id');
      const like = fresh.get(id);
      assert.ok(like, id + ' drawn afresh too');
      assert.equal(tr.outerHTML, like.outerHTML, id);
      assert.equal(tr.querySelector('.selTx').checked, false, id);
      const [p, q] = [tr, like].map((x) => x.querySelector('select.cat'));
      if (p) assert.equal(p.value, q.value, id + ' picker');
    }
    // A reused picker gets the whole list of its own entry when reached.
    const p = after.find((tr) => before.includes(tr) && tr.querySelector('select.cat')).querySelector('select.cat');
    const q = fresh.get(p.getAttribute('data-id')).querySelector('select.cat');
    p.focus();
    q.focus();
    await new Promise((r) => a.w.setTimeout(r, 0));
    assert.ok(p.options.length > 3);
    assert.equal(p.innerHTML, q.innerHTML);
    assert.equal(p.value, q.value);
    if (lang === 'en') assert.match(after[0].querySelector('[data-edit]').textContent, /^[A-Za-z]/, 'shown in English');
  });
}

test('entries added one by one widen the row of widest texts as a fresh page draws it for the same book', () => {
  const sizer = (p) => p.$('tbody').closest('table').querySelector('tr.list-sizer').innerHTML;
  const a = boot(300, { odd: true });
  const { addTx } = a.fw['ledger/transactions'];
  // Longer than any description with its tags and note.
  const longest = a.book().txs.reduce((m, t) => Math.max(m, t.desc.length + t.note.length + t.tags.join('').length + 8), 0);
  // [date, description, amount, source]: longer, as long as the longest but
  // sorting before or after it, a longer source, a larger amount, a negative one.
  const adds = [
    ['2024-05-20', '长'.repeat(longest + 2), 5, '手动'],
    ['2024-05-21', '短'.repeat(longest + 2), 6, '手动'],
    ['2024-04-01', '后'.repeat(longest + 2), 7, '手动'],
    ['2024-05-02', '来源', 8, '一个很长很长的导入来源名字'],
    ['2024-05-03', '大额', 987654.32, '手动'],
  ];
  for (const [date, desc, amount, source] of adds) {
    assert.equal(addTx(a.book(), date, desc, amount, 'out', source, { cat: '餐饮' }), true);
    a.fw['ui/render'].render();
  }
  const b = boot(0);
  b.fw.state.state.book.txs = JSON.parse(JSON.stringify(a.book().txs));
  b.fw.state.state.book.accounts = JSON.parse(JSON.stringify(a.book().accounts));
  b.fw['ui/render'].render();
  assert.equal(sizer(a), sizer(b));
  assert.match(sizer(a), /短短短/, 'the longest of equal length that the list shows first');
});
