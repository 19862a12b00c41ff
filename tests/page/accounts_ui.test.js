// The accounts card on the page: the account, loan and goal forms and row
// buttons, what the panels show, and the amount and dark-mode switches.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain, tx } = require('./lib.js');

const DEFAULT_ACCOUNTS = [
  { id: 'cash', name: '现金', type: '现金', initial: 0 },
  { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
  { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
  { id: 'wechat', name: '微信', type: '微信', initial: 0 },
];
const CARD = { id: 'card', name: '招行信用卡', type: '信用卡', initial: -2000, creditLimit: 10000, repayDay: 8 };

// book: the stored state of the default book before the page starts.
function open(opts = {}) {
  // Chinese display, whatever the test machine's language.
  const storage = { ferrowick_lang: 'zh', ...(opts.storage || {}) };
  if (opts.book) storage.ferrowick_v2_default = JSON.stringify(opts.book);
  const p = loadPage({ now: '2024-05-15T10:00:00', ...opts, storage });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const $ = (id) => p.document.getElementById(id);
  const click = (el) => el.dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));
  const stored = () => JSON.parse(p.window.localStorage.getItem('ferrowick_v2_default'));
  return { ...p, $, click, stored, book: () => p.fw.state.state.book, toastText: () => $('toast').textContent };
}

test('account form: add, refuse, edit keeps the id, cancel, delete', () => {
  let answer = true;
  const app = open({ confirm: () => answer });
  const { $, click, book } = app;

  click($('accountBtn'));
  assert.equal(app.toastText(), '先填账户名');
  assert.equal(book().accounts.length, 4);

  $('aName').value = '  招行信用卡 ';
  $('aType').value = '信用卡';
  $('aInitial').value = '-2000';
  $('aLimit').value = '10000';
  $('aRepayDay').value = '8';
  click($('accountBtn'));
  assert.equal(app.toastText(), '账户已添加');
  const acc = plain(book().accounts[4]);
  assert.deepEqual({ ...acc, id: undefined },
    { id: undefined, name: '招行信用卡', type: '信用卡', initial: -2000, creditLimit: 10000, repayDay: 8, currency: 'CNY' });
  assert.deepEqual(app.stored().accounts[4], acc, 'saved');
  assert.deepEqual(['aName', 'aInitial', 'aLimit', 'aRepayDay'].map((f) => $(f).value), ['', '', '', '']);
  assert.equal($('aType').value, '现金', 'the type goes back to the first choice');
  assert.ok([...$('fAccount').options].some((o) => o.value === acc.id), 'selectors refreshed');

  book().txs.push(tx('2024-05-01', 300, 'out', '购物', { accountId: acc.id }));
  click($('accountsList').querySelector(`[data-acc-edit="${acc.id}"]`));
  assert.deepEqual(['aName', 'aType', 'aInitial', 'aLimit', 'aRepayDay'].map((f) => $(f).value),
    ['招行信用卡', '信用卡', '-2000', '10000', '8']);
  assert.equal($('accountBtn').textContent, '保存账户');
  assert.equal($('cancelAccountBtn').hidden, false);

  $('aName').value = '招行卡';
  $('aLimit').value = '';
  click($('accountBtn'));
  assert.equal(app.toastText(), '账户已更新');
  assert.equal(book().accounts.length, 5);
  assert.equal(book().accounts[4].id, acc.id);
  assert.equal(book().accounts[4].creditLimit, 0);
  assert.equal(app.stored().accounts[4].name, '招行卡');
  assert.equal($('accountsList').querySelectorAll('.item')[4].querySelector('b.out').textContent, '-¥2,300.00',
    'its records still point to it');
  assert.equal($('accountBtn').textContent, '添加账户');
  assert.equal($('cancelAccountBtn').hidden, true);

  // Cancel leaves the fields as they are and the next save adds.
  click($('accountsList').querySelector('[data-acc-edit="bank"]'));
  click($('cancelAccountBtn'));
  assert.equal($('aName').value, '银行卡');
  assert.equal($('accountBtn').textContent, '添加账户');
  assert.equal($('cancelAccountBtn').hidden, true);

  answer = false;
  click($('accountsList').querySelector('[data-acc-del="cash"]'));
  assert.equal(book().accounts.length, 5);
  assert.match(app.dialogs.at(-1).msg, /^删除账户「现金」？已有账目会保留，只是账户显示为未分配。$/);
  answer = true;
  click($('accountsList').querySelector('[data-acc-del="cash"]'));
  assert.equal(app.toastText(), '账户已删除');
  assert.deepEqual(app.stored().accounts.map((a) => a.id), ['bank', 'alipay', 'wechat', acc.id]);
  assert.equal($('fAccount').options[0].value, 'bank', 'the next account becomes the first choice');
  assert.equal($('accountsList').querySelector('[data-acc-del="cash"]'), null);
});

