// Accounts kept in other currencies than the yuan: the account form's
// currency, their own sign wherever their amounts show, and yuan totals (the
// month's tiles, net worth, the balance chart, budgets) that never count them,
// with their own totals listed beside per currency.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain, tx } = require('./lib.js');

const ACCOUNTS = [
  { id: 'cash', name: '现金', type: '现金', initial: 0 },
  { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
  { id: 'eur', name: 'N26', type: '银行卡', initial: 500, currency: 'EUR' },
  { id: 'usd', name: 'Chase', type: '信用卡', initial: -300, currency: 'USD' },
];

function open() {
  const book = {
    txs: [
      tx('2024-05-03', 100, 'in', '工资'),
      tx('2024-05-04', 30, 'out', '餐饮'),
      tx('2024-05-05', 45.5, 'out', '餐饮', { accountId: 'eur', currency: 'EUR' }),
      tx('2024-05-06', 2000, 'in', '工资', { accountId: 'eur', currency: 'EUR' }),
    ],
    accounts: ACCOUNTS.map((a) => ({ ...a })),
    budget: 0, catBudgets: { 餐饮: 100 }, recurring: [], goals: [], loans: [], customCats: { in: [], out: [] }, rules: [], learned: {},
  };
  const p = loadPage({ now: '2024-05-15T10:00:00', storage: { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(book) } });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const $ = (id) => p.document.getElementById(id);
  const click = (el) => el.dispatchEvent(new p.window.MouseEvent('click', { bubbles: true }));
  const tiles = (id) => Array.from($(id).querySelectorAll('.stat'), (s) => [s.querySelector('.label').textContent, s.querySelector('.value').textContent]);
  return { ...p, $, click, tiles, book: () => p.fw.state.state.book };
}

test('yuan totals leave other currencies out; each currency is listed beside them', () => {
  const app = open();
  const { $, tiles } = app;
  const month = Object.fromEntries(tiles('stats'));
  assert.equal(month['收入'], '¥100.00');
  assert.equal(month['支出'], '¥30.00');
  assert.deepEqual(tiles('assetStats'), [
    ['总资产', '¥70.00'], ['总负债', '¥0.00'], ['净资产', '¥70.00'], ['待收（别人欠我）', '¥0.00'], ['待还（我欠别人）', '¥0.00'],
    ['净资产 EUR', '€2,454.50'], ['净资产 USD', '-$300.00'],
  ]);
  const nw = app.fw['ledger/accounts'].netWorth(app.book());
  assert.deepEqual([nw.assets, nw.liabilities, nw.net], [70, 0, 70]);
  assert.deepEqual(plain(nw.others.map((o) => [o.currency, o.assets, o.liabilities, o.net])), [['EUR', 2454.5, 0, 2454.5], ['USD', 0, 300, -300]]);

  // The balance chart: yuan accounts on one scale, each other currency on its own.
  const dist = $('accountDist');
  assert.deepEqual(Array.from(dist.querySelectorAll('[data-currency]'), (d) => d.textContent), ['EUR', 'USD']);
  assert.deepEqual(Array.from(dist.querySelectorAll('.amt'), (a) => a.textContent), ['¥70.00', '€2,454.50', '-$300.00']);
  const widths = Array.from(dist.querySelectorAll('.bar i'), (i) => i.style.width);
  assert.deepEqual(widths, ['100%', '100%', '100%'], 'no bar is measured against another currency');

  // The accounts panel and the list show each amount with its own sign.
  const accounts = $('accountsList').textContent;
  assert.match(accounts, /N26.*EUR · 初始 €500\.00.*€2,454\.50/);
  assert.match(accounts, /Chase.*USD · 初始 -\$300\.00 · 欠款 \$300\.00.*-\$300\.00/);
  assert.match($('tbody').textContent, /-€45\.50/);
  // A category budget counts only the yuan spent.
  const used = app.fw['ledger/budgets'].catBudgetStatus(app.book(), '2024-05').find((x) => x.cat === '餐饮').used;
  assert.equal(used, 30);
});

test('the account form sets and keeps the currency; changing it moves the account\'s records with it', () => {
  const app = open();
  const { $, click, book } = app;
  assert.equal($('aCurrency').value, 'CNY', 'the yuan by default');
  $('aName').value = 'Maybank';
  $('aType').value = '银行卡';
  $('aCurrency').value = 'MYR';
  click($('accountBtn'));
  const acc = book().accounts.at(-1);
  assert.deepEqual([acc.name, acc.currency], ['Maybank', 'MYR']);
  assert.equal($('aCurrency').value, 'CNY', 'the form starts over in yuan');
  // A record on it carries its currency and stays out of the yuan totals.
  app.fw['ledger/transactions'].addTx(book(), '2024-05-10', 'GRAB', 12, 'out', '手动', { accountId: acc.id });
  assert.equal(book().txs.at(-1).currency, 'MYR');
  // Editing loads the currency; setting yuan makes its records yuan again.
  click($('accountsList').querySelector('[data-acc-edit="' + acc.id + '"]'));
  assert.equal($('aCurrency').value, 'MYR');
  $('aCurrency').value = 'CNY';
  click($('accountBtn'));
  assert.equal(book().accounts.at(-1).currency, 'CNY');
  assert.equal(book().txs.at(-1).currency, undefined);
  assert.equal(Object.fromEntries(app.tiles('stats'))['支出'], '¥42.00');
  // The import picker names the currency of an account abroad and offers a new one.
  const picker = Array.from($('importAccount').options, (o) => o.textContent);
  assert.ok(picker.includes('N26 · EUR') && picker.at(-1) === '新建账户（按账单币种）', picker.join('|'));
});

test('an account saved before accounts had currencies is in yuan', () => {
  const app = open();
  const { accountCurrency, netWorth } = app.fw['ledger/accounts'];
  assert.equal(accountCurrency({ id: 'old', name: '旧卡', type: '银行卡', initial: 5 }), 'CNY');
  const b = app.book();
  b.accounts = [{ id: 'old', name: '旧卡', type: '银行卡', initial: 5 }];
  b.txs = [];
  assert.deepEqual(plain(netWorth(b)), { assets: 5, liabilities: 0, net: 5 });
});

// The import card: a file in euros goes to the book's euro account, or to one
// made for it with the picker's last choice; a file without a header row is
// read with its columns named in the summary.
test('the import card books each currency into its own account and names the columns it took', async () => {
  const app = open();
  const { $, book } = app;
  const choose = async (text, name, picked) => {
    $('importAccount').value = picked || '';
    const input = $('file');
    Object.defineProperty(input, 'files', { configurable: true, value: [new app.window.File([Buffer.from(text)], name)] });
    $('toast').textContent = '';
    input.dispatchEvent(new app.window.Event('change'));
    for (let i = 0; i < 200 && !$('toast').textContent; i++) await new Promise((r) => setTimeout(r, 10));
    return $('toast').textContent;
  };
  const n26 = '"Date","Payee","Account number","Transaction type","Payment reference","Amount (EUR)"\n'
    + '"2024-05-03","Boulangerie","","Paiement MasterCard","","-4.5"\n';
  assert.equal(await choose(n26, 'n26.csv'), '导入完成：新增 1 笔，记入 N26');
  assert.equal(await choose(n26, 'n26.csv'), '导入完成：新增 0 笔，记入 N26，跳过重复 1 笔');
  // The same transaction is not booked twice, whichever account is chosen.
  assert.equal(await choose(n26, 'n26.csv', '__new__'), '导入完成：新增 0 笔，记入 EUR，新建账户 EUR，跳过重复 1 笔');
  assert.equal(await choose(n26.replace('-4.5', '-6'), 'n26b.csv', '__new__'), '导入完成：新增 1 笔，记入 EUR 2，新建账户 EUR 2');
  assert.deepEqual(plain(book().accounts.slice(-2).map((a) => [a.name, a.currency]).flat()), ['EUR', 'EUR', 'EUR 2', 'EUR']);
  // None of it in the yuan tiles.
  assert.equal(Object.fromEntries(app.tiles('stats'))['支出'], '¥30.00');

  const td = '05/02/2024,STARBUCKS,4.75,,1245.25\n05/08/2024,PAYROLL,,1500.00,2745.25\n05/13/2024,HYDRO,120.30,,2624.95\n';
  assert.equal(await choose(td, 'accountactivity.csv', 'bank'),
    '导入完成：新增 3 笔，记入 银行卡；银行卡 余额与账单不符：账上 ¥1,374.95，账单 ¥2,624.95；accountactivity.csv 没有标题行，按列读取：日期（第 1 列）、说明（第 2 列）、支出（第 3 列）、收入（第 4 列）、余额（第 5 列）');
  assert.deepEqual(plain(book().txs.slice(-3).map((t) => [t.date, t.type, t.amount]).flat()),
    ['2024-05-02', 'out', 4.75, '2024-05-08', 'in', 1500, '2024-05-13', 'out', 120.3]);
});

test('no transfer moves yuan into an account in another currency', () => {
  const app = open();
  const { $, click, book } = app;
  const before = book().txs.length;
  $('fType').value = 'transfer';
  $('fType').dispatchEvent(new app.window.Event('change'));
  $('fAmount').value = '100';
  $('fAccount').value = 'cash';
  $('fToAccount').value = 'eur';
  click($('formBtn'));
  assert.equal($('toast').textContent, '两个账户的币种不同，还不能直接转账');
  assert.equal(book().txs.length, before);
  $('fToAccount').value = 'bank';
  click($('formBtn'));
  assert.equal(book().txs.length, before + 1, 'between two yuan accounts it goes through');
});
