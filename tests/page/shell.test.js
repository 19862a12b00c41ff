// The page shell: what the scripts and the user rely on in the markup as it
// arrives (the ids the scripts look up, what is hidden or open at load, the
// choices of each selector, the kinds of the inputs), and the display helpers
// toast and esc.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { JSDOM } = require('jsdom');
const { loadPage, ROOT } = require('./lib.js');

const JS = path.join(ROOT, 'page', 'js');

// The markup before any script has run.
function staticDoc() {
  return new JSDOM(fs.readFileSync(path.join(ROOT, 'page', 'index.html'), 'utf8')).window.document;
}

function sources(dir = JS) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...sources(p));
    else if (e.name.endsWith('.js')) out.push({ file: path.relative(ROOT, p), src: fs.readFileSync(p, 'utf8') });
  }
  return out;
}

const quoted = (text) => [...text.matchAll(/'([^']*)'|"([^"]*)"/g)].map((q) => q[1] ?? q[2]);

// Every id the scripts find elements by: $('x'), getElementById('x'),
// '#x' in a selector, the two ids of bindDropArea, and the ids of a list that
// is walked with $(…) or named *_IDS.
function idsLookedUp() {
  const found = new Map();
  const note = (id, file) => { if (!found.has(id)) found.set(id, file); };
  for (const { file, src } of sources()) {
    for (const m of src.matchAll(/(?:\$|getElementById)\(\s*['"]([\w-]+)['"]\s*\)/g)) note(m[1], file);
    for (const m of src.matchAll(/querySelector(?:All)?\(\s*['"]([^'"]*)['"]/g)) {
      for (const h of m[1].matchAll(/#([\w-]+)/g)) note(h[1], file);
    }
    for (const m of src.matchAll(/bindDropArea\(\s*('[^']*'|"[^"]*")\s*,\s*('[^']*'|"[^"]*")/g)) {
      for (const id of quoted(m[1] + m[2])) note(id, file);
    }
    for (const m of src.matchAll(/for \(const (\w+) of \[([^\]]*)\]\)[^;\n]*\$\(\1\)/g)) {
      for (const id of quoted(m[2])) note(id, file);
    }
    for (const m of src.matchAll(/\b[A-Z_]*_IDS = \[([^\]]*)\]/g)) for (const id of quoted(m[1])) note(id, file);
  }
  return found;
}

test('every id the scripts look up is in the markup, exactly once', () => {
  const doc = staticDoc();
  const used = idsLookedUp();
  // One of each way of looking up, so a scan that stopped finding them fails here.
  for (const id of ['exportBtn', 'langSelect', 'tbody', 'drop', 'file', 'minAmt', 'reimburseFilter', 'fDate']) {
    assert.ok(used.has(id), `the scan finds #${id}`);
  }
  const counts = new Map();
  for (const el of doc.querySelectorAll('[id]')) counts.set(el.id, (counts.get(el.id) || 0) + 1);
  const missing = [...used].filter(([id]) => !counts.has(id)).map(([id, file]) => `#${id} (${file})`);
  assert.deepEqual(missing, [], 'looked up but not in the markup');
  assert.deepEqual([...counts].filter(([, n]) => n > 1).map(([id]) => id), [], 'ids given twice');
});

// Selector id → [value, text] of its options, in order. The values are what
// the scripts store and compare; the empty ones are filled by the scripts.
const OPTIONS = {
  langSelect: [['zh', '简体中文'], ['en', 'English'], ['vi', 'Tiếng Việt'], ['ms', 'Bahasa Melayu'], ['fr', 'Français'], ['ja', '日本語']],
  fType: [['out', '支出'], ['in', '收入'], ['transfer', '转账 / 还款']],
  aType: ['现金', '银行卡', '支付宝', '微信', '信用卡', '投资', '其他'].map((t) => [t, t]),
  // The account's currency: its codes are filled in at start.
  aCurrency: [],
  ccType: [['out', '支出分类'], ['in', '收入分类']],
  rType: [['out', '支出'], ['in', '收入']],
  rFreq: [['monthly', '每月'], ['weekly', '每周'], ['yearly', '每年']],
  lDir: [['out', '我借出（待收）'], ['in', '我借入（待还）']],
  trendRange: [['6', '近 6 个月'], ['12', '近 12 个月']],
  typeFilter: [['', '全部'], ['in', '只看收入'], ['out', '只看支出'], ['transfer', '只看转账']],
  catFilter: [['', '全部分类']],
  accountFilter: [['', '全部账户']],
  importAccount: [['', '按文件自动选择']],
  historySelect: [],
  bookSelect: [], fCat: [], fAccount: [], fToAccount: [], cbCat: [], ruleCat: [], rCat: [], rAccount: [], lAccount: [],
};

test('selector options in order', () => {
  const doc = staticDoc();
  for (const [id, want] of Object.entries(OPTIONS)) {
    const got = [...doc.getElementById(id).options].map((o) => [o.value, o.textContent]);
    assert.deepEqual(got, want, `#${id} options`);
  }
  assert.deepEqual([...doc.querySelectorAll('select[id]')].map((s) => s.id).sort(), Object.keys(OPTIONS).sort(),
    'every selector is listed here');
});

const HIDDEN_AT_LOAD = ['lockOverlay', 'toAccountRow', 'aaRow', 'splitRow', 'cancelEditBtn', 'invoiceZipBtn',
  'cancelAccountBtn', 'empty', 'exitBtn', 'file', 'importProgress', 'invoiceFile', 'restoreFile', 'quickPreview', 'searchNote',
  'storageBar', 'saveBar', 'sizeBar', 'writerBar', 'historyBox', 'pairsCard', 'undoBar'];

test('hidden and open at load', () => {
  const doc = staticDoc();
  assert.deepEqual([...doc.querySelectorAll('[hidden]')].map((e) => e.id).sort(), [...HIDDEN_AT_LOAD].sort());
  // The full form and the charts are open; every other card starts folded.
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
  assert.equal(doc.getElementById('fPeople').value, '2', 'an AA split starts with two people');
  assert.equal(doc.getElementById('fAAreceivable').checked, true, 'and books the others\' share as owed');
  for (const id of ['fReimburse', 'fSplitCheck', 'fAAcheck', 'reimburseFilter', 'selectAll']) {
    assert.equal(doc.getElementById(id).checked, false, `#${id} starts unticked`);
  }
});

test('inputs are of the kind the scripts read them as', () => {
  const doc = staticDoc();
  const kinds = {
    date: ['fDate', 'rNext', 'gDeadline', 'lDate', 'lDue', 'dateFrom', 'dateTo'],
    month: ['month'],
    number: ['fAmount', 'fPeople', 'aInitial', 'aLimit', 'aRepayDay', 'cbAmount', 'rAmount', 'gTarget', 'gSaved',
      'lAmount', 'budget', 'minAmt', 'maxAmt'],
    checkbox: ['fReimburse', 'fSplitCheck', 'fAAcheck', 'fAAreceivable', 'reimburseFilter', 'selectAll'],
    password: ['lockPin'],
  };
  for (const [type, ids] of Object.entries(kinds)) {
    for (const id of ids) assert.equal(doc.getElementById(id).type, type, `#${id}`);
  }
  // The file choosers offer the kinds of file their readers take.
  const files = [['file', '.csv,.txt,.xlsx,.xls,.ofx,.qfx,.qif', true], ['invoiceFile', '.pdf,application/pdf,.ofd,.xml,text/xml,application/xml,.jpg,.jpeg,.png,image/jpeg,image/png', true], ['restoreFile', '.json', false]];
  for (const [id, accept, multiple] of files) {
    const el = doc.getElementById(id);
    assert.equal(el.type, 'file', `#${id}`);
    assert.equal(el.accept, accept, `#${id}`);
    assert.equal(el.multiple, multiple, `#${id} multiple`);
  }
});

test('head: a Chinese page titled as the language switch writes it, with an inline icon', () => {
  const doc = staticDoc();
  assert.equal(doc.documentElement.lang, 'zh-CN');
  assert.equal(doc.characterSet, 'UTF-8');
  assert.equal(doc.title, '青杉 · Ferrowick');
  // Inline, so the page needs nothing beside it when opened from disk.
  assert.match(doc.querySelector('link[rel=icon]').getAttribute('href'), /^data:image\/svg\+xml,/);
});

test('the list has a header cell for every cell of a drawn row', () => {
  const { document, fw, errors } = loadPage({ now: '2024-05-15T10:00:00', storage: { ferrowick_lang: 'zh' } });
  document.getElementById('sampleBtn').click();
  assert.deepEqual(errors, []);
  const row = document.querySelector('#tbody tr');
  assert.ok(row, 'the sample data draws rows');
  assert.ok(fw.state.state.book.txs.length > 0);
  assert.equal(row.cells.length, row.closest('table').tHead.rows[0].cells.length);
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
  const dom = page.fw['ui/dom'];
  return { ...page, clock, dom, el: page.document.getElementById('toast') };
}

test('toast: shows plain text and hides 3200 ms after the call', () => {
  const { dom, clock, el } = pageWithClock();
  const msg = '<b>已导入</b> 3 笔 & "完成"';
  dom.toast(msg);
  assert.equal(el.textContent, msg);
  assert.equal(el.children.length, 0, 'message is never parsed as markup');
  assert.ok(el.classList.contains('show'));
  clock.advance(3199);
  assert.ok(el.classList.contains('show'));
  clock.advance(1);
  assert.ok(!el.classList.contains('show'));
  assert.equal(dom.$('toast'), el);
});

test('toast: a second message takes the line, the fresh first stays above it for its own time', () => {
  const { dom, clock, el } = pageWithClock();
  const earlier = () => (el.shadowRoot ? [...el.shadowRoot.querySelectorAll('.earlier')].map((d) => d.textContent) : []);
  dom.toast('第一条');
  clock.advance(1000);
  dom.toast('第二条');
  assert.equal(el.textContent, '第二条');
  assert.deepEqual(earlier(), ['第一条']);
  clock.advance(2199);
  assert.deepEqual(earlier(), ['第一条']);
  clock.advance(1); // 3200 ms after the first call: only the first goes
  assert.deepEqual(earlier(), []);
  assert.ok(el.classList.contains('show'));
  clock.advance(1000); // the second's own time
  assert.ok(!el.classList.contains('show'));
  // After that a message shows alone and gets its own full time.
  dom.toast('第三条');
  assert.ok(el.classList.contains('show'));
  assert.deepEqual(earlier(), []);
  clock.advance(3199);
  assert.ok(el.classList.contains('show'));
  dom.toast(42);
  assert.equal(el.textContent, '42');
  assert.deepEqual(earlier(), [], 'a message up 1.5 s or more is replaced');
});

test('toast: after the user quit there is no toast line, and a message is dropped', () => {
  const { dom, document } = pageWithClock();
  document.body.innerHTML = '<p>青杉已退出，可以关闭这个页面了。</p>';
  assert.doesNotThrow(() => dom.toast('已删除'));
  assert.equal(document.body.textContent, '青杉已退出，可以关闭这个页面了。');
});

test('esc: the five characters, numbers and absent values', async () => {
  const { esc } = await import('../../page/js/ui/dom.js');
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
  for (const [input, want] of cases) assert.equal(esc(input), want, `esc(${String(input)})`);
  // Escaped text survives a round trip through both content and attribute values.
  const div = new JSDOM('').window.document.createElement('div');
  const nasty = `"><i x='1'>&amp;</i>`;
  div.innerHTML = `<span title="${esc(nasty)}">${esc(nasty)}</span>`;
  assert.equal(div.children.length, 1);
  assert.equal(div.firstChild.getAttribute('title'), nasty);
  assert.equal(div.firstChild.textContent, nasty);
});
