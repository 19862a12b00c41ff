// Accounts, net worth, loans and savings goals: the ledger functions, the
// controls that drive them and the panels that show them.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

function open(opts = {}) {
  // Chinese display, whatever the test machine's language.
  const storage = { ferrowick_lang: 'zh', ...(opts.storage || {}) };
  const p = loadPage({ now: '2024-05-15T10:00:00', ...opts, storage });
  const run = (code) => p.window.eval(code);
  const $ = (id) => p.document.getElementById(id);
  const click = (el) => el.dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));
  return { ...p, run, $, click, toastText: () => $('toast').textContent };
}

// A book with a credit card and a few records on the default accounts.
function withCard(app, card) {
  app.run(`S.accounts.push(${JSON.stringify({ id: 'card', name: '招行信用卡', type: '信用卡', ...card })})`);
}

test('balances follow every record of their account', async (t) => {
  const cases = [
    {
      name: 'credit card starting in debt, with an expense',
      card: { initial: -2000, creditLimit: 10000, repayDay: 8 },
      records: `addTx('2024-05-01', '超市', 300, 'out', '手动', { accountId: 'card', cat: '购物' })`,
      want: { card: -2300, debt: 2300, avail: 7700 },
    },
    {
      name: 'transfer from the bank card pays the card down',
      card: { initial: -2000, creditLimit: 1000 },
      records: `addTransfer('2024-05-02', 500, 'bank', 'card')`,
      want: { card: -1500, bank: -500, debt: 1500, avail: 0 },
    },
    {
      name: 'an uncounted 转账还款 expense still lowers its account',
      card: { initial: 0 },
      records: `addTx('2024-05-03', '还信用卡', 80, 'out', '手动', { accountId: 'cash', cat: '转账还款' })`,
      want: { cash: -80, card: 0, debt: 0, avail: 0 },
    },
    {
      name: 'sums round to cents with an exact half upward',
      card: { initial: 0.1 },
      records: `addTx('2024-05-03', 'a', 0.2, 'in', '手动', { accountId: 'card', cat: '工资' });
                addTx('2024-05-03', 'b', 0.125, 'in', '手动', { accountId: 'cash', cat: '工资' })`,
      want: { card: 0.3, cash: 0.13, debt: 0 },
    },
    {
      name: 'a card with a positive balance owes nothing; missing initial counts 0',
      card: { initial: 'x' },
      records: `addTx('2024-05-04', '退款', 40, 'in', '手动', { accountId: 'card', cat: '退款' })`,
      want: { card: 40, debt: 0 },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const app = open();
      withCard(app, c.card);
      app.run(c.records);
      const got = JSON.parse(app.run(`JSON.stringify({
        card: accountBalance(S.accounts.find(a => a.id === 'card')),
        bank: accountBalance(S.accounts.find(a => a.id === 'bank')),
        cash: accountBalance(S.accounts.find(a => a.id === 'cash')),
        debt: creditCardDebt(S.accounts.find(a => a.id === 'card')),
        avail: availableCredit(S.accounts.find(a => a.id === 'card')),
      })`));
      for (const [k, v] of Object.entries(c.want)) assert.equal(got[k], v, k);
    });
  }
});

test('net worth: accounts, open loans, transfers and deleted accounts', () => {
  const app = open();
  assert.deepEqual(JSON.parse(app.run('JSON.stringify(netWorth())')), { assets: 0, liabilities: 0, net: 0 });

  withCard(app, { initial: -2000 });
  app.run(`addTx('2024-05-01', '工资', 8000, 'in', '手动', { accountId: 'bank', cat: '工资' })`);
  const nw = () => JSON.parse(app.run('JSON.stringify(netWorth())'));
  assert.deepEqual(nw(), { assets: 8000, liabilities: 2000, net: 6000 });

  app.run(`addTransfer('2024-05-02', 500, 'bank', 'card')`);
  assert.deepEqual(nw(), { assets: 7500, liabilities: 1500, net: 6000 });

  const lent = app.run(`addLoan('小王', 'out', 200, '', '').id`);
  app.run(`addLoan('老李', 'in', 300, '2024-05-01', '2024-06-01')`);
  assert.deepEqual(JSON.parse(app.run('JSON.stringify(loanTotals())')), { receivable: 200, payable: 300 });
  assert.deepEqual(nw(), { assets: 7700, liabilities: 1800, net: 5900 });
  assert.equal(app.run('S.loans[0].date'), '2024-05-15', 'a loan without a date is dated today');

  assert.equal(app.run(`settleLoan(${JSON.stringify(lent)})`), true);
  assert.equal(app.run(`settleLoan('nope')`), false);
  assert.deepEqual(JSON.parse(app.run('JSON.stringify(loanTotals())')), { receivable: 0, payable: 300 });

  // The card's records stay, but no longer enter any balance.
  app.run(`removeAccount('card')`);
  assert.deepEqual(nw(), { assets: 7500, liabilities: 300, net: 7200 });
  assert.equal(app.run(`accountName(txs[1].toAccountId)`), '未分配');
});

