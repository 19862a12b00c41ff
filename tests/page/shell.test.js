// The page shell: the static markup as the browser receives it, and the three
// display helpers. The markup checks parse the assembled document without
// running its script, so they see exactly what exists at load.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { JSDOM } = require('jsdom');
const { loadPage, PAGE } = require('./lib.js');

function staticDoc() {
  return new JSDOM(fs.readFileSync(PAGE, 'utf8')).window.document;
}

const IDSP = '\u3000';

// id → element kind, attributes that matter, and (for buttons and summaries) the text.
const ELEMENTS = [
  ['langSelect', 'select', { 'aria-label': 'Language' }],
  ['bookSelect', 'select'],
  ['newBookBtn', 'button', { class: 'ghost small' }, '＋ 新建账本'],
  ['delBookBtn', 'button', { class: 'ghost small' }, '删除当前账本'],
  ['hideBtn', 'button', { class: 'ghost small' }, '🙈 隐藏金额'],
  ['darkBtn', 'button', { class: 'ghost small' }, '🌙 深色模式'],
  ['pinBtn', 'button', { class: 'ghost small' }, '🔐 设置密码锁'],
  ['lockOverlay', 'div'],
  ['lockPin', 'input', { type: 'password', inputmode: 'numeric', placeholder: 'PIN 码' }],
  ['lockBtn', 'button', {}, '解锁'],
  ['lockMsg', 'p', { class: 'hint' }, ''],
  ['quick', 'input', { placeholder: `例如：午饭 35${IDSP}/${IDSP}昨天打车 28${IDSP}/${IDSP}工资到账 8000${IDSP}/${IDSP}房租 2500` }],
  ['quickBtn', 'button', {}, '记上'],
  ['assetStats', 'section', { class: 'stats' }, ''],
  ['formTitle', 'summary', {}, '✏️ 记一笔（完整表单）'],
  ['fType', 'select'],
  ['fDate', 'input', { type: 'date' }],
  ['fAmount', 'input', { type: 'number', min: '0', step: '0.01', placeholder: '金额 ¥' }],
  ['fDesc', 'input', { placeholder: '说明，如：午饭 / 房租 / 工资' }],
  ['catRow', 'label'],
  ['fCat', 'select'],
  ['fAccount', 'select'],
  ['toAccountRow', 'label'],
  ['fToAccount', 'select'],
  ['fTags', 'input', { placeholder: '标签，逗号分隔，如：出差,公司' }],
  ['fNote', 'input', { placeholder: '备注' }],
  ['fReimburse', 'input', { type: 'checkbox' }],
  ['fSplitCheck', 'input', { type: 'checkbox' }],
  ['fAAcheck', 'input', { type: 'checkbox' }],
  ['aaRow', 'span'],
  ['fPeople', 'input', { type: 'number', min: '2', value: '2' }],
  ['fAAreceivable', 'input', { type: 'checkbox', checked: '' }],
  ['splitRow', 'div'],
  ['fSplitText', 'textarea', { rows: '3', placeholder: '每行一个分类和金额，合计要等于上面的总金额，例如：\n餐饮 120\n交通 30' }],
  ['formBtn', 'button', {}, '保存这笔'],
  ['cancelEditBtn', 'button', { class: 'ghost' }, '取消编辑'],
  ['drop', 'div', { class: 'drop' }],
  ['file', 'input', { type: 'file', multiple: '', accept: '.csv,.txt,.xlsx,.ofx,.qif' }],
  ['invoiceDrop', 'div', { class: 'drop' }],
  ['invoiceFile', 'input', { type: 'file', multiple: '', accept: '.pdf,application/pdf' }],
  ['invoiceZipBtn', 'button', { class: 'ghost' }, '⬇ 下载整理后的发票包（按日期_销售方_金额重命名）'],
  ['invoiceResult', 'div', { class: 'hint' }, ''],
  ['sampleBtn', 'button', { class: 'ghost' }, '载入示例数据看看效果'],
  ['xlsxBtn', 'button', {}, '⬇ 下载 Excel 账本（.xlsx）'],
  ['exportBtn', 'button', { class: 'ghost' }, '下载 CSV'],
  ['pdfBtn', 'button', { class: 'ghost' }, '下载 PDF 报表'],
  ['backupBtn', 'button', { class: 'ghost' }, '备份账本'],
  ['restoreBtn', 'button', { class: 'ghost' }, '恢复备份'],
  ['restoreFile', 'input', { type: 'file', accept: '.json' }],
  ['clearBtn', 'button', { class: 'danger' }, '清空当前账本账目'],
  ['accountsList', 'div', {}, ''],
  ['aName', 'input', { placeholder: '账户名，如：招商银行卡' }],
  ['aType', 'select'],
  ['aInitial', 'input', { type: 'number', step: '0.01', placeholder: '初始余额 ¥' }],
  ['aLimit', 'input', { type: 'number', step: '0.01', placeholder: '信用卡额度 ¥' }],
  ['aRepayDay', 'input', { type: 'number', min: '1', max: '31', placeholder: '还款日(几号)' }],
  ['accountBtn', 'button', {}, '添加账户'],
  ['cancelAccountBtn', 'button', { class: 'ghost' }, '取消编辑'],
  ['catBudgetList', 'div', {}, ''],
  ['cbCat', 'select'],
  ['cbAmount', 'input', { type: 'number', min: '0', step: '50', placeholder: '每月预算 ¥' }],
  ['catBudgetBtn', 'button', {}, '设置'],
  ['ccName', 'input', { placeholder: '新分类名，如：宠物' }],
  ['ccType', 'select'],
  ['customCatBtn', 'button', {}, '添加分类'],
  ['customCatList', 'div', {}, ''],
  ['ruleKeyword', 'input', { placeholder: '关键词，如：星巴克' }],
  ['ruleCat', 'select'],
  ['ruleBtn', 'button', {}, '添加规则'],
  ['applyRulesBtn', 'button', { class: 'ghost' }, '应用到已有账目'],
  ['rulesList', 'div', {}, ''],
  ['recurringList', 'div', {}, ''],
  ['rName', 'input', { placeholder: '名称，如：房租' }],
  ['rAmount', 'input', { type: 'number', min: '0', step: '0.01', placeholder: '金额 ¥' }],
  ['rType', 'select'],
  ['rCat', 'select'],
  ['rAccount', 'select'],
  ['rFreq', 'select'],
  ['rNext', 'input', { type: 'date' }],
  ['recurringBtn', 'button', {}, '添加周期账单'],
  ['upcomingList', 'div', {}, ''],
  ['forecastBox', 'div', {}, ''],
  ['goalsList', 'div', {}, ''],
  ['gName', 'input', { placeholder: '目标，如：换手机' }],
  ['gTarget', 'input', { type: 'number', min: '0', step: '100', placeholder: '目标金额 ¥' }],
  ['gSaved', 'input', { type: 'number', min: '0', step: '100', placeholder: '已存 ¥' }],
  ['gDeadline', 'input', { type: 'date' }],
  ['goalBtn', 'button', {}, '添加目标'],
  ['loansSummary', 'div', {}, ''],
  ['loansList', 'div', {}, ''],
  ['lPerson', 'input', { placeholder: '对方，如：小王' }],
  ['lDir', 'select'],
  ['lAmount', 'input', { type: 'number', min: '0', step: '0.01', placeholder: '金额 ¥' }],
  ['lDate', 'input', { type: 'date' }],
  ['lDue', 'input', { type: 'date' }],
  ['loanBtn', 'button', {}, '添加借贷'],
  ['trendRange', 'select'],
  ['trendChart', 'div', {}, ''],
  ['donutChart', 'div', {}, ''],
  ['accountDist', 'div', {}, ''],
  ['calendarBox', 'div', {}, ''],
  ['yearlySummary', 'div', {}, ''],
  ['month', 'input', { type: 'month' }],
  ['allMonthBtn', 'button', { class: 'ghost small' }, '看全部'],
  ['budget', 'input', { type: 'number', min: '0', step: '100', placeholder: '如 5000' }],
  ['budgetBtn', 'button', { class: 'ghost small' }, '保存预算'],
  ['stats', 'section', { class: 'stats' }, ''],
  ['cats', 'div', {}, ''],
  ['budgetBox', 'div', {}, ''],
  ['insights', 'ul', { class: 'insights' }, ''],
  ['search', 'input', { placeholder: '搜索商户 / 备注 / 标签' }],
  ['typeFilter', 'select'],
  ['catFilter', 'select'],
  ['accountFilter', 'select'],
  ['dateFrom', 'input', { type: 'date' }],
  ['dateTo', 'input', { type: 'date' }],
  ['minAmt', 'input', { type: 'number', min: '0', placeholder: '最小金额' }],
  ['maxAmt', 'input', { type: 'number', min: '0', placeholder: '最大金额' }],
  ['tagFilter', 'input', { placeholder: '标签' }],
  ['reimburseFilter', 'input', { type: 'checkbox' }],
  ['clearFilterBtn', 'button', { class: 'ghost small' }, '清除筛选'],
  ['deleteSelectedBtn', 'button', { class: 'danger small' }, '删除所选'],
  ['deleteFilteredBtn', 'button', { class: 'danger small' }, '删除当前筛选结果'],
  ['selectAll', 'input', { type: 'checkbox' }],
  ['tbody', 'tbody', {}, ''],
  ['empty', 'div', { class: 'empty' }],
  ['exitBtn', 'button', { class: 'ghost small' }, '退出软件'],
  ['toast', 'div', {}, ''],
];

