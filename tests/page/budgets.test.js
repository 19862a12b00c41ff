// Budgets, recurring bills and the forecast: the calendar arithmetic of due
// dates, posting with its cap and dedupe keys, the forecast figures, and the
// controls and panels that drive them.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, tx } = require('./lib.js');

const NOW = '2024-06-15T10:00:00';

function boot(state = {}, opts = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(state), ...(opts.storage || {}) };
  const p = loadPage({ now: opts.now || NOW, storage });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  return { ...p, w, toastText: () => w.document.getElementById('toast').textContent };
}

function bill(fields) {
  return { id: 'bill1', name: '房租', amount: 2500, type: 'out', cat: '住房', accountId: 'bank',
    freq: 'monthly', nextDate: '2024-01-31', active: true, ...fields };
}

// Values made in the page's realm, as plain values of this one.
const plain = (v) => JSON.parse(JSON.stringify(v));

function storedState(w) {
  return JSON.parse(w.localStorage.getItem('ferrowick_v2_default'));
}

test('advanceDate: weeks, clamped months carried on, leap days', () => {
  const { w } = boot();
  const cases = [
    ['2024-01-31', 'monthly', '2024-02-29'],
    ['2024-02-29', 'monthly', '2024-03-29'],
    ['2023-01-31', 'monthly', '2023-02-28'],
    ['2024-03-31', 'monthly', '2024-04-30'],
    ['2024-12-15', 'monthly', '2025-01-15'],
    ['2024-12-31', 'monthly', '2025-01-31'],
    ['2024-05-10', 'bogus', '2024-06-10'],
    ['2024-05-10', undefined, '2024-06-10'],
    ['2024-02-26', 'weekly', '2024-03-04'],
    ['2024-12-28', 'weekly', '2025-01-04'],
    ['2024-03-28', 'weekly', '2024-04-04'],
    ['2024-10-25', 'weekly', '2024-11-01'],
    ['2024-02-29', 'yearly', '2025-03-01'],
    ['2025-03-01', 'yearly', '2026-03-01'],
    ['2023-02-28', 'yearly', '2024-02-28'],
    ['2024-12-31', 'yearly', '2025-12-31'],
  ];
  for (const [from, freq, want] of cases) {
    assert.equal(w.advanceDate(from, freq), want, `${from} ${freq}`);
  }
});

test('generateRecurring posts each due occurrence once, with its key, and moves the date on', () => {
  const { w } = boot({ recurring: [bill({})] });
  // start-up already posted everything due by 2024-06-15
  const posted = w.txs.filter((t) => t.source === '周期账单');
  assert.deepEqual(plain(posted.map((t) => t.date)),
    ['2024-01-31', '2024-02-29', '2024-03-29', '2024-04-29', '2024-05-29']);
  const first = posted[0];
  assert.equal(first.key, 'recurring:bill1:2024-01-31');
  assert.equal(first.desc, '房租');
  assert.equal(first.amount, 2500);
  assert.equal(first.type, 'out');
  assert.equal(first.cat, '住房');
  assert.equal(first.accountId, 'bank');
  assert.deepEqual(plain([first.tags, first.note, first.reimburse]), [[], '', false]);
  assert.equal(w.S.recurring[0].nextDate, '2024-06-29');
  assert.equal(storedState(w).recurring[0].nextDate, '2024-06-29', 'posting saved the moved date');

  assert.equal(w.generateRecurring(), 0, 'nothing is due twice');
  // a deleted posting does not come back: the date has moved past it
  w.txs.splice(w.txs.indexOf(first), 1);
  assert.equal(w.generateRecurring('2024-06-30'), 1);
  assert.equal(w.txs.at(-1).date, '2024-06-29');
  assert.equal(w.txs.filter((t) => t.date === '2024-01-31').length, 0);
});

