// What the user wrote stays as written in every language, while the page's
// own names are translated; the print report's content; the search messages;
// the PIN prompt opened from disk; open panels kept; the yuan in Japanese.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const entry = (id, date, desc, amount, type, cat, accountId, more = {}) => ({
  id, key: `${date}|${amount.toFixed(2)}|${desc}|${type}`, date, desc, amount, type, cat,
  source: '手动', accountId, tags: [], note: '', reimburse: false, ...more,
});

// Each user text holds words of the translation table (信用卡, 工资, 微信,
// 交通, 支付, 账单), which phrase translation would rewrite.
const BOOK = {
  txs: [
    entry('a', '2024-05-03', '还信用卡 工资卡', 2000, 'out', '交通罚款', 'cmb', { tags: ['出差'], note: '微信转账' }),
    entry('b', '2024-05-04', '工资到账', 8000, 'in', '工资', 'cash', { source: '微信支付账单(20240501)' }),
    entry('c', '2024-05-05', '午饭', 35, 'out', '餐饮', 'wechat'),
    entry('d', '2024-04-20', '四月房租', 2500, 'out', '住房', 'bank'),
  ],
  accounts: [
    { id: 'cash', name: '现金', type: '现金', initial: 0 },
    { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
    { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
    { id: 'wechat', name: '微信零钱', type: '微信', initial: 0 },
    { id: 'cmb', name: '招商银行卡', type: '信用卡', initial: 0 },
  ],
  customCats: { in: [], out: ['交通罚款'] },
};

function open(lang, opts = {}) {
  const p = loadPage({
    now: '2024-05-15T10:00:00',
    ...opts,
    storage: { ferrowick_lang: lang, ferrowick_v2_default: JSON.stringify(BOOK), ...(opts.storage || {}) },
  });
  return { ...p, $: (id) => p.document.getElementById(id) };
}

const texts = (root, sel) => [...root.querySelectorAll(sel)].map((e) => e.textContent);

test('names and texts the user wrote are marked and kept as written; the page\'s own names translate', async () => {
  for (const lang of ['en', 'fr', 'ja']) {
    const app = open(lang);
    await settle();
    const { $ } = app;
    assert.deepEqual(app.errors.map(String), []);
    const descs = texts($('tbody'), 'td.desc > [translate="no"]:first-child');
    assert.deepEqual(descs.sort(), ['午饭', '工资到账', '还信用卡 工资卡'].sort(), lang);
    assert.deepEqual(texts($('tbody'), '.tag[translate="no"]'), ['出差'], lang);
    assert.deepEqual(texts($('tbody'), '.hint[translate="no"]'), ['微信转账'], lang);
    const accounts = texts($('accountsList'), '.item b');
    assert.ok(accounts.includes('招商银行卡') && accounts.includes('微信零钱'), `${lang}: ${accounts}`);
    // A default account that keeps its id and name is the page's.
    assert.ok(!accounts.includes('现金') && !accounts.includes('银行卡'), `${lang}: default accounts translated: ${accounts}`);
    const options = [...$('fAccount').options];
    assert.deepEqual(options.filter((o) => o.getAttribute('translate') === 'no').map((o) => o.textContent), ['微信零钱', '招商银行卡']);
    assert.ok(!options.some((o) => o.textContent === '现金'), lang);
    // The custom category keeps its name in the row's picker and the filter; a built-in one translates.
    const cats = [...$('catFilter').options];
    assert.equal(cats.find((o) => o.value === '交通罚款').textContent, '交通罚款');
    assert.notEqual(cats.find((o) => o.value === '交通').textContent, '交通');
    const sources = texts($('tbody'), 'td.src .tag');
    assert.ok(sources.includes('微信支付账单(20240501)'), `${lang}: a file's name as the source: ${sources}`);
    assert.ok(!sources.includes('手动'), `${lang}: the page's own source translates`);
    // The first book is the page's; a book the user named is not.
    assert.notEqual($('bookSelect').options[0].textContent, '个人账本');
  }
});

test('the engine leaves translate="no" alone, also in content drawn later and in its attributes', async () => {
  const app = open('en');
  await settle();
  const box = app.document.createElement('div');
  box.innerHTML = '<p>工资 <span translate="no" title="工资">工资</span></p>';
  app.$('insights').appendChild(box);
  await settle();
  assert.equal(box.querySelector('p').firstChild.data.trim(), 'Salary');
  assert.equal(box.querySelector('span').textContent, '工资');
  assert.equal(box.querySelector('span').getAttribute('title'), '工资');
  // Redrawn in place: still as written.
  box.querySelector('span').textContent = '工资卡';
  await settle();
  assert.equal(box.querySelector('span').textContent, '工资卡');
});

test('the print report: book, period and filters in its title, the figures, the categories and the entries', async () => {
  const app = open('zh');
  const { $, fw } = app;
  const pr = fw['ui/print_report'];
  $('month').value = '2024-05';
  fw['ui/render'].render();
  assert.equal(pr.prepareReport(), true);
  const rep = $('printReport');
  assert.ok(app.document.body.classList.contains('has-report'));
  assert.match(rep.querySelector('h1').textContent, /^个人账本 · 2024-05$/);
  assert.deepEqual(texts(rep, '.pr-list thead th'), ['日期', '说明', '分类', '账户', '金额']);
  const rows = [...rep.querySelectorAll('.pr-list tbody tr')].map((r) => [...r.cells].map((c) => c.textContent));
  assert.deepEqual(rows.map((r) => r[0]), ['2024-05-05', '2024-05-04', '2024-05-03'], 'the month only, newest first');
  assert.deepEqual(rows[2], ['2024-05-03', '还信用卡 工资卡 出差微信转账', '交通罚款', '招商银行卡', '-¥2,000.00']);
  assert.deepEqual(texts(rep, '.pr-value'), ['¥8,000.00', '¥2,035.00', '¥5,965.00', '3 笔']);
  assert.deepEqual(texts(rep, '.pr-cats tbody td:first-child'), ['交通罚款', '餐饮']);
  assert.equal(rep.querySelectorAll('input,select,button').length, 0, 'no controls on paper');

  // Filters narrow it and are named; all months say so.
  $('search').value = '工资';
  $('typeFilter').value = 'in';
  fw['ui/render'].setShowAll(true);
  pr.prepareReport();
  assert.match(rep.querySelector('h1').textContent, /全部月份/);
  assert.match(rep.querySelector('.pr-sub').textContent, /筛选：搜索「工资」，只看收入/);
  assert.deepEqual([...rep.querySelectorAll('.pr-list tbody tr')].map((r) => r.cells[1].textContent), ['工资到账']);

  // Nothing while the lock hides the books.
  $('lockOverlay').hidden = false;
  assert.equal(pr.prepareReport(), false);
  assert.equal(rep.innerHTML, '');
  assert.ok(!app.document.body.classList.contains('has-report'));
});

test('an empty search says so; matches in other months are counted and can be shown', () => {
  const app = open('zh');
  const { $, fw } = app;
  $('month').value = '2024-05';
  const search = (q) => {
    $('search').value = q;
    $('search').dispatchEvent(new app.window.Event('input'));
  };
  search('不存在');
  assert.equal($('searchNote').hidden, false);
  assert.equal($('searchNote').textContent, '没有符合条件的账目。');
  search('房租');
  assert.equal($('tbody').rows.length, 0);
  assert.match($('searchNote').textContent, /^这个月没有符合条件的账目，其他月份有 1 笔。/);
  $('searchAllBtn').click();
  assert.equal($('tbody').rows.length, 1);
  assert.equal($('searchNote').hidden, true);
  search('');
  assert.equal($('searchNote').hidden, true, 'no filter, no message');
  assert.equal(fw['ui/render'].filteredRows().length, 4);
});

test('a change event that repeats what the input events drew redraws nothing', () => {
  const app = open('zh');
  const { $ } = app;
  $('month').value = '2024-05';
  $('search').value = '工资';
  $('search').dispatchEvent(new app.window.Event('input'));
  const row = $('tbody').rows[0];
  $('search').dispatchEvent(new app.window.Event('change'));
  assert.equal($('tbody').rows[0], row, 'the row under the pointer is the same element');
});

test('opened from disk, the PIN prompt says the PIN is in this browser', () => {
  const app = open('zh', { prompts: [null] });
  app.$('pinBtn').click();
  const asked = app.dialogs.find((d) => d.type === 'prompt');
  assert.ok(asked, 'a prompt was shown');
  assert.match(asked.msg, /PIN 码存在这个浏览器里/);
  assert.ok(!/数据文件/.test(asked.msg));
});

test('open panels are remembered; cards never touched keep their initial state', async () => {
  const app = open('zh');
  const card = app.document.querySelector('details[data-panel="goals"]');
  card.open = true;
  card.dispatchEvent(new app.window.Event('toggle'));
  const charts = app.document.querySelector('details[data-panel="charts"]');
  charts.open = false;
  charts.dispatchEvent(new app.window.Event('toggle'));
  const saved = app.window.localStorage.getItem('ferrowick_panels');
  assert.deepEqual(JSON.parse(saved), { goals: true, charts: false });
  const again = open('zh', { storage: { ferrowick_panels: saved } });
  const state = (name) => again.document.querySelector(`details[data-panel="${name}"]`).open;
  assert.deepEqual(['goals', 'charts', 'form', 'loans'].map(state), [true, false, true, false]);
});

test('Japanese writes the yuan as 元 after the figure; the other languages ¥ before it', async () => {
  const { fmt, fmtShort } = await import('../../page/js/format.js');
  const { setLang } = await import('../../page/js/i18n.js');
  const cases = [
    ['zh', 8350, '¥8,350.00', '¥8.4k'],
    ['en', 835, '¥835.00', '¥835'],
    ['fr', 12500, '¥12\u202f500,00', '¥13k'],
    ['ja', 8350, '8,350.00元', '8.4k元'],
    ['ja', 2500000, '2,500,000.00元', '2.5M元'],
  ];
  try {
    for (const [lang, n, full, short] of cases) {
      setLang(lang);
      assert.equal(fmt(n), full, `${lang} ${n}`);
      assert.equal(fmtShort(n), short, `${lang} ${n} short`);
    }
  } finally {
    setLang('zh');
  }
});

test('exports translate the page\'s own names only: a user\'s account called 信用卡 stays so in English', async () => {
  const { buildCSV } = await import('../../page/js/export/csv_print.js');
  const { setLang } = await import('../../page/js/i18n.js');
  const book = {
    txs: [
      entry('t1', '2024-05-01', '还款', 500, 'transfer', '转账还款', 'cash', { toAccountId: 'u1', source: '转账' }),
      entry('t2', '2024-05-02', '午饭', 35, 'out', '餐饮', 'wechat', { source: '微信支付账单(20240501)' }),
      entry('t3', '2024-05-03', '打车', 20, 'out', '交通', 'bank'),
    ],
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 0 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
      { id: 'wechat', name: '微信零钱', type: '微信', initial: 0 },
      { id: 'u1', name: '信用卡', type: '信用卡', initial: 0 },
    ],
  };
  setLang('en');
  let csv;
  try {
    csv = buildCSV(book);
  } finally {
    setLang('zh');
  }
  const rows = csv.replace(/^\uFEFF/, '').split('\r\n').slice(1).map((l) => l.split('","').map((c) => c.replace(/^"|"$/g, '')));
  const byDesc = Object.fromEntries(rows.map((r) => [r[1], r]));
  assert.equal(byDesc['还款'][5], 'Cash → 信用卡', 'the default account translates, the user\'s 信用卡 does not');
  assert.equal(byDesc['午饭'][5], '微信零钱', 'a renamed default account is the user\'s');
  assert.equal(byDesc['午饭'][9], '微信支付账单(20240501)', 'a file\'s name as the source');
  assert.equal(byDesc['打车'][5], 'Bank card');
  assert.equal(byDesc['打车'][2], 'Transport');
  assert.equal(byDesc['打车'][9], 'Manual');
});
