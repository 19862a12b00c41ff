// Statement reading from text: decoding, the CSV splitter, dates, columns, the
// table reader and real statements. The readers are pure: no page, no book.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import fixtures from '../support/fixtures.js';
import {
  decodeText, normDate, parseCSV, readCSV, readRows, readStatement, sourceName,
} from '../../page/js/import/statements.js';
import { ingestEntries } from '../../page/js/import/ingest.js';

// Shanghai's 1899 offset is not a whole number of hours: a serial date
// counted in local time lands on the day before.
process.env.TZ = 'Asia/Shanghai';
mock.timers.enable({ apis: ['Date'], now: new Date('2024-03-15T10:00:00+08:00').getTime() });

const { fixture, fixtureTest } = fixtures;
const OWN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'import');
const brief = (entries) => entries.map((e) => [e.date, e.type, e.amount, e.desc]);
const reasons = (skipped) => skipped.map((s) => s.reason);

// ---- text ---------------------------------------------------------------------

test('parseCSV: lines, delimiter choice and the quote scanner', () => {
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
  for (const [name, text, want] of cases) assert.deepEqual(parseCSV(text), want, name);
});

test('decodeText: UTF-8 without its mark, else GBK', () => {
  assert.equal(decodeText(Buffer.from('\ufeff日期,金额\n', 'utf8')), '日期,金额\n');
  // One stray byte in an otherwise UTF-8 file sends the whole file to GBK.
  const mixed = decodeText(Buffer.concat([Buffer.from('金额', 'utf8'), Buffer.from([0xc4, 0xe3])]));
  assert.ok(mixed.endsWith('你'), mixed);
  assert.ok(!mixed.startsWith('金额'));
  // Bytes GBK cannot pair (£ before an ASCII byte) are windows-1252, with
  // its own 0x80–0x9F (€ ™), not Latin-1's controls.
  assert.equal(decodeText(Buffer.from([0x50, 0xa3, 0x24, 0x99, 0x80, 0x93, 0x94])), 'P£$™€“”');
});

fixtureTest('decodeText: a real GBK export', () => {
  const gbk = decodeText(fs.readFileSync(fixture('statements/deg_alipay_gbk_records.csv')));
  assert.match(gbk, /^交易时间 +,交易分类/m);
  assert.ok(!gbk.includes('\ufffd'));
});

// ---- dates and columns ----------------------------------------------------------

test('normDate: the six rules', () => {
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
    // a month and day still ahead this year belong to last year
    ['12/29', '2023-12-29'],
    ['3/16', '2023-03-16'],
    ['3/15', '2024-03-15'],
  ];
  for (const [v, want] of cases) assert.equal(normDate(v), want, String(v));
});

test('readRows: columns by name order before column order, the next one where a cell is empty', () => {
  const rows = [['日期', '交易时间', '金额', '金额(元)', '说明'],
    ['2024-01-01', '2024-02-02 10:00', '1', '2', 'a'],
    ['2024-01-03', '', '', '3', 'b']];
  assert.deepEqual(brief(readRows(rows, 's').entries), [['2024-02-02', 'out', 2, 'a'], ['2024-01-03', 'out', 3, 'b']]);
});

// ---- the table reader --------------------------------------------------------------