test('generateRecurring: taken keys, paused bills, empty category and account, bad dates', () => {
  const { w } = boot({ accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }] });
  w.S.recurring = [
    bill({ id: 'a', nextDate: '2024-06-01' }),
    bill({ id: 'p', nextDate: '2024-06-01', active: false }),
    bill({ id: 'e', name: '滴滴打车', cat: '', accountId: '', freq: 'weekly', nextDate: '2024-06-10' }),
    bill({ id: 'bad', nextDate: '' }),
    bill({ id: 'bad2', nextDate: '2024-6-1' }),
  ];
  w.txs.push(tx('2024-06-01', 2500, 'out', '住房', { key: 'recurring:a:2024-06-01' }));
  const before = w.txs.length;
  assert.equal(w.generateRecurring('2024-06-20'), 2, 'the taken key is not counted');
  assert.equal(w.S.recurring[0].nextDate, '2024-07-01', 'moved on although the key was taken');
  assert.equal(w.S.recurring[1].nextDate, '2024-06-01', 'paused bill untouched');
  const added = w.txs.slice(before);
  assert.deepEqual(plain(added.map((t) => [t.key, t.cat, t.accountId])), [
    ['recurring:e:2024-06-10', '交通', 'cash'],
    ['recurring:e:2024-06-17', '交通', 'cash'],
  ]);
  assert.deepEqual(plain(w.S.recurring.slice(3).map((b) => b.nextDate)), ['', '2024-6-1']);

  // resumed, it catches up on the missed occurrences at the next call
  w.toggleRecurring('p');
  assert.equal(w.S.recurring[1].active, true);
  assert.equal(w.generateRecurring('2024-06-20'), 1);
});

test('generateRecurring handles at most 120 occurrences per bill per call', () => {
  // 200 weeks before 2024-06-15 (a Saturday)
  const { w } = boot({}, { now: NOW });
  const start = new Date(Date.UTC(2024, 5, 15 - 200 * 7)).toISOString().slice(0, 10);
  w.S.recurring = [bill({ freq: 'weekly', nextDate: start }), bill({ id: 'two', nextDate: '2024-06-15' })];
  assert.equal(w.generateRecurring(), 121);
  assert.equal(w.generateRecurring(), 81);
  assert.equal(w.generateRecurring(), 0);
  assert.equal(w.S.recurring[0].nextDate, '2024-06-22');
});

test('adding a bill posts what is due at once and reports it', () => {
  const { w, toastText } = boot();
  const $ = (id) => w.document.getElementById(id);
  $('rName').value = '  健身卡 ';
  $('rAmount').value = '60';
  $('rType').value = 'out';
  $('rFreq').value = 'weekly';
  $('rNext').value = '2024-01-27'; // exactly 20 weeks before 2024-06-15
  $('recurringBtn').click();
  assert.equal(toastText(), '周期账单已添加，已自动生成 21 笔到期账目');
  const b = w.S.recurring[0];
  assert.equal(b.name, '健身卡');
  assert.equal(b.amount, 60);
  assert.equal(b.freq, 'weekly');
  assert.equal(b.active, true);
  assert.equal(b.cat, $('rCat').value);
  assert.equal(b.accountId, $('rAccount').value);
  assert.equal(b.nextDate, '2024-06-22');
  assert.equal(w.txs.length, 21);
  assert.equal($('rName').value, '');
  assert.equal($('rAmount').value, '');
  assert.equal(storedState(w).recurring.length, 1);
  assert.match($('recurringList').textContent, /健身卡/);

  // nothing due: plain message; no date: today
  $('rName').value = '会员';
  $('rAmount').value = '25';
  $('rNext').value = '';
  $('rFreq').value = 'monthly';
  $('recurringBtn').click();
  assert.equal(toastText(), '周期账单已添加，已自动生成 1 笔到期账目');
  assert.equal(w.S.recurring[1].nextDate, '2024-07-15');
  $('rName').value = '年费';
  $('rAmount').value = '300';
  $('rNext').value = '2024-09-01';
  $('recurringBtn').click();
  assert.equal(toastText(), '周期账单已添加');
});

