// Statement import: reading text files, the CSV splitter, dates, the table
// importer, and the batch that ties them to the drop area and the chooser.
'use strict';
// Shanghai's 1899 offset is not a whole number of hours: a serial date
// counted in local time lands on the day before.
process.env.TZ = 'Asia/Shanghai';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, makeFile, fixture, ROOT } = require('./lib.js');

const NOW = '2024-03-15T10:00:00';
const plain = (v) => JSON.parse(JSON.stringify(v));

async function until(check) {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(check(), 'timed out waiting');
}

function open(opts = {}) {
  const p = loadPage({ now: NOW, ...opts, storage: { ferrowick_lang: 'zh', ...(opts.storage || {}) } });
  assert.deepEqual(p.errors.map((e) => e.message), []);
  const w = p.window;
  w.eval('txs.length = 0');
  const calls = { save: 0, render: 0 };
  const save = w.save;
  const render = w.render;
  w.save = () => { calls.save++; save(); };
  w.render = () => { calls.render++; render(); };
  return {
    w,
    calls,
    doc: p.document,
    txs: () => plain(w.txs),
    brief: () => plain(w.txs).map((t) => [t.date, t.type, t.amount, t.desc]),
    toast: () => p.document.getElementById('toast').textContent,
    file: (content, name) => makeFile(w, content, name),
    shared: (rel) => makeFile(w, fs.readFileSync(fixture(rel)), path.basename(rel)),
    own: (rel) => makeFile(w, fs.readFileSync(path.join(ROOT, 'tests', 'fixtures', rel)), path.basename(rel)),
  };
}

// ---- text ---------------------------------------------------------------------

test('parseCSV: lines, delimiter choice and the quote scanner', () => {
  const { w } = open();
  const cases = [
    ['BOM, CRLF and blank lines', '\ufeffa,b\r\n\r\n  \t \r\nc,d\n', [['a', 'b'], ['c', 'd']]],
    ['doubled quote inside quotes', 'a,"x""y",b', [['a', 'x"y', 'b']]],
    ['delimiter inside quotes', '"1,234.50",x', [['1,234.50', 'x']]],
    ['quote in mid-cell opens quotes', 'ab"c,d"e,f', [['abc,de', 'f']]],
    ['unclosed quote runs to the line end', 'a,"b,c\nd,e', [['a', 'b,c'], ['d', 'e']]],
    ['cells trimmed after unquoting', ' a ," b ",\u3000c\u00a0', [['a', 'b', 'c']]],
    ['a lone CR does not end a line', 'a,b\rc', [['a', 'b\rc']]],
    ['line break inside quotes gives two rows', '"a\nb",c', [['a'], ['b,c']]],
    ['more tabs than commas: tab', 'a\tb\tc,d\n1\t2\t3', [['a', 'b', 'c,d'], ['1', '2', '3']]],
    ['as many tabs as commas: comma', 'a\tb,c', [['a\tb', 'c']]],
    ['equal counts, semicolons by the first line', 'a\tb;c\nd,e;f', [['a\tb', 'c'], ['d,e', 'f']]],
    ['semicolons when the first line has no comma', 'a;b\nc;d,e', [['a', 'b'], ['c', 'd,e']]],
    ['semicolon text whose first line has a comma', 'a;b,c\nd;e', [['a;b', 'c'], ['d;e']]],
    ['empty text', '', []],
  ];
  for (const [name, text, want] of cases) assert.deepEqual(plain(w.parseCSV(text)), want, name);
});

test('readFile: UTF-8 without its mark, else GBK', async () => {
  const app = open();
  const bom = await app.w.readFile(app.file(Buffer.from('\ufeff日期,金额\n', 'utf8'), 'a.csv'));
  assert.equal(bom, '日期,金额\n');
  const gbk = await app.w.readFile(app.shared('statements/deg_alipay_gbk_records.csv'));
  assert.match(gbk, /^交易时间 +,交易分类/m);
  assert.ok(!gbk.includes('\ufffd'));
  // One stray byte in an otherwise UTF-8 file sends the whole file to GBK.
  const mixed = await app.w.readFile(app.file(Buffer.concat([Buffer.from('金额', 'utf8'), Buffer.from([0xc4, 0xe3])]), 'm.csv'));
  assert.ok(mixed.endsWith('你'), mixed);
  assert.ok(!mixed.startsWith('金额'));
});

