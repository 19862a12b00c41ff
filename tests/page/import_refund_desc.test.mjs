// A bank row whose summary says only that money came back (退款, 消费退货 …)
// and whose counterpart is a payment company is named, like a generic 消费,
// by where it was paid; one with a person or merchant as counterpart, or
// paid at the bank's own channel, reads as before. Stored by an earlier
// version under its old description, it is still found again.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readCSV } from '../../page/js/import/statements.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { txKey } from '../../page/js/ledger/transactions.js';

const CSV = `交易日期,摘要,交易场所,对方户名,支出,收入
2024-05-01,退款,财付通-微信红包,深圳市财付通支付科技有限公司,,1.04
2024-05-02,消费退货,美团外卖,支付宝（中国）网络技术有限公司,,25.50
2024-05-03,银联退款,京东商城,银联商务股份有限公司,,99.00
2024-05-04,退款,星巴克,,,30.00
2024-05-05,退款,手机银行,深圳市财付通支付科技有限公司,,8.00
2024-05-06,退款,肯德基,张三,,12.00
2024-05-07,订单退款,拼多多,深圳市财付通支付科技有限公司,,5.00
2024-05-08,消费,广东三元麦当劳,深圳市财付通支付科技有限公司,13.40,
`;

test('refund rows with a payment company as counterpart are named by their place', () => {
  const { entries } = readCSV(CSV, '工行');
  // [description, what an earlier version called it (undefined: the same)]
  assert.deepEqual(entries.map((e) => [e.desc, e.formerDesc]), [
    ['财付通-微信红包 · 退款', '深圳市财付通支付科技有限公司 · 退款'],
    ['美团外卖 · 消费退货', '支付宝（中国）网络技术有限公司 · 消费退货'],
    ['京东商城 · 银联退款', '银联商务股份有限公司 · 银联退款'],
    ['星巴克 · 退款', '退款'],
    ['深圳市财付通支付科技有限公司 · 退款', undefined],
    ['张三 · 退款', undefined],
    // A summary that says more than "refund" reads as it is.
    ['深圳市财付通支付科技有限公司 · 订单退款', undefined],
    ['广东三元麦当劳 · 消费', '深圳市财付通支付科技有限公司 · 消费'],
  ]);
  assert.deepEqual(entries.map((e) => e.type), ['in', 'in', 'in', 'in', 'in', 'in', 'in', 'out']);
  const b = { txs: [], rules: [], learned: {}, accounts: [{ id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }] };
  ingestEntries(b, entries, { accountId: 'bank' });
  assert.deepEqual(b.txs.map((t) => t.cat), ['退款', '退款', '退款', '退款', '退款', '退款', '退款', '餐饮']);
});

test('a refund stored under the payment company\'s name is found again, and renamed when repairing', () => {
  const b = { txs: [], rules: [], learned: {}, accounts: [{ id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }] };
  const old = '深圳市财付通支付科技有限公司 · 退款';
  b.txs.push({ id: 'r', key: txKey('2024-05-01', 1.04, old, 'in'), date: '2024-05-01', desc: old, amount: 1.04, type: 'in', cat: '退款', source: '工行', accountId: 'bank', tags: [], note: '', reimburse: false });
  const first = readCSV(CSV, '工行').entries.slice(0, 1);
  assert.deepEqual([ingestEntries(b, first, { accountId: 'bank' }).added, b.txs[0].desc], [0, old]);
  const again = ingestEntries(b, first, { accountId: 'bank', repair: true });
  assert.deepEqual([again.added, again.fixed, b.txs.length, b.txs[0].desc], [0, 1, 1, '财付通-微信红包 · 退款']);
});