test('a bill needs a name and a positive amount', () => {
  const { w, toastText } = boot();
  const $ = (id) => w.document.getElementById(id);
  for (const [name, amount] of [['', '10'], ['   ', '10'], ['房租', ''], ['房租', '0'], ['房租', '-5'], ['房租', 'abc']]) {
    $('rName').value = name;
    $('rAmount').value = amount;
    w.toast('');
    $('recurringBtn').click();
    assert.equal(toastText(), '填名称和金额', `${JSON.stringify(name)} ${JSON.stringify(amount)}`);
  }
  assert.equal(w.S.recurring.length, 0);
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
  const { w, toastText } = boot({ recurring: bills });
  const doc = w.document;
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
  const lines = upcoming.querySelector('p').innerHTML.split('<br>').slice(1);
  assert.deepEqual(lines, [
    '· 2024-06-16 B -¥2,500.00',
    '· 2024-07-01 工资 +¥9,000.00',
    '· 2024-07-05 房租 -¥2,500.00',
    '· 2024-08-01 保险 -¥2,500.00',
    '· 2024-09-01 A -¥2,500.00',
  ]);

  doc.querySelector('[data-rec-toggle="b1"]').click();
  assert.equal(w.S.recurring[0].active, false);
  assert.equal(storedState(w).recurring[0].active, false);
  assert.match(doc.querySelector('#recurringList .item').textContent, /已暂停/);
  doc.querySelector('[data-rec-toggle="b1"]').click();
  assert.equal(w.S.recurring[0].active, true);

  w.txs.push(tx('2024-06-01', 2500, 'out', '住房', { key: 'recurring:b1:2024-06-01', source: '周期账单' }));
  doc.querySelector('[data-rec-del="b1"]').click();
  assert.equal(toastText(), '周期账单已删除（已生成的账目保留）');
  assert.deepEqual(plain(w.S.recurring.map((b) => b.id)), ['b2', 'b3', 'b4', 'b5', 'b6', 'b7']);
  assert.equal(w.txs.length, 1, 'its postings stay');

  w.S.recurring = [];
  w.renderRecurring();
  assert.equal(doc.getElementById('recurringList').textContent,
    '还没有周期账单。房租、视频会员、工资这类每月都有的，加进来就不用每月手记。');
  assert.equal(doc.getElementById('upcomingList').innerHTML, '');
});

test('forecast: three previous active months, bills as monthly equivalents, verdicts', () => {
  const { w } = boot();
  const zero = w.forecast();
  assert.deepEqual(
    [zero.avgIn, zero.avgOut, zero.recIn, zero.recOut, zero.predictedIn, zero.predictedOut, zero.predictedBalance],
    [0, 0, 0, 0, 0, 0, 0]);
  assert.equal(zero.text, '按这个节奏，下个月大概能剩下 ¥0.00，没问题。');

  // now is 2024-06: the window is 2024-03 to 2024-05
  w.txs.push(
    tx('2024-05-02', 9000, 'in', '工资'),
    tx('2024-05-20', 6000, 'out', '餐饮'),
    tx('2024-06-01', 777, 'out', '餐饮'), // current month
    tx('2024-02-28', 888, 'out', '餐饮'), // four months back
    tx('2024-05-03', 500, 'out', '转账还款'), // not counted
    tx('2024-05-04', 400, 'transfer', '转账'),
    tx('2024-04-05', 2500, 'out', '住房', { source: '周期账单' }), // replaced by the bill itself
  );
  let f = w.forecast();
  assert.equal(f.avgIn, 9000, 'only the active month divides');
  assert.equal(f.avgOut, 6000);

  w.txs.push(tx('2024-03-09', 300, 'out', '餐饮'));
  f = w.forecast();
  assert.equal(f.avgIn, 4500);
  assert.equal(f.avgOut, 3150);

  w.S.recurring = [
    bill({ id: 'w', amount: 100, freq: 'weekly' }),
    bill({ id: 'y', amount: 1200, freq: 'yearly' }),
    bill({ id: 'm', amount: 50, freq: 'whatever' }),
    bill({ id: 'i', amount: 1000, type: 'in', freq: 'monthly' }),
    bill({ id: 'off', amount: 99999, active: false }),
  ];
  f = w.forecast();
  assert.ok(Math.abs(f.recOut - (100 * 52 / 12 + 100 + 50)) < 1e-9, String(f.recOut));
  assert.equal(f.recIn, 1000);
  assert.equal(f.predictedIn, 5500);
  assert.ok(Math.abs(f.predictedOut - (3150 + 100 * 52 / 12 + 150)) < 1e-9);
  assert.ok(Math.abs(f.predictedBalance - (5500 - f.predictedOut)) < 1e-9);
  assert.equal(f.text, '按这个节奏，下个月大概能剩下 ' + w.fmt(f.predictedBalance) + '，没问题。');

  w.S.recurring.push(bill({ id: 'big', amount: 5000 }));
  f = w.forecast();
  assert.ok(f.predictedBalance < 0);
  assert.equal(f.text, '按这个节奏，下个月大概会超支 ¥3,233.33，建议提前收一收大额支出。');

  w.renderRecurring();
  const items = [...w.document.querySelectorAll('#forecastBox ul.insights li')].map((li) => li.textContent);
  assert.deepEqual(items, [
    '近 3 个月平均：每月收入 ¥4,500.00，支出 ¥3,150.00（不含周期账单）。',
    '周期账单折算每月：收入 ¥1,000.00，支出 ¥5,583.33。',
    '预测下个月：收入约 ¥5,500.00，支出约 ¥8,733.33。',
    f.text,
  ]);
  assert.equal(w.document.querySelector('#forecastBox li:last-child b').textContent, f.text);
});

