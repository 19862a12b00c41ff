// A bank's statement with one amount column holding both signs writes money
// in as plus (or, where its balance falls with each plus, spending); without
// signs each row's balance step says its way. A file an earlier version read
// adds nothing when read again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readCSV } from '../../page/js/import/statements.js';
import { ingestEntries } from '../../page/js/import/ingest.js';

const book = () => ({ txs: [], learned: {}, rules: [], accounts: [{ id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }] });

// [name, file text, the types read]
const FILES = [
  ['newest first, with a balance', '记账日期,币别,金额,余额,交易名称,对方账户名\n'
    + '2026/11/18,人民币元,-66.60,11188.60,网上快捷支付,星巴克咖啡\n2026/11/09,人民币元,-1200.00,11255.20,转账汇款,张妈妈\n'
    + '2026/11/05,人民币元,8500.00,12455.20,代发工资,某某集团\n2026/11/01,人民币元,-45.00,3955.20,网上快捷支付,北京小桔科技有限公司\n',
  ['out', 'out', 'in', 'out']],
  ['oldest first, plus written out', '农业银行账户明细\n交易时间,交易金额,本次余额,对手信息,交易用途\n'
    + '2026-11-02 08:12:33,-18.00,5012.00,某公司,外卖\n2026-11-03 09:00:01,+6800.00,11812.00,某某公司,代发\n2026-11-20 10:10:10,+200.00,12012.00,王五,还钱\n',
  ['out', 'in', 'in']],
  ['no balance column', '建设银行交易明细\n交易日期,交易金额,摘要,对方户名\n20261103,-35.50,消费,肯德基\n20261105,12000.00,转账存入,某某科技\n',
  ['out', 'in']],
  // Spending written as plus: the balance falls with each plus.
  ['plus as spending, as the balance shows', '银行交易流水\n交易日期,交易金额,余额,摘要\n20261101,50.00,950.00,午饭\n20261102,30.00,920.00,打车\n20261103,-200.00,1120.00,退回\n',
  ['out', 'out', 'in']],
  // No signs: each row's way is its balance's step from the row before it in time.
  ['no signs, oldest first', '银行交易明细\n交易日期,摘要,发生额,余额\n2026-11-01,消费,35.00,965.00\n2026-11-02,汇入,5000.00,5965.00\n2026-11-03,转出,200.00,5765.00\n2026-11-04,x,12.00,5777.00\n',
  ['out', 'in', 'out', 'in']],
  ['no signs, newest first', '银行流水\n交易日期,摘要,金额,余额\n2026-11-04,x,12.00,5777.00\n2026-11-03,转出,200.00,5765.00\n2026-11-02,汇入,5000.00,5965.00\n2026-11-01,消费,35.00,965.00\n',
  ['in', 'out', 'in', 'out']],
  // No signs and balances that follow nothing: the words decide, as before.
  ['no signs, no steps', '银行流水\n交易日期,交易金额,余额,摘要\n20261101,50.00,950.00,午饭\n20261102,30.00,1920.00,打车\n20261103,200.00,120.00,工资\n',
  ['out', 'out', 'in']],
];

test('a bank\'s amounts: plus is money in unless its balance says otherwise; without signs, the balance steps', () => {
  for (const [name, text, types] of FILES) {
    const read = readCSV(text, name);
    assert.deepEqual(read.entries.map((e) => e.type), types, name);
  }
});

// The counterpart's account number and name in one cell.
const WITH_NUMBERS = '中国建设银行个人活期账户交易明细\n序号,摘要,交易日期,交易金额,账户余额,对方账号与户名\n'
  + '1,转账存入,20261105,12000.00,20964.50,6222000011112222/某某科技有限公司\n2,跨行转出,20261108,-3000.00,17964.50,6228****5678 李四\n'
  + '3,消费,20261112,-128.00,17836.50,\n4,转账存入,20261113,10.00,17846.50,12345/小号\n';

test('the counterpart is named without its account number', () => {
  assert.deepEqual(readCSV(WITH_NUMBERS, 'ccb').entries.map((e) => e.desc), ['某某科技有限公司 · 转账存入', '李四 · 跨行转出', '消费', '12345/小号 · 转账存入']);
});

test('a bank file an earlier version read otherwise (plus as spending, account numbers kept) adds nothing when read again', () => {
  const numbered = ['6222000011112222/某某科技有限公司 · 转账存入', '6228****5678 李四 · 跨行转出', '消费', '12345/小号 · 转账存入'];
  for (const [name, text, descs] of [[...FILES[0].slice(0, 2)], [...FILES[4].slice(0, 2)], ['ccb', WITH_NUMBERS, numbered]]) {
    const read = readCSV(text, name);
    const b = book();
    // As stored before: every row was spending, the numbers kept.
    const before = read.entries.map((e, i) => ({ ...e, type: 'out', desc: descs ? descs[i] : e.desc, formerType: undefined, formerDesc: undefined }));
    assert.ok(before.some((e, i) => e.type !== read.entries[i].type), name + ': read otherwise before');
    assert.equal(ingestEntries(b, before, { accountId: 'bank' }).added, read.entries.length, name);
    assert.equal(ingestEntries(b, readCSV(text, name).entries, { accountId: 'bank' }).added, 0, name);
    assert.equal(b.txs.length, read.entries.length, name);
  }
});
