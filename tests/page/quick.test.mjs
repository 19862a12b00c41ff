// Quick entry as a function of the sentence: the record it would add.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseQuick } from '../../page/js/ledger/quick.js';
import { addTx } from '../../page/js/ledger/transactions.js';

// The first of a month, so "yesterday" falls in the month before.
function fixNow(t, iso) {
  const Real = Date;
  const fixed = new Real(iso).getTime();
  globalThis.Date = class extends Real {
    constructor(...args) { if (args.length) super(...args); else super(fixed); }
    static now() { return fixed; }
  };
  t.after(() => { globalThis.Date = Real; });
}

test('sentences become records', (t) => {
  fixNow(t, '2024-05-01T10:00:00');
  const cases = [
    ['午饭 35', ['2024-05-01', '午饭', 35, 'out', '餐饮']],
    ['昨天打车 28', ['2024-04-30', '打车', 28, 'out', '交通']],
    ['工资到账 8000', ['2024-05-01', '工资到账', 8000, 'in', '工资']],
    ['红包 200', ['2024-05-01', '红包', 200, 'in', '红包转账']],
    ['红包付款 200', ['2024-05-01', '红包付款', 200, 'out', '红包转账']],
    ['35', ['2024-05-01', '记账', 35, 'out', '其他支出']],
    ['咖啡 ¥18.5', ['2024-05-01', '咖啡', 18.5, 'out', '餐饮']],
    ['咖啡18.5元', ['2024-05-01', '咖啡', 18.5, 'out', '餐饮']],
    ['前天买菜 25块', ['2024-04-29', '买菜', 25, 'out', '其他支出']],
    ['昨天前天 5', ['2024-04-29', '记账', 5, 'out', '其他支出']],
    ['今天 ￥9 钱', ['2024-05-01', '记账', 9, 'out', '其他支出']],
    ['3月5日 午饭 35', ['2024-05-01', '月5日 午饭 35', 3, 'out', '餐饮']],
    ['房租 1,200', ['2024-05-01', '房租 ,200', 1, 'out', '住房']],
    ['-50 退款', ['2024-05-01', '退款', 50, 'in', '退款']],
    ['  午饭 0 ', ['2024-05-01', '午饭', 0, 'out', null]],
  ];
  for (const [sentence, [date, desc, amount, type, cat]] of cases) {
    const q = parseQuick(sentence);
    assert.deepEqual(q, { date, desc, amount, type, source: '一句话' }, sentence);
    const book = { txs: [], accounts: [{ id: 'cash', name: '现金' }] };
    const added = addTx(book, q.date, q.desc, q.amount, q.type, q.source);
    if (cat === null) {
      assert.equal(added, false, sentence + ': no amount to record');
    } else {
      assert.equal(added, true, sentence);
      assert.equal(book.txs[0].cat, cat, sentence);
    }
  }
});

test('a sentence without an amount gives nothing to add', () => {
  for (const s of ['午饭', '午饭 ３５', '', '   ', null]) assert.equal(parseQuick(s), null, String(s));
});