test('a weekly bill of 100 shows ¥433.33 a month', () => {
  const { w } = boot({ recurring: [bill({ amount: 100, freq: 'weekly', nextDate: '2030-01-01' })] });
  assert.match(w.document.getElementById('forecastBox').textContent, /支出 ¥433\.33。/);
});

test('catBudgetStatus: every "out" record of the month, most used first, ties in set order', () => {
  const { w } = boot({
    catBudgets: { 餐饮: 1500, 交通: 300, 娱乐: 200, 转账还款: 1000, 购物: 'oops' },
    txs: [
      tx('2024-06-01', 400, 'out', '餐饮'),
      tx('2024-06-20', 1250.5, 'out', '餐饮'),
      tx('2024-05-31', 999, 'out', '餐饮'), // other month
      tx('2024-06-03', 200, 'in', '餐饮'), // income never uses a budget
      tx('2024-06-04', 100, 'out', '交通'),
      tx('2024-06-05', 100, 'out', '娱乐'),
      tx('2024-06-06', 800, 'out', '转账还款'), // not counted elsewhere, counted here
    ],
  });
  assert.deepEqual(plain(w.catBudgetStatus('2024-06')), [
    { cat: '餐饮', budget: 1500, used: 1650.5, left: -150.5 },
    { cat: '转账还款', budget: 1000, used: 800, left: 200 },
    { cat: '交通', budget: 300, used: 100, left: 200 },
    { cat: '娱乐', budget: 200, used: 100, left: 100 },
    { cat: '购物', budget: 0, used: 0, left: 0 },
  ]);
  assert.deepEqual(plain(w.catBudgetStatus('2024-07').map((s) => s.cat)), ['餐饮', '交通', '娱乐', '转账还款', '购物']);
});

test('total budget button: any number, empty or invalid cancels', () => {
  const { w, toastText } = boot();
  const field = w.document.getElementById('budget');
  const cases = [
    ['5000', 5000, '总预算已保存：每月 ¥5,000.00'],
    ['', 0, '总预算已取消'],
    ['-200', -200, '总预算已保存：每月 ¥200.00'],
    ['0', 0, '总预算已取消'],
    ['1234.5', 1234.5, '总预算已保存：每月 ¥1,234.50'],
  ];
  for (const [value, want, msg] of cases) {
    field.value = value;
    w.document.getElementById('budgetBtn').click();
    assert.equal(w.budget, want, value);
    assert.equal(toastText(), msg);
    assert.equal(storedState(w).budget, want);
  }
});

