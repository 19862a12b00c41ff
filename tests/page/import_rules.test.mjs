// The columns real bank and card statements use: a date in the next date
// column, direction columns, amounts with their currency written beside them,
// rows in another currency, years from the statement's own period, and days
// the calendar lacks. Small statements made here, one per rule.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { readOFX, readQIF } from '../../page/js/import/ofx_qif.js';
import { isCalendarDate, readCSV, readRows, statementPeriod } from '../../page/js/import/statements.js';

mock.timers.enable({ apis: ['Date'], now: new Date('2026-06-15T10:00:00').getTime() });

const brief = (read) => read.entries.map((e) => [e.date, e.type, e.amount]);
const reasons = (read) => read.skipped.map((s) => s.reason);
const book = () => ({ txs: [], learned: {}, rules: [], customCats: { in: [], out: [] }, accounts: [{ id: 'cash', name: '现金' }] });

// Every statement here adds its entries once: the same file again adds none.
function twice(read) {
  const b = book();
  const first = ingestEntries(b, read.entries).added;
  const again = ingestEntries(b, read.entries).added;
  return [first, again];
}

test('a date column holding only a time passes the date on to the next date column', () => {
  const cases = [
    {
      name: 'BoCom debit: 交易时间 holds 00:00:00, direction in 借贷',
      text: '交通银行借记卡交易明细\n交易日期,交易时间,交易地点,借贷,交易金额,余额,摘要\n'
        + '2024-01-02,00:00:00,网上银行,借 Dr,100.00,900.00,转账\n'
        + '2024-01-03,00:00:00,,贷 Cr,"1,000.00",1900.00,工资\n'
        + '2024-01-04,09:30:12,柜面,借 Dr,5.00,1895.00,手续费\n',
      want: [['2024-01-02', 'out', 100], ['2024-01-03', 'in', 1000], ['2024-01-04', 'out', 5]],
    },
    {
      name: 'ABC debit: 交易日期 20240101, 交易时间 123456 (and 071500, which is no spreadsheet date)',
      text: '交易日期,交易时间,交易金额,本次余额,对方户名,摘要\n'
        + '20240101,123456,-50.00,100,张三,转账\n'
        + '20240102,071500,+200.00,300,李四,工资\n'
        + '20240103,,-1.00,299,,手续费\n',
      want: [['2024-01-01', 'out', 50], ['2024-01-02', 'in', 200], ['2024-01-03', 'out', 1]],
    },
    {
      name: 'a card\'s 交易日 empty or "-": 记账日 gives the date; a later heading ending in 日 too',
      text: '交易日,记账日,摘要,金额,起息日\n,2024-01-05,还款,-10,\n-,2024-01-06,消费,20,\n,,消费,30,2024-01-09\n',
      want: [['2024-01-05', 'out', 10], ['2024-01-06', 'out', 20], ['2024-01-09', 'out', 30]],
    },
  ];
  for (const c of cases) {
    const read = readCSV(c.text, 's');
    assert.deepEqual(brief(read), c.want, c.name);
    assert.deepEqual(read.skipped, [], c.name);
    assert.deepEqual(twice(read), [c.want.length, 0], c.name);
  }
});

test('rows without a date are passed over as no-date, never dated today', () => {
  const read = readCSV('交易日期,交易时间,金额,摘要\n2024-01-02,10:00,-3,a\n,00:00:00,-4,b\n,,-5,c\n合计,,-12,\n', 's');
  assert.deepEqual(brief(read), [['2024-01-02', 'out', 3]]);
  assert.deepEqual(reasons(read), ['no-date', 'no-date', 'no-date']);
});

