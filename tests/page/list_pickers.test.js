// The list's category pickers: each row shows its entry's category and gets
// the whole list the first time the user reaches the picker, by focus, press,
// touch or key; a choice then works as it always has.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const NOW = '2024-05-20T10:00:00';

function rec(id, type, cat, extra = {}) {
  return { id, key: 'k' + id, date: '2024-05-10', desc: extra.desc || '说明' + id, amount: 10, type, cat,
    source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...extra };
}

const BOOK = {
  txs: [
    rec('a', 'out', '餐饮', { desc: '星巴克' }),
    rec('b', 'in', '房租收入'),
    rec('c', 'transfer', '转账', { toAccountId: 'bank' }),
    // A category the picker does not offer, as an imported file may give.
    rec('d', 'out', '宠物'),
  ],
  customCats: { out: ['进货'], in: ['房租收入'] },
};

function boot(state = BOOK, lang = 'zh') {
  const p = loadPage({ now: NOW, storage: { ferrowick_lang: lang, ferrowick_v2_default: JSON.stringify(state) } });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  const picker = (id) => $('tbody').querySelector(`select.cat[data-id="${id}"]`);
  const shown = (sel) => [...sel.options].filter((o) => !o.hidden).map((o) => [o.value, o.textContent, o.selected]);
  return { ...p, w, $, picker, shown, render: () => p.fw['ui/render'].render(), stored: () => JSON.parse(w.localStorage.getItem('ferrowick_v2_default')) };
}

const EXPENSE = ['餐饮', '交通', '购物', '住房', '水电通讯', '医疗', '教育', '娱乐', '人情往来', '办公经营', '转账还款', '其他支出', '进货'];
const INCOME = ['工资', '兼职副业', '经营收入', '理财收益', '红包转账', '退款', '其他收入', '房租收入'];
const listOf = (cats, current) => cats.map((c) => [c, c, c === current]);

test('a row is drawn with its own category only, selected and shown', () => {
  const { picker, shown, $ } = boot();
  for (const [id, cat] of [['a', '餐饮'], ['b', '房租收入'], ['d', '宠物']]) {
    const sel = picker(id);
    assert.deepEqual(shown(sel), [[cat, cat, true]], id);
    assert.equal(sel.value, cat, id);
    assert.equal(sel.selectedOptions[0].textContent, cat, id);
  }
  assert.equal(picker('c'), null, 'a transfer has no picker');
  assert.equal($('tbody').querySelector('select.cat option[hidden][selected]'), null, 'nothing hidden is ever the choice');
});

test('the whole list arrives on the first focus, press, touch or key', () => {
  const { picker, shown, render, w } = boot();
  const events = [
    ['focus', () => new w.FocusEvent('focus')],
    ['pointerdown', () => new w.MouseEvent('pointerdown', { bubbles: true })],
    ['mousedown', () => new w.MouseEvent('mousedown', { bubbles: true })],
    ['touchstart', () => new w.Event('touchstart', { bubbles: true })],
    ['keydown', () => new w.KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true })],
  ];
  for (const [name, make] of events) {
    render();
    picker('a').dispatchEvent(make());
    assert.deepEqual(shown(picker('a')), listOf(EXPENSE, '餐饮'), name + ': expense list, custom categories last');
    assert.equal(picker('a').options.length, EXPENSE.length, name + ': nothing else left in the list');
    picker('b').dispatchEvent(make());
    assert.deepEqual(shown(picker('b')), listOf(INCOME, '房租收入'), name + ': income list');
    picker('d').dispatchEvent(make());
    assert.deepEqual(shown(picker('d')), [['宠物', '宠物', true], ...listOf(EXPENSE, null)], name + ': own category kept first');
    assert.equal(picker('d').value, '宠物');
  }
});

test('a filled picker keeps the user\'s choice on later focus and keys; a change learns, saves and redraws', () => {
  const { picker, shown, stored, $, w } = boot();
  const sel = picker('a');
  sel.focus();
  sel.value = '娱乐';
  sel.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
  sel.blur();
  sel.focus();
  assert.equal(sel.value, '娱乐', 'the list is not written again under the user');
  assert.equal(sel.options.length, EXPENSE.length);
  sel.dispatchEvent(new w.Event('change', { bubbles: true }));
  assert.match($('toast').textContent, /^已记住：「星巴克」以后都算「娱乐」/);
  const s = stored();
  assert.equal(s.txs.find((t) => t.id === 'a').cat, '娱乐');
  assert.equal(s.learned['星巴克'], '娱乐');
  assert.notEqual(picker('a'), sel, 'the list is redrawn');
  assert.deepEqual(shown(picker('a')), [['娱乐', '娱乐', true]]);
});

test('in English the filled options are translated and keep their Chinese values', async () => {
  const { picker, w } = boot({ txs: [rec('a', 'out', '餐饮'), rec('b', 'in', '工资')] }, 'en');
  await new Promise((r) => w.setTimeout(r, 0));
  assert.equal(picker('a').selectedOptions[0].textContent, 'Food & dining');
  for (const id of ['a', 'b']) picker(id).focus();
  await new Promise((r) => w.setTimeout(r, 0));
  const a = [...picker('a').options];
  assert.deepEqual(a.map((o) => o.value), EXPENSE.slice(0, -1));
  assert.deepEqual(a.slice(0, 2).map((o) => o.textContent), ['Food & dining', 'Transport']);
  for (const id of ['a', 'b']) {
    const texts = [...picker(id).options].map((o) => o.textContent);
    assert.ok(texts.every((t) => !/[\u4e00-\u9fff]/.test(t)), id + ': ' + texts.join(' | '));
  }
  assert.equal(picker('b').value, '工资');
});
