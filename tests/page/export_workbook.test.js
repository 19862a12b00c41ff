// The Excel workbook: its sheets as openpyxl reads them, the package parts and
// their relationships, the worksheet XML, and the download button.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { JSDOM } = require('jsdom');
const { exportModules, inLanguage, openExport, blobBytes, readWith } = require('./export_lib.js');

let m;
test.before(async () => { m = await exportModules(); });

// A book touching every sheet: a transfer, an uncounted 转账还款 expense, a
// credit card in debt, a loan, an invoice with tax, tax 0, a category named
// A|B used for both types, a description with markup and a control character.
function mixedBook() {
  return m.book((b) => {
    b.accounts.push({ id: 'card', name: '招行信用卡', type: '信用卡', initial: -2000, creditLimit: 10000, repayDay: 8 });
    m.addTx(b, '2024-01-01', '工资', 8500, 'in', '手动', { cat: '工资', accountId: 'bank', tags: ['月薪', '固定'], note: 'n' });
    m.addTx(b, '2024-01-02', '午饭', 1.111, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
    m.addTx(b, '2024-01-03', '晚饭', 2.222, 'out', '手动', { cat: '餐饮', accountId: 'cash', reimburse: true });
    m.addTransfer(b, '2024-04-10', 500, 'cash', 'bank');
    m.addTx(b, '2024-04-11', '还信用卡', 3000, 'out', '手动', { cat: '转账还款', accountId: 'bank' });
    m.addTx(b, '2024-05-03', '电子发票', 36, 'out', '发票PDF', { cat: '餐饮', accountId: 'cash', invoiceNo: '24440000000000000001', tax: 1.5 });
    m.addTx(b, '2024-05-04', '零税', 10, 'out', '手动', { cat: 'A|B', accountId: 'cash', tax: 0 });
    m.addTx(b, '2024-05-05', '<&>"x\u0001', 5, 'out', '手动', { cat: 'A|B', accountId: 'cash' });
    m.addTx(b, '2024-05-06', '退款', 100, 'in', '手动', { cat: 'A|B', accountId: 'cash' });
    m.addTx(b, '2024-05-07', '超市', 300, 'out', '手动', { cat: '购物', accountId: 'card' });
    b.loans.push({ id: 'l1', person: '老王', dir: 'out', amount: 200, date: '2024-05-01', due: '', settled: false });
    b.catBudgets = { 餐饮: 1500, 购物: 200 };
    b.goals.push({ id: 'g1', name: '旅行', target: 5000, saved: 1250.5, deadline: '2024-12-31' });
    b.goals.push({ id: 'g2', name: '=超额', target: 16, saved: 17, deadline: '' });
    b.goals.push({ id: 'g3', name: '小目标', target: 16, saved: 1, deadline: '' });
    b.goals.push({ id: 'g4', name: '空', target: 0, saved: 5, deadline: '' });
  });
}

const workbookOf = async (b, month = '2024-05', opts) => blobBytes(await m.buildXLSX(b, month, opts));

function partTexts(bytes) {
  const view = readWith('zip', bytes);
  return { view, text: Object.fromEntries(view.entries.map((e) => [e.name, Buffer.from(e.data_b64, 'base64').toString('utf8')])) };
}

// An XML reader for the package parts (jsdom's parser alone, no page).
const { DOMParser } = new JSDOM('').window;
const parseXML = (text) => new DOMParser().parseFromString(text, 'application/xml');

test('every sheet of a full book reads back in openpyxl', async (t) => {
  const wb = readWith('xlsx', await workbookOf(mixedBook()));
  assert.equal(wb.bad, null);
  assert.deepEqual(wb.sheets.map((s) => s.title), ['账目明细', '月度汇总', '分类汇总', '账户', '分类预算', '存钱目标']);
  const sheet = (title) => wb.sheets.find((s) => s.title === title);

  await t.test('detail sheet: 收入 and 支出 hold what is counted, 转账还款 in 不计收支, each total its column, a transfer in columns of its own', () => {
    const s = sheet('账目明细');
    const _ = null;
    assert.deepEqual(s.rows, [
      ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额', '不计收支', '转账额', '转出账户', '转入账户', '币种'],
      ['2024-01-01', '工资', '工资', 8500, _, '银行卡', '月薪,固定', 'n', _, '手动', _, _, _, _, _, _, _],
      ['2024-01-02', '午饭', '餐饮', _, 1.111, '现金', _, _, _, '手动', _, _, _, _, _, _, _],
      ['2024-01-03', '晚饭', '餐饮', _, 2.222, '现金', _, _, '是', '手动', _, _, _, _, _, _, _],
      ['2024-04-10', '转账：现金 → 银行卡', '转账', _, _, '现金 → 银行卡', _, _, _, '转账', _, _, _, 500, '现金', '银行卡', _],
      ['2024-04-11', '还信用卡', '转账还款', _, _, '银行卡', _, _, _, '手动', _, _, -3000, _, _, _, _],
      ['2024-05-03', '电子发票', '餐饮', _, 36, '现金', _, _, _, '发票PDF', '24440000000000000001', 1.5, _, _, _, _, _],
      ['2024-05-04', '零税', 'A|B', _, 10, '现金', _, _, _, '手动', _, 0, _, _, _, _, _],
      ['2024-05-05', '<&>"x', 'A|B', _, 5, '现金', _, _, _, '手动', _, _, _, _, _, _, _],
      ['2024-05-06', '退款', 'A|B', 100, _, '现金', _, _, _, '手动', _, _, _, _, _, _, _],
      ['2024-05-07', '超市', '购物', _, 300, '招行信用卡', _, _, _, '手动', _, _, _, _, _, _, _],
      ['合计', _, _, 8600, 354.33, _, _, _, _, _, _, 1.5, -3000, 500, _, _, _],
    ]);
    assert.deepEqual(s.widths, { A: 13, B: 42, C: 14, D: 14, E: 14, F: 20, G: 16, H: 20, I: 10, J: 16, K: 24, L: 12, M: 14, N: 14, O: 20, P: 20, Q: 8 });
  });

  await t.test('month sheet: every record counted in 笔数, a 合计 row of each column', () => {
    assert.deepEqual(sheet('月度汇总').rows, [
      ['月份', '收入', '支出', '结余', '笔数'],
      ['2024-01', 8500, 3.33, 8496.67, 3],
      ['2024-04', 0, 0, 0, 2],
      ['2024-05', 100, 351, -251, 5],
      ['合计', 8600, 354.33, 8245.67, 10],
    ]);
    assert.equal(sheet('月度汇总').cells.A2.type, 's', 'month keys are text');
  });

  await t.test('category sheet: pairs by sum, A|B per type, shares as numbers per type total', () => {
    const s = sheet('分类汇总');
    const expense = 1.111 + 2.222 + 36 + 10 + 5 + 300; // in record order, as the sheet adds them
    assert.deepEqual(s.rows, [
      ['分类', '收支', '金额', '笔数', '占同类比例'],
      ['工资', '收入', 8500, 1, 8500 / 8600],
      ['购物', '支出', 300, 1, 300 / expense],
      ['A|B', '收入', 100, 1, 100 / 8600],
      ['餐饮', '支出', 39.33, 3, (1.111 + 2.222 + 36) / expense],
      ['A|B', '支出', 15, 2, 15 / expense],
    ]);
    assert.deepEqual([s.cells.E2.type, s.cells.E2.format], ['n', '0.0%']);
  });

  await t.test('account sheet: balances, card limit and day, net worth with the loan', () => {
    const _ = null;
    assert.deepEqual(sheet('账户').rows, [
      ['账户', '类型', '初始余额', '当前余额', '信用卡额度', '还款日'],
      ['现金', '现金', 0, -454.33, _, _],
      ['银行卡', '银行卡', 0, 6000, _, _],
      ['支付宝', '支付宝', 0, 0, _, _],
      ['微信', '微信', 0, 0, _, _],
      ['招行信用卡', '信用卡', -2000, -2300, 10000, 8],
      ['待收（别人欠我）', _, _, 200, _, _],
      ['待还（我欠别人）', _, _, 0, _, _],
      ['资产合计', _, _, 6200, _, _],
      ['负债合计', _, _, 2754.33, _, _],
      ['净资产', _, _, 3445.67, _, _],
    ]);
  });

  await t.test('budget sheet: the month asked for, by amount used', async () => {
    assert.deepEqual(sheet('分类预算').rows, [
      ['分类', '每月预算', '本月已用', '剩余'],
      ['购物', 200, 300, -100],
      ['餐饮', 1500, 36, 1464],
    ]);
    const january = readWith('xlsx', await workbookOf(mixedBook(), '2024-01')).sheets[4];
    assert.deepEqual(january.rows.slice(1), [['餐饮', 1500, 3.33, 1496.67], ['购物', 200, 0, 200]]);
  });

  await t.test('goal sheet: shortfall never below 0, progress half up, empty for target 0', () => {
    const _ = null;
    assert.deepEqual(sheet('存钱目标').rows, [
      ['目标', '目标金额', '已存', '还差', '截止日期', '进度'],
      ['旅行', 5000, 1250.5, 3749.5, '2024-12-31', 1250.5 / 5000],
      ['=超额', 16, 17, 0, _, 17 / 16],
      ['小目标', 16, 1, 15, _, 1 / 16],
      ['空', 0, 5, 0, _, _],
    ]);
    const s = sheet('存钱目标');
    assert.equal(s.cells.A3.type, 's', 'a name starting with = stays text');
    assert.equal(s.cells.E2.type, 's', 'the deadline is text');
    assert.equal(s.cells.F2.format, '0.0%');
  });

  await t.test('cell types, styles and the frozen header on every sheet', () => {
    for (const s of wb.sheets) assert.equal(s.freeze, 'A2', s.title);
    const c = sheet('账目明细').cells;
    assert.deepEqual(c.A1, { value: '日期', type: 's', format: 'General', bold: true, fill: 'FFE8F0FE', is_date: false });
    assert.equal(c.A2.is_date, true);
    assert.equal(c.A2.format, 'yyyy-mm-dd');
    assert.equal(c.D2.format, '#,##0.00');
    assert.equal(c.D2.type, 'n');
    assert.equal(c.B2.bold, false);
    assert.equal(c.B2.format, 'General');
    assert.equal(sheet('月度汇总').cells.E2.format, '#,##0.00', 'counts are numbers too');
  });
});

test('package parts, content types and relationships follow the sheets', async (t) => {
  const cases = [
    {
      name: 'records only: three sheets, styles as rId4', sheets: 3,
      book: () => m.book((b) => { b.accounts = []; m.addTx(b, '2024-05-01', 'a', 1, 'out'); }),
    },
    { name: 'an account, a category budget and a goal: six sheets, styles as rId7', book: mixedBook, sheets: 6 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { view, text } = partTexts(await workbookOf(c.book()));
      const n = c.sheets;
      const sheetParts = Array.from({ length: n }, (_, i) => `xl/worksheets/sheet${i + 1}.xml`);
      assert.deepEqual(view.entries.map((e) => e.name),
        ['[Content_Types].xml', '_rels/.rels', 'xl/workbook.xml', 'xl/_rels/workbook.xml.rels', 'xl/styles.xml', ...sheetParts]);
      for (const [name, body] of Object.entries(text)) {
        assert.ok(body.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<'), name);
        assert.equal(body.indexOf('\n'), body.lastIndexOf('\n'), name + ': no other line breaks');
      }
      const parse = (name) => parseXML(text[name]).documentElement;
      const attrs = (el, ...names) => names.map((a) => el.getAttribute(a));

      const types = parse('[Content_Types].xml');
      assert.equal(types.namespaceURI, 'http://schemas.openxmlformats.org/package/2006/content-types');
      assert.deepEqual([...types.children].map((e) => [e.localName, ...attrs(e, e.localName === 'Default' ? 'Extension' : 'PartName', 'ContentType')]), [
        ['Default', 'rels', 'application/vnd.openxmlformats-package.relationships+xml'],
        ['Default', 'xml', 'application/xml'],
        ['Override', '/xl/workbook.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'],
        ['Override', '/xl/styles.xml', 'application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml'],
        ...sheetParts.map((p) => ['Override', '/' + p, 'application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml']),
      ]);

      const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
      const rels = parse('_rels/.rels');
      assert.equal(rels.namespaceURI, 'http://schemas.openxmlformats.org/package/2006/relationships');
      assert.deepEqual([...rels.children].map((e) => attrs(e, 'Id', 'Type', 'Target')), [['rId1', R + '/officeDocument', 'xl/workbook.xml']]);

      const wbRels = parse('xl/_rels/workbook.xml.rels');
      assert.deepEqual([...wbRels.children].map((e) => attrs(e, 'Id', 'Type', 'Target')), [
        ...sheetParts.map((p, i) => [`rId${i + 1}`, R + '/worksheet', p.slice(3)]),
        [`rId${n + 1}`, R + '/styles', 'styles.xml'],
      ]);

      const wb = parse('xl/workbook.xml');
      assert.equal(wb.namespaceURI, 'http://schemas.openxmlformats.org/spreadsheetml/2006/main');
      const sheets = [...wb.getElementsByTagName('sheet')];
      assert.deepEqual(sheets.map((s) => [s.getAttribute('sheetId'), s.getAttributeNS(R, 'id')]),
        sheetParts.map((_, i) => [String(i + 1), `rId${i + 1}`]));
    });
  }
});

test('the style sheet holds the formats the cells refer to', async () => {
  const { text } = partTexts(await workbookOf(m.book((b) => m.addTx(b, '2024-05-01', 'a', 1, 'out'))));
  const doc = parseXML(text['xl/styles.xml']);
  const list = (tag) => doc.getElementsByTagName(tag)[0];
  const counts = ['numFmts', 'fonts', 'fills', 'borders', 'cellStyleXfs', 'cellXfs', 'cellStyles']
    .map((tag) => [tag, list(tag).getAttribute('count'), list(tag).children.length]);
  assert.deepEqual(counts, [['numFmts', '3', 3], ['fonts', '2', 2], ['fills', '3', 3], ['borders', '1', 1],
    ['cellStyleXfs', '1', 1], ['cellXfs', '5', 5], ['cellStyles', '1', 1]]);
  assert.deepEqual([...list('numFmts').children].map((e) => [e.getAttribute('numFmtId'), e.getAttribute('formatCode')]),
    [['164', 'yyyy-mm-dd'], ['165', '#,##0.00'], ['166', '0.0%']]);
  assert.deepEqual([...list('fills').children].map((e) => e.firstElementChild.getAttribute('patternType')), ['none', 'gray125', 'solid']);
  const xf = [...list('cellXfs').children].map((e) => ['numFmtId', 'fontId', 'fillId', 'applyFont', 'applyFill', 'applyNumberFormat']
    .map((a) => e.getAttribute(a)));
  assert.deepEqual(xf, [
    ['0', '0', '0', null, null, null],
    ['0', '1', '2', '1', '1', null],
    ['164', '0', '0', null, null, '1'],
    ['165', '0', '0', null, null, '1'],
    ['166', '0', '0', null, null, '1'],
  ]);
  assert.equal(list('fonts').children[1].getElementsByTagName('b').length, 1);
  assert.equal(list('cellStyles').children[0].getAttribute('name'), 'Normal');
});

test('sheetXML writes cells by reference, type and style', () => {
  const { sheetXML, xlsxDate } = m;
  const xml = sheetXML([
    ['日期', 7, null],
    [xlsxDate('2024-01-01'), 8500, '', undefined, 'a & b'],
    [],
    [36, 12.5, 0.1 + 0.2, 1e-7, 0.000001, 1e21, 123456789012345680000, -0, NaN],
    [xlsxDate('1900-03-01'), xlsxDate('2024-02-30'), '  两端空格  ', '<t>"q"</t>'],
  ], [13, 42.5]);
  const sheetData = xml.slice(xml.indexOf('<sheetData>'));
  assert.ok(xml.includes('<sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView>'));
  assert.ok(xml.includes('<cols><col min="1" max="1" width="13" customWidth="1"/><col min="2" max="2" width="42.5" customWidth="1"/></cols>'));
  assert.ok(xml.indexOf('<sheetViews>') < xml.indexOf('<cols>') && xml.indexOf('<cols>') < xml.indexOf('<sheetData>'));
  const str = (ref, s, style) => `<c r="${ref}" t="inlineStr"${style ? ' s="1"' : ''}><is><t xml:space="preserve">${s}</t></is></c>`;
  assert.equal(sheetData, '<sheetData>' +
    '<row r="1">' + str('A1', '日期', true) + '<c r="B1" s="1"><v>7</v></c></row>' +
    '<row r="2"><c r="A2" s="2"><v>45292</v></c><c r="B2" s="3"><v>8500</v></c>' + str('E2', 'a &amp; b') + '</row>' +
    '<row r="3"></row>' +
    '<row r="4"><c r="A4" s="3"><v>36</v></c><c r="B4" s="3"><v>12.5</v></c><c r="C4" s="3"><v>0.30000000000000004</v></c>' +
    '<c r="D4" s="3"><v>1e-7</v></c><c r="E4" s="3"><v>0.000001</v></c><c r="F4" s="3"><v>1e+21</v></c>' +
    '<c r="G4" s="3"><v>123456789012345680000</v></c><c r="H4" s="3"><v>0</v></c></row>' +
    '<row r="5"><c r="A5" s="2"><v>61</v></c>' + str('B5', '2024-02-30') + str('C5', '  两端空格  ') +
    str('D5', '&lt;t&gt;&quot;q&quot;&lt;/t&gt;') + '</row>' +
    '</sheetData></worksheet>');
});

test('colName and xesc', () => {
  const cols = [[0, 'A'], [25, 'Z'], [26, 'AA'], [27, 'AB'], [51, 'AZ'], [52, 'BA'], [701, 'ZZ'], [702, 'AAA'], [16383, 'XFD']];
  assert.deepEqual(cols.map(([i]) => [i, m.colName(i)]), cols);
  const esc = [
    ['a&b<c>d"e', 'a&amp;b&lt;c&gt;d&quot;e'],
    ["it's", "it's"],
    ['&amp;', '&amp;amp;'],
    ['中文 ', '中文 '],
  ];
  for (const [s, want] of esc) assert.equal(m.xesc(s), want, s);
  assert.equal(m.xesc(undefined), '');
  assert.equal(m.xesc(null), '');
  assert.equal(m.xesc(12), '12');
});

test('with English display names, headers and enumerations are translated, user texts are not', async () => {
  const b = m.book((b) => {
    m.addTx(b, '2024-05-01', '餐饮 报销', 20, 'out', '手动', { cat: '餐饮', accountId: 'cash', reimburse: true });
    m.addTransfer(b, '2024-05-02', 50, 'cash', 'bank');
    b.catBudgets = { 餐饮: 100 };
  });
  const blob = await inLanguage(m, 'en', () => m.buildXLSX(b, '2024-05'), [['en', '每月预算']]);
  const wb = readWith('xlsx', await blobBytes(blob));
  assert.deepEqual(wb.sheets.map((s) => s.title), ['Entries', 'Monthly summary', 'Category summary', 'Account', 'Category budget']);
  const [detail, , cats, accounts, budgets] = wb.sheets;
  assert.deepEqual(detail.rows[0].slice(0, 3), ['Date', 'Description', 'Category']);
  assert.deepEqual(detail.rows[1].slice(1, 13), ['餐饮 报销', 'Food & dining', null, 20, 'Cash', null, null, 'Yes', 'Manual', null, null, null]);
  assert.equal(detail.rows[2][5], 'Cash → Bank card');
  assert.deepEqual(detail.rows[0].slice(13), ['Transfer amount', 'From account', 'To account', 'Currency']);
  assert.deepEqual(detail.rows[2].slice(13), [50, 'Cash', 'Bank card', null]);
  assert.equal(detail.rows[3][0], 'Total');
  assert.deepEqual(cats.rows[1].slice(0, 2), ['Food & dining', 'Expense']);
  assert.equal(accounts.rows[1][0], 'Cash');
  assert.deepEqual(accounts.rows.slice(-3).map((r) => r[0]), ['Total assets', 'Total liabilities', 'Net worth']);
  assert.equal(budgets.rows[0][1], '每月预算', 'a header with no English entry stays Chinese');
});

test('the Excel button downloads the open book, or refuses an empty one', async (t) => {
  await t.test('empty book: a toast and nothing downloaded', async () => {
    const app = openExport();
    app.click(app.$('xlsxBtn'));
    assert.equal(app.toastText(), '账本是空的，先记账或导入账单');
    await new Promise((r) => setTimeout(r, 50));
    assert.equal(app.downloads.length, 0);
  });
  for (const [lang, name] of [['zh', '青杉-账本-2024-05-15.xlsx'], ['en', 'Ferrowick-book-2024-05-15.xlsx']]) {
    await t.test(`a book with records in ${lang}`, async () => {
      const app = openExport({ lang });
      app.add((l, b) => {
        l.addTx(b, '2024-01-05', '一月', 50, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
        l.addTx(b, '2024-05-03', '五月', 36, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
        b.catBudgets = { 餐饮: 100 };
      });
      // The month on screen is not the budget sheet's: that one is today's.
      app.$('month').value = '2024-01';
      app.click(app.$('xlsxBtn'));
      assert.equal(app.$('xlsxBtn').disabled, true, 'one workbook at a time');
      for (let i = 0; i < 300 && !app.downloads.length; i++) await new Promise((r) => setTimeout(r, 10));
      assert.deepEqual(app.errors, []);
      assert.equal(app.downloads.length, 1);
      assert.equal(app.$('xlsxBtn').disabled, false);
      assert.equal(app.downloads[0].name, name);
      assert.equal(app.downloads[0].type, 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
      const wb = readWith('xlsx', await blobBytes(app.downloads[0].blob));
      assert.equal(wb.bad, null);
      assert.equal(wb.sheets[0].rows.length, 4, 'header, two records, total');
      assert.deepEqual(wb.sheets[4].rows.slice(1), [[lang === 'zh' ? '餐饮' : 'Food & dining', 100, 36, 64]]);
      if (lang === 'zh') assert.equal(app.toastText(), 'Excel 账本已下载：明细 + 月度/分类汇总 + 账户/预算/目标表');
    });
  }
});

test('shares: numbers of the type total (a half, a third), equal sums keep their first order', async () => {
  const wb = readWith('xlsx', await workbookOf(m.book((b) => {
    m.addTx(b, '2024-05-01', 'x', 10, 'out', '手动', { cat: '交通' });
    m.addTx(b, '2024-05-02', 'y', 10, 'out', '手动', { cat: '餐饮' });
    m.addTx(b, '2024-05-03', 'z', 10, 'out', '手动', { cat: '购物' });
    m.addTx(b, '2024-05-04', 'i', 50, 'in', '手动', { cat: '工资' });
    m.addTx(b, '2024-05-05', 'j', 50, 'in', '手动', { cat: '兼职副业' });
  })));
  assert.deepEqual(wb.sheets[2].rows.slice(1), [
    ['工资', '收入', 50, 1, 0.5],
    ['兼职副业', '收入', 50, 1, 0.5],
    ['交通', '支出', 10, 1, 1 / 3],
    ['餐饮', '支出', 10, 1, 1 / 3],
    ['购物', '支出', 10, 1, 1 / 3],
  ]);
});

// Repayments in yuan, a dollar and a real account's income and spending
// outside the yuan totals, a dollar transfer.
function currencyBook() {
  return m.book((b) => {
    b.accounts.push({ id: 'usd', name: 'Chase', type: '银行卡', initial: 0, currency: 'USD' });
    b.accounts.push({ id: 'usd2', name: 'Chase savings', type: '银行卡', initial: 0, currency: 'USD' });
    b.accounts.push({ id: 'brl', name: 'Nubank', type: '银行卡', initial: 0, currency: 'BRL' });
    m.addTx(b, '2024-05-01', '工资到账', 8500, 'in', '手动', { cat: '工资', accountId: 'bank' });
    m.addTx(b, '2024-05-02', '还信用卡', 3012.22, 'out', '手动', { cat: '转账还款', accountId: 'bank' });
    m.addTx(b, '2024-05-03', 'Rent', 559.5, 'out', '手动', { cat: '住房', accountId: 'usd' });
    m.addTx(b, '2024-05-04', 'Salário', 6600, 'in', '手动', { cat: '工资', accountId: 'brl' });
    m.addTx(b, '2024-05-05', 'Padaria', 7.25, 'out', '手动', { cat: '餐饮', accountId: 'brl' });
    m.addTransfer(b, '2024-05-06', 100, 'usd', 'usd2');
  });
}

test('the detail sheet names each record\'s currency and never adds two currencies in one total', async () => {
  const wb = readWith('xlsx', await workbookOf(currencyBook()));
  const rows = wb.sheets[0].rows;
  const _ = null;
  // 收入, 支出, 不计收支, 币种 of every row.
  assert.deepEqual(rows.map((r) => [r[0], r[3], r[4], r[7], r[12], r[13], r[16]]), [
    ['日期', '收入', '支出', '备注', '不计收支', '转账额', '币种'],
    ['2024-05-01', 8500, _, _, _, _, _],
    ['2024-05-02', _, _, _, -3012.22, _, _],
    ['2024-05-03', _, _, _, -559.5, _, 'USD'],
    ['2024-05-04', _, _, _, 6600, _, 'BRL'],
    ['2024-05-05', _, _, _, -7.25, _, 'BRL'],
    ['2024-05-06', _, _, _, _, 100, 'USD'],
    // The yuan's total says it is the yuan's; each other currency has its own.
    ['合计', 8500, 0, '合计只加人民币，其他币种各列一行', -3012.22, 0, _],
    ['合计', _, _, _, -559.5, 100, 'USD'],
    ['合计', _, _, _, 6592.75, _, 'BRL'],
  ]);
  // In English the note is translated, the codes are not.
  const en = readWith('xlsx', await blobBytes(await inLanguage(m, 'en', () => m.buildXLSX(currencyBook(), '2024-05'))));
  assert.deepEqual(en.sheets[0].rows.slice(-3).map((r) => [r[0], r[7], r[16]]), [
    ['Total', 'Totals add yuan only; each other currency has its own total row', _],
    ['Total', _, 'USD'], ['Total', _, 'BRL']]);
});