test('category budgets: set in place, refused input, panel rows, delete', () => {
  const { w, toastText } = boot({
    txs: [tx('2024-06-02', 1800, 'out', '餐饮'), tx('2024-06-03', 30, 'out', '交通'), tx('2024-05-03', 99, 'out', '交通')],
  });
  const doc = w.document;
  const $ = (id) => doc.getElementById(id);
  assert.equal($('catBudgetList').textContent, '还没有分类预算。比如给「餐饮」设每月 1500，花超了会标红提醒。');

  for (const [cat, amount] of [['', '100'], ['餐饮', ''], ['餐饮', '0'], ['餐饮', '-1']]) {
    $('cbCat').innerHTML = '<option value="">-</option><option value="餐饮">餐饮</option><option value="交通">交通</option>';
    $('cbCat').value = cat;
    $('cbAmount').value = amount;
    w.toast('');
    $('catBudgetBtn').click();
    assert.equal(toastText(), '选分类并填每月预算', `${cat} ${amount}`);
  }
  assert.deepEqual(plain(w.S.catBudgets), {});

  const set = (cat, amount) => { $('cbCat').value = cat; $('cbAmount').value = amount; $('catBudgetBtn').click(); };
  set('餐饮', '1500');
  assert.equal(toastText(), '「餐饮」每月预算 ¥1,500.00');
  assert.equal($('cbAmount').value, '');
  set('交通', '200');
  set('餐饮', '2000');
  assert.deepEqual(Object.entries(storedState(w).catBudgets), [['餐饮', 2000], ['交通', 200]]);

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
  w.showAll = true;
  w.renderCatBudgets();
  assert.equal($('catBudgetList').querySelectorAll('[data-cb-del]').length, 2);
  assert.equal($('catBudgetList').children[0].querySelector('.hint').textContent, '已用 ¥1,800.00（120%）');
  w.showAll = false;
  $('month').value = '2024-05';
  w.renderCatBudgets();
  assert.equal($('catBudgetList').children[0].querySelector('.hint').textContent, '已用 ¥99.00（50%）');

  $('catBudgetList').querySelector('[data-cb-del="交通"]').click();
  assert.equal(toastText(), '分类预算已删除');
  assert.deepEqual(Object.keys(storedState(w).catBudgets), ['餐饮']);
  assert.equal($('catBudgetList').querySelectorAll('[data-cb-del]').length, 1);
});

test('panels show ¥••• while amounts are hidden', () => {
  const { w } = boot({
    catBudgets: { 餐饮: 100 },
    txs: [tx('2024-06-02', 50, 'out', '餐饮')],
    recurring: [bill({ nextDate: '2030-01-01' })],
  }, { storage: { ferrowick_settings: JSON.stringify({ hideAmounts: true }) } });
  const doc = w.document;
  assert.equal(doc.querySelector('#catBudgetList .hint').textContent, '已用 ¥•••（50%）');
  assert.equal(doc.querySelector('#recurringList b.out').textContent, '-¥•••');
  assert.match(doc.getElementById('upcomingList').textContent, /2030-01-01 房租 -¥•••$/);
  assert.doesNotMatch(doc.getElementById('forecastBox').textContent, /\d\.\d\d/);
});

test('the recurring form offers the categories of its type', () => {
  const { w } = boot({ customCats: { in: ['奖学金'], out: ['宠物'] } });
  const $ = (id) => w.document.getElementById(id);
  const options = () => [...$('rCat').options].map((o) => o.value);
  $('rType').value = 'in';
  $('rType').dispatchEvent(new w.Event('change'));
  assert.deepEqual(options(), [...w.incomeCats()]);
  assert.equal(options().at(-1), '奖学金');
  $('rType').value = 'out';
  $('rType').dispatchEvent(new w.Event('change'));
  assert.deepEqual(options(), [...w.expenseCats()]);
  assert.equal(options().at(-1), '宠物');
});
