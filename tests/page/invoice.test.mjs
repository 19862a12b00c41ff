// Invoice recognition: the field patterns, the layout readings, the page's own
// PDF text reader, and the one entry an invoice becomes. All pure.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { extractPdfTextLocal, invoicePackageName, parseInvoiceText, readInvoice } from '../../page/js/import/invoice.js';
import { pdfOf, hexLines } from '../support/pdf_builders.js';

mock.timers.enable({ apis: ['Date'], now: new Date('2024-06-15T10:00:00').getTime() });

const OWN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'invoices');
const own = (name) => fs.readFileSync(path.join(OWN, name));

const parse = (text) => parseInvoiceText(text);

test('parseInvoiceText finds each field by its patterns', () => {
  const none = { invoiceNo: null, date: null, total: null, tax: null, seller: null, item: null };
  const cases = [
    ['a typical invoice',
      '\n发票号码：24112000000012345678\n开票日期：2024年01月05日\n价税合计（大写）壹佰壹拾叁圆整\n（小写）¥113.00\n合计税额 ¥13.00\n',
      { invoiceNo: '24112000000012345678', date: '2024-01-05', total: 113, tax: 13 }],
    [null, null, {}],
    ['label without 码, 21 digits: the first 20', '发票号：123456789012345678901', { invoiceNo: '12345678901234567890' }],
    ['number on the next line, ideographic space', '发票号码\n\u3000 12345678\n', { invoiceNo: '12345678' }],
    ['seven digits are no number', '发票号码：1234567', {}],
    ['date with dashes, padded', '开票日期: 2024-3-9', { date: '2024-03-09' }],
    ['date with slashes and spaces', '开票日期 2024 / 12 / 1', { date: '2024-12-01' }],
    ['date anywhere with 年月日', '日期 2023 年 7 月 8 日', { date: '2023-07-08' }],
    ['a date without 日 and no label', '2023年7月8', {}],
    ['no 价税合计, (小写) in mixed parentheses', '金额\n（小写)¥50.00', { total: 50 }],
    ['amount in words longer than 40 characters falls to (小写)',
      '价税合计' + '壹'.repeat(41) + '¥9.00\n(小写)￥8.00', { total: 8 }],
    ['合计金额 with thousands', '合计金额：¥1,234.50', { total: 1234.5 }],
    ['总金额', '总金额 88.00', { total: 88 }],
    ['spaces and tabs collapse', '价税合计\t \t(小写) ¥  7.10', { total: 7.1 }],
    ['one decimal is no amount', '价税合计 ¥7.1', {}],
    ['合计税额 first, zero kept', '税额：5.00\n合计税额 ¥0.00', { tax: 0 }],
    ['税额 alone', '税额：¥0.38', { tax: 0.38 }],
    ['two names: the last one is the seller',
      '名称：甲公司\n统一社会信用代码/纳税人识别号：91310000\n名称：乙公司\n统一社会信用代码：9133\n项目名称：*餐饮服务*餐费',
      { seller: '乙公司', item: '餐饮服务*餐费' }],
    ['one name, ended by the line', '名称：丙公司  \n金额 10.00', { seller: '丙公司' }],
    ['项目名称 is never a name', '项目名称：办公用品', { item: '办公用品' }],
    ['销售方名称 wins, spaces removed, cut to 40',
      '名称：甲公司\n名称：乙公司\n销售方名称： 杭州 小店 ' + '长'.repeat(45),
      { seller: ('杭州小店' + '长'.repeat(45)).slice(0, 40) }],
    ['销售方信息 名称', '销售方信息 名称：丁公司', { seller: '丁公司' }],
    ['销方名称', '销方名称：戊公司', { seller: '戊公司' }],
    ['item after a space and a star, up to 30', '项目名称 *餐饮服务*餐费' + '费'.repeat(30), { item: ('餐饮服务*餐费' + '费'.repeat(30)).slice(0, 30) }],
  ];
  for (const [what, text, fields] of cases) {
    assert.deepEqual(parse(text), { ...none, ...fields }, what);
  }
});