// ---- dates and columns ----------------------------------------------------------

test('normDate: the six rules', () => {
  const { w } = open();
  const cases = [
    [undefined, '2024-03-15'],
    ['', '2024-03-15'],
    ['45292', '2024-01-01'],
    ['45292.75', '2024-01-01'],
    ['30000.5', '1982-02-18'],
    ['79999', '2119-01-10'],
    ['30000', '2024-03-15'],
    ['80000', '2024-03-15'],
    ['20240105 12:30:00', '2024-01-05'],
    ['20241399', '2024-13-99'],
    ['2024年1月5日', '2024-01-05'],
    ['交易于 2024/1-5 08:00', '2024-01-05'],
    ['2024-13-40', '2024-13-40'],
    ['1/5', '2024-01-05'],
    ['03-15', '2024-03-15'],
    ['没有日期', '2024-03-15'],
  ];
  for (const [v, want] of cases) assert.equal(w.normDate(v), want, String(v));
});

test('normDate: a month and day still ahead this year belong to last year', () => {
  const { w } = open();
  assert.equal(w.normDate('12/29'), '2023-12-29');
  assert.equal(w.normDate('3/16'), '2023-03-16');
  assert.equal(w.normDate('3/15'), '2024-03-15');
});

test('findCol: name order before column order', () => {
  const { w } = open();
  const h = ['备注', '交易时间', '说明', '日期', '交易时间2'];
  assert.equal(w.findCol(h, ['日期', '交易时间']), 3);
  assert.equal(w.findCol(h, ['交易时间', '日期']), 1);
  assert.equal(w.findCol(h, ['金额', '收入']), -1);
  assert.equal(w.findCol(['金额(元)', '金额'], ['金额']), 0);
});

// ---- the table importer --------------------------------------------------------------