// Selector id → [value, text] of its options, in order.
const OPTIONS = {
  langSelect: [['zh', '简体中文'], ['en', 'English'], ['vi', 'Tiếng Việt'], ['ms', 'Bahasa Melayu'], ['fr', 'Français'], ['ja', '日本語']],
  fType: [['out', '支出'], ['in', '收入'], ['transfer', '转账 / 还款']],
  aType: ['现金', '银行卡', '支付宝', '微信', '信用卡', '投资', '其他'].map((t) => [t, t]),
  ccType: [['out', '支出分类'], ['in', '收入分类']],
  rType: [['out', '支出'], ['in', '收入']],
  rFreq: [['monthly', '每月'], ['weekly', '每周'], ['yearly', '每年']],
  lDir: [['out', '我借出（待收）'], ['in', '我借入（待还）']],
  trendRange: [['6', '近 6 个月'], ['12', '近 12 个月']],
  typeFilter: [['', '全部'], ['in', '只看收入'], ['out', '只看支出'], ['transfer', '只看转账']],
  catFilter: [['', '全部分类']],
  accountFilter: [['', '全部账户']],
  bookSelect: [], fCat: [], fAccount: [], fToAccount: [], cbCat: [], ruleCat: [], rCat: [], rAccount: [],
};

const HIDDEN_AT_LOAD = ['lockOverlay', 'toAccountRow', 'aaRow', 'splitRow', 'cancelEditBtn', 'invoiceZipBtn',
  'cancelAccountBtn', 'empty', 'exitBtn', 'file', 'invoiceFile', 'restoreFile'];