// Real invoices often print every label apart from its value; readings of the
// layout then step in, but only where the labelled patterns found nothing or
// a value that cannot be right.
test('layout readings fill what the labels miss, and only that', () => {
  const none = { invoiceNo: null, date: null, total: null, tax: null, seller: null, item: null };
  const BUYER_ID = '91310000MA1FL8XQ30';
  const SELLER_ID = '91330100MA2B12345X';
  const nul = (s) => s.replace(/(.)/g, '\u0000$1'); // ASCII as our reader gives UTF-16 strings
  const fires = [
    ['labels apart: number before the date, seller before its credit code, item from its star',
      ['发票号码：', '开票日期：', '名称：', '购', '买', '方', '名称：', '24112000000012345678', '2024年01月05日',
        '甲科技有限公司', BUYER_ID, '乙餐饮管理有限公司', SELLER_ID, '项目名称', '规格型号', '税 额',
        '*餐饮服务*餐费', '100.00', '6%', '6.00', '价税合计（大写）', '（小写）', '壹佰零陆圆整', '¥', '106.00'].join('\n'),
      { invoiceNo: '24112000000012345678', date: '2024-01-05', total: 106, tax: 6,
        seller: '乙餐饮管理有限公司', item: '餐饮服务*餐费' }],
    ['one text object: code, number and a spaced date run together, name after the amount in words',
      '\n发票代码: 发票号码: 开票日期: 年 月 日 货物或应税劳务、服务名称\n' +
        '012001900111511424142019  07  2065431  82477\n' +
        '个人¥47.26¥6.14¥53.40伍拾叁圆肆角天津小店贸易有限公司' + SELLER_ID + '天津市某路6号' +
        '*其他食品*豆腐干 香辣316.7256637250.1813%6.52',
      { invoiceNo: '51142414', date: '2019-07-20', total: 53.4, tax: 6.14,
        seller: '天津小店贸易有限公司', item: '其他食品*豆腐干 香辣' }],
    ['code line and number line, yen amounts, table head as item, the date label apart',
      '项目名称\n车牌号\n名\u3000\u3000称:\n开票日期:\n￥184.65\n￥5.54\n*经营租赁*通行费\n武汉某物流有限公司\n914201007483062457\n' +
        '湖北某交通股份有限公司\n' + SELLER_ID + '\n042001700112\n11162913\n2018年03月23日\n￥190.19',
      { invoiceNo: '11162913', date: '2018-03-23', total: 190.19, tax: 5.54,
        seller: '湖北某交通股份有限公司', item: '经营租赁*通行费' }],
    ['our reader: digits with NULs, garbled labels, a date alone on its line',
      [nul('012001900111'), nul('51142414'), '2019  07  20', '\ufffd47.26', '\ufffd6.14', '\ufffd53.40', 'Y\\)m%N\ufffd', SELLER_ID].join('\n'),
      { invoiceNo: '51142414', date: '2019-07-20', total: 53.4, tax: 6.14 }],
    ['a label taken for the seller gives way to the name before the credit code',
      `名称：\n名称：\n乙餐饮有限公司\n${SELLER_ID}`, { seller: '乙餐饮有限公司' }],
  ];
  const keeps = [
    ['a labelled number beats a code and number pair',
      '发票号码：12345678\n042001700112\n87654321\n2024年01月05日', { invoiceNo: '12345678', date: '2024-01-05' }],
    ['a labelled number beats the digits before the date',
      '发票号码：11112222\n99998888\n2024年01月05日', { invoiceNo: '11112222', date: '2024-01-05' }],
    ['the digits before a labelled date are never a number',
      '发票号码：\n开票日期：2024-01-05\n87654321\n2024年02月06日', { date: '2024-01-05' }],
    ['a 年月日 date beats a spaced one', '开票日期\n2023 02 03\n2024年1月5日', { date: '2024-01-05' }],
    ['a labelled total stands, and a sum for another total gives no tax',
      '价税合计 ¥113.00\n200.00\n26.00\n226.00', { total: 113 }],
    ['a labelled tax stands against the sum', '价税合计 ¥106.00\n税额：¥5.00\n100.00\n6.00', { total: 106, tax: 5 }],
    ['a named seller stands against the one before a credit code',
      `名称：甲公司\n统一社会信用代码：${BUYER_ID}\n乙餐饮有限公司\n${SELLER_ID}`, { seller: '甲公司' }],
    ['an item beside its label stands against a starred one', '项目名称：办公用品\n*餐饮服务*餐费', { item: '办公用品' }],
  ];
  const guards = [
    ['a part above a fifth of the sum is no tax: no total', '100.00\n50.00\n150.00', {}],
    ['a zero is no part of the sum', '¥0.00\n¥88.00\n¥88.00', {}],
    ['a spaced date needs the date label or a line of its own', '编号 2019 07 20 号', {}],
    ['a spaced date must be a calendar-like date', '开票日期\n2019 13 20', {}],
    ['digits before the date in neither national form', '发票号码：\n开票日期：\n123456789012\n2024年01月05日', { date: '2024-01-05' }],
    ['digits before the date without the number label', '订单号\n87654321\n2024年01月05日', { date: '2024-01-05' }],
    ['18 digits before the date without the code label', '发票号码：\n开票日期：\n012345678987654321\n2024年01月05日', { date: '2024-01-05' }],
    ['a seller made of digits, with no credit code: none rather than a number',
      '名称：12345678901234567890\n', {}],
    ['a credit code after garbled text names no seller', `名称：\n¥9.00\n\ufffdO\\beO kWK\n${SELLER_ID}`, {}],
    ['a table head with no starred item: no item', '项目名称\n规格型号\n*\n餐费', {}],
  ];
  for (const [what, text, fields] of [...fires, ...keeps, ...guards]) {
    assert.deepEqual(parse(text), { ...none, ...fields }, what);
  }
});

