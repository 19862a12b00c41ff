// The budget card on the page: bills posted at start-up, the total, category
// and recurring bill forms, the budget and bill rows with their buttons, the
// upcoming list and the forecast box.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain, tx } = require('./lib.js');

const NOW = '2024-06-15T10:00:00';

function boot(book = {}, opts = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(book), ...(opts.storage || {}) };
  const p = loadPage({ now: opts.now || NOW, storage });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const $ = (id) => p.document.getElementById(id);
  return {
    ...p, $,
    book: () => p.fw.state.state.book,
    stored: () => JSON.parse(p.window.localStorage.getItem('ferrowick_v2_default')),
    toastText: () => $('toast').textContent,
  };
}

function bill(fields) {
  return { id: 'bill1', name: '房租', amount: 2500, type: 'out', cat: '住房', accountId: 'bank',
    freq: 'monthly', nextDate: '2024-01-31', active: true, ...fields };
}

test('start-up posts the bills that fell due, saves them and says how many', () => {
  const { book, stored, toastText, $ } = boot({ recurring: [bill({})] });
  assert.deepEqual(plain(book().txs.map((t) => t.date)),
    ['2024-01-31', '2024-02-29', '2024-03-29', '2024-04-29', '2024-05-29']);
  assert.equal(toastText(), '周期账单到期，已自动生成 5 笔账目');
  assert.equal(stored().recurring[0].nextDate, '2024-06-29', 'the moved date is saved');
  assert.equal(stored().txs.length, 5);
  assert.match($('recurringList').textContent, /下次 2024-06-29/);

  const again = boot(stored());
  assert.equal(again.book().txs.length, 5, 'nothing is posted twice');
  assert.notEqual(again.toastText(), '周期账单到期，已自动生成 5 笔账目');
});

test('adding a bill posts what is due at once and reports it', () => {
  const { $, book, stored, toastText } = boot();
  $('rName').value = '  健身卡 ';
  $('rAmount').value = '60';
  $('rType').value = 'out';
  $('rFreq').value = 'weekly';
  $('rNext').value = '2024-01-27'; // exactly 20 weeks before 2024-06-15
  $('recurringBtn').click();
  assert.equal(toastText(), '周期账单已添加，已自动生成 21 笔到期账目');
  const b = book().recurring[0];
  assert.equal(b.name, '健身卡');
  assert.equal(b.amount, 60);
  assert.equal(b.freq, 'weekly');
  assert.equal(b.active, true);
  assert.equal(b.cat, $('rCat').value);
  assert.equal(b.accountId, $('rAccount').value);
  assert.equal(b.nextDate, '2024-06-22');
  assert.equal(book().txs.length, 21);
  assert.deepEqual(['rName', 'rAmount', 'rNext', 'rFreq', 'rType'].map((f) => $(f).value), ['', '', '', 'monthly', 'out'],
    'nothing of this bill, its date least of all, goes with the next');
  assert.equal(stored().recurring.length, 1);
  assert.equal(stored().txs.length, 21);
  assert.match($('recurringList').textContent, /健身卡/);

  // no date: today, so one is due; a date ahead: nothing due, plain message
  $('rName').value = '会员';
  $('rAmount').value = '25';
  $('rNext').value = '';
  $('rFreq').value = 'monthly';
  $('recurringBtn').click();
  assert.equal(toastText(), '周期账单已添加，已自动生成 1 笔到期账目');
  assert.equal(book().recurring[1].nextDate, '2024-07-15');
  $('rName').value = '年费';
  $('rAmount').value = '300';
  $('rNext').value = '2024-09-01';
  $('recurringBtn').click();
  assert.equal(toastText(), '周期账单已添加');
  assert.equal(stored().recurring.length, 3);
});

test('a bill needs a name and a positive amount', () => {
  const { $, fw, book, toastText } = boot();
  for (const [name, amount] of [['', '10'], ['   ', '10'], ['房租', ''], ['房租', '0'], ['房租', '-5'], ['房租', 'abc']]) {
    $('rName').value = name;
    $('rAmount').value = amount;
    fw['ui/dom'].toast('');
    $('recurringBtn').click();
    assert.equal(toastText(), '填名称和金额', `${JSON.stringify(name)} ${JSON.stringify(amount)}`);
  }
  assert.equal(book().recurring.length, 0);
});