test('readRows: header row, amounts, types and skipped rows with their reasons', () => {
  const cases = [
    {
      name: 'description lines above the header; status and ¥',
      rows: [['微信支付账单明细'], ['起始时间：[2024-01-01]', '导出'], ['交易时间', '交易对方', '商品', '收/支', '金额(元)', '当前状态'],
        ['2024-01-02 10:00', '美团', '午饭', '支出', '¥36.00', '支付成功'],
        ['2024-01-03', '张三', '还钱', '收入', '¥1,200.50', '已收钱'],
        ['2024-01-04', '滴滴', '快车', '支出', '¥20', '支付失败'],
        ['2024-01-05', '某店', '退货', '支出', '¥9', '交易关闭']],
      brief: [['2024-01-02', 'out', 36, '美团 · 午饭'], ['2024-01-03', 'in', 1200.5, '张三 · 还钱']],
      skipped: [{ row: 5, reason: 'closed' }, { row: 6, reason: 'closed' }],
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
        ['2024-01-10', '', '元', 'z'],
        ['2024-01-11', '', '1e999', 'z'],
        ['just one cell']],
      // "类型" alone is no type-text heading, so only the sign and the words decide.
      brief: [['2024-01-01', 'out', 15, '打车'], ['2024-01-02', 'out', 15, '打车'], ['2024-01-03', 'in', 15, '工资到账'],
        ['2024-01-04', 'out', 7, '退回'], ['2024-01-05', 'in', 7, '红包'], ['2024-01-06', 'out', 8, 'x'],
        ['2024-01-07', 'in', 8, '收款'], ['2024-01-08', 'out', 12.5, 'y']],
      skipped: [{ row: 9, reason: 'no-amount' }, { row: 10, reason: 'no-amount' }, { row: 11, reason: 'no-amount' }],
    },
    {
      name: 'a type-text column decides before the sign',
      rows: [['交易日期', '收支', '金额', '摘要'],
        ['2024-01-04', '收', '-7', '退回'], ['2024-01-05', '支', '7', '工资'],
        ['2024-01-06', '入账', '8', 'x'], ['2024-01-07', '付款', '8', '收款'], ['2024-01-08', '出账', '-3', '利息']],
      brief: [['2024-01-04', 'in', 7, '退回'], ['2024-01-05', 'out', 7, '工资'], ['2024-01-06', 'in', 8, 'x'],
        ['2024-01-07', 'out', 8, '收款'], ['2024-01-08', 'out', 3, '利息']],
      skipped: [],
    },
    {
      name: 'income and expense columns',
      rows: [['日期', '摘要', '收入', '支出', '金额'],
        ['2024-01-01', 'both', '50.00', '50.00', ''],
        ['2024-01-02', 'negative income', '-20', '', ''],
        ['2024-01-03', 'expense', '', '￥1,000', ''],
        ['2024-01-04', 'falls to amount', '0', '', '-5']],
      brief: [['2024-01-01', 'in', 50, 'both'], ['2024-01-03', 'out', 1000, 'expense'], ['2024-01-04', 'out', 5, 'falls to amount']],
      skipped: [{ row: 2, reason: 'no-amount' }],
    },
    {
      name: 'an empty description becomes 账单导入; status words',
      rows: [['时间', '对方', '备注', '金额', '状态'],
        ['2024-01-01', '', '', '-3', ''],
        ['2024-01-02', 'a', 'b', '-3', '已取消'],
        ['2024-01-03', 'a', 'b', '-3', '已撤销']],
      brief: [['2024-01-01', 'out', 3, '账单导入']],
      skipped: [{ row: 2, reason: 'closed' }, { row: 3, reason: 'closed' }],
    },
    {
      name: 'WeChat "/" placeholders: neutral rows skipped, empty parts left out of descriptions',
      rows: [['交易时间', '交易类型', '交易对方', '商品', '收/支', '金额(元)', '当前状态'],
        ['2024-01-01 10:00', '零钱提现', '招商银行', '/', '/', '¥100.10', '提现已到账'],
        ['2024-01-02 10:00', '微信红包', '好友', '/', '收入', '¥0.35', '已存入零钱'],
        ['2024-01-03 10:00', '商户消费', '/', '/', '支出', '¥5', '支付成功']],
      brief: [['2024-01-02', 'in', 0.35, '好友'], ['2024-01-03', 'out', 5, '账单导入']],
      skipped: [{ row: 1, reason: 'neutral' }],
    },
  ];
  for (const c of cases) {
    const { entries, skipped } = readRows(c.rows, 'src');
    assert.deepEqual(brief(entries), c.brief, c.name);
    assert.deepEqual(skipped, c.skipped, c.name);
    assert.ok(entries.every((e) => e.source === 'src' && !('cat' in e) && !('sourceId' in e)), c.name);
  }
});

