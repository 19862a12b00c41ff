// Real rows of each statement family among the shared samples: what each file
// gives, what it passes over and why, and that a second import adds nothing.
import { mock } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import fixtures from '../support/fixtures.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { routeByCurrency } from '../../page/js/import/currency_route.js';
import { readStatement } from '../../page/js/import/statements.js';

mock.timers.enable({ apis: ['Date'], now: new Date('2026-06-15T10:00:00').getTime() });

const { fixture, fixtureTest } = fixtures;
const book = () => ({ txs: [], learned: {}, rules: [], customCats: { in: [], out: [] }, accounts: [{ id: 'cash', name: '现金' }] });

// file, entries, skipped by reason (with the currency for other-currency), and
// some of its rows by position: [date, type, amount, description].
const FAMILIES = [
  ['trim21_微信支付账单(20200830-20200906).csv', 7, {}, {
    0: ['2023-08-30', 'out', 20, '用户b · 收款方备注:二维码收款付款方留言:这是一条留言'],
    2: ['2023-08-30', 'in', 670, 'CW · 收款方备注:二维码收款'],
    6: ['2024-08-30', 'in', 742, '同程旅行 · 同程旅行'],
  }],
  ['daoru_微信支付账单流水文件(20190801-20190930).xlsx', 17, { neutral: 11 }, {
    0: ['2019-09-26', 'out', 28.16, '云膳过桥米线(传奇广场店) · 总共消费:28.16'],
    1: ['2019-09-24', 'in', 0.35, '同性好友'],
    14: ['2025-12-10', 'in', 0.11, '美团平台商户 · 美团平台商户'],
  }],
  ['deg_alipay_gbk_records.csv', 5, { neutral: 3, closed: 2 }, {
    0: ['2023-02-12', 'out', 49.74, 'xxxxxxxxxxxx · 亲情卡'],
    2: ['2023-01-18', 'in', 222228.5, 'xxxx · 转账'],
  }],
  ['deg_icbc_debit_v2.csv', 11, { 'no-date': 1 }, {
    // 消费 through a payment company: named by its 交易场所.
    0: ['2023-05-02', 'out', 13.4, '广东三元麦当劳食品有 · 消费'],
    2: ['2023-04-22', 'in', 1234.56, '李四 · 他行汇入'],
    10: ['2023-02-08', 'in', 1.04, '财付通-微信红包 · 退款'],
  }],
  // 2024年01月 in the title: December rows are of 2023 whatever today is
  ['deg_cmb_credit.csv', 6, {}, {
    0: ['2023-12-29', 'out', 1.23, '掌上生活还款'],
    1: ['2023-12-30', 'out', 345.67, '财付通还款'],
    5: ['2024-01-05', 'out', 8000, '中国移动'],
  }],
  // Dollars and reais, each into an account kept in its currency.
  ['ofxparse_checking_sgml102.ofx', 3, {}, { 0: ['2011-03-31', 'in', 0.01, 'DIVIDEND EARNED FOR PERIOD OF 03 · DIVIDEND EARNED FOR PERIOD OF 03/01/2011 THROUGH 03/31/2011 ANNUAL PERCENTAGE YIELD EARNED IS 0.05%'] }],
  ['ofxtools_stmtrs_xml200.ofx', 2, {}, {}],
  ['rubyofx_bancodobrasil_cp1252.ofx', 81, {}, {}],
  ['bad_ofxparse_decimal_error.ofx', 0, { 'no-amount': 1 }, {}],
  ['qif2json_windows1252_no_trailing_caret.qif', 1, {}, {}],
  ['quiffen_quicken_export_autoswitch.qif', 0, { 'no-amount': 2 }, {}],
];

fixtureTest('real statements of each family: rows, reasons, and a second import that adds nothing', async (t) => {
  for (const [file, count, skipped, rows] of FAMILIES) {
    await t.test(file, async () => {
      const read = await readStatement(file, fs.readFileSync(fixture('statements', file)));
      assert.equal(read.entries.length, count);
      const reasons = {};
      for (const s of read.skipped) {
        const k = s.reason + (s.currency ? ':' + s.currency : '');
        reasons[k] = (reasons[k] || 0) + 1;
      }
      assert.deepEqual(reasons, skipped);
      for (const [i, want] of Object.entries(rows)) {
        const e = read.entries[i];
        assert.deepEqual([e.date, e.type, e.amount, e.desc], want, 'row ' + i);
      }
      assert.ok(read.entries.every((e) => /^\d{4}-\d{2}-\d{2}$/.test(e.date) && e.amount > 0), 'dates and amounts');
      const b = book();
      const addAll = (entries) => routeByCurrency(b, entries, 'cash', read.kind)
        .reduce((n, g) => n + ingestEntries(b, g.entries, { accountId: g.accountId }).added, 0);
      assert.equal(addAll(read.entries), count);
      // Beside cash: an account for another currency, and one for each card a
      // payment method names (this book has no 银行卡); the repeat makes none.
      const made = b.accounts.slice(1).map((a) => a.name);
      assert.equal(made.filter((n) => /^[A-Z]{3}$/.test(n)).length, read.entries.some((e) => e.currency && e.currency !== 'CNY') ? 1 : 0);
      assert.ok(made.every((n) => /^[A-Z]{3}$/.test(n) || read.entries.some((e) => e.payMethod === n)), made.join());
      const again = await readStatement(file, fs.readFileSync(fixture('statements', file)));
      assert.equal(addAll(again.entries), 0);
      assert.deepEqual(b.accounts.slice(1).map((a) => a.name), made);
      assert.equal(b.txs.length, count);
    });
  }
});
