// Shared by the page benches: headless chromium on the page with every
// module's exports on `window.fw` (tests/support/page_bundle.js), and a book
// the size of a busy small shop, built inside the page.
//   FERROWICK_BASELINE=<git revision> also opens the page as it was at that
//   revision, so a bench can print each figure beside its baseline of the
//   same run (openPages()).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');
const { chromiumPath } = require('../tests/e2e/lib.js');
const { instrumentedPage, ROOT } = require('../tests/support/page_bundle.js');

const TMP = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-bench-'));
process.on('exit', () => fs.rmSync(TMP, { recursive: true, force: true }));

// The instrumented page of another revision: its page/ taken from git into a
// scratch directory and bundled there the way page_bundle.js bundles ours.
function pageAtRevision(rev) {
  const dir = fs.mkdtempSync(path.join(TMP, 'rev-'));
  const tar = execFileSync('git', ['-C', ROOT, 'archive', rev, 'page', 'tests/support/page_bundle.js'], { maxBuffer: 1 << 28 });
  execFileSync('tar', ['-x', '-C', dir], { input: tar });
  delete require.cache[require.resolve(path.join(dir, 'tests/support/page_bundle.js'))];
  return require(path.join(dir, 'tests/support/page_bundle.js')).instrumentedPage();
}

let browserPromise = null;
function browser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({
      executablePath: chromiumPath(), headless: true,
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--enable-precise-memory-info'],
    });
  }
  return browserPromise;
}

function pageFile(label, html) {
  const file = path.join(TMP, label + '.html');
  fs.writeFileSync(file, html);
  return pathToFileURL(file).href;
}