test('recurring panel: items, pause and resume, delete keeps postings, upcoming list', () => {
  const bills = [
    bill({ id: 'b1', name: '房租', nextDate: '2024-07-05' }),
    bill({ id: 'b2', name: '工资', type: 'in', amount: 9000, cat: '工资', freq: 'monthly', nextDate: '2024-07-01' }),
    bill({ id: 'b3', name: '视频会员', amount: 25, freq: 'yearly', nextDate: '2024-06-20', active: false }),
    bill({ id: 'b4', name: '保险', accountId: 'gone', freq: 'odd', nextDate: '2024-08-01' }),
    bill({ id: 'b5', name: 'A', nextDate: '2024-09-01' }),
    bill({ id: 'b6', name: 'B', freq: 'weekly', nextDate: '2024-06-16' }),
    bill({ id: 'b7', name: '<i>C</i>', nextDate: '2024-10-01' }),
  ];
  const { document: doc, fw, book, stored, toastText } = boot({ recurring: bills });
  const items = [...doc.querySelectorAll('#recurringList .item')];
  assert.equal(items.length, 7);
  assert.deepEqual([...items[0].querySelectorAll('.tag')].map((t) => t.textContent), ['每月']);
  assert.equal(items[0].querySelector('.sub').textContent, '住房 · 银行卡 · 下次 2024-07-05');
  assert.equal(items[0].querySelector('b.out').textContent, '-¥2,500.00');
  assert.equal(items[1].querySelector('b.in').textContent, '+¥9,000.00');
  assert.deepEqual([...items[2].querySelectorAll('.tag')].map((t) => t.textContent), ['每年', '已暂停']);
  assert.equal(items[2].querySelector('[data-rec-toggle]').textContent, '启用');
  assert.equal(items[0].querySelector('[data-rec-toggle]').textContent, '暂停');
  assert.equal(items[3].querySelector('.tag').textContent, 'odd');
  assert.match(items[3].querySelector('.sub').textContent, / · 未分配 · /);
  assert.equal(items[6].querySelector('b').textContent, '<i>C</i>', 'names are escaped');

  const upcoming = doc.getElementById('upcomingList');
  assert.equal(upcoming.querySelector('b').textContent, '接下来到期：');
  const lines = upcoming.querySelector('p').innerHTML.split('<br>').slice(1).map((l) => l.replace(/<\/?span[^>]*>/g, ''));
  assert.deepEqual(lines, [
    '· 2024-06-16 B -¥2,500.00',
    '· 2024-07-01 工资 +¥9,000.00',
    '· 2024-07-05 房租 -¥2,500.00',
    '· 2024-08-01 保险 -¥2,500.00',
    '· 2024-09-01 A -¥2,500.00',
  ]);

  doc.querySelector('[data-rec-toggle="b1"]').click();
  assert.equal(book().recurring[0].active, false);
  assert.equal(stored().recurring[0].active, false);
  assert.match(doc.querySelector('#recurringList .item').textContent, /已暂停/);
  doc.querySelector('[data-rec-toggle="b1"]').click();
  assert.equal(book().recurring[0].active, true);
  assert.equal(stored().recurring[0].active, true);

  book().txs.push(tx('2024-06-01', 2500, 'out', '住房', { key: 'recurring:b1:2024-06-01', source: '周期账单' }));
  doc.querySelector('[data-rec-del="b1"]').click();
  assert.equal(toastText(), '周期账单已删除（已生成的账目保留）');
  assert.deepEqual(plain(book().recurring.map((b) => b.id)), ['b2', 'b3', 'b4', 'b5', 'b6', 'b7']);
  assert.deepEqual(stored().recurring.map((b) => b.id), ['b2', 'b3', 'b4', 'b5', 'b6', 'b7']);
  assert.equal(book().txs.length, 1, 'its postings stay');

  book().recurring = [];
  fw['ui/budget_panels'].renderRecurring();
  assert.equal(doc.getElementById('recurringList').textContent,
    '还没有周期账单。房租、视频会员、工资这类每月都有的，加进来就不用每月手记。');
  assert.equal(doc.getElementById('upcomingList').innerHTML, '');
});

