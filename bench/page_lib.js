// Shared by the page benches: headless chromium on the assembled page, and a
// book the size of a busy small shop, built inside the page.
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { chromiumPath } = require('../tests/e2e/lib.js');

const PAGE = path.resolve(process.env.FERROWICK_PAGE || path.join(__dirname, '..', 'build', 'ferrowick.html'));

async function openPage() {
  const browser = await chromium.launch({
    executablePath: chromiumPath(), headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.goto(pathToFileURL(PAGE).href);
  // Page globals the benches drive; defined here once for every evaluate.
  await page.evaluate(() => {
    // n entries spread evenly over the `months` calendar months ending with
    // the current one; `accounts` accounts (every fourth a credit card);
    // with `panels`, budgets, bills, goals, loans, rules and habits as well.
    window.benchBook = ({ n, months, accounts, panels }) => {
      const now = new Date();
      const monthKeys = [];
      for (let i = months - 1; i >= 0; i--) {
        const d = new Date(now.getFullYear(), now.getMonth() - i, 1);
        monthKeys.push(d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0'));
      }
      const accs = [];
      for (let a = 0; a < accounts; a++) {
        const card = a % 4 === 3;
        accs.push({ id: 'acc' + a, name: (card ? '信用卡' : '账户') + a, type: card ? '信用卡' : a % 2 ? '银行卡' : '现金',
          initial: card ? 0 : 1000 * a, creditLimit: card ? 20000 : 0, repayDay: card ? 10 : 0 });
      }
      const out = EXPENSE_CATS.filter((c) => c !== '转账还款');
      const list = [];
      for (let i = 0; i < n; i++) {
        const month = monthKeys[i % months];
        const day = 1 + (Math.floor(i / months) * 7) % 28;
        const date = month + '-' + String(day).padStart(2, '0');
        const kind = i % 50 === 7 ? 'transfer' : i % 9 === 0 ? 'in' : 'out';
        const cat = kind === 'transfer' ? '转账' : kind === 'in' ? INCOME_CATS[i % INCOME_CATS.length]
          : i % 40 === 3 ? '转账还款' : out[i % out.length];
        const desc = kind === 'transfer' ? '转账：账户' : '商户' + (i % 500) + ' · ' + (i % 3 ? '午饭' : '日用品');
        const amount = kind === 'in' ? 200 + (i % 50) * 37.5 : 1 + (i % 997) / 10;
        const t = { id: 'b' + String(i).padStart(7, '0'), key: date + '|' + fix2(amount) + '|' + desc + '|' + kind,
          date, desc, amount, type: kind, cat, source: i % 3 ? '示例' : '支付宝账单', accountId: accounts ? 'acc' + (i % accounts) : null,
          tags: i % 5 ? [] : ['出差'], note: i % 7 ? '' : '备注 ' + i, reimburse: i % 13 === 0 };
        if (kind === 'transfer') t.toAccountId = 'acc' + ((i + 1) % Math.max(1, accounts));
        list.push(t);
      }
      txs = list;
      S.txs = txs;
      S.accounts = accs;
      if (panels) {
        S.catBudgets = { 餐饮: 1500, 交通: 300, 购物: 800, 娱乐: 200, 住房: 3000, 医疗: 500 };
        S.recurring = [
          { id: 'r1', name: '房租', amount: 2500, type: 'out', cat: '住房', accountId: 'acc1', freq: 'monthly', nextDate: '2099-01-05', active: true },
          { id: 'r2', name: '工资', amount: 9000, type: 'in', cat: '工资', accountId: 'acc1', freq: 'monthly', nextDate: '2099-01-10', active: true },
          { id: 'r3', name: '视频会员', amount: 25, type: 'out', cat: '娱乐', accountId: 'acc3', freq: 'monthly', nextDate: '2099-01-12', active: false },
          { id: 'r4', name: '买菜', amount: 150, type: 'out', cat: '餐饮', accountId: 'acc0', freq: 'weekly', nextDate: '2099-01-02', active: true },
          { id: 'r5', name: '域名', amount: 80, type: 'out', cat: '水电通讯', accountId: 'acc2', freq: 'yearly', nextDate: '2099-03-01', active: true },
        ];
        S.goals = [
          { id: 'g1', name: '换手机', target: 6000, saved: 2500, deadline: '2099-06-01' },
          { id: 'g2', name: '旅行', target: 10000, saved: 12000, deadline: '' },
          { id: 'g3', name: '备用金', target: 20000, saved: 100, deadline: '' },
        ];
        S.loans = [
          { id: 'l1', person: '小王', dir: 'out', amount: 500, date: '2026-01-03', due: '', settled: false },
          { id: 'l2', person: '小李', dir: 'in', amount: 1200, date: '2025-11-03', due: '2026-02-01', settled: false },
          { id: 'l3', person: '老张', dir: 'out', amount: 300, date: '2025-05-03', due: '', settled: true },
          { id: 'l4', person: '阿强', dir: 'in', amount: 80, date: '2025-07-03', due: '', settled: false },
        ];
        S.customCats = { out: ['宠物', '进货'], in: ['房租收入'] };
        S.rules = [{ keyword: '商户1', cat: '购物' }, { keyword: '房东', cat: '住房' }, { keyword: '淘宝', cat: '购物' }];
        learned = { 商户2: '餐饮', 商户3: '交通', 商户4: '购物', 星巴克: '餐饮', 滴滴: '交通' };
        S.learned = learned;
      } else {
        S.catBudgets = {};
        S.recurring = [];
        S.goals = [];
        S.loans = [];
        S.customCats = { out: [], in: [] };
        S.rules = [];
        learned = {};
        S.learned = learned;
      }
      budget = panels ? 8000 : 0;
      refreshSelects();
      return monthKeys[months - 1];
    };

    // One redraw: the script's own time, then the style and layout it leaves
    // to the browser (forced here, as the next frame would).
    window.benchRedraw = (f) => {
      const t0 = performance.now();
      f();
      const t1 = performance.now();
      void document.body.offsetHeight;
      const t2 = performance.now();
      return { js: t1 - t0, layout: t2 - t1 };
    };

    // Median of reps redraws (after one warm-up), js and layout apart.
    window.benchMedian = (f, reps) => {
      benchRedraw(f);
      const runs = [];
      for (let i = 0; i < reps; i++) runs.push(benchRedraw(f));
      const mid = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const js = mid(runs.map((r) => r.js));
      const layout = mid(runs.map((r) => r.layout));
      return { js, layout, total: mid(runs.map((r) => r.js + r.layout)) };
    };

    // Wraps the named page functions so that each call adds its time to a
    // table (nested calls count in their callers too); returns the table and
    // an undo.
    window.benchProfile = (names) => {
      const table = {};
      const saved = {};
      for (const name of names) {
        const f = window[name];
        if (typeof f !== 'function') continue;
        saved[name] = f;
        table[name] = 0;
        window[name] = function () {
          const t0 = performance.now();
          try { return f.apply(this, arguments); } finally { table[name] += performance.now() - t0; }
        };
      }
      return { table, undo: () => { for (const name of Object.keys(saved)) window[name] = saved[name]; } };
    };
  });
  return { browser, page };
}

function ms(x) {
  return x.toFixed(1).padStart(8);
}

module.exports = { openPage, ms, PAGE };
