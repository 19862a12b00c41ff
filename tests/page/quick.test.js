// The quick-entry box: a sentence is added, saved and told; refusals leave the
// box and the book alone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const NOW = '2024-05-01T10:00:00';

function boot(opts = {}) {
  const p = loadPage({ now: NOW, storage: { ferrowick_lang: 'zh', ferrowick_v2_default: '{}', ...(opts.storage || {}) } });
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

test('a sentence is recorded, saved and drawn; the message shows sign, amount and category', () => {
  const { enter, stored, $ } = boot();
  assert.equal(enter('昨天打车 28'), '已记：打车 -¥28.00（交通）');
  const [t] = stored().txs;
  assert.deepEqual([t.date, t.desc, t.amount, t.type, t.cat, t.source, t.accountId], ['2024-04-30', '打车', 28, 'out', '交通', '一句话', 'cash']);
  assert.equal($('quick').value, '', 'the box is cleared');
  assert.equal(enter('工资到账 12345.5'), '已记：工资到账 +¥12,345.50（工资）');
  assert.equal(stored().txs.length, 2);
  const hidden = boot({ storage: { ferrowick_settings: '{"hideAmounts":true}' } });
  assert.equal(hidden.enter('午饭 35'), '已记：午饭 -¥•••（餐饮）');
});

test('refusals leave the box and the book untouched', () => {
  const { enter, stored, $, w } = boot();
  enter('午饭 35');
  const before = w.localStorage.getItem('ferrowick_v2_default');
  const cases = [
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