test('an account deleted while it is in the form is added again on save, not lost', () => {
  const app = open();
  const { $, click, book } = app;
  click($('accountsList').querySelector('[data-acc-edit="wechat"]'));
  click($('accountsList').querySelector('[data-acc-del="wechat"]'));
  click($('accountBtn'));
  assert.equal(app.toastText(), '账户已添加');
  assert.equal(book().accounts.at(-1).name, '微信');
  assert.notEqual(book().accounts.at(-1).id, 'wechat');
});

test('loan and goal controls refuse bad input, act on their rows and save', () => {
  const app = open();
  const { $, click, book } = app;

  for (const [person, amount] of [['小王', '-50'], ['', '100'], ['小王', '']]) {
    $('lPerson').value = person;
    $('lAmount').value = amount;
    click($('loanBtn'));
    assert.equal(app.toastText(), '填对方和金额');
  }
  assert.equal(book().loans.length, 0);

  $('lPerson').value = ' 小王 ';
  $('lAmount').value = '200';
  $('lDir').value = 'out';
  $('lDate').value = '';
  $('lDue').value = '2024-06-01';
  click($('loanBtn'));
  assert.equal(app.toastText(), '借贷已记录');
  const loanId = book().loans[0].id;
  const loan = { id: loanId, person: '小王', dir: 'out', amount: 200, date: '2024-05-15', due: '2024-06-01', settled: false,
    accountId: 'cash' };
  assert.deepEqual(plain(book().loans), [loan], 'money lent leaves the default account');
  assert.deepEqual(app.stored().loans, [loan]);
  assert.deepEqual(['lPerson', 'lAmount', 'lDate', 'lDue', 'lDir', 'lAccount'].map((f) => $(f).value),
    ['', '', '', '', 'out', 'cash'], 'nothing of this loan goes with the next');
  const balance = (id) => app.fw['ledger/accounts'].accountBalance(book(), book().accounts.find((a) => a.id === id));
  assert.equal(balance('cash'), -200);
  const netBefore = app.fw['ledger/accounts'].netWorth(book()).net;
  const settleTo = $('settleAcc-' + loanId);
  assert.deepEqual([...settleTo.options].map((o) => o.textContent), ['现金', '银行卡', '支付宝', '微信', '不动账户']);
  assert.equal(settleTo.value, 'cash', 'settling offers the account the money left');
  settleTo.value = 'bank';
  click($('loansList').querySelector(`[data-loan-settle="${loanId}"]`));
  assert.equal(app.toastText(), '已标记还清');
  assert.deepEqual(plain(app.stored().loans[0]),
    { ...loan, settled: true, settledAccountId: 'bank', settledDate: '2024-05-15' });
  assert.deepEqual([balance('cash'), balance('bank')], [-200, 200], 'paid back into the chosen account');
  assert.equal(app.fw['ledger/accounts'].netWorth(book()).net, netBefore, 'settling with an account keeps net worth');
  assert.match($('loansList').querySelector('.sub').textContent, /现金 · 结清账户 银行卡/);
  assert.equal($('loansList').querySelector('[data-loan-settle]'), null, 'a settled loan cannot be reopened');
  click($('loansList').querySelector(`[data-loan-del="${loanId}"]`));
  assert.equal(app.toastText(), '借贷记录已删除');
  assert.deepEqual(app.stored().loans, []);

  for (const [name, target] of [['换手机', '0'], ['', '6000'], ['换手机', '-1']]) {
    $('gName').value = name;
    $('gTarget').value = target;
    click($('goalBtn'));
    assert.equal(app.toastText(), '填目标名和目标金额');
  }
  $('gName').value = '换手机';
  $('gTarget').value = '6000';
  $('gSaved').value = '500';
  $('gDeadline').value = '2024-12-31';
  click($('goalBtn'));
  assert.equal(app.toastText(), '存钱目标已添加');
  assert.deepEqual(['gName', 'gTarget', 'gSaved', 'gDeadline'].map((f) => $(f).value),
    ['', '', '', ''], 'the deadline does not go with the next goal');
  const goalId = book().goals[0].id;
  assert.deepEqual(app.stored().goals, [{ id: goalId, name: '换手机', target: 6000, saved: 500, deadline: '2024-12-31' }]);

  for (const v of ['', '0', '-5']) {
    $('dep-' + goalId).value = v;
    click($('goalsList').querySelector(`[data-goal-dep="${goalId}"]`));
    assert.equal(app.toastText(), '先填存入金额');
  }
  $('dep-' + goalId).value = '250.5';
  click($('goalsList').querySelector(`[data-goal-dep="${goalId}"]`));
  assert.equal(app.toastText(), '已存入 ¥250.50');
  assert.equal(book().goals[0].saved, 750.5);
  assert.equal(app.stored().goals[0].saved, 750.5);
  assert.equal($('dep-' + goalId).value, '', 'the redraw rebuilds the field');

  click($('goalsList').querySelector(`[data-goal-del="${goalId}"]`));
  assert.equal(app.toastText(), '目标已删除');
  assert.deepEqual(app.stored().goals, []);
  assert.match($('goalsList').textContent, /还没有存钱目标/);
});