test('importRows: header row, amounts, types and skips', () => {
  const cases = [
    {
      name: 'description lines above the header; status and ¥',
      rows: [['微信支付账单明细'], ['起始时间：[2024-01-01]', '导出'], ['交易时间', '交易对方', '商品', '收/支', '金额(元)', '当前状态'],
        ['2024-01-02 10:00', '美团', '午饭', '支出', '¥36.00', '支付成功'],
        ['2024-01-03', '张三', '还钱', '收入', '¥1,200.50', '已收钱'],
        ['2024-01-04', '滴滴', '快车', '支出', '¥20', '支付失败'],
        ['2024-01-05', '某店', '退货', '支出', '¥9', '交易关闭']],
      result: { added: 2, dup: 0, skip: 2 },
      brief: [['2024-01-02', 'out', 36, '美团 · 午饭'], ['2024-01-03', 'in', 1200.5, '张三 · 还钱']],
    },
    {
      name: 'type text words, exact 收/支, sign and income words',
      rows: [['日期', '类型', '金额', '交易说明'],
        ['2024-01-01', '', '-15', '打车'],
        ['2024-01-02', '', '15', '打车'],
        ['2024-01-03', '', '15', '工资到账'],
        ['2024-01-04', '收', '-7', '退回'],
        ['2024-01-05', '支', '7', '红包'],
        ['2024-01-06', '入账', '8', 'x'],
        ['2024-01-07', '付款', '8', '收款'],
        ['2024-01-08', '', '12.50元', 'y'],
        ['2024-01-09', '', '0', 'z'],
        ['2024-01-10', '', '元12', 'z'],
        ['just one cell']],
      // "类型" alone is no type-text heading, so only the sign and the words decide.
      result: { added: 8, dup: 0, skip: 2 },
      brief: [['2024-01-01', 'out', 15, '打车'], ['2024-01-02', 'out', 15, '打车'], ['2024-01-03', 'in', 15, '工资到账'],
        ['2024-01-04', 'out', 7, '退回'], ['2024-01-05', 'in', 7, '红包'], ['2024-01-06', 'out', 8, 'x'],
        ['2024-01-07', 'in', 8, '收款'], ['2024-01-08', 'out', 12.5, 'y']],
    },
    {
      name: 'a type-text column decides before the sign',
      rows: [['交易日期', '收支', '金额', '摘要'],
        ['2024-01-04', '收', '-7', '退回'], ['2024-01-05', '支', '7', '工资'],
        ['2024-01-06', '入账', '8', 'x'], ['2024-01-07', '付款', '8', '收款'], ['2024-01-08', '出账', '-3', '利息']],
      result: { added: 5, dup: 0, skip: 0 },
      brief: [['2024-01-04', 'in', 7, '退回'], ['2024-01-05', 'out', 7, '工资'], ['2024-01-06', 'in', 8, 'x'],
        ['2024-01-07', 'out', 8, '收款'], ['2024-01-08', 'out', 3, '利息']],
    },
    {
      name: 'income and expense columns',
      rows: [['日期', '摘要', '收入', '支出', '金额'],
        ['2024-01-01', 'both', '50.00', '50.00', ''],
        ['2024-01-02', 'negative income', '-20', '', ''],
        ['2024-01-03', 'expense', '', '￥1,000', ''],
        ['2024-01-04', 'falls to amount', '0', '', '-5']],
      result: { added: 3, dup: 0, skip: 1 },
      brief: [['2024-01-01', 'in', 50, 'both'], ['2024-01-03', 'out', 1000, 'expense'], ['2024-01-04', 'out', 5, 'falls to amount']],
    },
    {
      name: 'an empty description becomes 账单导入; status words',
      rows: [['时间', '对方', '备注', '金额', '状态'],
        ['2024-01-01', '', '', '-3', ''],
        ['2024-01-02', 'a', 'b', '-3', '已取消'],
        ['2024-01-03', 'a', 'b', '-3', '已撤销']],
      result: { added: 1, dup: 0, skip: 2 },
      brief: [['2024-01-01', 'out', 3, '账单导入']],
    },
  ];
  for (const c of cases) {
    const app = open();
    assert.deepEqual(plain(app.w.importRows(c.rows, 'src')), { ok: true, ...c.result }, c.name);
    assert.deepEqual(app.brief(), c.brief, c.name);
    assert.ok(app.txs().every((t) => t.source === 'src'), c.name);
  }
});

test('importRows: no header row is not recognised', () => {
  const app = open();
  const tables = [
    [],
    [['日期', '说明'], ['2024-01-01', '无金额列']],
    // the date word and the amount word must stand in one row
    [['日期'], ['金额'], ['2024-01-01', '5']],
  ];
  for (const rows of tables) assert.deepEqual(plain(app.w.importRows(rows, 's')), { ok: false, added: 0, dup: 0, skip: 0 });
  assert.equal(app.txs().length, 0);
});

test('importRows: the category column replaces the classifier verbatim', () => {
  const app = open();
  const rows = [['交易时间', '交易分类', '交易对方', '收/支', '金额'],
    ['2024-01-01', '日用百货', '美团外卖', '支出', '10'],
    ['2024-01-02', '', '美团外卖 晚饭', '支出', '10'],
    ['2024-01-03', '理财', 'x', '不计收支', '99']];
  assert.deepEqual(plain(app.w.importRows(rows, 's')), { ok: true, added: 2, dup: 0, skip: 1 });
  assert.deepEqual(app.txs().map((t) => t.cat), ['日用百货', '餐饮']);
});

