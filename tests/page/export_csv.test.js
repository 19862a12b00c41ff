// The CSV export (exact bytes, python's csv reader, formula guard, English
// display), its button, and the print report button.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { exportModules, inLanguage, openExport, blobBytes, readWith } = require('./export_lib.js');
const { makeFile } = require('./lib.js');

let m;
test.before(async () => { m = await exportModules(); });

function mixedBook() {
  return m.book((b) => {
    m.addTx(b, '2024-05-01', '工资到账', 8500, 'in', '手动', { cat: '工资', accountId: 'bank' });
    m.addTx(b, '2024-05-02', 'He said "hi", ok\nnext', 36, 'out', '一句话', { cat: '餐饮', accountId: 'cash', tags: ['午饭', '同事'], note: '记 "一下"' });
    m.addTransfer(b, '2024-05-03', 500, 'cash', 'bank');
    m.addTx(b, '2024-05-04', '电子发票', 100, 'out', '发票PDF', { cat: '办公', accountId: 'cash', invoiceNo: '0123', tax: 0, reimburse: true });
    m.addTx(b, '2024-05-05', '零头', 1.005, 'out', '手动', { cat: '其他支出', accountId: 'cash', tax: 0.125 });
  });
}

const bytesOf = (text) => Buffer.from(text, 'utf8');

test('the CSV of a book, byte for byte', () => {
  const bytes = bytesOf(m.buildCSV(mixedBook()));
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(bytes.subarray(3).toString('utf8'), [
    '"日期","说明","分类","收入","支出","账户","标签","备注","待报销","来源","发票号码","税额","不计收支","转账额","转出账户","转入账户","币种"',
    '"2024-05-01","工资到账","工资","8500.00","","银行卡","","","","手动","","","","","","",""',
    '"2024-05-02","He said ""hi"", ok\nnext","餐饮","","36.00","现金","午饭,同事","记 ""一下""","","一句话","","","","","","",""',
    '"2024-05-03","转账：现金 → 银行卡","转账","","","现金 → 银行卡","","","","转账","","","","500.00","现金","银行卡",""',
    '"2024-05-04","电子发票","办公","","100.00","现金","","","是","发票PDF","0123","0.00","","","","",""',
    // 1.005 is really 1.00499…; 0.125 is exact and goes up.
    '"2024-05-05","零头","其他支出","","1.00","现金","","","","手动","","0.13","","","","",""',
  ].join('\r\n'));
});

test('python\'s csv reader gets exactly the records back', () => {
  const { bom, records } = readWith('csv', bytesOf(m.buildCSV(mixedBook())));
  assert.equal(bom, true);
  assert.equal(records.length, 6);
  assert.deepEqual(records[2], ['2024-05-02', 'He said "hi", ok\nnext', '餐饮', '', '36.00', '现金', '午饭,同事', '记 "一下"', '', '一句话', '', '', '', '', '', '', '']);
  assert.deepEqual(records[3].slice(13), ['500.00', '现金', '银行卡', '']);
  for (const r of records) assert.equal(r.length, 17);
});

test('a single record gives two lines and no line break at the end', () => {
  const text = m.buildCSV(m.book((b) => m.addTx(b, '2024-05-01', 'a', 1, 'out', '手动', { cat: '餐饮', accountId: 'cash' })));
  assert.equal(text.split('\r\n').length, 2);
  assert.ok(text.endsWith('"'));
});