test('panels: asset tiles, card lines, goals and loan order', () => {
  const app = open({
    book: {
      accounts: [...DEFAULT_ACCOUNTS, CARD, { id: 'c2', name: '白卡', type: '信用卡', initial: 0, creditLimit: 0, repayDay: 0 }],
      txs: [tx('2024-05-01', 300, 'out', '购物', { accountId: 'card' })],
      loans: [
        { id: 'l1', person: '老李', dir: 'in', amount: 100, date: '2024-01-01', due: '', settled: true },
        { id: 'l2', person: '小王', dir: 'out', amount: 50, date: '2024-05-10', due: '2024-06-01', settled: false },
        { id: 'l3', person: '小张', dir: 'in', amount: 80, date: '2024-03-01', due: '', settled: false },
      ],
      goals: [
        { id: 'g1', name: '旅行', target: 1000, saved: 1500, deadline: '2024-09-30' },
        { id: 'g2', name: '相机', target: 3000, saved: 750, deadline: '' },
      ],
    },
  });
  const { $ } = app;

  const tiles = [...$('assetStats').querySelectorAll('.stat')].map((s) =>
    [s.querySelector('.label').textContent, s.querySelector('.value').textContent, s.querySelector('.value').className]);
  assert.deepEqual(tiles, [
    ['总资产', '¥50.00', 'value in'],
    ['总负债', '¥2,380.00', 'value out'],
    ['净资产', '-¥2,330.00', 'value out'],
    ['待收（别人欠我）', '¥50.00', 'value'],
    ['待还（我欠别人）', '¥80.00', 'value'],
  ]);

  const subs = [...$('accountsList').querySelectorAll('.sub')].map((s) => s.textContent);
  assert.equal(subs[4], '信用卡 · 初始 -¥2,000.00 · 欠款 ¥2,300.00 · 额度 ¥10,000.00 · 还可用 ¥7,700.00 · 每月 8 号还款');
  assert.equal(subs[5], '信用卡 · 初始 ¥0.00 · 欠款 ¥0.00');
  const cardBal = $('accountsList').querySelectorAll('.item')[4].querySelector('b.out');
  assert.equal(cardBal.textContent, '-¥2,300.00');

  const goals = $('goalsList').textContent;
  assert.match(goals, /旅行 ¥1,500.00 \/ ¥1,000.00100% · 截止 2024-09-30/);
  assert.match(goals, /🎉 已达成/);
  assert.match(goals, /相机 ¥750.00 \/ ¥3,000.0025%/);
  assert.match(goals, /还差 ¥2,250.00/);
  const bars = [...$('goalsList').querySelectorAll('.progress i')].map((i) => i.style.width);
  assert.deepEqual(bars, ['100%', '25%']);

  assert.equal($('loansSummary').textContent, '待收 ¥50.00 · 待还 ¥80.00');
  const people = [...$('loansList').querySelectorAll('.item > div:first-child > b')].map((b) => b.textContent);
  assert.deepEqual(people, ['小张', '小王', '老李'], 'open loans by date, then settled');
  const first = $('loansList').querySelector('.item');
  assert.match(first.textContent, /我借入 · 待还/);
  assert.match($('loansList').textContent, /2024-05-10 · 到期 2024-06-01/);
  assert.match($('loansList').querySelectorAll('.item')[2].textContent, /已还清/);
});