test('readRows: a summary that only says how money moved is named by the merchant or counterparty', () => {
  const cases = [
    // [headings, a row's cells after the date, description, type]
    [['摘要', '交易金额', '交易地点/附言', '对方账号', '对方户名'], ['消费', '-35.00', '星巴克(国贸店)', '', '财付通支付科技有限公司'], '星巴克(国贸店) · 消费', 'out'],
    [['摘要', '交易金额', '交易场所', '对方户名'], ['快捷支付', '-20.00', '支付宝-美团外卖', '支付宝（中国）网络技术有限公司'], '支付宝-美团外卖 · 快捷支付', 'out'],
    [['摘要', '交易金额', '交易场所'], ['POS消费', '-9.90', '全家便利店', ''], '全家便利店 · POS消费', 'out'],
    [['交易摘要', '交易金额', '对手信息'], ['银联快捷支付', '-12.00', '财付通-滴滴出行'], '财付通-滴滴出行 · 银联快捷支付', 'out'],
    // The type is the words' as before: a place's 红包 makes no income.
    [['摘要', '交易金额', '交易场所', '对方户名'], ['消费', '35.00', '财付通-微信红包', '深圳市财付通支付科技有限公司'], '财付通-微信红包 · 消费', 'out'],
    // The counterpart's name, not the account number the column before it holds.
    [['摘要', '交易金额', '对方卡号/账号', '对方账户名'], ['转账', '-500.00', '6222****1234', '张三'], '张三 · 转账', 'out'],
    [['摘要', '交易金额', '对方账户', '对方账户名称'], ['跨行汇款', '-500.00', '6222****1234', '李四'], '李四 · 跨行汇款', 'out'],
    [['摘要', '交易金额', '对方账号', '交易地点'], ['转账', '-500.00', '6222****1234', '杭州联华超市'], '杭州联华超市 · 转账', 'out'],
    [['摘要', '交易金额', '交易地点/附言', '对方账号与户名'], ['转账', '-500.00', '房租', '张三 6222****1234'], '张三 6222****1234 · 转账', 'out'],
    // No summary column: the merchant alone, not 账单导入 or the payment company.
    [['交易金额', '交易描述'], ['-20.00', '支付宝-美团外卖'], '支付宝-美团外卖', 'out'],
    [['金额', '附言', '对方账户名', '对方卡号/账号'], ['-20.00', '财付通-美团', '财付通支付科技有限公司', ''], '财付通-美团', 'out'],
    // Read well already: as before.
    [['摘要', '交易金额', '交易场所', '对方户名'], ['网转', '-500.00', '手机银行', '王五'], '王五 · 网转', 'out'],
    [['摘要', '交易金额', '交易场所', '对方户名'], ['消费', '-500.00', '广东XX分行银行卡中心', '深圳市财付通支付科技有限公司'], '深圳市财付通支付科技有限公司 · 消费', 'out'],
    [['摘要', '交易金额', '交易场所', '对方户名'], ['自动还款', '-500.00', '支付宝-花呗', '支付宝（中国）网络技术有限公司'], '支付宝（中国）网络技术有限公司 · 自动还款', 'out'],
    [['交易摘要', '交易金额', '对手信息'], ['代发工资', '8000.00', 'ABC公司'], '代发工资', 'in'],
    [['摘要', '交易金额', '交易场所', '对方户名'], ['消费', '-35.00', '', '深圳市财付通支付科技有限公司'], '深圳市财付通支付科技有限公司 · 消费', 'out'],
    // Abroad: a payment named by the place column's merchant.
    [['Description', 'Amount', 'Location'], ['CARD PAYMENT', '-4.50', 'TESCO STORES 2041'], 'TESCO STORES 2041 · CARD PAYMENT', 'out'],
    [['Libellé', 'Montant', 'Lieu'], ['PAIEMENT PAR CARTE', '-4,50', 'BOULANGERIE PAUL'], 'BOULANGERIE PAUL · PAIEMENT PAR CARTE', 'out'],
    [['Description', 'Amount', 'Location'], ['TESCO STORES 2041', '-4.50', 'LONDON'], 'TESCO STORES 2041', 'out'],
  ];
  for (const [head, cells, desc, type] of cases) {
    const dateHead = /^[A-Za-z]/.test(head[0]) ? 'Date' : '交易日期';
    const { entries } = readRows([[dateHead, ...head], ['2024-01-05', ...cells]], 'bank');
    assert.deepEqual(entries.map((e) => [e.desc, e.type]), [[desc, type]], head.join() + ' ' + cells.join());
  }
});

test('readRows: no header row is no statement', () => {
  const tables = [
    [],
    null,
    [['日期', '说明'], ['2024-01-01', '无金额列']],
    // the date word and the amount word must stand in one row
    [['日期'], ['金额'], ['2024-01-01', '5']],
  ];
  for (const rows of tables) assert.equal(readRows(rows, 's'), null, JSON.stringify(rows));
});