test('direction columns decide the type, whatever the sign', () => {
  const heads = ['借贷', '借贷标志', '收支标志', '交易方向', 'Dr/Cr', 'D/C'];
  const values = [['借', 'out'], ['贷', 'in'], ['借 Dr', 'out'], ['贷 Cr', 'in'], ['Dr', 'out'], ['CR', 'in'], ['D', 'out'], ['C', 'in'],
    ['收', 'in'], ['支', 'out'], ['收入', 'in'], ['支出', 'out'], ['Debit', 'out'], ['Credit', 'in']];
  for (const head of heads) {
    const rows = [['日期', head, '金额', '摘要']].concat(values.map(([v]) => ['2024-01-02', v, '-8.00', '工资']));
    const read = readRows(rows, 's');
    assert.deepEqual(read.entries.map((e) => e.type), values.map(([, t]) => t), head);
    assert.ok(read.entries.every((e) => e.amount === 8), head);
  }
  // A direction cell that says nothing leaves the sign and the words to decide;
  // a 交易类型 that says nothing gives way to a direction column after it.
  // A 交易类型 is no direction column: 支付宝提现 and 收费 say nothing of it.
  const read = readRows([['日期', '交易类型', '借贷', '金额', '摘要'],
    ['2024-01-02', '消费', '', '-8', 'x'], ['2024-01-02', '消费', '', '8', '利息'], ['2024-01-02', '转账', '贷', '8', 'y'],
    ['2024-01-02', '支付宝提现', '', '8', '利息'], ['2024-01-02', '收费', '', '-8', 'z']], 's');
  assert.deepEqual(read.entries.map((e) => e.type), ['out', 'in', 'in', 'in', 'out']);
});

test('amounts read with the currency code, sign or word before or after them', () => {
  const cells = [
    ['CNY 123.18', 123.18, 'out'], ['CNY13.50', 13.5, 'out'], ['123.18 CNY', 123.18, 'out'], ['CNY -5.00', 5, 'out'],
    ['-CNY 5.00', 5, 'out'], ['RMB 7', 7, 'out'], ['人民币 1,234.00元', 1234, 'out'], ['¥-3.00', 3, 'out'], ['-¥3.00', 3, 'out'],
    ['￥８．５', 8.5, 'out'], ['50元', 50, 'out'], ['+CNY 9.9', 9.9, 'in'], ['8,000.00(CN)', 8000, 'out'],
  ];
  const rows = [['交易日期', '交易金额', '交易说明']].concat(cells.map(([c,, t]) => ['2024-01-02', c, t === 'in' ? '退款' : '消费']));
  const read = readRows(rows, 's');
  assert.deepEqual(read.entries.map((e) => [e.amount, e.type]), cells.map(([, n, t]) => [n, t]));
  assert.deepEqual(read.skipped, []);
  // a platform's order amount beside what was paid
  assert.deepEqual(brief(readCSV('交易成功时间,订单标题,订单金额,实付金额\n2024-01-02 12:00,外卖,30.00,25.50\n', 'm')), [['2024-01-02', 'out', 25.5]]);
  // BoCom credit card: 0 of 8 rows before, when CNY stood before the number.
  const card = readCSV('交易日期,记账日期,交易说明,交易金额,入账金额\n'
    + '2024-01-02,2024-01-03,超市,CNY 123.18,CNY 123.18\n2024-01-04,2024-01-05,还款,CNY-13.50,CNY-13.50\n', 'c');
  assert.deepEqual(brief(card), [['2024-01-02', 'out', 123.18], ['2024-01-04', 'out', 13.5]]);
});

