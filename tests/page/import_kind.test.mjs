// What kind of statement a file is, from its own lines, headings and name;
// the kind picks the account an import goes to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ofxKind, qifKind, tableKind } from '../../page/js/import/kind.js';

test('tables: the platform, a card, a bank account, the book\'s own export', () => {
  const cases = [
    [[['微信支付账单明细']], ['交易时间', '交易类型', '金额(元)'], 'x', { kind: 'wechat' }],
    [[], ['交易时间', '金额(元)', '交易单号', '商户单号'], 'x', { kind: 'wechat' }],
    [[['------支付宝（中国）网络技术有限公司  电子客户回单------']], ['交易时间', '金额', '交易订单号'], 'x', { kind: 'alipay' }],
    [[], ['交易时间', '金额', '收/付款方式'], 'x', { kind: 'alipay' }],
    [[['招商银行信用卡对账单（个人消费卡账户 2024年01月）']], ['交易日', '记账日', '交易摘要', '人民币金额'], 'x', { kind: 'card', bank: '招商银行' }],
    [[], ['交易日', '交易摘要', '金额', '卡号末四位'], 'x', { kind: 'card' }],
    [[], ['日期', '金额'], '信用卡账单', { kind: 'card' }],
    [[['明细查询文件下载'], ['卡号: 1234****9876', '卡别名: 这是卡别名']], ['交易日期', '摘要', '余额'], 'x', { kind: 'bank', tail: '9876' }],
    [[], ['交易日期', '摘要', '交易金额', '账户余额'], 'x', { kind: 'bank' }],
    [[], ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注'], '青杉-账本', { kind: 'own' }],
    [[], ['日期', '金额'], 'x', { kind: 'table' }],
  ];
  for (const [pre, header, name, want] of cases) assert.deepEqual(tableKind(pre, header, name), want, header.join());
});

test('OFX: a card statement or a bank account, with the account\'s last four digits; QIF by its type line', () => {
  assert.deepEqual(ofxKind('<OFX><CREDITCARDMSGSRSV1><CCSTMTRS><CCACCTFROM><ACCTID>4111111111111234</ACCTID>'), { kind: 'card', tail: '1234' });
  assert.deepEqual(ofxKind('<OFX><BANKMSGSRSV1><STMTRS><BANKACCTFROM><ACCTID>12345-678 \n'), { kind: 'bank', tail: '5678' });
  assert.deepEqual(ofxKind('<OFX><STMTRS><ACCTID>12\n'), { kind: 'bank' });
  const cases = [['!Type:CCard\nD1/1/24\n', 'card'], ['!Type:Bank\n', 'bank'], ['!type:cash\n', 'cash'], ['!Type:Invst\n', 'qif'], ['D1/1/24\nT-3\n', 'qif']];
  for (const [text, kind] of cases) assert.deepEqual(qifKind(text), { kind }, text);
});