test('readRows: the file\'s category and transaction id travel with the entry; 不计收支 is skipped', () => {
  const rows = [['交易时间', '交易分类', '交易对方', '收/支', '金额', '交易单号'],
    ['2024-01-01', '日用百货', '美团外卖', '支出', '10', '4200001'],
    ['2024-01-02', '', '美团外卖 晚饭', '支出', '10', '/'],
    ['2024-01-03', '理财', 'x', '不计收支', '99', '4200003']];
  const { entries, skipped } = readRows(rows, 's');
  assert.deepEqual(entries, [
    { date: '2024-01-01', desc: '美团外卖', amount: 10, type: 'out', source: 's', cat: '日用百货', sourceId: '4200001' },
    { date: '2024-01-02', desc: '美团外卖 晚饭', amount: 10, type: 'out', source: 's' },
  ]);
  assert.deepEqual(reasons(skipped), ['neutral']);
});

test('readRows: the book\'s own CSV export reads back with its descriptions; the formula guard comes off', () => {
  const rows = [['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额'],
    ['2024-01-01', '工资到账', '工资', '8500.00', '', '银行卡', '', '', '', '示例', '', ''],
    ['2024-01-02', '午饭', '娱乐', '', '35.00', '现金', '公司', '和同事', '', '手动', '', ''],
    ['2024-01-03', '转账：现金 → 银行卡', '转账', '', '', '现金 → 银行卡', '', '', '', '转账', '', ''],
    ['2024-01-04', "'=HYPERLINK(1)", '', '', '12.00', '现金', '', '', '', '手动', '', '']];
  const { entries, skipped } = readRows(rows, 'book');
  assert.deepEqual(entries.map((e) => [e.desc, e.type, e.amount, e.cat]),
    [['工资到账', 'in', 8500, '工资'], ['午饭', 'out', 35, '娱乐'], ['=HYPERLINK(1)', 'out', 12, undefined]]);
  assert.deepEqual(reasons(skipped), ['no-amount']);
});

test('sourceName drops only the last extension', () => {
  const cases = [['a.csv', 'a'], ['bill.2024.CSV', 'bill.2024'], ['name.', 'name.'], ['noext', 'noext'], ['.csv', ''], ['a..', 'a..']];
  for (const [n, want] of cases) assert.equal(sourceName(n), want, n);
});

test('readStatement: the name picks the reader, text is the default, the source is the name', async () => {
  const csv = Buffer.from('日期,说明,金额\n2024-01-01,午饭,-30\n');
  assert.deepEqual(brief((await readStatement('a.b.TXT', csv)).entries), [['2024-01-01', 'out', 30, '午饭']]);
  assert.equal((await readStatement('a.b.TXT', csv)).entries[0].source, 'a.b');
  assert.equal((await readStatement('q.QIF', Buffer.from('D1/2/24\nT-5\nPx\n^\n'))).entries[0].source, 'q');
  assert.equal(await readStatement('笔记.csv', Buffer.from('随便写点什么\n没有表头\n')), null);
  assert.equal(await readStatement('empty.csv', Buffer.alloc(0)), null);
  await assert.rejects(readStatement('x.XLSX', Buffer.from('not a zip')));
});

// ---- real statements -------------------------------------------------------------------

async function readShared(rel) {
  return readStatement(path.basename(rel), fs.readFileSync(fixture(rel)));
}

fixtureTest('WeChat Pay CSV (UTF-8 with BOM, CRLF, preamble): entries with their 交易单号', async () => {
  const { entries, skipped } = await readShared('statements/trim21_微信支付账单(20200830-20200906).csv');
  assert.deepEqual(skipped, []);
  assert.deepEqual(brief(entries), [
    ['2023-08-30', 'out', 20, '用户b · 收款方备注:二维码收款付款方留言:这是一条留言'],
    ['2023-08-30', 'out', 150.58, '京东商城平台商户 · 京东-订单编号233'],
    ['2023-08-30', 'in', 670, 'CW · 收款方备注:二维码收款'],
    ['2023-08-30', 'out', 21.4, '公司a · 店铺b'],
    ['2024-08-30', 'out', 420, '用户a。 · 转账备注:微信转账'],
    ['2024-08-30', 'out', 9.9, '京东商城平台商户 · 京东-订单编号234'],
    ['2024-08-30', 'in', 742, '同程旅行 · 同程旅行'],
  ]);
  assert.ok(entries.every((e) => e.source === 'trim21_微信支付账单(20200830-20200906)'));
  // quoted with a trailing tab in the file
  assert.equal(entries[0].sourceId, '100004990120090600090332461714765274');
  assert.equal(new Set(entries.map((e) => e.sourceId)).size, 7);
});