test('text fields that a spreadsheet would run as a formula are kept text, dates included', () => {
  const b = m.book((b) => {
    m.addTx(b, '=1+1', 'crafted date', 1, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
    m.addTx(b, "'=2+2", "'@already", 1, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
    b.accounts.push({ id: 'x', name: '=HYPERLINK("http://e.example")', type: '其他', initial: 0 });
    m.addTx(b, '2024-05-01', '=1+1', 1, 'out', '手动', { cat: '餐饮', accountId: 'x' });
    m.addTx(b, '2024-05-02', '+86 138', 1, 'out', '手动', { cat: '餐饮', accountId: 'cash', note: '@SUM(A1)' });
    m.addTx(b, '2024-05-03', '-5 退款', 2, 'in', '-银行流水', { cat: '=cat', accountId: 'cash', tags: ['=a', 'b'] });
    m.addTx(b, '2024-05-04', 'tab', 1, 'out', '手动', { cat: '餐饮', accountId: 'cash', note: '\tTAB' });
    m.addTx(b, '2024-05-05', '正常 =不算', 1, 'out', '手动', { cat: '餐饮', accountId: 'cash', invoiceNo: '=9' });
  });
  const { records } = readWith('csv', bytesOf(m.buildCSV(b)));
  const pick = (r) => [r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[9], r[10]];
  assert.deepEqual(records.slice(1).map(pick), [
    // Sorted by date as text: the apostrophe sorts before the digits, = after.
    ["''=2+2", "''@already", '餐饮', '', '1.00', '现金', '', '', '手动', ''],
    ['2024-05-01', "'=1+1", '餐饮', '', '1.00', "'=HYPERLINK(\"http://e.example\")", '', '', '手动', ''],
    ['2024-05-02', "'+86 138", '餐饮', '', '1.00', '现金', '', "'@SUM(A1)", '手动', ''],
    ['2024-05-03', "'-5 退款", "'=cat", '2.00', '', '现金', "'=a,b", '', "'-银行流水", ''],
    ['2024-05-04', 'tab', '餐饮', '', '1.00', '现金', '', "'\tTAB", '手动', ''],
    ['2024-05-05', '正常 =不算', '餐饮', '', '1.00', '现金', '', '', '手动', "'=9"],
    ["'=1+1", 'crafted date', '餐饮', '', '1.00', '现金', '', '', '手动', ''],
  ]);
});

test('with English display headers and enumerations are translated, user texts are not', async () => {
  const b = m.book((b) => {
    m.addTx(b, '2024-05-01', '餐饮 报销', 20, 'out', '手动', { cat: '餐饮', accountId: 'cash', reimburse: true, note: '现金' });
    m.addTransfer(b, '2024-05-02', 50, 'cash', 'bank');
  });
  const { records } = readWith('csv', bytesOf(await inLanguage(m, 'en', () => m.buildCSV(b))));
  assert.deepEqual(records, [
    ['Date', 'Description', 'Category', 'Income', 'Expense', 'Account', 'Tag', 'Note', 'To be reimbursed', 'Source', 'Invoice number', 'Tax',
      'Not income or expense', 'Transfer amount', 'From account', 'To account', 'Currency'],
    ['2024-05-01', '餐饮 报销', 'Food & dining', '', '20.00', 'Cash', '', '现金', 'Yes', 'Manual', '', '', '', '', '', '', ''],
    ['2024-05-02', '转账：现金 → 银行卡', 'Transfer', '', '', 'Cash → Bank card', '', '', '', 'Transfer', '', '', '', '50.00', 'Cash', 'Bank card', ''],
  ]);
});

// Card repayments both ways in 转账还款, a dollar account's income, expense
// and transfer, beside records the page counts.
function uncountedBook() {
  return m.book((b) => {
    b.accounts.push({ id: 'usd', name: 'Chase', type: '银行卡', initial: 0, currency: 'USD' });
    b.accounts.push({ id: 'usd2', name: 'Chase savings', type: '银行卡', initial: 0, currency: 'USD' });
    m.addTx(b, '2024-05-01', '工资到账', 8500, 'in', '手动', { cat: '工资', accountId: 'bank' });
    m.addTx(b, '2024-05-02', '午饭', 36, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
    m.addTx(b, '2024-05-03', '还信用卡', 3000, 'out', '手动', { cat: '转账还款', accountId: 'bank' });
    m.addTx(b, '2024-05-03', '信用卡还款', 3000, 'in', '手动', { cat: '转账还款', accountId: 'credit' });
    m.addTx(b, '2024-05-04', 'Paycheck', 1200.5, 'in', '手动', { cat: '工资', accountId: 'usd' });
    m.addTx(b, '2024-05-05', 'Coffee', 4.125, 'out', '手动', { cat: '餐饮', accountId: 'usd' });
    m.addTransfer(b, '2024-05-06', 100, 'usd', 'usd2');
  });
}

test('the CSV\'s income and expense columns add up to the page\'s totals; what it does not count stands apart, signed', () => {
  const b = uncountedBook();
  const { records } = readWith('csv', bytesOf(m.buildCSV(b)));
  const sum = (col) => records.slice(1).reduce((s, r) => s + (r[col] ? Number(r[col]) : 0), 0);
  const month = m.scanBook(b, '2024-05', '2024-05', '', []).months.get('2024-05');
  assert.deepEqual([sum(3), sum(4)], [month.income, month.expense]);
  assert.deepEqual([sum(3), sum(4)], [8500, 36]);
  const byDesc = Object.fromEntries(records.slice(1).map((r) => [r[1], [r[3], r[4], r[12], r[13], r[16]]]));
  assert.deepEqual(byDesc, {
    工资到账: ['8500.00', '', '', '', ''],
    午饭: ['', '36.00', '', '', ''],
    还信用卡: ['', '', '-3000.00', '', ''],
    信用卡还款: ['', '', '3000.00', '', ''],
    Paycheck: ['', '', '1200.50', '', 'USD'],
    // Money out is the amount as written with a minus before it: halves round alike both ways.
    Coffee: ['', '', '-4.13', '', 'USD'],
    '转账：Chase → Chase savings': ['', '', '', '100.00', 'USD'],
  });
});

test('the CSV\'s headings in every display language are the translation table\'s', async () => {
  const { LOCALES } = await import('../../page/js/i18n.js');
  const zh = readWith('csv', bytesOf(m.buildCSV(uncountedBook()))).records[0];
  for (const lang of Object.keys(LOCALES)) {
    const { records } = readWith('csv', bytesOf(await inLanguage(m, lang, () => m.buildCSV(uncountedBook()))));
    const want = zh.map((h) => (lang === 'zh' ? h : m.I18N[lang][h]));
    assert.ok(want.every((h) => typeof h === 'string' && h !== ''), lang + ': every heading has its row in the table');
    assert.deepEqual(records[0], want, lang);
  }
});

test('the quick two-decimal writer agrees with the exact one', async () => {
  const { fix2, fix2Exact } = await import('../../page/js/format.js');
  const values = [0, -0, 0.125, 0.375, 1.005, 2.675, 0.005, 0.015, 1e-7, 9.995, 0.045, 123456.785, 8500, 1e20, 5e20,
    4503599627370495.5, -0.125, -12.5, 1e21, 1e22];
  // Amounts as they come from statements (up to three decimals) and arbitrary doubles.
  for (let i = 0; i < 3000; i++) values.push(Math.round(Math.random() * 1e8) / 1000, Math.random() * 10 ** (i % 18));
  const mismatches = values.filter((v) => fix2(v) !== fix2Exact(v)).map((v) => [v, fix2(v), fix2Exact(v)]);
  assert.deepEqual(mismatches, []);
});

// The buttons, on the page.

function withRecords(app) {
  app.add((l, b) => {
    l.addTx(b, '2024-05-01', '工资到账', 8500, 'in', '手动', { cat: '工资', accountId: 'bank' });
    l.addTransfer(b, '2024-05-03', 500, 'cash', 'bank');
  });
  return app;
}

async function csvOf(app) {
  app.click(app.$('exportBtn'));
  assert.deepEqual(app.errors, []);
  assert.equal(app.downloads.length, 1);
  return { dl: app.downloads[0], bytes: await blobBytes(app.downloads[0].blob) };
}

test('the CSV button downloads the open book under the display language\'s name', async () => {
  for (const [lang, name] of [['zh', '青杉-账本.csv'], ['en', 'Ferrowick-book.csv']]) {
    const app = withRecords(openExport({ lang }));
    const { dl, bytes } = await csvOf(app);
    assert.equal(dl.name, name);
    assert.equal(dl.type, 'text/csv;charset=utf-8');
    assert.equal(bytes.toString('utf8'), app.fw['export/csv_print'].buildCSV(app.book()), lang);
    assert.equal(readWith('csv', bytes).records.length, 3, lang);
    if (lang === 'zh') assert.equal(app.toastText(), '已下载 CSV，Excel / WPS / Numbers 都能打开');
  }
});

test('the book\'s own CSV imports back with its guarded texts unchanged, an account the book lacks named in the summary', async () => {
  const app = openExport();
  app.add((l, b) => {
    b.accounts.push({ id: 'card', name: '招行信用卡', type: '信用卡', initial: 0 });
    l.addTx(b, '2024-05-01', '=1+1', 12.5, 'out', '手动', { cat: '餐饮', accountId: 'card' });
    l.addTx(b, '2024-05-02', '-5 退款', 5, 'in', '手动', { cat: '退款', accountId: 'cash' });
    l.addTx(b, '2024-05-03', '说 "你好", 再见', 8500, 'in', '手动', { cat: '工资', accountId: 'cash' });
  });
  const { dl, bytes } = await csvOf(app);

  const fresh = openExport();
  const input = fresh.$('file');
  Object.defineProperty(input, 'files', { value: [makeFile(fresh.window, bytes, dl.name)], configurable: true });
  input.dispatchEvent(new fresh.window.Event('change'));
  for (let i = 0; i < 200 && !/导入完成/.test(fresh.toastText()); i++) await new Promise((r) => setTimeout(r, 10));
  assert.equal(fresh.toastText(), '导入完成：新增 3 笔，新建账户 招行信用卡');
  const { sortedTxs, accountName } = fresh.fw['ledger/transactions'];
  const b = fresh.book();
  assert.deepEqual(Array.from(sortedTxs(b), (t) => [t.date, t.desc, t.amount, t.type, accountName(b, t.accountId)]), [
    ['2024-05-01', '=1+1', 12.5, 'out', '招行信用卡'],
    ['2024-05-02', '-5 退款', 5, 'in', '现金'],
    ['2024-05-03', '说 "你好", 再见', 8500, 'in', '现金'],
  ]);
});

test('the print report: a hint, then the print dialog 400 ms later', async () => {
  const app = withRecords(openExport());
  const before = app.timers.length;
  app.click(app.$('pdfBtn'));
  assert.equal(app.toastText(), '在打印窗口里选「另存为 PDF」即可下载');
  assert.equal(app.dialogs.filter((d) => d.type === 'print').length, 0, 'not at once');
  assert.ok(app.timers.slice(before).some((t) => t.delay === 400));
  await new Promise((r) => setTimeout(r, 600));
  assert.equal(app.dialogs.filter((d) => d.type === 'print').length, 1);
  assert.equal(app.downloads.length, 0);
});

test('on an empty book neither button downloads or prints', async () => {
  for (const id of ['exportBtn', 'pdfBtn']) {
    const app = openExport();
    app.click(app.$(id));
    assert.equal(app.toastText(), '账本是空的', id);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(app.downloads.length, 0, id);
    assert.equal(app.dialogs.filter((d) => d.type === 'print').length, 0, id);
  }
});