test('rows in another currency carry it, and a yuan account never takes them', () => {
  const cases = [
    {
      name: 'a currency column',
      rows: [['日期', '说明', '金额', '币种'], ['2024-01-02', 'a', '5', 'USD'], ['2024-01-03', 'b', '6', '人民币'],
        ['2024-01-04', 'c', '7', 'CNY'], ['2024-01-05', 'd', '8', ''], ['2024-01-06', 'e', '9', '港币'], ['2024-01-07', 'f', '10', 'RMB'],
        ['2024-01-08', 'g', '11', '人民币钞'], ['2024-01-08', 'h', '12', '01'], ['2024-01-08', 'i', '13', '本币'], ['2024-01-08', 'j', '14', '840']],
      currencies: ['USD', 'CNY', 'CNY', '', 'HKD', 'CNY', 'CNY', 'CNY', 'CNY', 'USD'],
    },
    {
      name: 'a code, sign or word in the amount cell',
      rows: [['日期', '说明', '金额'], ['2024-01-02', 'a', 'USD 12.00'], ['2024-01-02', 'b', '12.00 EUR'], ['2024-01-02', 'c', '$120'],
        ['2024-01-02', 'd', 'HK$ 3'], ['2024-01-02', 'e', '12美元'], ['2024-01-02', 'f', '€4'], ['2024-01-02', 'g', '¥4']],
      currencies: ['USD', 'EUR', 'USD', 'HKD', 'USD', 'EUR', 'CNY'],
    },
    {
      name: 'paired columns: 交易币种 speaks for 交易金额, 记账币种 for 记账金额',
      rows: [['交易日期', '交易金额', '交易币种', '记账金额', '记账币种', '摘要'],
        ['2024-01-02', '20.00', 'USD', '142.00', '人民币', '境外消费'],
        ['2024-01-03', '-', '-', '13.40', '人民币', '消费'],
        ['2024-01-04', '30.00', 'USD', '', '', '未入账']],
      currencies: ['CNY', 'CNY', 'USD'],
      amounts: [142, 13.4, 30],
    },
    {
      name: 'a heading naming the currency',
      rows: [['日期', '说明', '金额(美元)'], ['2024-01-02', 'a', '5']],
      currencies: ['USD'],
    },
  ];
  for (const c of cases) {
    const read = readRows(c.rows, 's');
    assert.deepEqual(read.entries.map((e) => e.currency || ''), c.currencies, c.name);
    if (c.amounts) assert.deepEqual(read.entries.map((e) => e.amount), c.amounts, c.name);
    // Into the yuan cash account: only what is yuan or names no currency.
    const b = book();
    const sum = ingestEntries(b, read.entries);
    const yuan = c.currencies.filter((x) => !x || x === 'CNY').length;
    assert.deepEqual([sum.added, sum.otherCurrency], [yuan, c.currencies.length - yuan], c.name);
  }
});

test('OFX: the statement\'s CURDEF and a transaction\'s own CURRENCY', () => {
  const stmt = (cur, trns) => `<STMTRS><CURDEF>${cur}<BANKTRANLIST>${trns}</BANKTRANLIST></STMTRS>`;
  const trn = (amt, extra = '') => `<STMTTRN><DTPOSTED>20240105<TRNAMT>${amt}<FITID>${amt}${extra}</STMTTRN>`;
  const text = '<OFX>' + stmt('USD', trn('-1.00') + trn('-2.00'))
    + stmt('CNY', trn('-3.00') + trn('-4.00', '<CURRENCY><CURSYM>JPY<CURRATE>0.05</CURRENCY>')) + '</OFX>';
  const read = readOFX(text, 'o');
  assert.deepEqual(read.entries.map((e) => [e.amount, e.currency]), [[1, 'USD'], [2, 'USD'], [3, 'CNY'], [4, 'JPY']]);
  assert.deepEqual(ingestEntries(book(), read.entries).added, 1);
  // No CURDEF at all: nothing says it is not yuan.
  assert.deepEqual(readOFX(trn('-5.00'), 'o').entries.map((e) => [e.amount, e.currency]), [[5, undefined]]);
  assert.deepEqual(readOFX(stmt('RMB', trn('-6.00')), 'o').entries.map((e) => [e.amount, e.currency]), [[6, 'CNY']]);
});