test('goal deposits are rounded to cents each time and saved', () => {
  const app = open();
  const id = app.run(`addGoal('换手机', '6000', 'x', '').id`);
  assert.deepEqual(JSON.parse(app.run('JSON.stringify(S.goals[0])')),
    { id, name: '换手机', target: 6000, saved: 0, deadline: '' });
  assert.equal(app.run(`depositGoal(${JSON.stringify(id)}, 0.1)`), true);
  assert.equal(app.run(`depositGoal(${JSON.stringify(id)}, '0.2')`), true);
  assert.equal(app.run('S.goals[0].saved'), 0.3);
  assert.equal(app.run(`depositGoal('gone', 5)`), false);
  const stored = JSON.parse(app.window.localStorage.getItem('ferrowick_v2_default'));
  assert.equal(stored.goals[0].saved, 0.3);
});

test('account form: add, refuse, edit keeps the id, cancel, delete', () => {
  let answer = true;
  const app = open({ confirm: () => answer });
  const { $, click } = app;

  click($('accountBtn'));
  assert.equal(app.toastText(), '先填账户名');
  assert.equal(app.run('S.accounts.length'), 4);

  $('aName').value = '  招行信用卡 ';
  $('aType').value = '信用卡';
  $('aInitial').value = '-2000';
  $('aLimit').value = '10000';
  $('aRepayDay').value = '8';
  click($('accountBtn'));
  assert.equal(app.toastText(), '账户已添加');
  const acc = JSON.parse(app.run('JSON.stringify(S.accounts[4])'));
  assert.deepEqual({ ...acc, id: undefined },
    { id: undefined, name: '招行信用卡', type: '信用卡', initial: -2000, creditLimit: 10000, repayDay: 8 });
  assert.deepEqual(['aName', 'aInitial', 'aLimit', 'aRepayDay'].map((f) => $(f).value), ['', '', '', '']);
  assert.equal($('aType').value, '信用卡', 'the type choice stays');
  assert.ok([...$('fAccount').options].some((o) => o.value === acc.id), 'selectors refreshed');

  app.run(`addTx('2024-05-01', '超市', 300, 'out', '手动', { accountId: ${JSON.stringify(acc.id)}, cat: '购物' })`);
  click($('accountsList').querySelector(`[data-acc-edit="${acc.id}"]`));
  assert.deepEqual(['aName', 'aType', 'aInitial', 'aLimit', 'aRepayDay'].map((f) => $(f).value),
    ['招行信用卡', '信用卡', '-2000', '10000', '8']);
  assert.equal($('accountBtn').textContent, '保存账户');
  assert.equal($('cancelAccountBtn').hidden, false);

  $('aName').value = '招行卡';
  $('aLimit').value = '';
  click($('accountBtn'));
  assert.equal(app.toastText(), '账户已更新');
  assert.equal(app.run('S.accounts.length'), 5);
  assert.equal(app.run('S.accounts[4].id'), acc.id);
  assert.equal(app.run('S.accounts[4].creditLimit'), 0);
  assert.equal(app.run('accountBalance(S.accounts[4])'), -2300, 'its records still point to it');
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
  assert.equal(app.run('S.accounts.length'), 5);
  assert.match(app.dialogs.at(-1).msg, /^删除账户「现金」？已有账目会保留，只是账户显示为未分配。$/);
  answer = true;
  click($('accountsList').querySelector('[data-acc-del="cash"]'));
  assert.equal(app.toastText(), '账户已删除');
  assert.equal(app.run('defaultAccountId()'), 'bank', 'the next account becomes the default');
  assert.equal($('accountsList').querySelector('[data-acc-del="cash"]'), null);
});

test('an account deleted while it is in the form is added again on save, not lost', () => {
  const app = open();
  const { $, click } = app;
  click($('accountsList').querySelector('[data-acc-edit="wechat"]'));
  click($('accountsList').querySelector('[data-acc-del="wechat"]'));
  click($('accountBtn'));
  assert.equal(app.toastText(), '账户已添加');
  assert.equal(app.run('S.accounts.at(-1).name'), '微信');
  assert.notEqual(app.run('S.accounts.at(-1).id'), 'wechat');
});