test('the forecast box: averages, bills per month, prediction and verdict', () => {
  const txs = [
    tx('2024-05-02', 9000, 'in', '工资'),
    tx('2024-05-20', 6000, 'out', '餐饮'),
    tx('2024-03-09', 300, 'out', '餐饮'),
  ];
  const recurring = [
    bill({ id: 'w', amount: 100, freq: 'weekly', nextDate: '2030-01-01' }),
    bill({ id: 'y', amount: 1200, freq: 'yearly', nextDate: '2030-01-01' }),
    bill({ id: 'm', amount: 50, freq: 'whatever', nextDate: '2030-01-01' }),
    bill({ id: 'i', amount: 1000, type: 'in', freq: 'monthly', nextDate: '2030-01-01' }),
  ];
  const items = (app) => [...app.document.querySelectorAll('#forecastBox ul.insights li')].map((li) => li.textContent);

  const good = boot({ txs, recurring });
  assert.deepEqual(items(good), [
    '近 3 个月平均：每月收入 ¥4,500.00，支出 ¥3,150.00（不含周期账单）。',
    '周期账单折算每月：收入 ¥1,000.00，支出 ¥583.33。',
    '预测下个月：收入约 ¥5,500.00，支出约 ¥3,733.33。',
    '按这个节奏，下个月大概能剩下 ¥1,766.67，没问题。',
  ]);
  assert.equal(good.document.querySelector('#forecastBox li:last-child b').textContent, items(good)[3]);

  const bad = boot({ txs, recurring: [...recurring, bill({ id: 'big', amount: 5000, nextDate: '2030-01-01' })] });
  assert.deepEqual(items(bad).slice(1), [
    '周期账单折算每月：收入 ¥1,000.00，支出 ¥5,583.33。',
    '预测下个月：收入约 ¥5,500.00，支出约 ¥8,733.33。',
    '按这个节奏，下个月大概会超支 ¥3,233.33，建议提前收一收大额支出。',
  ]);

  const empty = boot();
  assert.equal(items(empty)[3], '按这个节奏，下个月大概能剩下 ¥0.00，没问题。');
});

test('a weekly bill of 100 shows ¥433.33 a month', () => {
  const { $ } = boot({ recurring: [bill({ amount: 100, freq: 'weekly', nextDate: '2030-01-01' })] });
  assert.match($('forecastBox').textContent, /支出 ¥433\.33。/);
});

test('total budget button: any number, empty or invalid cancels', () => {
  const { $, book, stored, toastText } = boot();
  const cases = [
    ['5000', 5000, '总预算已保存：每月 ¥5,000.00'],
    ['', 0, '总预算已取消'],
    ['-200', -200, '总预算已保存：每月 ¥200.00'],
    ['0', 0, '总预算已取消'],
    ['1234.5', 1234.5, '总预算已保存：每月 ¥1,234.50'],
  ];
  for (const [value, want, msg] of cases) {
    $('budget').value = value;
    $('budgetBtn').click();
    assert.equal(book().budget, want, value);
    assert.equal(toastText(), msg);
    assert.equal(stored().budget, want);
  }
});

