// Own money put into a fund or savings product and taken out again moves
// between the user's own accounts: typed, or read from a statement, it is
// neither income nor spending. What the fund earned stays income.
import test from 'node:test';
import assert from 'node:assert/strict';
import { classify, ownMoveOf } from '../../page/js/ledger/categories.js';
import { parseQuick } from '../../page/js/ledger/quick.js';
import { readCSV } from '../../page/js/import/statements.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { isCounted } from '../../page/js/ledger/transactions.js';

const book = () => ({
  txs: [], rules: [], learned: {},
  accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }, { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }],
});

// [text, direction of own money ('' when it is no such move), category when it is typed with no type]
const ROWS = [
  ['蚂蚁基金赎回到银行卡', 'in', '转账还款'],
  ['余额宝转出到银行卡', 'in', '转账还款'],
  ['理财赎回', 'in', '转账还款'],
  ['卖出至余额宝', 'in', '转账还款'],
  ['零钱通转出到银行卡', 'in', '转账还款'],
  ['定期到期', 'in', '转账还款'],
  ['买基金', 'out', '转账还款'],
  ['基金申购', 'out', '转账还款'],
  ['转入余额宝', 'out', '转账还款'],
  ['余额宝-自动转入', 'out', '转账还款'],
  ['基金定投', 'out', '转账还款'],
  ['定期存款', 'out', '转账还款'],
  ['存了定期', 'out', '转账还款'],
  // A wallet's balance cashed out to the bank card: it leaves the wallet.
  ['微信提现', 'out', '转账还款'],
  ['零钱提现到银行卡', 'out', '转账还款'],
  // Gains are income, also when the fund is named.
  ['余额宝收益', '', '理财收益'],
  ['基金分红', '', '理财收益'],
  ['理财到期赎回收益', '', '理财收益'],
  ['存款利息', '', '理财收益'],
  ['股息', '', '理财收益'],
  // A transfer to a person is no move of the user's own money.
  ['转出到张三', '', '其他支出'],
];

test('fund moves of own money are uncounted moves; gains stay income', () => {
  for (const [text, dir, cat] of ROWS) {
    assert.equal(ownMoveOf(text), dir, text);
    assert.equal(classify(book(), text), cat, text);
  }
  // The book's own rule still decides first.
  assert.equal(classify({ ...book(), rules: [{ keyword: '基金', cat: '理财收益' }] }, '基金赎回'), '理财收益');
});

test('quick entry: a redemption comes into the account named, a purchase goes out, neither counts', () => {
  // [sentence, type, category, account]
  const cases = [
    ['蚂蚁基金赎回到银行卡 341.58', 'in', '转账还款', 'bank'],
    ['余额宝转出到银行卡 500', 'in', '转账还款', 'bank'],
    ['理财赎回 2000', 'in', '转账还款', 'cash'],
    ['买基金 1000', 'out', '转账还款', 'cash'],
    ['转入余额宝 300', 'out', '转账还款', 'cash'],
    ['余额宝收益 1.2', 'in', '理财收益', 'cash'],
    ['基金分红 8', 'in', '理财收益', 'cash'],
  ];
  for (const [sentence, type, cat, account] of cases) {
    const q = parseQuick(sentence, { today: '2024-05-04', book: book() });
    assert.deepEqual([q.type, q.cat, q.accountId], [type, cat, account], sentence);
    assert.equal(isCounted(q), cat !== '转账还款', sentence);
  }
});

test('bank statement: a redemption to the card is an uncounted income, a fund bought an uncounted expense, a dividend income', () => {
  const csv = `交易日期,摘要,对方户名,支出,收入
2024-03-01,蚂蚁基金赎回到银行,支付宝（中国）网络技术有限公司,,341.58
2024-03-02,基金申购,某某基金销售有限公司,1000.00,
2024-03-03,基金分红,某某基金销售有限公司,,12.30
2024-03-04,理财赎回,本行,,5000.00
`;
  const b = book();
  ingestEntries(b, readCSV(csv, '银行').entries, { accountId: 'bank' });
  assert.deepEqual(b.txs.map((t) => [t.type, t.cat, isCounted(t)]), [
    ['in', '转账还款', false], ['out', '转账还款', false], ['in', '理财收益', true], ['in', '转账还款', false],
  ]);
  // The account's balance still moves with them.
  assert.equal(b.txs.filter((t) => t.accountId === 'bank').length, 4);
});