test('loan and goal controls refuse bad input and act on their rows', () => {
  const app = open();
  const { $, click } = app;

  for (const [person, amount] of [['小王', '-50'], ['', '100'], ['小王', '']]) {
    $('lPerson').value = person;
    $('lAmount').value = amount;
    click($('loanBtn'));
    assert.equal(app.toastText(), '填对方和金额');
  }
  assert.equal(app.run('S.loans.length'), 0);

  $('lPerson').value = ' 小王 ';
  $('lAmount').value = '200';
  $('lDir').value = 'out';
  $('lDate').value = '';
  $('lDue').value = '2024-06-01';
  click($('loanBtn'));
  assert.equal(app.toastText(), '借贷已记录');
  assert.deepEqual(JSON.parse(app.run('JSON.stringify(S.loans[0])')), {
    id: app.run('S.loans[0].id'), person: '小王', dir: 'out', amount: 200,
    date: '2024-05-15', due: '2024-06-01', settled: false,
  });
  assert.equal($('lPerson').value + $('lAmount').value, '');
  const loanId = app.run('S.loans[0].id');
  click($('loansList').querySelector(`[data-loan-settle="${loanId}"]`));
  assert.equal(app.toastText(), '已标记还清');
  assert.equal(app.run('S.loans[0].settled'), true);
  assert.equal($('loansList').querySelector('[data-loan-settle]'), null, 'a settled loan cannot be reopened');
  click($('loansList').querySelector(`[data-loan-del="${loanId}"]`));
  assert.equal(app.toastText(), '借贷记录已删除');
  assert.equal(app.run('S.loans.length'), 0);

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
    ['', '', '', '2024-12-31']);
  const goalId = app.run('S.goals[0].id');

  for (const v of ['', '0', '-5']) {
    $('dep-' + goalId).value = v;
    click($('goalsList').querySelector(`[data-goal-dep="${goalId}"]`));
    assert.equal(app.toastText(), '先填存入金额');
  }
  $('dep-' + goalId).value = '250.5';
  click($('goalsList').querySelector(`[data-goal-dep="${goalId}"]`));
  assert.equal(app.toastText(), '已存入 ¥250.50');
  assert.equal(app.run('S.goals[0].saved'), 750.5);
  assert.equal($('dep-' + goalId).value, '', 'the redraw rebuilds the field');

  click($('goalsList').querySelector(`[data-goal-del="${goalId}"]`));
  assert.equal(app.toastText(), '目标已删除');
  assert.equal(app.run('S.goals.length'), 0);
  assert.match($('goalsList').textContent, /还没有存钱目标/);
});

test('panels: asset tiles, card lines, goals and loan order', () => {
  const app = open();
  const { $ } = app;
  withCard(app, { initial: -2000, creditLimit: 10000, repayDay: 8 });
  app.run(`S.accounts.push({ id: 'c2', name: '白卡', type: '信用卡', initial: 0, creditLimit: 0, repayDay: 0 })`);
  app.run(`addTx('2024-05-01', '超市', 300, 'out', '手动', { accountId: 'card', cat: '购物' })`);
  app.run(`addLoan('老李', 'in', 100, '2024-01-01', '')`);
  app.run(`settleLoan(S.loans[0].id)`);
  app.run(`addLoan('小王', 'out', 50, '2024-05-10', '2024-06-01')`);
  app.run(`addLoan('小张', 'in', 80, '2024-03-01', '')`);
  app.run(`addGoal('旅行', 1000, 1500, '2024-09-30')`);
  app.run(`addGoal('相机', 3000, 750, '')`);
  app.run('render()');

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
  const app = open();
  const evil = '<img src=x onerror=alert(1)>';
  app.run(`S.accounts.push({ id: 'x"y', name: ${JSON.stringify(evil)}, type: '其他', initial: 0 })`);
  app.run(`addLoan(${JSON.stringify(evil)}, 'out', 5, '', '')`);
  app.run(`addGoal(${JSON.stringify(evil)}, 5, 0, '')`);
  app.run('render()');
  for (const id of ['accountsList', 'loansList', 'goalsList']) {
    assert.equal(app.$(id).querySelector('img'), null, id);
    assert.ok(app.$(id).textContent.includes(evil), id);
  }
  assert.ok(app.$('accountsList').querySelector('[data-acc-del="x\\"y"]'));
});

test('hiding amounts masks every panel amount but keeps per cents, days and dates', () => {
  const app = open();
  const { $, click } = app;
  withCard(app, { initial: -100, creditLimit: 500, repayDay: 12 });
  app.run(`addLoan('小王', 'out', 50, '2024-05-10', '2024-06-01')`);
  app.run(`addGoal('旅行', 1000, 250, '2024-09-30')`);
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
