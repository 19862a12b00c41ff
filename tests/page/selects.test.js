// Refilling the selectors from the book keeps what is chosen while it still
// exists.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

function boot(state) {
  const storage = {
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }, { id: 'b2', name: '<小店>' }]),
    ferrowick_lang: 'zh',
    ferrowick_current_book: 'b2',
    ferrowick_v2_b2: JSON.stringify(state),
  };
  const p = loadPage({ now: '2024-05-15T10:00:00', storage });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const $ = (id) => p.window.document.getElementById(id);
  const opts = (id) => [...$(id).options].map((o) => [o.value, o.textContent]);
  return { ...p, $, opts, book: () => p.fw.state.state.book, refresh: () => p.fw['ui/selects'].refreshSelects() };
}

test('selectors are filled from the book', () => {
  const accounts = [{ id: 'a1', name: '招行<卡>', type: '银行卡', initial: 0 }, { id: 'a2', name: '现金', type: '现金', initial: 0 }];
  const { $, opts } = boot({ accounts, customCats: { in: ['奖学金'], out: ['宠物', '餐饮'] } });
  assert.deepEqual(opts('bookSelect'), [['default', '个人账本'], ['b2', '<小店>']]);
  assert.equal($('bookSelect').value, 'b2');
  for (const id of ['fAccount', 'fToAccount', 'rAccount']) assert.deepEqual(opts(id), [['a1', '招行<卡>'], ['a2', '现金']], id);
  assert.deepEqual(opts('accountFilter'), [['', '全部账户'], ['a1', '招行<卡>'], ['a2', '现金']]);
  const out = ['餐饮', '交通', '购物', '住房', '水电通讯', '医疗', '教育', '娱乐', '人情往来', '办公经营', '转账还款', '其他支出', '宠物'];
  const inc = ['工资', '兼职副业', '经营收入', '理财收益', '红包转账', '退款', '其他收入', '奖学金'];
  assert.deepEqual(opts('cbCat').map((o) => o[0]), out);
  assert.deepEqual(opts('ruleCat').map((o) => o[0]), out.concat(inc));
  assert.deepEqual(opts('catFilter').map((o) => o[0]), [''].concat(out, inc));
  assert.equal(opts('catFilter')[0][1], '全部分类');
});

test('a refill keeps a choice that still exists and falls back otherwise', () => {
  const accounts = [{ id: 'a1', name: '甲', type: '现金', initial: 0 }, { id: 'a2', name: '乙', type: '现金', initial: 0 }];
  const { $, opts, book, refresh } = boot({ accounts, customCats: { in: [], out: ['宠物'] } });
  $('accountFilter').value = 'a2';
  $('fAccount').value = 'a2';
  $('catFilter').value = '宠物';
  $('ruleCat').value = '工资';
  book().accounts.push({ id: 'a3', name: '丙', type: '现金', initial: 0 });
  refresh();
  assert.deepEqual(opts('fAccount').map((o) => o[0]), ['a1', 'a2', 'a3'], 'a new account is offered');
  assert.deepEqual([$('accountFilter').value, $('fAccount').value, $('catFilter').value, $('ruleCat').value], ['a2', 'a2', '宠物', '工资']);
  book().accounts = book().accounts.filter((a) => a.id !== 'a2');
  book().customCats.out = [];
  refresh();
  assert.deepEqual([$('accountFilter').value, $('fAccount').value, $('catFilter').value], ['', 'a1', '']);
  // The book selector always shows the current book, whatever was picked.
  $('bookSelect').value = 'default';
  refresh();
  assert.equal($('bookSelect').value, 'b2');
});
