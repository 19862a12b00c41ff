// A CSV file's rows are split only as the table reader reads them (csvTable):
// what it reads must be exactly what the whole split table gives.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvTable, parseCSV, readCSV, readRows } from '../../page/js/import/statements.js';

const OWN_HEAD = '日期,说明,分类,收入,支出,账户,标签,备注,待报销,来源,发票号码,税额';

// Texts whose reading depends on cells far down a column, quotes, ragged
// rows, a header below a preamble, no header at all, or the own export's
// heading below a line of empty cells (which only the split table finds).
const TEXTS = [
  ['quotes: delimiters and doubled quotes inside, a quote mid-cell, unclosed',
    '日期,说明,金额\n2024-01-02,"a,b",-1\n2024-01-03, "x""y" ,"-2"\n2024-01-04,p"q,r"s,-3\n2024-01-05,"open,-4\n'],
  ['ragged rows, empty cells, a footer', '日期,说明,金额,余额\n2024-01-02,,-1\n2024-01-03\n2024-01-04,b,-2,,,,\n合计,,-3,\n'],
  ['WeChat: preamble, tab-marked ids, closed and "/" rows',
    '\ufeff微信支付账单明细,,,\n起始时间：[2024-01-01 00:00:00],,,\n交易时间,交易对方,收/支,金额(元),当前状态,交易单号\n'
    + '2024-01-02 10:00:00,店,支出,¥3.00,支付成功,"4200001\t"\n2024-01-03 10:00:00,零钱通,/,¥9.00,支付成功,"4200002\t"\n'
    + '2024-01-04 10:00:00,店,支出,¥4.00,已关闭,"4200003\t"\r\n'],
  ['day first, decided by the last row; decimal comma decided late',
    'Date;Description;Amount\n01/02/2024;a;-1\n03/04/2024;b;"-1.000"\n13/05/2024;c;-2,50\n'],
  ['month first: an American time zone column', 'Date,Time,TimeZone,Name,Currency,Gross\n"1/5/2024","10:00:00","PST","Shop","USD","-3.00"\n'],
  ['no header row: date, text, out, in, balance',
    '05/01/2024\tTESCO\t12.34\t\t987.66\n06/01/2024\tSALARY\t\t1500.00\t2487.66\n07/01/2024\tRENT\t500.00\t\t1987.66\n'],
  ['the own export below a line of empty cells', ',,,\n' + OWN_HEAD + '\n2024-01-01,工资到账,工资,8500.00,,银行卡,,,,示例,,\n'
    + "2024-01-02,'=1+1,餐饮,,35.00,现金,公司,和同事,,手动,,\n"],
];

test('csvTable: each row and cell is the one parseCSV splits', () => {
  for (const [what, text] of TEXTS) {
    const rows = parseCSV(text);
    const table = csvTable(text);
    assert.equal(table.length, rows.length, what);
    assert.equal(table.rows.length, rows.length, what);
    const width = Math.max(...rows.map((r) => r.length)) + 1;
    for (let r = -1; r <= rows.length; r++) {
      assert.deepEqual(table.row(r), rows[r], what + ' row ' + r);
      if (r >= 0) assert.deepEqual(table.rows[r], rows[r], what + ' rows[' + r + ']');
      for (let c = 0; c <= width; c++) assert.equal(table.cell(r, c), rows[r] && rows[r][c], what + ' cell ' + r + ',' + c);
    }
  }
});

test('readRows reads a csvTable as it reads the split rows', () => {
  for (const [what, text] of TEXTS) {
    const want = readRows(parseCSV(text), 'bill 2024年01月');
    assert.deepEqual(readRows(csvTable(text), 'bill 2024年01月'), want, what);
    assert.ok(want && want.entries.length, what + ': reads entries');
  }
  // The own export under an empty line is found through the table's rows.
  const own = readCSV(TEXTS[TEXTS.length - 1][1], 'book');
  assert.equal(own.kind, 'own');
  assert.deepEqual(own.entries.map((e) => [e.desc, e.amount]), [['工资到账', 8500], ['=1+1', 35]]);
});