test('importRows: the book\'s own CSV export reads back with its descriptions', () => {
  const app = open();
  const rows = [['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额'],
    ['2024-01-01', '工资到账', '工资', '8500.00', '', '银行卡', '', '', '', '示例', '', ''],
    ['2024-01-02', '午饭', '娱乐', '', '35.00', '现金', '公司', '和同事', '', '手动', '', ''],
    ['2024-01-03', '转账：现金 → 银行卡', '转账', '', '', '现金 → 银行卡', '', '', '', '转账', '', '']];
  assert.deepEqual(plain(app.w.importRows(rows, 'book')), { ok: true, added: 2, dup: 0, skip: 1 });
  assert.deepEqual(app.txs().map((t) => [t.desc, t.type, t.amount, t.cat]), [['工资到账', 'in', 8500, '工资'], ['午饭', 'out', 35, '娱乐']]);
});

// ---- real statements -------------------------------------------------------------------

async function importShared(app, rel) {
  const f = app.shared(rel);
  return plain(app.w.importCSV(await app.w.readFile(f), app.w.sourceName(f.name)));
}

test('WeChat Pay CSV (UTF-8 with BOM, CRLF, preamble)', async () => {
  const app = open();
  const rel = 'statements/trim21_微信支付账单(20200830-20200906).csv';
  assert.deepEqual(await importShared(app, rel), { ok: true, added: 7, dup: 0, skip: 0 });
  assert.deepEqual(app.brief(), [
    ['2023-08-30', 'out', 20, '用户b · 收款方备注:二维码收款付款方留言:这是一条留言'],
    ['2023-08-30', 'out', 150.58, '京东商城平台商户 · 京东-订单编号233'],
    ['2023-08-30', 'in', 670, 'CW · 收款方备注:二维码收款'],
    ['2023-08-30', 'out', 21.4, '公司a · 店铺b'],
    ['2024-08-30', 'out', 420, '用户a。 · 转账备注:微信转账'],
    ['2024-08-30', 'out', 9.9, '京东商城平台商户 · 京东-订单编号234'],
    ['2024-08-30', 'in', 742, '同程旅行 · 同程旅行'],
  ]);
  assert.ok(app.txs().every((t) => t.source === 'trim21_微信支付账单(20200830-20200906)'));
  // The second pass finds every row taken.
  assert.deepEqual(await importShared(app, rel), { ok: true, added: 0, dup: 7, skip: 0 });
});

test('Alipay CSV in GBK: 不计收支 and closed rows skipped, its own categories kept', async () => {
  const app = open();
  assert.deepEqual(await importShared(app, 'statements/deg_alipay_gbk_records.csv'), { ok: true, added: 5, dup: 0, skip: 5 });
  assert.deepEqual(app.txs().map((t) => [t.date, t.type, t.amount, t.cat, t.desc]), [
    ['2023-02-12', 'out', 49.74, '亲友代付', 'xxxxxxxxxxxx · 亲情卡'],
    ['2023-02-08', 'out', 20, '日用百货', 'x4***6 · 商品示例'],
    ['2023-01-18', 'in', 222228.5, '转账红包', 'xxxx · 转账'],
    ['2023-07-10', 'out', 9.9, '日用百货', 'xxxx · xxxx'],
    ['2023-07-10', 'out', 82, '日用百货', 'xxxx · xxxx'],
  ]);
});

test('older Alipay PC export in GBK (iconv): 金额（元）, 交易创建时间, footer lines', async () => {
  const app = open();
  const f = app.own('import/alipay_pc_gbk.csv');
  const res = plain(app.w.importCSV(await app.w.readFile(f), 'alipay'));
  // skipped: the closed row and the two footer lines that carry two cells
  assert.deepEqual(res, { ok: true, added: 3, dup: 0, skip: 3 });
  assert.deepEqual(app.brief(), [
    ['2016-01-31', 'out', 32.5, '肯德基 · 午餐套餐'],
    ['2016-01-30', 'in', 1000, '王五 · 还钱'],
    ['2016-01-28', 'out', 100, '余额宝 · 余额宝-自动转入'],
  ]);
});