fixtureTest('Alipay CSV in GBK: 不计收支 and closed rows skipped, its own categories and 交易订单号 kept', async () => {
  const { entries, skipped } = await readShared('statements/deg_alipay_gbk_records.csv');
  assert.deepEqual(entries.map((e) => [e.date, e.type, e.amount, e.cat, e.desc]), [
    ['2023-02-12', 'out', 49.74, '亲友代付', 'xxxxxxxxxxxx · 亲情卡'],
    ['2023-02-08', 'out', 20, '日用百货', 'x4***6 · 商品示例'],
    ['2023-01-18', 'in', 222228.5, '转账红包', 'xxxx · 转账'],
    ['2023-07-10', 'out', 9.9, '日用百货', 'xxxx · xxxx'],
    ['2023-07-10', 'out', 82, '日用百货', 'xxxx · xxxx'],
  ]);
  assert.equal(entries[0].sourceId, '202302xxxxxx0011000103xxxxxx');
  assert.deepEqual(reasons(skipped), ['neutral', 'neutral', 'closed', 'neutral', 'closed']);
});

test('older Alipay PC export in GBK (iconv): 金额（元）, 交易创建时间, footer lines', () => {
  const { entries, skipped } = readCSV(decodeText(fs.readFileSync(path.join(OWN, 'alipay_pc_gbk.csv'))), 'alipay');
  assert.deepEqual(brief(entries), [
    ['2016-01-31', 'out', 32.5, '肯德基 · 午餐套餐'],
    ['2016-01-30', 'in', 1000, '王五 · 还钱'],
    ['2016-01-28', 'out', 100, '余额宝 · 余额宝-自动转入'],
  ]);
  // the closed row and the two footer lines that carry two cells
  assert.deepEqual(reasons(skipped).sort(), ['closed', 'no-date', 'no-date']);
});

fixtureTest('ICBC debit CSV: booked amounts when the transaction columns hold "-", totals row skipped', async () => {
  const { entries, skipped } = await readShared('statements/deg_icbc_debit_v2.csv');
  assert.equal(entries.length, 11);
  assert.deepEqual(reasons(skipped), ['no-date']);
  const b = brief(entries);
  assert.deepEqual(b[2], ['2023-04-22', 'in', 1234.56, '李四 · 他行汇入']);
  // A generic 摘要 (a refund too) whose 对方户名 is the payment company is named by its
  // 交易场所; one whose place is the bank's channel (手机银行) or whose
  // counterpart is a person reads as before.
  assert.deepEqual(entries.map((e) => e.desc), [
    '广东三元麦当劳食品有 · 消费', '张三 · 自动还款', '李四 · 他行汇入', '银联无卡支付业务((特约)掌上生活还款) · 银联消费',
    'ABC公司 · 工资', '王五 · 网转', '支付宝（中国）网络技术有限公司 · 蚂蚁基金赎回到银行', '张三 · 跨行汇款', '总行信用卡合伙人 · 合伙人返现',
    '财付通-群收款 · 消费', '财付通-微信红包 · 退款']);
  const book = { txs: [], learned: {}, rules: [], accounts: [{ id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }] };
  ingestEntries(book, entries, { accountId: 'bank' });
  assert.equal(book.txs[0].cat, '餐饮', 'the merchant is what classification sees');
  assert.ok(!b.some((r) => r[0] === '2024-03-15'), 'the 人民币合计 line is no entry dated today');
});

fixtureTest('CMB credit-card CSV: 交易日 and 记账日 headings, MM/DD dates of a January statement', async () => {
  const { entries, skipped } = await readShared('statements/deg_cmb_credit.csv');
  assert.deepEqual(skipped, []);
  assert.deepEqual(brief(entries), [
    ['2023-12-29', 'out', 1.23, '掌上生活还款'],
    ['2023-12-30', 'out', 345.67, '财付通还款'],
    ['2024-01-01', 'out', 30, '银联转账还款'],
    ['2024-01-02', 'out', 56.78, '掌上生活影票-电影票'],
    ['2024-01-03', 'out', 3.9, '手机银行饭票'],
    ['2024-01-05', 'out', 8000, '中国移动'],
  ]);
});