test('month/day dates take their year from the statement\'s own period', () => {
  const cases = [
    {
      name: 'CMB credit: 2024年01月 title, rows 12/29 … 01/05, posted up to 01/07',
      text: '招商银行信用卡对账单（个人消费卡账户 2024年01月）\n交易日,记账日,交易摘要,人民币金额\n'
        + ',12/29,还款,-1.23\n12/30,12/31,a,2\n01/02,01/03,b,3\n01/05,01/07,c,4\n',
      want: ['2023-12-29', '2023-12-30', '2024-01-02', '2024-01-05'],
    },
    {
      name: '账单周期 across a year end',
      text: '账单周期：2023/12/20-2024/01/19\n交易日期,摘要,金额\n12/20,a,1\n12/31,b,2\n1/1,c,3\n01/19,d,4\n',
      want: ['2023-12-20', '2023-12-31', '2024-01-01', '2024-01-19'],
    },
    {
      name: '起止日期 written as eight digits; the export time says nothing',
      text: '起止日期：20221201-20230131\n导出时间：2026-06-01 10:00:00\n交易日期,摘要,金额\n12-05,a,1\n01-31,b,2\n',
      want: ['2022-12-05', '2023-01-31'],
    },
    {
      name: 'Chinese month and day',
      text: '起始日期:[2019-08-01] 终止日期:[2019-09-30]\n交易时间,说明,金额\n9月26日 12:45,a,1\n8月1日,b,2\n',
      want: ['2019-09-26', '2019-08-01'],
    },
    {
      name: 'without a period, a day still ahead this year is last year\'s',
      text: '交易日期,摘要,金额\n12/29,a,1\n06/15,b,2\n',
      want: ['2025-12-29', '2026-06-15'],
    },
  ];
  for (const c of cases) assert.deepEqual(readCSV(c.text, 's').entries.map((e) => e.date), c.want, c.name);
  // The file's name when its lines name no period.
  assert.deepEqual(readCSV('交易日期,摘要,金额\n12/29,a,1\n01/02,b,2\n', '信用卡账单(20231220-20240119)').entries.map((e) => e.date),
    ['2023-12-29', '2024-01-02']);
  assert.equal(statementPeriod(['没有日期', '收入：1笔 28.50元', '支出：12笔 2023.05元'], 'x'), null);
});

test('date forms: dots, the year last, Chinese month and day', () => {
  // Each column is read in one day/month order: a day over 12 decides it.
  const columns = [
    [['2024.01.05', '2024-01-05'], ['01/05/2024', '2024-01-05'], ['12-31-2023 10:00', '2023-12-31'],
      ['2024年1月5日', '2024-01-05'], ['20240105 235959', '2024-01-05']],
    [['25/12/2023', '2023-12-25'], ['01/05/2024', '2024-05-01']],
  ];
  for (const cases of columns) {
    const read = readRows([['交易日期', '金额']].concat(cases.map(([d]) => [d, '-1'])), 's');
    assert.deepEqual(read.entries.map((e) => e.date), cases.map(([, want]) => want));
  }
});

test('days the calendar lacks are passed over as bad-date, never stored', () => {
  const dates = [['2024-02-29', true], ['2023-02-29', false], ['2026-02-30', false], ['2024-13-01', false], ['0000-00-00', false],
    ['20241399', false], ['2024-04-31', false], ['2024-12-31', true], ['1899-12-31', false],
    ['1900-02-29', false], ['2000-02-29', true], ['2100-02-29', false]];
  const read = readRows([['日期', '金额']].concat(dates.map(([d]) => [d, '-1'])), 's');
  assert.deepEqual(read.entries.map((e) => e.date), dates.filter(([, ok]) => ok).map(([d]) => d));
  assert.deepEqual(reasons(read), Array(dates.filter(([, ok]) => !ok).length).fill('bad-date'));
  for (const [d, ok] of dates) if (/^\d{4}-\d{2}-\d{2}$/.test(d)) assert.equal(isCalendarDate(d), ok, d);
  // a month/day the calendar lacks in every year
  assert.deepEqual(reasons(readCSV('账单周期 2024-01-01 至 2024-01-31\n交易日期,金额\n02/30,1\n', 's')), ['bad-date']);
  // The same for OFX and QIF.
  assert.deepEqual(reasons(readOFX('<STMTTRN><DTPOSTED>00000000<TRNAMT>-1</STMTTRN><STMTTRN><DTPOSTED>20260230<TRNAMT>-1</STMTTRN>', 'o')),
    ['bad-date', 'bad-date']);
  assert.deepEqual(reasons(readQIF('D13/45/2024\nT-1\n^\nD2/29/2024\nT-1\n^\n', 'q')), ['bad-date']);
});