test('ICBC debit CSV: booked amounts when the transaction columns hold "-", totals row skipped', async () => {
  const app = open();
  assert.deepEqual(await importShared(app, 'statements/deg_icbc_debit_v2.csv'), { ok: true, added: 11, dup: 0, skip: 1 });
  const b = app.brief();
  assert.deepEqual(b[0], ['2023-05-02', 'out', 13.4, '深圳市财付通支付科技有限公司 · 消费']);
  assert.deepEqual(b[2], ['2023-04-22', 'in', 1234.56, '李四 · 他行汇入']);
  assert.ok(!b.some((r) => r[0] === '2024-03-15'), 'the 人民币合计 line is no entry dated today');
});

test('CMB credit-card CSV: 交易日 and 记账日 headings, MM/DD dates of a January statement', async () => {
  const app = open();
  assert.deepEqual(await importShared(app, 'statements/deg_cmb_credit.csv'), { ok: true, added: 6, dup: 0, skip: 0 });
  assert.deepEqual(app.brief(), [
    ['2023-12-29', 'out', 1.23, '掌上生活还款'],
    ['2023-12-30', 'out', 345.67, '财付通还款'],
    ['2024-01-01', 'out', 30, '银联转账还款'],
    ['2024-01-02', 'out', 56.78, '掌上生活影票-电影票'],
    ['2024-01-03', 'out', 3.9, '手机银行饭票'],
    ['2024-01-05', 'out', 8000, '中国移动'],
  ]);
});

test('WeChat "/" placeholders: neutral rows skipped, empty parts left out of descriptions', () => {
  const app = open();
  const rows = [['交易时间', '交易类型', '交易对方', '商品', '收/支', '金额(元)', '当前状态'],
    ['2024-01-01 10:00', '零钱提现', '招商银行', '/', '/', '¥100.10', '提现已到账'],
    ['2024-01-02 10:00', '微信红包', '好友', '/', '收入', '¥0.35', '已存入零钱'],
    ['2024-01-03 10:00', '商户消费', '/', '/', '支出', '¥5', '支付成功']];
  assert.deepEqual(plain(app.w.importRows(rows, 's')), { ok: true, added: 2, dup: 0, skip: 1 });
  assert.deepEqual(app.brief(), [['2024-01-02', 'in', 0.35, '好友'], ['2024-01-03', 'out', 5, '账单导入']]);
});

// ---- the batch ---------------------------------------------------------------------------

test('sourceName drops only the last extension', () => {
  const { w } = open();
  const cases = [['a.csv', 'a'], ['bill.2024.CSV', 'bill.2024'], ['name.', 'name.'], ['noext', 'noext'], ['.csv', ''], ['a..', 'a..']];
  for (const [n, want] of cases) assert.equal(w.sourceName(n), want, n);
});

test('handleFiles: one batch, one save, one render, one summary', async () => {
  const app = open();
  const csv = '日期,说明,金额\n2024-01-01,午饭,-30\n2024-01-02,午饭,-30\n2024-01-02,午饭,-30\n2024-01-03,坏,abc\n';
  const broken = { name: 'gone.csv', arrayBuffer: () => Promise.reject(new Error('unreadable')) };
  const files = [
    app.file(csv, 'a.b.TXT'),
    app.file('随便写点什么\n没有表头\n', '笔记.csv'),
    broken,
    app.file('!Type:Bank\nD1/2/24\nT-5\nPx\n^\n', 'q.QIF'),
    app.file('not a zip', 'x.XLSX'),
  ];
  await app.w.handleFiles(files);
  assert.equal(app.toast(), '导入完成：新增 3 笔，跳过重复 1 笔，跳过无法识别/已关闭 1 行；没认出：笔记.csv、gone.csv、x.XLSX（需要有「日期」和「金额」两列）');
  assert.deepEqual(app.calls, { save: 1, render: 1 });
  assert.deepEqual(app.txs().map((t) => t.source), ['a.b', 'a.b', 'q']);
  const stored = JSON.parse(app.w.localStorage.getItem('ferrowick_v2_' + app.w.currentBookId));
  assert.equal(stored.txs.length, 3);
});

