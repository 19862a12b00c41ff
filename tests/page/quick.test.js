// Quick entry: one sentence becomes one record; refusals leave the box and
// the book alone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

// The first of a month, so "yesterday" falls in the month before.
const NOW = '2024-05-01T10:00:00';

function boot(state = {}) {
  const p = loadPage({ now: NOW, storage: { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(state) } });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  const stored = () => JSON.parse(w.localStorage.getItem('ferrowick_v2_default'));
  const enter = (text) => {
    $('quick').value = text;
    $('quickBtn').click();
    return $('toast').textContent;
  };
  return { ...p, w, $, stored, enter };
}

test('sentences become records', () => {
  const cases = [
    ['午饭 35', ['2024-05-01', '午饭', 35, 'out', '餐饮']],
    ['昨天打车 28', ['2024-04-30', '打车', 28, 'out', '交通']],
    ['工资到账 8000', ['2024-05-01', '工资到账', 8000, 'in', '工资']],
    ['红包 200', ['2024-05-01', '红包', 200, 'in', '红包转账']],
    ['红包付款 200', ['2024-05-01', '红包付款', 200, 'out', '红包转账']],
    ['35', ['2024-05-01', '记账', 35, 'out', '其他支出']],
    ['咖啡 ¥18.5', ['2024-05-01', '咖啡', 18.5, 'out', '餐饮']],
    ['咖啡18.5元', ['2024-05-01', '咖啡', 18.5, 'out', '餐饮']],
    ['前天买菜 25块', ['2024-04-29', '买菜', 25, 'out', '其他支出']],
    ['昨天前天 5', ['2024-04-29', '记账', 5, 'out', '其他支出']],
    ['今天 ￥9 钱', ['2024-05-01', '记账', 9, 'out', '其他支出']],
    ['3月5日 午饭 35', ['2024-05-01', '月5日 午饭 35', 3, 'out', '餐饮']],
    ['房租 1,200', ['2024-05-01', '房租 ,200', 1, 'out', '住房']],
    ['-50 退款', ['2024-05-01', '退款', 50, 'in', '退款']],
  ];
  for (const [sentence, [date, desc, amount, type, cat]] of cases) {
    const { enter, stored, $ } = boot();
    enter(sentence);
    const txs = stored().txs;
    assert.equal(txs.length, 1, sentence);
    const t = txs[0];
    assert.deepEqual([t.date, t.desc, t.amount, t.type, t.cat, t.source, t.accountId], [date, desc, amount, type, cat, '一句话', 'cash'], sentence);
    assert.equal($('quick').value, '', 'the box is cleared');
  }
});

test('the success message shows sign, amount and category', () => {
  const { enter } = boot();
  assert.equal(enter('午饭 35'), '已记：午饭 -¥35.00（餐饮）');
  assert.equal(enter('工资到账 12345.5'), '已记：工资到账 +¥12,345.50（工资）');
  const hidden = loadPage({ now: NOW, storage: { ferrowick_lang: 'zh', ferrowick_settings: '{"hideAmounts":true}' } });
  hidden.window.document.getElementById('quick').value = '午饭 35';
  hidden.window.document.getElementById('quickBtn').click();
  assert.equal(hidden.window.document.getElementById('toast').textContent, '已记：午饭 -¥•••（餐饮）');
});

test('refusals leave the box and the book untouched', () => {
  const { enter, stored, $, w } = boot();
  enter('午饭 35');
  const before = w.localStorage.getItem('ferrowick_v2_default');
  const cases = [
    ['午饭 35', '这笔好像已经记过了，没有重复添加'],
    ['午饭 0', '没记上，检查一下金额'],
    ['午饭 ３５', '没找到金额，试试这样写：午饭 35'],
    ['午饭', '没找到金额，试试这样写：午饭 35'],
  ];
  for (const [sentence, msg] of cases) {
    assert.equal(enter(sentence), msg, sentence);
    assert.equal($('quick').value, sentence);
    assert.equal(w.localStorage.getItem('ferrowick_v2_default'), before, sentence);
  }
  assert.equal(stored().txs.length, 1);
  // An empty box does nothing at all, not even a message.
  $('toast').textContent = '';
  assert.equal(enter('   '), '');
});

test('Enter in the box adds, except while an input method is composing', () => {
  const { $, w, stored } = boot();
  $('quick').value = '午饭 35';
  $('quick').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }));
  assert.equal($('quick').value, '午饭 35');
  $('quick').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  assert.equal($('quick').value, '');
  assert.equal(stored().txs.length, 1);
  assert.equal($('tbody').rows.length, 1, 'the list is redrawn');
});