test('the page reader: streams in file order, three passes each', async () => {
  const read = (buf) => extractPdfTextLocal(new Uint8Array(buf));
  const content = 'BT (Hello) Tj [(wor) -20 (ld)] TJ <53D1 7968> Tj (a\\(b\\)) Tj (x) \' ET';
  assert.equal(await read(pdfOf([zlib.deflateSync(content)])), 'Hello\na\\(b\\)\n发票\nwor\nld');
  // raw deflate, plain data, then a stream that inflates to nothing useful
  const pdf = pdfOf([zlib.deflateRawSync('(one) Tj'), '(two) Tj <0041> Tj', zlib.deflateSync('')]);
  assert.equal(await read(pdf), 'one\ntwo\nA');
  // short hex strings and a last group of fewer than four digits
  assert.equal(await read(pdfOf(['<41> Tj <0041 00> Tj <> Tj'])), 'A');
  assert.equal(await read(Buffer.from('no pdf at all')), '');
  // text past the first 8192 bytes, and a real stream of bytes above 0x7f
  const big = pdfOf([Buffer.alloc(100000, 0xff), zlib.deflateSync('(far) Tj')]);
  assert.equal(await read(big), 'far');
  // one of our own invoices, readable by both readers
  const text = await read(own('handmade_ucs2.pdf'));
  assert.deepEqual(parse(text), {
    invoiceNo: '24112000000012345678', date: '2024-01-05', total: 113, tax: 13,
    seller: '杭州小店餐饮有限公司', item: '餐饮服务*餐费',
  });
});

// Cells placed by position, each a UTF-16 hex string ([x, y, text]) at 9 points,
// as the page reader reads them; literal strings for plain ASCII.
const placed = (cells) => 'BT /F1 9 Tf ' + cells.map(([x, y, t]) => `1 0 0 1 ${x} ${y} Tm ` +
  (/^[\x20-\x7e]*$/.test(t) ? `(${t}) Tj` : `<${Buffer.from(t, 'utf16le').swap16().toString('hex')}> Tj`)).join(' ') + ' ET';