test('handleFiles: nothing recognised leaves the book as it was; an empty drop does nothing', async () => {
  const app = open();
  app.w.addTx('2024-01-01', '旧账', 5, 'out', '手动');
  const before = app.txs();
  await app.w.handleFiles([app.file(Buffer.from([0, 1, 2, 255, 254, 0]), 'binary.csv'), app.file('', 'empty.csv'), app.file('', 'e.ofx')]);
  assert.deepEqual(app.txs(), before);
  assert.equal(app.toast(), '导入完成：新增 0 笔；没认出：binary.csv、empty.csv、e.ofx（需要有「日期」和「金额」两列）');
  await app.w.handleFiles([]);
  await app.w.handleFiles(null);
  assert.deepEqual(app.calls, { save: 1, render: 1 });
});

test('drop area and chooser', async () => {
  const app = open();
  const { w, doc } = app;
  const drop = doc.getElementById('drop');
  const input = doc.getElementById('file');
  doc.getElementById('toast').textContent = '';
  const fire = (type, files) => {
    const e = new w.Event(type, { bubbles: true, cancelable: true });
    if (files) Object.defineProperty(e, 'dataTransfer', { value: { files } });
    drop.dispatchEvent(e);
    return e;
  };
  assert.ok(fire('dragenter').defaultPrevented);
  assert.ok(drop.classList.contains('over'));
  fire('dragleave');
  assert.ok(!drop.classList.contains('over'));
  fire('dragover');
  assert.ok(drop.classList.contains('over'));
  const dropped = fire('drop', [app.file('日期,金额\n2024-01-01,-3\n', 'd.csv')]);
  assert.ok(dropped.defaultPrevented);
  assert.ok(!drop.classList.contains('over'));
  await until(() => app.toast() !== '');
  assert.equal(app.toast(), '导入完成：新增 1 笔');

  let opened = 0;
  input.click = () => { opened++; };
  drop.dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  assert.equal(opened, 1);

  // The chooser's list is taken before the input is cleared.
  const values = [];
  Object.defineProperty(input, 'files', { configurable: true, value: [app.file('日期,金额\n2024-01-02,-4\n', 'c.csv')] });
  Object.defineProperty(input, 'value', { configurable: true, get: () => '', set: (v) => values.push(v) });
  input.dispatchEvent(new w.Event('change'));
  assert.deepEqual(values, ['']);
  await until(() => app.txs().length === 2);
  assert.deepEqual(app.brief().map((b) => b[0]), ['2024-01-01', '2024-01-02']);
});

// A small book with what the exports must carry back: a hand-chosen category,
// a note, a formula-like description, a transfer.
function fillBook(w) {
  w.addTx('2024-01-05', '工资到账', 8500, 'in', '手动');
  w.addTx('2024-01-06', '午饭', 35.5, 'out', '手动', { cat: '娱乐', note: '和同事', tags: ['公司'] });
  w.addTx('2024-01-07', '=HYPERLINK("http://x")', 12, 'out', '手动');
  w.addTx('2024-01-09', '-冲正', 3, 'in', '手动');
  w.addTransfer('2024-01-08', 100, 'cash', 'bank');
}
const entries = (list) => list.map((t) => [t.date, t.desc, t.amount, t.type, t.cat]).sort((a, b) => (a[0] < b[0] ? -1 : 1));

test('the book\'s own CSV export imports back into another book', () => {
  const from = open();
  fillBook(from.w);
  const csv = from.w.buildCSV();
  const to = open();
  assert.deepEqual(plain(to.w.importCSV(csv, '青杉-账本')), { ok: true, added: 4, dup: 0, skip: 1 });
  assert.deepEqual(entries(to.txs()), entries(from.txs().filter((t) => t.type !== 'transfer')));
});