const norm = (s) => s.replace(/\s+/g, ' ').trim();

test('markup: every element with its kind, attributes and text', () => {
  const doc = staticDoc();
  for (const [id, tag, attrs = {}, text] of ELEMENTS) {
    const el = doc.getElementById(id);
    assert.ok(el, `#${id} missing`);
    assert.equal(el.localName, tag, `#${id} kind`);
    for (const [name, value] of Object.entries(attrs)) {
      assert.equal(el.getAttribute(name), value, `#${id} [${name}]`);
    }
    if (text !== undefined) assert.equal(norm(el.textContent), text, `#${id} text`);
  }
  // Nothing more, nothing twice: ids are how every other feature finds its element.
  const ids = [...doc.querySelectorAll('[id]')].map((e) => e.id);
  assert.deepEqual([...ids].sort(), ELEMENTS.map((e) => e[0]).sort());
});

test('markup: selector options in order', () => {
  const doc = staticDoc();
  for (const [id, want] of Object.entries(OPTIONS)) {
    const got = [...doc.getElementById(id).options].map((o) => [o.value, o.textContent]);
    assert.deepEqual(got, want, `#${id} options`);
  }
});

test('markup: head, page order and containment', () => {
  const doc = staticDoc();
  assert.equal(doc.documentElement.lang, 'zh-CN');
  assert.equal(doc.characterSet, 'UTF-8');
  assert.equal(doc.querySelector('meta[name=viewport]').content, 'width=device-width, initial-scale=1');
  assert.equal(doc.title, '青杉 · Ferrowick v2');

  const icon = doc.querySelector('link[rel=icon]').getAttribute('href');
  assert.match(icon, /^data:image\/svg\+xml,/);
  const svg = new JSDOM(decodeURIComponent(icon.slice(icon.indexOf(',') + 1)), { contentType: 'image/svg+xml' })
    .window.document;
  assert.equal(svg.documentElement.getAttribute('viewBox'), '0 0 64 64');
  const rect = svg.querySelector('rect');
  assert.deepEqual(['width', 'height', 'rx', 'fill'].map((a) => rect.getAttribute(a)), ['64', '64', '14', '#2563eb']);
  const t = svg.querySelector('text');
  assert.equal(t.textContent, '账');
  assert.deepEqual(['x', 'y', 'text-anchor', 'font-size', 'font-weight', 'fill'].map((a) => t.getAttribute(a)),
    ['32', '44', 'middle', '34', 'bold', 'white']);

  const h1 = doc.querySelector('header h1');
  assert.equal(h1.querySelector('small').textContent, 'Ferrowick v2 · 开源本地版');
  assert.equal(h1.firstChild.textContent, '青杉');
  assert.equal(doc.querySelector('header .row .badge').textContent, '🔒 本地运行 · 账本不上传 · 断网可用');

  // Everything but the toast inside the one column; the toast after it, then the script.
  const body = doc.body.children;
  assert.deepEqual([...body].map((e) => e.id || e.className || e.localName), ['wrap', 'toast', 'script']);
  const wrap = doc.querySelector('.wrap');
  assert.equal(wrap.lastElementChild.localName, 'footer');
  assert.ok(wrap.lastElementChild.contains(doc.getElementById('exitBtn')));
  assert.match(wrap.lastElementChild.textContent, /账本只保存在这台电脑上/);

  // Sections follow in page order.
  const order = ['langSelect', 'bookSelect', 'lockOverlay', 'quick', 'assetStats', 'formTitle', 'drop',
    'invoiceDrop', 'accountsList', 'catBudgetList', 'ccName', 'recurringList', 'forecastBox', 'goalsList',
    'loansSummary', 'trendRange', 'month', 'stats', 'cats', 'insights', 'search', 'tbody', 'empty', 'exitBtn'];
  const all = [...doc.querySelectorAll('[id]')].map((e) => e.id);
  const pos = order.map((id) => all.indexOf(id));
  assert.deepEqual(pos, [...pos].sort((a, b) => a - b), 'page order');

  // The three file inputs sit beside what opens them.
  assert.equal(doc.getElementById('drop').nextElementSibling.id, 'file');
  assert.equal(doc.getElementById('invoiceDrop').nextElementSibling.id, 'invoiceFile');
  assert.equal(doc.getElementById('restoreBtn').nextElementSibling.id, 'restoreFile');
  // Controls live inside their labels, so a label click focuses them.
  for (const [id, label] of [['langSelect', '🌐'], ['bookSelect', '账本'], ['fCat', '分类'], ['fAccount', '账户'],
    ['fToAccount', '转入账户'], ['fPeople', '共 人'], ['rNext', '下次日期'], ['gDeadline', '截止'], ['lDate', '日期'],
    ['lDue', '到期'], ['trendRange', '趋势范围'], ['month', '查看月份'], ['budget', '本月预算 ¥'],
    ['dateFrom', '从'], ['dateTo', '到']]) {
    const l = doc.getElementById(id).closest('label');
    assert.ok(l, `#${id} has a label`);
    const own = [...l.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join(' ');
    assert.equal(norm(own), label, `#${id} label text`);
  }
  for (const [id, text] of [['fReimburse', '待报销'], ['fSplitCheck', '拆分到多个分类'], ['fAAcheck', 'AA 分摊（金额填总金额）'],
    ['fAAreceivable', '记一笔待收（别人欠我的）'], ['reimburseFilter', '只看待报销']]) {
    const l = doc.getElementById(id).closest('label.chk');
    assert.ok(l, `#${id} in a check label`);
    assert.equal(l.firstElementChild.id, id, `#${id} before its text`);
    assert.equal(norm(l.textContent), text);
  }
  const heads = [...doc.querySelectorAll('thead th')].map((th) => th.textContent);
  assert.deepEqual(heads, ['', '日期', '说明', '分类（改了会记住）', '账户', '来源', '金额', '操作']);
  assert.ok(doc.querySelector('thead th').contains(doc.getElementById('selectAll')));
  assert.ok(doc.querySelectorAll('thead th')[6].classList.contains('amt'));
  assert.equal(norm(doc.getElementById('empty').textContent), '还没有账目。在上面输入一句话记账，或导入账单文件，或先载入示例数据。');
  assert.ok(doc.querySelector('#empty br'));
});

test('markup: collapsible cards, open and hidden states at load', () => {
  const doc = staticDoc();
  const cards = [...doc.querySelectorAll('details')].map((d) => [d.querySelector('summary').textContent, d.open]);
  assert.deepEqual(cards, [
    ['✏️ 记一笔（完整表单）', true],
    ['💳 账户与资产（现金 / 银行卡 / 支付宝 / 微信 / 信用卡 / 投资）', false],
    ['🎯 分类预算（信封预算）', false],
    ['🏷️ 自定义分类与自动规则', false],
    ['🔁 周期账单 / 订阅（房租、会员、工资…）', false],
    ['🔮 现金流预测（下个月大概剩多少）', false],
    ['🐷 存钱目标', false],
    ['🤝 借贷往来（待收 / 待还）', false],
    ['📊 报表图表（趋势 / 分类占比 / 日历 / 年度 / 资产分布）', true],
  ]);
  for (const d of doc.querySelectorAll('details')) {
    assert.ok(d.classList.contains('card'));
    assert.equal(d.firstElementChild.localName, 'summary');
    assert.ok(d.children[1].classList.contains('body'));
  }
  const hidden = [...doc.querySelectorAll('[hidden]')].map((e) => e.id);
  assert.deepEqual(hidden.sort(), [...HIDDEN_AT_LOAD].sort());
  // grid2 pairs: each holds exactly its two cards.
  const grids = [...doc.querySelectorAll('.wrap > .grid2')].map((g) => [...g.children].map((c) => c.localName + '.' + c.className));
  assert.deepEqual(grids, [
    ['details.card', 'details.card'], ['details.card', 'details.card'], ['details.card', 'details.card'],
    ['section.card', 'section.card'],
  ]);
});

// A clock the test drives: setTimeout callbacks run only when time is advanced.
function fakeTimers(window) {
  let now = 0;
  let seq = 0;
  let queue = [];
  window.setTimeout = (fn, ms = 0) => { queue.push({ at: now + ms, fn, id: ++seq }); return seq; };
  window.clearTimeout = (id) => { queue = queue.filter((t) => t.id !== id); };
  return {
    reset() { queue = []; now = 0; },
    advance(ms) {
      const until = now + ms;
      for (;;) {
        queue.sort((a, b) => a.at - b.at || a.id - b.id);
        if (!queue.length || queue[0].at > until) break;
        const t = queue.shift();
        now = t.at;
        t.fn();
      }
      now = until;
    },
  };
}

function pageWithClock() {
  let clock;
  const page = loadPage({
    beforeRun(window) {
      // Chinese display, so no translation pass rewrites the toast text.
      Object.defineProperty(window.navigator, 'language', { value: 'zh-CN', configurable: true });
      clock = fakeTimers(window);
    },
  });
  clock.reset(); // timers from start-up belong to other features
  return { ...page, clock, el: page.document.getElementById('toast') };
}

test('toast: shows plain text and hides 3200 ms after the call', () => {
  const { window, clock, el } = pageWithClock();
  const msg = '<b>已导入</b> 3 笔 & "完成"';
  window.toast(msg);
  assert.equal(el.textContent, msg);
  assert.equal(el.children.length, 0, 'message is never parsed as markup');
  assert.ok(el.classList.contains('show'));
  clock.advance(3199);
  assert.ok(el.classList.contains('show'));
  clock.advance(1);
  assert.ok(!el.classList.contains('show'));
  assert.equal(window.$('toast'), el);
});

test('toast: a second message replaces the first, hiding still follows the first call', () => {
  const { window, clock, el } = pageWithClock();
  window.toast('第一条');
  clock.advance(1000);
  window.toast('第二条');
  assert.equal(el.textContent, '第二条');
  clock.advance(2199);
  assert.ok(el.classList.contains('show'));
  clock.advance(1); // 3200 ms after the first call: its removal is not cancelled
  assert.ok(!el.classList.contains('show'));
  assert.equal(el.textContent, '第二条');
  // A third call after that shows again and gets its own full time.
  window.toast('第三条');
  assert.ok(el.classList.contains('show'));
  clock.advance(1000); // the second call's removal fires here
  assert.ok(!el.classList.contains('show'));
  window.toast(42);
  assert.equal(el.textContent, '42');
});

test('esc: the five characters, numbers and absent values', () => {
  const { window } = pageWithClock();
  const cases = [
    ['a & b', 'a &amp; b'],
    ['<script>x</script>', '&lt;script&gt;x&lt;/script&gt;'],
    ['"quoted"', '&quot;quoted&quot;'],
    ["it's", 'it&#39;s'],
    ['&amp;', '&amp;amp;'],
    [`<img src=x onerror="a('b')">&`, '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;'],
    ['午饭 35 · 星巴克', '午饭 35 · 星巴克'],
    ['', ''],
    [12.5, '12.5'],
    [0, '0'],
    [-3, '-3'],
    [false, 'false'],
    [null, ''],
    [undefined, ''],
  ];
  for (const [input, want] of cases) assert.equal(window.esc(input), want, `esc(${String(input)})`);
  // Escaped text survives a round trip through both content and attribute values.
  const div = window.document.createElement('div');
  const nasty = `"><i x='1'>&amp;</i>`;
  div.innerHTML = `<span title="${window.esc(nasty)}">${window.esc(nasty)}</span>`;
  assert.equal(div.children.length, 1);
  assert.equal(div.firstChild.getAttribute('title'), nasty);
  assert.equal(div.firstChild.textContent, nasty);
});
