// Quick entry: the words around an amount that only say money was spent
// leave the description; "pound" is money only where it is plainly the
// amount's unit.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseQuick } from '../../page/js/ledger/quick.js';

const DAY = '2024-05-04';
const book = (extra = []) => ({
  txs: [], rules: [], learned: {},
  accounts: [
    { id: 'cash', name: '现金', type: '现金', initial: 0 },
    { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
    { id: 'wechat', name: '微信', type: '微信', initial: 0 },
    ...extra,
  ],
});
const read = (s, lang = 'zh', b = book()) => parseQuick(s, { today: DAY, lang, book: b });

test('spending verbs and rounding words next to the amount or ending the description leave it; words that mean something stay', () => {
  // [sentence, description, amount, category]
  const rows = [
    ['昨天买菜花了45.5', '买菜', 45.5, '餐饮'],
    ['打车花了28', '打车', 28, '交通'],
    ['午饭吃了35', '午饭', 35, '餐饮'],
    ['给孩子买书用了60', '给孩子买书', 60, '教育'],
    ['超市买东西花了 128.5', '超市买东西', 128.5, '购物'],
    ['买衣服花费300', '买衣服', 300, '购物'],
    ['奶茶喝了18', '奶茶', 18, '餐饮'],
    ['给妈妈买药花了86', '给妈妈买药', 86, '医疗'],
    ['打车回家花了35块', '打车回家', 35, '交通'],
    ['理发花了三十', '理发', 30, '其他支出'],
    ['房租交了2500', '房租', 2500, '住房'],
    ['交了房租 2500', '房租', 2500, '住房'],
    ['付了房租2500', '房租', 2500, '住房'],
    ['水电费缴了230', '水电费', 230, '水电通讯'],
    ['花了45买菜', '买菜', 45, '餐饮'],
    ['打车大概花了30', '打车', 30, '交通'],
    ['午饭一共35元', '午饭', 35, '餐饮'],
    ['打车30左右', '打车', 30, '交通'],
    ['超市消费了 88', '超市', 88, '购物'],
    // A date or an account between the words and the amount.
    ['买菜花了 昨天 45', '买菜', 45, '餐饮'],
    ['买菜花了 微信 45', '买菜', 45, '餐饮'],
    // The verb said again before 了.
    ['加油加了300', '加油', 300, '交通'],
    ['话费充了50', '话费', 50, '水电通讯'],
    ['spent 12 on lunch', 'lunch', 12, '餐饮'],
    ['paid 30 for taxi', 'taxi', 30, '交通'],
    ['lunch cost 12', 'lunch', 12, '餐饮'],
    // What means something stays: 花 as flowers, the type's own words, counts.
    ['买花 45', '买花', 45, '其他支出'],
    ['红包付款 200', '红包付款', 200, '人情往来'],
    ['买了2杯咖啡 30', '买了2杯咖啡', 30, '餐饮'],
    ['paid rent 2000', 'paid rent', 2000, '住房'],
    ['got paid 5000', 'got paid', 5000, '其他收入'],
    // Nothing else said: a spending verb is all there is (eating is food); a rounding word is nothing.
    ['吃了 35', '吃了', 35, '餐饮'],
    ['一共 35', '记账', 35, '其他支出'],
  ];
  for (const [sentence, desc, amount, cat] of rows) {
    const q = read(sentence, /[a-z]/.test(sentence) ? 'en' : 'zh');
    assert.ok(q && !q.error, sentence);
    assert.deepEqual([q.desc, q.amount, q.cat], [desc, amount, cat], sentence);
  }
  assert.equal(read('买菜花了 微信 45').accountId, 'wechat');
});

test('"pound" is the currency only as the amount\'s plain unit, else a weight', () => {
  const b = book([{ id: 'monzo', name: 'Monzo', type: '银行卡', currency: 'GBP' }]);
  // [sentence, amount, currency, description] (null: no amount at all)
  const rows = [
    ['5 pounds', 5, 'GBP', '记账'],
    ['lunch 12 pounds', 12, 'GBP', 'lunch'],
    ['£5', 5, 'GBP', '记账'],
    ['GBP 5', 5, 'GBP', '记账'],
    ['5 英镑', 5, 'GBP', '记账'],
    ['bought 2 pounds of apples 5', 5, undefined, 'bought 2 pounds of apples'],
    ['bought 2 pounds apples 5', 5, undefined, 'bought 2 pounds apples'],
    ['£5 for 2 pounds of apples', 5, 'GBP', 'for 2 pounds of apples'],
    ['beef 2 lb 12.5', 12.5, undefined, 'beef 2 lb'],
    ['apples 3 lbs 6', 6, undefined, 'apples 3 lbs'],
    ['2 pounds of apples', null],
  ];
  for (const [sentence, amount, currency, desc] of rows) {
    const q = read(sentence, 'en', b);
    if (amount === null) { assert.equal(q, null, sentence); continue; }
    assert.ok(q && !q.error, sentence + ': ' + JSON.stringify(q));
    assert.deepEqual([q.amount, q.currency, q.desc, q.accountId], [amount, currency, desc, currency ? 'monzo' : 'cash'], sentence);
  }
});