test('free text is escaped in every panel', () => {
  const evil = '<img src=x onerror=alert(1)>';
  const app = open({
    book: {
      accounts: [...DEFAULT_ACCOUNTS, { id: 'x"y', name: evil, type: '其他', initial: 0 }],
      loans: [{ id: 'l1', person: evil, dir: 'out', amount: 5, date: '2024-05-15', due: '', settled: false }],
      goals: [{ id: 'g1', name: evil, target: 5, saved: 0, deadline: '' }],
    },
  });
  for (const id of ['accountsList', 'loansList', 'goalsList']) {
    assert.equal(app.$(id).querySelector('img'), null, id);
    assert.ok(app.$(id).textContent.includes(evil), id);
  }
  assert.ok(app.$('accountsList').querySelector('[data-acc-del="x\\"y"]'));
});

test('hiding amounts masks every panel amount but keeps per cents, days and dates', () => {
  const app = open({
    book: {
      accounts: [...DEFAULT_ACCOUNTS, { ...CARD, initial: -100, creditLimit: 500, repayDay: 12 }],
      loans: [{ id: 'l1', person: '小王', dir: 'out', amount: 50, date: '2024-05-10', due: '2024-06-01', settled: false }],
      goals: [{ id: 'g1', name: '旅行', target: 1000, saved: 250, deadline: '2024-09-30' }],
    },
  });
  const { $, click } = app;
  click($('hideBtn'));
  assert.equal($('hideBtn').textContent, '👀 显示金额');
  assert.equal(JSON.parse(app.window.localStorage.getItem('ferrowick_settings')).hideAmounts, true);
  const text = ['assetStats', 'accountsList', 'goalsList', 'loansSummary', 'loansList']
    .map((id) => $(id).textContent).join('\n');
  assert.doesNotMatch(text, /¥\d/);
  assert.match(text, /¥•••/);
  assert.match(text, /25% · 截止 2024-09-30/);
  assert.match(text, /每月 12 号还款/);
  assert.match(text, /2024-05-10 · 到期 2024-06-01/);
  assert.match($('assetStats').textContent, /净资产-¥•••/);
  click($('hideBtn'));
  assert.equal($('hideBtn').textContent, '🙈 隐藏金额');
  assert.match($('goalsList').textContent, /¥250.00/);
});

test('dark mode switches the body class and survives a reload', () => {
  const app = open();
  app.click(app.$('darkBtn'));
  assert.equal(app.document.body.classList.contains('dark'), true);
  assert.equal(app.$('darkBtn').textContent, '☀️ 浅色模式');
  const again = open({ storage: { ferrowick_settings: app.window.localStorage.getItem('ferrowick_settings') } });
  assert.equal(again.document.body.classList.contains('dark'), true);
  assert.equal(again.$('darkBtn').textContent, '☀️ 浅色模式');
  again.click(again.$('darkBtn'));
  assert.equal(again.document.body.classList.contains('dark'), false);
  assert.equal(again.$('darkBtn').textContent, '🌙 深色模式');
});