// One page in a fresh context, with the bench helpers defined in it.
// `before(page)` runs before the page loads (local storage to fill…).
async function openUrl(url, opts = {}) {
  const b = await browser();
  const context = await b.newContext({ locale: 'zh-CN', viewport: opts.viewport || { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  // Opened from disk, local storage holds a few MiB; the books of these
  // benches are larger. A refused write is dropped as if it had been stored,
  // so that each action ends as it does with room (the bench then times the
  // write's attempt, not a completed write).
  await page.addInitScript(() => {
    const set = Storage.prototype.setItem;
    Storage.prototype.setItem = function (k, v) {
      try { set.call(this, k, v); } catch (e) { if (!(e && e.name === 'QuotaExceededError')) throw e; }
    };
  });
  if (opts.before) await opts.before(page, url);
  await page.goto(url);
  // Served by the host, the page starts once the data file is in.
  await page.waitForFunction(() => !('ferrowickEarly' in window) || document.documentElement.hasAttribute('data-started'));
  await page.evaluate(definePageHelpers);
  return { context, page };
}

function definePageHelpers() {
  const fw = window.fw;
  const S = () => fw.state.state.book;
  // n entries spread evenly over the `months` calendar months ending with
  // the current one; `accounts` accounts (every fourth a credit card);
  // with `panels`, budgets, bills, goals, loans, rules and habits as well.
  window.benchEntries = ({ n, months, accounts }) => {
    const { EXPENSE_CATS, INCOME_CATS } = fw['ledger/categories'];
    const { fix2 } = fw.format;
    const now = new Date();
    const monthKeys = [];
    for (let i = months - 1; i >= 0; i--) {
      const d = new Date(now.getFullYear(), now.getMonth() - i, 1);
      monthKeys.push(d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0'));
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
    return { list, month: monthKeys[months - 1] };
  };
  window.benchAccounts = (accounts) => {
    const accs = [];
    for (let a = 0; a < accounts; a++) {
      const card = a % 4 === 3;
      accs.push({ id: 'acc' + a, name: (card ? '信用卡' : '账户') + a, type: card ? '信用卡' : a % 2 ? '银行卡' : '现金',
        initial: card ? 0 : 1000 * a, creditLimit: card ? 20000 : 0, repayDay: card ? 10 : 0 });
    }
    return accs;
  };
  window.benchBook = ({ n, months, accounts, panels }) => {
    const { list, month } = benchEntries({ n, months, accounts });
    const book = S();
    book.txs = list;
    book.accounts = benchAccounts(accounts);
    if (panels) {
      book.catBudgets = { 餐饮: 1500, 交通: 300, 购物: 800, 娱乐: 200, 住房: 3000, 医疗: 500 };
      book.recurring = [
        { id: 'r1', name: '房租', amount: 2500, type: 'out', cat: '住房', accountId: 'acc1', freq: 'monthly', nextDate: '2099-01-05', active: true },
        { id: 'r2', name: '工资', amount: 9000, type: 'in', cat: '工资', accountId: 'acc1', freq: 'monthly', nextDate: '2099-01-10', active: true },
        { id: 'r3', name: '视频会员', amount: 25, type: 'out', cat: '娱乐', accountId: 'acc3', freq: 'monthly', nextDate: '2099-01-12', active: false },
        { id: 'r4', name: '买菜', amount: 150, type: 'out', cat: '餐饮', accountId: 'acc0', freq: 'weekly', nextDate: '2099-01-02', active: true },
        { id: 'r5', name: '域名', amount: 80, type: 'out', cat: '水电通讯', accountId: 'acc2', freq: 'yearly', nextDate: '2099-03-01', active: true },
      ];
      book.goals = [
        { id: 'g1', name: '换手机', target: 6000, saved: 2500, deadline: '2099-06-01' },
        { id: 'g2', name: '旅行', target: 10000, saved: 12000, deadline: '' },
        { id: 'g3', name: '备用金', target: 20000, saved: 100, deadline: '' },
      ];
      book.loans = [
        { id: 'l1', person: '小王', dir: 'out', amount: 500, date: '2026-01-03', due: '', settled: false },
        { id: 'l2', person: '小李', dir: 'in', amount: 1200, date: '2025-11-03', due: '2026-02-01', settled: false },
        { id: 'l3', person: '老张', dir: 'out', amount: 300, date: '2025-05-03', due: '', settled: true },
        { id: 'l4', person: '阿强', dir: 'in', amount: 80, date: '2025-07-03', due: '', settled: false },
      ];
      book.customCats = { out: ['宠物', '进货'], in: ['房租收入'] };
      book.rules = [{ keyword: '商户1', cat: '购物' }, { keyword: '房东', cat: '住房' }, { keyword: '淘宝', cat: '购物' }];
      book.learned = { 商户2: '餐饮', 商户3: '交通', 商户4: '购物', 星巴克: '餐饮', 滴滴: '交通' };
    } else {
      book.catBudgets = {};
      book.recurring = [];
      book.goals = [];
      book.loans = [];
      book.customCats = { out: [], in: [] };
      book.rules = [];
      book.learned = {};
    }
    book.budget = panels ? 8000 : 0;
    fw['ui/selects'].refreshSelects();
    return month;
  };

  // The view: a month key, or '' for all months.
  window.benchView = (month) => {
    const r = fw['ui/render'];
    r.setShowAll(!month);
    if (month) document.getElementById('month').value = month;
  };

  // Resolves once the frame after the call has been drawn: a task queued from
  // the frame's animation callbacks runs after its style, layout and paint.
  window.frameEnd = () => new Promise((res) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => res();
    ch.port2.postMessage(0);
  }));

  // One action measured to the end of the frame that shows it: js is the
  // synchronous part, frame the whole.
  window.benchFrame = async (f) => {
    await frameEnd();
    const t0 = performance.now();
    f();
    const t1 = performance.now();
    await frameEnd();
    return { js: t1 - t0, frame: performance.now() - t0 };
  };

  // Median of reps (after one warm-up).
  window.benchMedian = async (f, reps) => {
    await benchFrame(f);
    const runs = [];
    for (let i = 0; i < reps; i++) runs.push(await benchFrame(f));
    const mid = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return { js: mid(runs.map((r) => r.js)), frame: mid(runs.map((r) => r.frame)) };
  };
}

// The page now (ours) and, with FERROWICK_BASELINE, the page at that revision.
// Each entry: { label, url }.
function pages() {
  const out = [];
  const base = process.env.FERROWICK_BASELINE;
  if (base) out.push({ label: 'baseline ' + base, url: pageFile('baseline', pageAtRevision(base)) });
  out.push({ label: 'now', url: pageFile('now', instrumentedPage()) });
  return out;
}

async function openPage(opts) {
  const [now] = pages().slice(-1);
  const { page, context } = await openUrl(now.url, opts);
  return { browser: { close: closeAll }, page, context };
}

async function closeAll() {
  if (browserPromise) await (await browserPromise).close();
  browserPromise = null;
}

function ms(x) {
  return (x === undefined || x === null || Number.isNaN(x) ? '—' : x.toFixed(1)).padStart(8);
}

// A chromium server whose V8 logs each collection (--trace-gc) on the
// server's output; those lines are appended to `gcLines` as they come. The
// output is line-buffered: block-buffered, the trace of a collection arrives
// kilobytes late and counts for whatever the bench measures next.
async function launchGcTraced(gcLines) {
  const wrapper = path.join(TMP, 'chromium-lines.sh');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec stdbuf -oL -eL ${JSON.stringify(chromiumPath())} "$@"\n`, { mode: 0o755 });
  const server = await chromium.launchServer({ executablePath: wrapper, headless: true,
    args: ['--disable-gpu', '--no-first-run', '--js-flags=--trace-gc', '--enable-precise-memory-info'] });
  for (const stream of [server.process().stdout, server.process().stderr]) {
    let rest = '';
    stream.on('data', (d) => {
      const lines = (rest + d).split('\n');
      rest = lines.pop();
      for (const l of lines) if (/ ms: (?:Scavenge|Mark|Minor)/.test(l)) gcLines.push(l);
    });
  }
  return server;
}

// The heap in bytes before each collection of those lines.
function gcHeapsBefore(lines) {
  const out = [];
  for (const line of lines) {
    const m = /(?:Scavenge|Mark-Compact|Mark-sweep|Minor Mark-Sweep)[^\d]*([\d.]+) \(([\d.]+)\) ->/.exec(line);
    if (m) out.push(Number(m[1]) * 1048576);
  }
  return out;
}

// Resident memory of the renderers below the browser process `rootPid`:
// typed arrays live outside the JS heap.
function rendererRss(rootPid) {
  const children = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const ppid = Number(/PPid:\s+(\d+)/.exec(fs.readFileSync(`/proc/${d}/status`, 'utf8'))[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(d));
    } catch { /* gone */ }
  }
  let total = 0;
  const walk = (pid) => {
    for (const c of children.get(pid) || []) {
      try {
        if (fs.readFileSync(`/proc/${c}/cmdline`, 'utf8').includes('--type=renderer')) {
          total += Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${c}/status`, 'utf8'))[1]) * 1024;
        }
      } catch { /* gone */ }
      walk(c);
    }
  };
  walk(rootPid);
  return total;
}

module.exports = { openPage, openUrl, pages, closeAll, ms, launchGcTraced, gcHeapsBefore, rendererRss };