test('category budgets: set in place, refused input, panel rows, delete', () => {
  const { $, fw, book, stored, toastText } = boot({
    txs: [tx('2024-06-02', 1800, 'out', '餐饮'), tx('2024-06-03', 30, 'out', '交通'), tx('2024-05-03', 99, 'out', '交通')],
  });
  assert.equal($('catBudgetList').textContent, '还没有分类预算。比如给「餐饮」设每月 1500，花超了会标红提醒。');

  for (const [cat, amount] of [['', '100'], ['餐饮', ''], ['餐饮', '0'], ['餐饮', '-1']]) {
    $('cbCat').innerHTML = '<option value="">-</option><option value="餐饮">餐饮</option><option value="交通">交通</option>';
    $('cbCat').value = cat;
    $('cbAmount').value = amount;
    fw['ui/dom'].toast('');
    $('catBudgetBtn').click();
    assert.equal(toastText(), '选分类并填每月预算', `${cat} ${amount}`);
  }
  assert.deepEqual(plain(book().catBudgets), {});

  const set = (cat, amount) => { $('cbCat').value = cat; $('cbAmount').value = amount; $('catBudgetBtn').click(); };
  set('餐饮', '1500');
  assert.equal(toastText(), '「餐饮」每月预算 ¥1,500.00');
  assert.equal($('cbAmount').value, '');
  set('交通', '200');
  set('餐饮', '2000');
  assert.deepEqual(Object.entries(stored().catBudgets), [['餐饮', 2000], ['交通', 200]]);

  set('餐饮', '1500'); // now overrun by 300
  const blocks = [...$('catBudgetList').children];
  assert.equal(blocks.length, 2);
  const [food, traffic] = blocks;
  assert.match(food.textContent, /^餐饮 预算 ¥1,500\.00超支 ¥300\.00删除/);
  assert.equal(food.querySelector('.out').textContent, '超支 ¥300.00');
  assert.equal(food.querySelector('.progress i').style.width, '100%');
  assert.equal(food.querySelector('.progress i').style.background, 'var(--red)');
  assert.equal(food.querySelector('.hint').textContent, '已用 ¥1,800.00（120%）');
  assert.equal(traffic.querySelector('.in').textContent, '还剩 ¥170.00');
  assert.equal(traffic.querySelector('.progress i').style.width, '15%');
  assert.equal(traffic.querySelector('.progress i').style.background, 'var(--green)');
  assert.equal(traffic.querySelector('.hint').textContent, '已用 ¥30.00（15%）');

  // the all-months view still looks at today's month
  fw['ui/render'].setShowAll(true);
  fw['ui/budget_panels'].renderCatBudgets();
  assert.equal($('catBudgetList').querySelectorAll('[data-cb-del]').length, 2);
  assert.equal($('catBudgetList').children[0].querySelector('.hint').textContent, '已用 ¥1,800.00（120%）');
  fw['ui/render'].setShowAll(false);
  $('month').value = '2024-05';
  fw['ui/budget_panels'].renderCatBudgets();
  assert.equal($('catBudgetList').children[0].querySelector('.hint').textContent, '已用 ¥99.00（50%）');

  $('catBudgetList').querySelector('[data-cb-del="交通"]').click();
  assert.equal(toastText(), '分类预算已删除');
  assert.deepEqual(Object.keys(stored().catBudgets), ['餐饮']);
  assert.equal($('catBudgetList').querySelectorAll('[data-cb-del]').length, 1);
});

test('panels show ¥••• while amounts are hidden', () => {
  const { $, document: doc } = boot({
    catBudgets: { 餐饮: 100 },
    txs: [tx('2024-06-02', 50, 'out', '餐饮')],
    recurring: [bill({ nextDate: '2030-01-01' })],
  }, { storage: { ferrowick_settings: JSON.stringify({ hideAmounts: true }) } });
  assert.equal(doc.querySelector('#catBudgetList .hint').textContent, '已用 ¥•••（50%）');
  assert.equal(doc.querySelector('#recurringList b.out').textContent, '-¥•••');
  assert.match($('upcomingList').textContent, /2030-01-01 房租 -¥•••$/);
  assert.doesNotMatch($('forecastBox').textContent, /\d\.\d\d/);
});

test('the recurring form offers the categories of its type', () => {
  const { $, window: w, fw, book } = boot({ customCats: { in: ['奖学金'], out: ['宠物'] } });
  const options = () => [...$('rCat').options].map((o) => o.value);
  $('rType').value = 'in';
  $('rType').dispatchEvent(new w.Event('change'));
  assert.deepEqual(options(), plain(fw['ledger/categories'].incomeCats(book())));
  assert.equal(options().at(-1), '奖学金');
  $('rType').value = 'out';
  $('rType').dispatchEvent(new w.Event('change'));
  assert.deepEqual(options(), plain(fw['ledger/categories'].expenseCats(book())));
  assert.equal(options().at(-1), '宠物');
});