test('the page reader: a table cell that wraps is read whole, the next item and labels stay apart', async () => {
  const read = async (cells) => (await extractPdfTextLocal(new Uint8Array(pdfOf([placed(cells)])))).split('\n');
  const name = '*其他食品*良品铺子 臭豆腐 休闲零';
  const rest = '食 黑色油炸豆腐干香辣味零食小吃1';
  // Two items whose names wrap twice, the first with its model (规格型号) beside its name.
  const lines = await read([[27, 225, name], [178, 225, '臭豆腐'], [314, 225, '3'], [459, 225, '50.18'],
    [575, 225, '6.52'], [27, 213, rest], [27, 201, '20g'], [27, 189, name], [460, 189, '-2.92'],
    [572, 189, '-0.38'], [27, 177, rest], [27, 165, '20g']]);
  // Plain strings come first in this reader, then the hex ones.
  assert.deepEqual(lines, ['3', '50.18', '6.52', '-2.92', '-0.38', name + rest + '20g', '臭豆腐', name + rest + '20g']);
  assert.equal(parse(lines.join('\n')).item, '其他食品*良品铺子 臭豆腐 休闲零食 黑色油炸豆腐干香辣味零');
  const kept = [
    ['a name as wide as its cell, the next item right under it',
      [[20, 100, '*餐饮服务*餐饮服务费用'], [135, 100, '1'], [155, 100, '6%'], [20, 88, '*餐饮服务*餐费'], [155, 88, '6%']]],
    ['a short name with text under it', [[20, 100, '*餐饮*餐费'], [135, 100, '1'], [155, 100, '6%'], [20, 88, '备注']]],
    ['a label with its value, the next label under it',
      [[20, 100, '名称：'], [47, 100, '杭州小店餐饮有限公司'], [147, 100, '密码区'], [20, 88, '纳税人识别号：']]],
  ];
  for (const [what, cells] of kept) {
    assert.deepEqual((await read(cells)).sort(), cells.map(([, , t]) => t).sort(), what);
  }
});

test('readInvoice: one expense entry with the invoice\'s number and tax, or the reason there is none', () => {
  const cases = [
    ['every field', '发票号码：11112222\n开票日期：2024年02月01日\n名称：同一家店\n项目名称：咖啡\n价税合计 ¥20.00\n税额：¥1.15',
      { entries: [{ date: '2024-02-01', desc: '发票 · 同一家店 · 咖啡', amount: 20, type: 'out', source: '发票PDF',
        sourceId: '11112222', invoiceNo: '11112222', tax: 1.15 }], skipped: [] }],
    ['no date: today; no number, seller or item; a zero tax kept', '价税合计 ¥9.90\n税额：¥0.00',
      { entries: [{ date: '2024-06-15', desc: '发票', amount: 9.9, type: 'out', source: '发票PDF', tax: 0 }], skipped: [] }],
    ['no total', '发票号码：11112222\n开票日期：2024年02月01日', { entries: [], skipped: [{ row: 0, reason: 'no-amount' }] }],
    ['a zero total', '价税合计 ¥0.00', { entries: [], skipped: [{ row: 0, reason: 'no-amount' }] }],
    ['digits too long for a number', '价税合计 ¥' + '9'.repeat(400) + '.00', { entries: [], skipped: [{ row: 0, reason: 'no-amount' }] }],
  ];
  for (const [what, text, want] of cases) {
    const { fields, notes, ...read } = readInvoice(text);
    assert.deepEqual(read, want, what);
    assert.deepEqual(notes, [], what);
    assert.deepEqual(fields, parseInvoiceText(text), what);
  }
});

test('invoicePackageName: date, seller, total and number, with characters no file name may hold replaced', () => {
  const cases = [
    [['2024-01-05', { seller: '杭州小店', total: 113, invoiceNo: '24112000000012345678' }], '2024-01-05_杭州小店_113.00_24112000000012345678.pdf'],
    [['2024-03-09', { seller: '北京/科技:有限公司', total: 50, invoiceNo: null }], '2024-03-09_北京_科技_有限公司_50.00.pdf'],
    [['2024-06-15', { seller: null, total: 9.9, invoiceNo: null }], '2024-06-15_发票_9.90.pdf'],
    [['2024-06-15', { seller: '<b>*?"|\\', total: 1, invoiceNo: '1' }], '2024-06-15__b_______1.00_1.pdf'],
  ];
  for (const [[date, fields], want] of cases) assert.equal(invoicePackageName(date, fields), want);
});
