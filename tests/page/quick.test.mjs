// Quick entry as a function of the sentence, the day, the display language
// and the book: the record Enter would add, and its preview line.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseQuick, quickPreview } from '../../page/js/ledger/quick.js';
import { addTx } from '../../page/js/ledger/transactions.js';

// A Saturday: 周五 is yesterday, 上周五 the Friday of the week before.
const SAT = '2024-05-04';

function newBook(extra = []) {
  return {
    txs: [], rules: [], learned: {},
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 0 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
      { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
      { id: 'wechat', name: '微信', type: '微信', initial: 0 },
      ...extra,
    ],
  };
}

const CARD = { id: 'card', name: '招商信用卡', type: '信用卡', initial: -2000 };

function read(sentence, lang = 'zh', today = SAT, book = newBook()) {
  return parseQuick(sentence, { today, lang, book });
}

// [sentence, date, desc, amount, type, category]
function checkTable(lang, rows, today = SAT) {
  for (const [sentence, date, desc, amount, type, cat] of rows) {
    const q = read(sentence, lang, today);
    assert.ok(q && !q.error, sentence + ': ' + JSON.stringify(q));
    assert.deepEqual([q.date, q.desc, q.amount, q.type, q.cat, q.accountId], [date, desc, amount, type, cat, 'cash'], sentence);
  }
}

test('what the old reader read right reads the same', () => {
  checkTable('zh', [
    ['午饭 35', '2024-05-01', '午饭', 35, 'out', '餐饮'],
    ['昨天打车 28', '2024-04-30', '打车', 28, 'out', '交通'],
    ['工资到账 8000', '2024-05-01', '工资到账', 8000, 'in', '工资'],
    ['房租 2500', '2024-05-01', '房租', 2500, 'out', '住房'],
    ['红包 200', '2024-05-01', '红包', 200, 'in', '红包转账'],
    // Paid out, a red packet is a gift given: an expense in an expense category.
    ['红包付款 200', '2024-05-01', '红包付款', 200, 'out', '人情往来'],
    ['35', '2024-05-01', '记账', 35, 'out', '其他支出'],
    ['咖啡 ¥18.5', '2024-05-01', '咖啡', 18.5, 'out', '餐饮'],
    ['咖啡18.5元', '2024-05-01', '咖啡', 18.5, 'out', '餐饮'],
    ['前天买菜 25块', '2024-04-29', '买菜', 25, 'out', '餐饮'],
    ['昨天前天 5', '2024-04-29', '记账', 5, 'out', '其他支出'],
    ['今天 ￥9 钱', '2024-05-01', '记账', 9, 'out', '其他支出'],
    ['-50 退款', '2024-05-01', '退款', 50, 'in', '退款'],
    ['  午饭 0 ', '2024-05-01', '午饭', 0, 'out', '餐饮'],
  ], '2024-05-01');
  for (const s of ['午饭', '午饭 ３５', '', '   ', null]) assert.equal(read(s), null, String(s));
});

test('Chinese sentences: dates, amounts and words as people type them', () => {
  checkTable('zh', [
    // Dates leave the description.
    ['3号 房租 2500', '2024-05-03', '房租', 2500, 'out', '住房'],
    ['25号 房租 2500', '2024-04-25', '房租', 2500, 'out', '住房'],
    ['12月3日 理发 40', '2023-12-03', '理发', 40, 'out', '其他支出'],
    ['4月3号 理发 40', '2024-04-03', '理发', 40, 'out', '其他支出'],
    ['3月5日 午饭 35', '2024-03-05', '午饭', 35, 'out', '餐饮'],
    ['大前天 火锅 200', '2024-05-01', '火锅', 200, 'out', '餐饮'],
    ['3天前 修手机 220', '2024-05-01', '修手机', 220, 'out', '其他支出'],
    ['两天以前打车 25', '2024-05-02', '打车', 25, 'out', '交通'],
    ['十天前 电费 100', '2024-04-24', '电费', 100, 'out', '水电通讯'],
    // The front desk is no date.
    ['住了3天前台押金 200', SAT, '住了3天前台押金', 200, 'out', '其他支出'],
    // Everyday words.
    ['中午吃了碗面18块', SAT, '中午吃了碗面', 18, 'out', '餐饮'],
    ['下午茶 46', SAT, '下午茶', 46, 'out', '餐饮'],
    ['给孩子买玩具 129', SAT, '给孩子买玩具', 129, 'out', '购物'],
    ['动车票 210', SAT, '动车票', 210, 'out', '交通'],
    ['定期存款 10000', SAT, '定期存款', 10000, 'out', '转账还款'],
    // Who the money is from or for decides its type.
    ['今天营业额 3560', SAT, '营业额', 3560, 'in', '经营收入'],
    ['给员工发工资 4500', SAT, '给员工发工资', 4500, 'out', '办公经营'],
    ['发工资 12500', SAT, '发工资', 12500, 'in', '工资'],
    ['加班费 800', SAT, '加班费', 800, 'in', '工资'],
    ['收到老婆转账 1000', SAT, '收到老婆转账', 1000, 'in', '其他收入'],
    ['爸妈给的生活费 2000', SAT, '爸妈给的生活费', 2000, 'in', '其他收入'],
    ['给我妈买药 86', SAT, '给我妈买药', 86, 'out', '医疗'],
    ['闲鱼 卖出 二手手机 1200', SAT, '闲鱼 卖出 二手手机', 1200, 'in', '其他收入'],
    ['批发市场进了一批货 3200', SAT, '批发市场进了一批货', 3200, 'out', '办公经营'],
    // A shop's money: takings and payouts in, suppliers and wages out.
    ['美团商家结算 4300', SAT, '美团商家结算', 4300, 'in', '经营收入'],
    ['顾客转账 150', SAT, '顾客转账', 150, 'in', '经营收入'],
    ['今天流水 3200', SAT, '流水', 3200, 'in', '其他收入'],
    ['打印银行流水 10', SAT, '打印银行流水', 10, 'out', '办公经营'],
    ['付给供应商 3200', SAT, '付给供应商', 3200, 'out', '办公经营'],
    ['给小李发工资 3500', SAT, '给小李发工资', 3500, 'out', '办公经营'],
    ['公司给我发工资 8000', SAT, '公司给我发工资', 8000, 'in', '工资'],
    ['退回保证金 1000', SAT, '退回保证金', 1000, 'in', '退款'],
    // New Year money given is spending, received is income; a tax refund is income.
    ['给侄子压岁钱 500', SAT, '给侄子压岁钱', 500, 'out', '人情往来'],
    ['收到压岁钱 2000', SAT, '收到压岁钱', 2000, 'in', '红包转账'],
    ['退税 600', SAT, '退税', 600, 'in', '退款'],
    ['公积金提取 20000', SAT, '公积金提取', 20000, 'in', '转账还款'],
    ['中午公司楼下吃麻辣烫 26', SAT, '中午公司楼下吃麻辣烫', 26, 'out', '餐饮'],
    ['山姆会员店 680', SAT, '山姆会员店', 680, 'out', '购物'],
    // About that much: the number as said.
    ['看病 三百多', SAT, '看病', 300, 'out', '医疗'],
    ['买菜 50来块', SAT, '买菜', 50, 'out', '餐饮'],
    ['一百多 打车', SAT, '打车', 100, 'out', '交通'],
    ['房东退押金 2000', SAT, '房东退押金', 2000, 'in', '退款'],
    ['中了彩票 100', SAT, '中了彩票', 100, 'in', '其他收入'],
    ['打的 35', SAT, '打的', 35, 'out', '交通'],
    ['给孩子报了个篮球班 2800', SAT, '给孩子报了个篮球班', 2800, 'out', '教育'],
    // Hundreds by their digit, a plus sign and a lone 共 by the amount.
    ['打车 1百', SAT, '打车', 100, 'out', '交通'],
    ['打车 3百5', SAT, '打车', 350, 'out', '交通'],
    ['退款 +30', SAT, '退款', 30, 'in', '退款'],
    ['买了2件T恤 共158', SAT, '买了2件T恤', 158, 'out', '购物'],
    ['公共 15', SAT, '公共', 15, 'out', '其他支出'],
    // A counter after a space that goes on as a word is that word.
    ['35 晚饭', SAT, '晚饭', 35, 'out', '餐饮'],
    ['15 包子', SAT, '包子', 15, 'out', '餐饮'],
    ['30 天猫 买纸巾', SAT, '天猫 买纸巾', 30, 'out', '购物'],
    ['买了 3 杯 咖啡 30', SAT, '买了 3 杯 咖啡', 30, 'out', '餐饮'],
    ['上周五 聚餐 320', '2024-04-26', '聚餐', 320, 'out', '餐饮'],
    ['周五 午饭 30', '2024-05-03', '午饭', 30, 'out', '餐饮'],
    ['星期六 电影 80', '2024-05-04', '电影', 80, 'out', '娱乐'],
    ['礼拜天 电影 80', '2024-04-28', '电影', 80, 'out', '娱乐'],
    ['上个月3号 房租 2500', '2024-04-03', '房租', 2500, 'out', '住房'],
    ['上个月 3号 房租 2500', '2024-04-03', '房租', 2500, 'out', '住房'],
    ['上月 15日 水电费 230', '2024-04-15', '水电费', 230, 'out', '水电通讯'],
    ['2024-04-15 午饭 30', '2024-04-15', '午饭', 30, 'out', '餐饮'],
    ['2024/4/5 午饭 30', '2024-04-05', '午饭', 30, 'out', '餐饮'],
    ['2023年4月5日 午饭 30', '2023-04-05', '午饭', 30, 'out', '餐饮'],
    ['4/20 午饭 30', '2024-04-20', '午饭', 30, 'out', '餐饮'],
    ['4-20 午饭 30', '2024-04-20', '午饭', 30, 'out', '餐饮'],
    // N号 that does not stand apart is a word, and 3.5 is never a date.
    ['3号线 地铁 4', SAT, '3号线 地铁', 4, 'out', '交通'],
    ['3号楼物业费 200', SAT, '3号楼物业费', 200, 'out', '住房'],
    ['咖啡 3.5', SAT, '咖啡', 3.5, 'out', '餐饮'],
    // Amounts: separators, signs and words, k / 千 / 万, Chinese numerals.
    ['房租 1,200', SAT, '房租', 1200, 'out', '住房'],
    ['房租 ¥1,200', SAT, '房租', 1200, 'out', '住房'],
    ['房租 1 200', SAT, '房租', 1200, 'out', '住房'],
    ['RMB50 午饭', SAT, '午饭', 50, 'out', '餐饮'],
    ['咖啡 CNY 13.50', SAT, '咖啡', 13.5, 'out', '餐饮'],
    ['2k 奖金', SAT, '奖金', 2000, 'in', '工资'],
    ['1.5万 学费', SAT, '学费', 15000, 'out', '教育'],
    ['3千5 房租', SAT, '房租', 3500, 'out', '住房'],
    ['房租 2千', SAT, '房租', 2000, 'out', '住房'],
    ['午饭三十', SAT, '午饭', 30, 'out', '餐饮'],
    ['超市 一百二十五', SAT, '超市', 125, 'out', '购物'],
    ['两千五 房租', SAT, '房租', 2500, 'out', '住房'],
    ['包子三块五', SAT, '包子', 3.5, 'out', '餐饮'],
    ['包子 3块5', SAT, '包子', 3.5, 'out', '餐饮'],
    ['十块 咖啡', SAT, '咖啡', 10, 'out', '餐饮'],
    ['一千零五 房租', SAT, '房租', 1005, 'out', '住房'],
    ['两块五毛钱 包子', SAT, '包子', 2.5, 'out', '餐饮'],
    ['包子 3块五毛', SAT, '包子', 3.5, 'out', '餐饮'],
    ['塑料袋 5毛', SAT, '塑料袋', 0.5, 'out', '其他支出'],
    // Two numbers: the one by a currency word wins, else the last; counted
    // things are never the amount.
    ['2杯奶茶 ¥30', SAT, '2杯奶茶', 30, 'out', '餐饮'],
    ['¥30 奶茶 2', SAT, '奶茶 2', 30, 'out', '餐饮'],
    ['买了2杯咖啡 30', SAT, '买了2杯咖啡', 30, 'out', '餐饮'],
    ['午饭 35 3人', SAT, '午饭 3人', 35, 'out', '餐饮'],
    ['公交 23路 2', SAT, '公交 23路', 2, 'out', '交通'],
    ['2块蛋糕 30', SAT, '2块蛋糕', 30, 'out', '餐饮'],
    ['35元午饭', SAT, '午饭', 35, 'out', '餐饮'],
    ['35块午饭', SAT, '午饭', 35, 'out', '餐饮'],
    ['12:30 午饭 35', SAT, '12:30 午饭', 35, 'out', '餐饮'],
    ['7-11 买水 5', SAT, '7-11 买水', 5, 'out', '其他支出'],
    // Currency words go only where they are money.
    ['元旦 聚餐 200', SAT, '元旦 聚餐', 200, 'out', '餐饮'],
    ['钱包 50', SAT, '钱包', 50, 'out', '其他支出'],
    ['和同事一块吃饭 50', SAT, '和同事一块吃饭', 50, 'out', '餐饮'],
    // Red packets sent are spending, received income; bonuses are income.
    ['发红包 66', SAT, '发红包', 66, 'out', '人情往来'],
    ['给妈妈发了个红包 200', SAT, '给妈妈发了个红包', 200, 'out', '人情往来'],
    ['收红包 66', SAT, '收红包', 66, 'in', '红包转账'],
    ['年终奖 1.5万', SAT, '年终奖', 15000, 'in', '工资'],
    ['全勤奖 200', SAT, '全勤奖', 200, 'in', '其他收入'],
    // With no income or spending word, the category decides the type.
    ['理财收益 12.34', SAT, '理财收益', 12.34, 'in', '理财收益'],
    ['基金分红 8', SAT, '基金分红', 8, 'in', '理财收益'],
    ['退货 30', SAT, '退货', 30, 'in', '退款'],
    ['报销 打车 50', SAT, '报销 打车', 50, 'in', '其他收入'],
    // Amounts finer than a cent are booked to the cent, as shown.
    ['午饭 10.005', SAT, '午饭', 10.01, 'out', '餐饮'],
    ['午饭 10.004', SAT, '午饭', 10, 'out', '餐饮'],
  ]);
  // A Chinese numeral inside a word is no amount.
  assert.equal(read('三明治'), null);
  assert.equal(read('买统一'), null);
});

test('money sent to a person is spending; a move to an own account stays uncounted', () => {
  // [sentence, category, account]
  const rows = [
    ['给妈妈转账 500', '人情往来', 'cash'],
    ['转账给小王 200', '人情往来', 'cash'],
    ['转给房东 3500', '住房', 'cash'],
    ['转账给自己 100', '转账还款', 'cash'],
    ['给支付宝转账 100', '转账还款', 'alipay'],
    ['支付宝转账给张三 300', '人情往来', 'alipay'],
    ['给老妈转了 2000', '人情往来', 'cash'],
    ['转账 300', '转账还款', 'cash'],
  ];
  for (const [sentence, cat, account] of rows) {
    const q = read(sentence);
    assert.deepEqual([q.type, q.cat, q.accountId], ['out', cat, account], sentence);
  }
});

test('the other five languages: each placeholder example, their dates and everyday spending', () => {
  checkTable('en', [
    ['lunch 35', SAT, 'lunch', 35, 'out', '餐饮'],
    ['taxi yesterday 28', '2024-05-03', 'taxi', 28, 'out', '交通'],
    ['3 days ago lunch 12', '2024-05-01', 'lunch', 12, 'out', '餐饮'],
    ['lunch 12 on Dec 3', '2023-12-03', 'lunch', 12, 'out', '餐饮'],
    ['sold bike 200', SAT, 'sold bike', 200, 'in', '其他收入'],
    // "the" is English, not French thé.
    ['bought the tickets 50', SAT, 'bought the tickets', 50, 'out', '其他支出'],
    ['two days ago taxi 9', '2024-05-02', 'taxi', 9, 'out', '交通'],
    ['salary received 8000', SAT, 'salary received', 8000, 'in', '工资'],
    ['rent 2500', SAT, 'rent', 2500, 'out', '住房'],
    ['today coffee 4.50', SAT, 'coffee', 4.5, 'out', '餐饮'],
    ["yesterday's dinner 50", '2024-05-03', 'dinner', 50, 'out', '餐饮'],
    ['the day before yesterday groceries 1,200', '2024-05-02', 'groceries', 1200, 'out', '餐饮'],
    ['last Friday dinner 120', '2024-05-03', 'dinner', 120, 'out', '餐饮'],
    ['on Monday gym 30', '2024-04-29', 'gym', 30, 'out', '娱乐'],
    ['Dec 3 electricity 40', '2023-12-03', 'electricity', 40, 'out', '水电通讯'],
    ['3rd of April pharmacy 12', '2024-04-03', 'pharmacy', 12, 'out', '医疗'],
    ['refund 20', SAT, 'refund', 20, 'in', '退款'],
    ['wages 1200', SAT, 'wages', 1200, 'in', '工资'],
    ['bonus 2k', SAT, 'bonus', 2000, 'in', '其他收入'],
    ['bank interest 3.2', SAT, 'bank interest', 3.2, 'in', '理财收益'],
    ['loan interest 300', SAT, 'loan interest', 300, 'out', '其他支出'],
    ['gas bill 60', SAT, 'gas bill', 60, 'out', '水电通讯'],
    ['taxi 28 3 km', SAT, 'taxi 3 km', 28, 'out', '交通'],
    ['2 coffees 9', SAT, '2 coffees', 9, 'out', '餐饮'],
    ['sent red packet 66', SAT, 'sent red packet', 66, 'out', '人情往来'],
    ['received red packet 66', SAT, 'received red packet', 66, 'in', '红包转账'],
    ['got paid 5000', SAT, 'got paid', 5000, 'in', '其他收入'],
    ['paid rent 2000', SAT, 'paid rent', 2000, 'out', '住房'],
  ]);
  checkTable('fr', [
    ['déjeuner 35', SAT, 'déjeuner', 35, 'out', '餐饮'],
    ['taxi hier 28', '2024-05-03', 'taxi', 28, 'out', '交通'],
    ['il y a 3 jours déjeuner 12', '2024-05-01', 'déjeuner', 12, 'out', '餐饮'],
    ['salaire reçu 8000', SAT, 'salaire reçu', 8000, 'in', '工资'],
    ['loyer 2500', SAT, 'loyer', 2500, 'out', '住房'],
    ["aujourd'hui café 3,50", SAT, 'café', 3.5, 'out', '餐饮'],
    ['avant-hier courses 60', '2024-05-02', 'courses', 60, 'out', '餐饮'],
    ['vendredi dernier resto 50', '2024-05-03', 'resto', 50, 'out', '餐饮'],
    ['3 déc. pharmacie 40', '2023-12-03', 'pharmacie', 40, 'out', '医疗'],
    ['remboursement 20', SAT, 'remboursement', 20, 'in', '退款'],
    ['essence 1 200', SAT, 'essence', 1200, 'out', '交通'],
    ['3/4 cinéma 12', '2024-04-03', 'cinéma', 12, 'out', '娱乐'],
  ]);
  checkTable('vi', [
    ['ăn trưa 35', SAT, 'ăn trưa', 35, 'out', '餐饮'],
    ['hôm qua đi taxi 28', '2024-05-03', 'đi taxi', 28, 'out', '交通'],
    ['nhận lương 8000', SAT, 'nhận lương', 8000, 'in', '工资'],
    ['tiền nhà 2500', SAT, 'tiền nhà', 2500, 'out', '住房'],
    ['hôm nay cà phê 30', SAT, 'cà phê', 30, 'out', '餐饮'],
    ['hôm kia tiền điện 300', '2024-05-02', 'tiền điện', 300, 'out', '水电通讯'],
    ['thứ sáu tuần trước ăn tối 100', '2024-04-26', 'ăn tối', 100, 'out', '餐饮'],
    ['hoàn tiền 50', SAT, 'hoàn tiền', 50, 'in', '退款'],
    ['an trua 35', SAT, 'an trua', 35, 'out', '餐饮'],
    ['ngày 3 tháng 4 siêu thị 80', '2024-04-03', 'siêu thị', 80, 'out', '购物'],
    ['tiền điện tháng 4 500', SAT, 'tiền điện tháng 4', 500, 'out', '水电通讯'],
  ]);
  checkTable('ms', [
    ['makan tengah hari 35', SAT, 'makan tengah hari', 35, 'out', '餐饮'],
    ['teksi semalam 28', '2024-05-03', 'teksi', 28, 'out', '交通'],
    ['gaji masuk 8000', SAT, 'gaji masuk', 8000, 'in', '工资'],
    ['sewa rumah 2500', SAT, 'sewa rumah', 2500, 'out', '住房'],
    ['hari ini kopi 5', SAT, 'kopi', 5, 'out', '餐饮'],
    ['kelmarin minyak 50', '2024-05-02', 'minyak', 50, 'out', '交通'],
    ['Jumaat lepas bil elektrik 90', '2024-05-03', 'bil elektrik', 90, 'out', '水电通讯'],
    ['bayaran balik 20', SAT, 'bayaran balik', 20, 'in', '退款'],
    ['2 Disember klinik 40', '2023-12-02', 'klinik', 40, 'out', '医疗'],
    ['duit raya 50', SAT, 'duit raya', 50, 'in', '红包转账'],
  ]);
  checkTable('ja', [
    ['昼食 35', SAT, '昼食', 35, 'out', '餐饮'],
    ['昨日タクシー 28', '2024-05-03', 'タクシー', 28, 'out', '交通'],
    ['3日前 ランチ 900', '2024-05-01', 'ランチ', 900, 'out', '餐饮'],
    ['給料入金 8000', SAT, '給料入金', 8000, 'in', '工资'],
    ['家賃 2500', SAT, '家賃', 2500, 'out', '住房'],
    ['今日 コーヒー 5', SAT, 'コーヒー', 5, 'out', '餐饮'],
    ['一昨日 電気代 60', '2024-05-02', '電気代', 60, 'out', '水电通讯'],
    ['12月3日 映画 18', '2023-12-03', '映画', 18, 'out', '娱乐'],
    ['先週の金曜日 飲み会 300', '2024-04-26', '飲み会', 300, 'out', '餐饮'],
    ['返金 20', SAT, '返金', 20, 'in', '退款'],
  ]);
});

test('day arithmetic: the first of a month, day numbers not yet reached, the year before', () => {
  const cases = [
    ['昨天 午饭 3', '2024-03-01', '2024-02-29'],
    ['yesterday lunch 3', '2024-01-01', '2023-12-31'],
    ['31号 房租 3', '2024-04-20', '2024-03-31'],
    ['12月28日 午饭 3', '2025-01-05', '2024-12-28'],
    ['2月29日 午饭 3', '2025-06-01', '2024-02-29'],
    ['上周一 午饭 3', '2024-05-05', '2024-04-22'],
    ['上周日 午饭 3', '2024-05-06', '2024-05-05'],
    ['上上周一 午饭 3', SAT, '2024-04-15'],
    ['last sunday lunch 3', '2024-05-05', '2024-04-28'],
    ['sunday lunch 3', '2024-05-05', '2024-05-05'],
  ];
  for (const [sentence, today, date] of cases) assert.equal(read(sentence, 'zh', today).date, date, sentence + ' on ' + today);
});

test('a day no calendar has is refused with the words typed, never booked today', () => {
  for (const [sentence, lang] of [['3月32日 午饭 30', 'zh'], ['2月30日 房租 100', 'zh'], ['2023-02-29 午饭 3', 'zh'],
    ['上个月31号 房租 2500', 'zh'], ['Dec 32 taxi 4', 'en'], ['ngày 40 cà phê 3', 'vi']]) {
    const q = read(sentence, lang, '2024-05-04');
    assert.ok(q && q.error, sentence);
    assert.match(q.error, /^没有这个日期：/, sentence);
    assert.ok(sentence.includes(q.error.slice('没有这个日期：'.length)), sentence + ' names the words: ' + q.error);
  }
  // Day numbers that are no day at all keep their words.
  assert.equal(read('32号 午饭 3').desc, '32号 午饭');
});

test('the account: named in the sentence, by its name or its kind, or the default', () => {
  const book = newBook([CARD, { id: 'cmb', name: '招商银行卡', type: '银行卡', initial: 0 }]);
  const cases = [
    ['支付宝 午饭 35', 'zh', 'alipay', '午饭'],
    ['微信红包 200', 'zh', 'wechat', '微信红包'],
    ['招商银行卡 加油 300', 'zh', 'cmb', '加油'],
    ['银行卡 加油 300', 'zh', 'bank', '加油'],
    ['信用卡 加油 300', 'zh', 'card', '加油'],
    ['lunch 35 alipay', 'en', 'alipay', 'lunch'],
    // The account after the amount (支 of 支付宝 counts nothing).
    ['午饭 35 支付宝', 'zh', 'alipay', '午饭'],
    ['credit card dinner 80', 'en', 'card', 'dinner'],
    ['午饭 35', 'zh', 'cash', '午饭'],
  ];
  for (const [sentence, lang, accountId, desc] of cases) {
    const q = parseQuick(sentence, { today: SAT, lang, book });
    assert.deepEqual([q.accountId, q.desc], [accountId, desc], sentence);
  }
  // Without accounts there is none to name.
  assert.equal(parseQuick('支付宝 午饭 35', { today: SAT, book: { txs: [], accounts: [] } }).accountId, null);
});

test('a repayment pays the card, never spends from it', () => {
  const withCard = newBook([CARD]);
  const cases = [
    ['还信用卡 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
    ['信用卡还款 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
    ['支付宝 还信用卡 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'alipay', toAccountId: 'card' }],
    ['还信用卡 3000', newBook(), { type: 'out', cat: '转账还款', accountId: 'cash', toAccountId: undefined }],
    ['还花呗 500', newBook(), { type: 'out', cat: '转账还款', accountId: 'cash', toAccountId: undefined }],
    ['还了花呗500', newBook(), { type: 'out', cat: '转账还款', accountId: 'cash', toAccountId: undefined }],
    ['昨天还清白条 800', newBook(), { type: 'out', cat: '转账还款', accountId: 'cash', toAccountId: undefined }],
    ['还了招行信用卡 2000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
    // In the other languages, the card named as the kind of account is where
    // the money goes, not where it comes from.
    ['pay credit card 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
    ['rembourser la carte 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
    ['trả thẻ tín dụng 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
    ['bayar kad kredit 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
    ['カード返済 3000', withCard, { type: 'transfer', cat: '转账', accountId: 'cash', toAccountId: 'card' }],
  ];
  for (const [sentence, book, want] of cases) {
    const q = parseQuick(sentence, { today: SAT, book });
    assert.deepEqual({ type: q.type, cat: q.cat, accountId: q.accountId, toAccountId: q.toAccountId }, want, sentence);
    assert.equal(q.repayment, true, sentence);
    assert.equal(q.amount, Number(sentence.match(/\d+$/)[0]), sentence);
  }
  // A mortgage or car loan paid is spending on it, also with a card in the book.
  for (const [sentence, cat] of [['房贷还款 5200', '住房'], ['还房贷 5200', '住房'], ['车贷还款 2300', '交通']]) {
    const q = parseQuick(sentence, { today: SAT, book: withCard });
    assert.deepEqual([q.type, q.cat, q.accountId, q.toAccountId, q.repayment], ['out', cat, 'cash', undefined, undefined], sentence);
  }
});

test('money moved between two accounts the sentence names is a transfer, in the order it went', () => {
  const book = newBook([{ id: 'icbc', name: '工行卡', type: '银行卡', initial: 0 }, { id: 'usd', name: 'Wise', type: '银行卡', initial: 0, currency: 'USD' }]);
  // [sentence, from, to] (null: no transfer)
  const cases = [
    ['从工行卡转到支付宝 500', 'icbc', 'alipay'],
    ['支付宝转到工行卡 300', 'alipay', 'icbc'],
    ['工行卡转入微信 200', 'icbc', 'wechat'],
    ['微信零钱转到工行卡 50', 'wechat', 'icbc'],
    ['工行卡 取现 500 现金', 'icbc', 'cash'],
    ['工行卡收到支付宝转来的 100', 'alipay', 'icbc'],
    // Sent to someone through them, or one account only: no transfer.
    ['支付宝给微信好友转账 100', null],
    ['支付宝 转账 100', null],
  ];
  for (const [sentence, from, to] of cases) {
    const q = parseQuick(sentence, { today: SAT, book });
    if (from) assert.deepEqual([q.type, q.cat, q.accountId, q.toAccountId], ['transfer', '转账', from, to], sentence);
    else assert.notEqual(q.type, 'transfer', sentence);
  }
  // Two bank cards, neither named 银行卡: the kind names neither.
  const two = { txs: [], accounts: [{ id: 'icbc', name: '工行卡', type: '银行卡' }, { id: 'ccb', name: '建行卡', type: '银行卡' }, { id: 'alipay', name: '支付宝', type: '支付宝' }] };
  assert.notEqual(parseQuick('银行卡转到支付宝 100', { today: SAT, book: two }).type, 'transfer');
  assert.deepEqual(parseQuick('建行卡转到支付宝 100', { today: SAT, book: two }).toAccountId, 'alipay');
  assert.equal(parseQuick('工行卡转到Wise 100', { today: SAT, book }).error, '两个账户的币种不同，还不能直接转账');
  const money = (n) => '¥' + n.toFixed(2);
  assert.equal(quickPreview(book, parseQuick('支付宝转到工行卡 300', { today: SAT, book }), money), '2024-05-04 · 支付宝转到工行卡 · 转账 ¥300.00 · 转账 · 支付宝 → 工行卡');
});

test('#words are tags; spending to be claimed back is marked so, its words left out', () => {
  // [sentence, lang, desc, type, category, tags, reimburse]
  const cases = [
    ['午饭 35 #出差', 'zh', '午饭', 'out', '餐饮', ['出差'], undefined],
    ['#客户A 打车 28 #出差 待报销', 'zh', '打车', 'out', '交通', ['客户A', '出差'], true],
    ['出差打车 50 待报销', 'zh', '出差打车', 'out', '交通', undefined, true],
    ['帮同事垫付 午饭 60', 'zh', '帮同事垫付 午饭', 'out', '餐饮', undefined, true],
    ['taxi 30 to be reimbursed', 'en', 'taxi', 'out', '交通', undefined, true],
    // A reimbursement received is income; C# is no tag.
    ['报销 打车 50', 'zh', '报销 打车', 'in', '其他收入', undefined, undefined],
    ['C# 书 45', 'zh', 'C# 书', 'out', '其他支出', undefined, undefined],
  ];
  for (const [sentence, lang, desc, type, cat, tags, reimburse] of cases) {
    const q = read(sentence, lang);
    assert.deepEqual([q.desc, q.type, q.cat, q.tags, q.reimburse], [desc, type, cat, tags, reimburse], sentence);
  }
  const money = (n) => '¥' + n.toFixed(2);
  assert.equal(quickPreview(newBook(), read('#客户A 打车 28 #出差 待报销'), money), '2024-05-04 · 打车 · 支出 ¥28.00 · 交通 · 现金 · 待报销 · #客户A · #出差');
});

test('cash taken out arrives in cash and leaves any other account; neither counts', () => {
  for (const [sentence, type, accountId] of [['ATM取钱 500', 'in', 'cash'], ['银行卡 取现 1000', 'out', 'bank'], ['支付宝 取款 300', 'out', 'alipay'], ['存钱到银行 2000', 'out', 'cash']]) {
    const q = read(sentence);
    assert.deepEqual([q.type, q.cat, q.accountId], [type, '转账还款', accountId], sentence);
  }
});

test('the book\'s own rules and habits decide the category, as when Enter adds it', () => {
  const book = newBook();
  book.rules = [{ keyword: '星巴克', cat: '娱乐' }];
  book.learned = { lunch: '办公经营' };
  assert.equal(parseQuick('星巴克 35', { today: SAT, book }).cat, '娱乐');
  assert.equal(parseQuick('lunch 35', { today: SAT, lang: 'en', book }).cat, '办公经营');
  // The record parsed is the record added.
  const q = parseQuick('昨天 支付宝 星巴克 35', { today: SAT, book });
  addTx(book, q.date, q.desc, q.amount, q.type, q.source, { cat: q.cat, accountId: q.accountId });
  const t = book.txs[0];
  assert.deepEqual([t.date, t.desc, t.amount, t.type, t.cat, t.accountId, t.source], [q.date, q.desc, q.amount, q.type, q.cat, q.accountId, '一句话']);
});

test('the book\'s own category named in the sentence is chosen, and its type with it', () => {
  const book = newBook();
  book.customCats = { in: ['奖学金'], out: ['猫粮'] };
  const cases = [
    ['猫粮 120', 'out', '猫粮'],
    ['宠物店 猫粮 120', 'out', '猫粮'],
    ['奖学金 3000', 'in', '奖学金'],
    ['鸟笼 120', 'out', '其他支出'],
  ];
  for (const [sentence, type, cat] of cases) {
    const q = parseQuick(sentence, { today: SAT, book });
    assert.deepEqual([q.type, q.cat], [type, cat], sentence);
  }
});

test('money lent or borrowed is a loan, not spending, from or into the account named', () => {
  const book = newBook();
  const cases = [
    // [sentence, lang, dir, person, amount, accountId]
    ['借给小王 500', 'zh', 'out', '小王', 500, 'cash'],
    ['借钱给小王 500', 'zh', 'out', '小王', 500, 'cash'],
    ['昨天 支付宝 借给小王 500', 'zh', 'out', '小王', 500, 'alipay'],
    ['借了小李 1000', 'zh', 'in', '小李', 1000, 'cash'],
    ['向小李借 1000', 'zh', 'in', '小李', 1000, 'cash'],
    ['跟小李借了 1000 微信', 'zh', 'in', '小李', 1000, 'wechat'],
    ['lent Tom 50', 'en', 'out', 'Tom', 50, 'cash'],
    ['borrowed 100 from Tom', 'en', 'in', 'Tom', 100, 'cash'],
  ];
  for (const [sentence, lang, dir, person, amount, accountId] of cases) {
    const q = parseQuick(sentence, { today: SAT, lang, book });
    assert.deepEqual([q.type, q.loan, q.amount, q.accountId], ['loan', { dir, person }, amount, accountId], sentence);
  }
  assert.equal(parseQuick('昨天 支付宝 借给小王 500', { today: SAT, book }).date, '2024-05-03');
  // A credit line paid back stays a repayment.
  assert.equal(parseQuick('还借呗 500', { today: SAT, book }).repayment, true);
  const money = (n) => '¥' + n.toFixed(2);
  assert.equal(quickPreview(book, parseQuick('借给小王 500', { today: SAT, book }), money), '2024-05-04 · 小王 · 借出 ¥500.00 · 现金');
  assert.equal(quickPreview(book, parseQuick('向小李借 1000', { today: SAT, book }), money), '2024-05-04 · 小李 · 借入 ¥1000.00 · 现金');
});

test('a loan paid back: settled when its person, direction and amount match an open loan', () => {
  const book = newBook();
  book.loans = [
    { id: 'L1', person: '小王', dir: 'out', amount: 500, date: '2024-05-01', settled: false, accountId: 'wechat' },
    { id: 'L2', person: '老李', dir: 'in', amount: 1000, date: '2024-05-01', settled: false, accountId: 'cash' },
    { id: 'L3', person: '小赵', dir: 'out', amount: 80, date: '2024-05-01', settled: true, accountId: 'cash' },
    { id: 'L4', person: 'Tom', dir: 'out', amount: 500, date: '2024-05-01', settled: false, accountId: 'cash' },
    { id: 'L5', person: 'Anna', dir: 'in', amount: 80, date: '2024-05-01', settled: false, accountId: '' },
  ];
  // [sentence, loan settled (or the type and category of the entry instead), account]
  const cases = [
    ['小王还我500', 'L1', 'wechat'],
    ['小王还了我 500', 'L1', 'wechat'],
    ['小王还给我 500', 'L1', 'wechat'],
    ['收到小王还款 500', 'L1', 'wechat'],
    ['昨天小王还我 500 支付宝', 'L1', 'alipay'],
    ['还给老李 1000', 'L2', 'cash'],
    ['还老李钱 1000', 'L2', 'cash'],
    ['tom paid me back 500', 'L4', 'cash'],
    ['paid back Anna 80', 'L5', 'cash'],
    ['Bob paid me back 20', ['in', '转账还款'], 'cash'],
    // Money back from someone with no open loan is neither income nor spending.
    ['小赵还我 80', ['in', '转账还款'], 'cash'],
    ['小张还我 200', ['in', '转账还款'], 'cash'],
    // 还给 someone the book never borrowed from is read as before.
    ['还给房东 3000', ['out', '住房'], 'cash'],
    ['还信用卡 3000', ['out', '转账还款'], 'cash'],
  ];
  for (const [sentence, want, accountId] of cases) {
    const q = parseQuick(sentence, { today: SAT, book });
    if (typeof want === 'string') assert.deepEqual([q.type, q.settle && q.settle.id, q.accountId], ['loan', want, accountId], sentence);
    else assert.deepEqual([q.type, q.cat, q.accountId, q.settle], [...want, accountId, undefined], sentence);
  }
  for (const sentence of ['小王还我 300', '还给老李 999']) {
    assert.equal(parseQuick(sentence, { today: SAT, book }).error, '借贷里记的金额和这笔不一样：请在「借贷往来」里处理', sentence);
  }
});

test('parsing reads the book and changes nothing', () => {
  const book = newBook([CARD]);
  book.txs.push({ id: 'a', key: 'k', date: SAT, desc: '午饭', amount: 35, type: 'out', cat: '餐饮' });
  const before = JSON.stringify(book);
  for (const s of ['午饭 35', '还信用卡 3000', '支付宝 午饭 35', '3月32日 午饭', 'lunch 35', '借给小王 500', '猫粮 3']) parseQuick(s, { today: SAT, lang: 'en', book });
  assert.equal(JSON.stringify(book), before);
  assert.deepEqual(parseQuick('昨天 午饭 35', { today: SAT, book }), parseQuick('昨天 午饭 35', { today: SAT, book }));
});

test('the preview line: date · description · type and amount · category · account', () => {
  const book = newBook([CARD]);
  const money = (n) => '¥' + n.toFixed(2);
  const line = (s) => quickPreview(book, parseQuick(s, { today: SAT, book }), money);
  assert.equal(line('昨天 支付宝 午饭 35'), '2024-05-03 · 午饭 · 支出 ¥35.00 · 餐饮 · 支付宝');
  assert.equal(line('工资到账 8000'), '2024-05-04 · 工资到账 · 收入 ¥8000.00 · 工资 · 现金');
  assert.equal(line('还信用卡 3000'), '2024-05-04 · 还信用卡 · 转账 ¥3000.00 · 转账 · 现金 → 招商信用卡');
  assert.equal(line('3月32日 午饭 30'), '没有这个日期：3月32日');
  // No amount, or a zero one: no line.
  assert.equal(line('午饭'), '');
  assert.equal(line('午饭 0'), '');
  assert.equal(quickPreview(book, parseQuick('午饭 35', { today: SAT, book }), () => '¥•••'), '2024-05-04 · 午饭 · 支出 ¥••• · 餐饮 · 现金');
});

// A book kept in several currencies: two euro accounts, dollars of two
// kinds, a card in yuan and one in dollars.
const FX = [
  { id: 'n26', name: 'N26', type: '银行卡', currency: 'EUR' },
  { id: 'revolut', name: 'Revolut', type: '银行卡', currency: 'EUR' },
  { id: 'bofa', name: 'BofA', type: '银行卡', currency: 'USD' },
  { id: 'chase', name: 'Chase', type: '信用卡', currency: 'USD' },
  { id: 'dbs', name: 'DBS', type: '银行卡', currency: 'SGD' },
  { id: 'maybank', name: 'Maybank', type: '银行卡', currency: 'MYR' },
  { id: 'rakuten', name: '楽天銀行', type: '银行卡', currency: 'JPY' },
  { id: 'hsbc', name: '汇丰香港', type: '银行卡', currency: 'HKD' },
  { id: 'vcb', name: 'Vietcombank', type: '银行卡', currency: 'VND' },
  { id: 'monzo', name: 'Monzo', type: '银行卡', currency: 'GBP' },
];

test('an amount in another currency goes to an account kept in it, the one named or else the first', () => {
  const book = newBook([CARD, ...FX]);
  // [sentence, lang, accountId, amount, desc, currency]
  const cases = [
    ['café 3,50 €', 'fr', 'n26', 3.5, 'café', 'EUR'],
    ['déjeuner 12,50 €', 'fr', 'n26', 12.5, 'déjeuner', 'EUR'],
    ['Revolut café 3,50 €', 'fr', 'revolut', 3.5, 'café', 'EUR'],
    ['croissant 3€50', 'fr', 'n26', 3.5, 'croissant', 'EUR'],
    ['loyer 1.234,56 €', 'fr', 'n26', 1234.56, 'loyer', 'EUR'],
    ['lunch 8 euros', 'en', 'n26', 8, 'lunch', 'EUR'],
    ['咖啡 20欧元', 'zh', 'n26', 20, '咖啡', 'EUR'],
    ['EUR 15 taxi', 'en', 'n26', 15, 'taxi', 'EUR'],
    ['kopi RM5', 'ms', 'maybank', 5, 'kopi', 'MYR'],
    ['nasi lemak RM 12.50', 'ms', 'maybank', 12.5, 'nasi lemak', 'MYR'],
    ['teh tarik 3 ringgit', 'ms', 'maybank', 3, 'teh tarik', 'MYR'],
    ['午饭 30令吉', 'zh', 'maybank', 30, '午饭', 'MYR'],
    ['コンビニ 500円', 'ja', 'rakuten', 500, 'コンビニ', 'JPY'],
    ['昼食 800円', 'ja', 'rakuten', 800, '昼食', 'JPY'],
    ['ランチ ¥1,200', 'ja', 'rakuten', 1200, 'ランチ', 'JPY'],
    ['拉面 2000日元', 'zh', 'rakuten', 2000, '拉面', 'JPY'],
    ['午饭 50港币', 'zh', 'hsbc', 50, '午饭', 'HKD'],
    ['茶餐厅 45港元', 'zh', 'hsbc', 45, '茶餐厅', 'HKD'],
    ['taxi HK$80', 'en', 'hsbc', 80, 'taxi', 'HKD'],
    ['茶餐厅 50蚊', 'zh', 'hsbc', 50, '茶餐厅', 'HKD'],
    ['越南 河粉 5万越南盾', 'zh', 'vcb', 50000, '越南 河粉', 'VND'],
    ['refund -€5', 'en', 'n26', 5, 'refund', 'EUR'],
    ['phở 50.000đ', 'vi', 'vcb', 50000, 'phở', 'VND'],
    ['cà phê 45k đồng', 'vi', 'vcb', 45000, 'cà phê', 'VND'],
    ['bánh mì 30 nghìn VND', 'vi', 'vcb', 30000, 'bánh mì', 'VND'],
    ['taxi ₫120.000', 'en', 'vcb', 120000, 'taxi', 'VND'],
    ['tea £4.20', 'en', 'monzo', 4.2, 'tea', 'GBP'],
    ['下午茶 15英镑', 'zh', 'monzo', 15, '下午茶', 'GBP'],
    ['taxi $12', 'en', 'bofa', 12, 'taxi', 'USD'],
    ['lunch 8 USD', 'en', 'bofa', 8, 'lunch', 'USD'],
    ['coffee 5 dollars', 'en', 'bofa', 5, 'coffee', 'USD'],
    ['午饭 20美元', 'zh', 'bofa', 20, '午饭', 'USD'],
    ['午饭 20刀', 'zh', 'bofa', 20, '午饭', 'USD'],
    ['rent 1,200.50 USD', 'en', 'bofa', 1200.5, 'rent', 'USD'],
    ['loyer 1 200,50 €', 'fr', 'n26', 1200.5, 'loyer', 'EUR'],
    ['bún 35kđ', 'vi', 'vcb', 35000, 'bún', 'VND'],
    ['ランチ ￥900', 'ja', 'rakuten', 900, 'ランチ', 'JPY'],
    ['credit card dinner $40', 'en', 'chase', 40, 'dinner', 'USD'],
    // "$" with a Singapore-dollar account named is a Singapore dollar.
    ['DBS taxi $12', 'en', 'dbs', 12, 'taxi', 'SGD'],
    ['hawker S$6', 'en', 'dbs', 6, 'hawker', 'SGD'],
    ['咖啡 8新币', 'zh', 'dbs', 8, '咖啡', 'SGD'],
    // Yuan signs and words stay yuan, here and in Japanese.
    ['午饭 ¥35', 'zh', 'cash', 35, '午饭', 'CNY'],
    ['午饭 35元', 'zh', 'cash', 35, '午饭', 'CNY'],
    ['RMB50 午饭', 'zh', 'cash', 50, '午饭', 'CNY'],
    ['火锅 200块', 'zh', 'cash', 200, '火锅', 'CNY'],
    ['支付宝 午饭 35元', 'zh', 'alipay', 35, '午饭', 'CNY'],
    ['昼食 50元', 'ja', 'cash', 50, '昼食', 'CNY'],
    // An account of another currency named in the sentence is not where the
    // money went: the first account of the amount's currency is, and the
    // name stays in the description.
    ['Maybank café 3,50 €', 'fr', 'n26', 3.5, 'Maybank café', 'EUR'],
    ['支付宝 café 3,50 €', 'fr', 'n26', 3.5, '支付宝 café', 'EUR'],
    ['N26 午饭 35元', 'zh', 'cash', 35, 'N26 午饭', 'CNY'],
    ['Chase コンビニ 500円', 'ja', 'rakuten', 500, 'Chase コンビニ', 'JPY'],
  ];
  for (const [sentence, lang, accountId, amount, desc, currency] of cases) {
    const q = parseQuick(sentence, { today: SAT, lang, book });
    assert.ok(q && !q.error, sentence + ': ' + JSON.stringify(q));
    assert.deepEqual([q.accountId, q.amount, q.desc, q.currency], [accountId, amount, desc, currency], sentence);
  }
  // A plain number goes where it always went, in the account's currency.
  assert.deepEqual([read('午饭 35', 'zh', SAT, book).accountId, read('午饭 35', 'zh', SAT, book).currency], ['cash', undefined]);
});

test('a card is paid back and money lent in one currency only', () => {
  // The dollar card comes before the yuan card.
  const book = newBook([FX[2], FX[3], CARD, FX[0]]);
  const cases = [
    ['pay credit card $500', 'en', { type: 'transfer', accountId: 'bofa', toAccountId: 'chase' }],
    ['还信用卡 3000', 'zh', { type: 'transfer', accountId: 'cash', toAccountId: 'card' }],
    ['还信用卡 3000元', 'zh', { type: 'transfer', accountId: 'cash', toAccountId: 'card' }],
    ['还信用卡 Chase 500', 'zh', { type: 'transfer', accountId: 'bofa', toAccountId: 'chase' }],
    ['BofA 还信用卡 500', 'zh', { type: 'transfer', accountId: 'bofa', toAccountId: 'chase' }],
    ['支付宝 还信用卡 Chase 500', 'zh', { error: '两个账户的币种不同，还不能直接转账' }],
    ['lent Tom €50', 'en', { error: '借出和借入还只能用人民币记', currency: 'EUR' }],
    ['N26 借给小王 50', 'zh', { error: '借出和借入还只能用人民币记', currency: 'EUR' }],
    ['借给小王 50元', 'zh', { type: 'loan', accountId: 'cash' }],
  ];
  for (const [sentence, lang, want] of cases) {
    const q = parseQuick(sentence, { today: SAT, lang, book });
    const got = {};
    for (const k of Object.keys(want)) got[k] = q[k];
    assert.deepEqual(got, want, sentence);
  }
});

test('an amount in a currency the book has no account in is refused, saying which; never booked as yuan', () => {
  const none = (code) => '没有币种为 ' + code + ' 的账户：先添加一个再记这笔';
  const cases = [
    ['café 3,50 €', 'fr', 'EUR'], ['lunch 8 euros', 'en', 'EUR'], ['咖啡 20欧元', 'zh', 'EUR'],
    ['kopi RM5', 'ms', 'MYR'], ['午饭 30令吉', 'zh', 'MYR'],
    ['コンビニ 500円', 'ja', 'JPY'], ['拉面 2000日元', 'zh', 'JPY'],
    ['taxi $12', 'en', 'USD'], ['lunch 8 USD', 'en', 'USD'], ['午饭 20美元', 'zh', 'USD'],
    ['午饭 50港币', 'zh', 'HKD'], ['taxi HK$80', 'en', 'HKD'],
    ['phở 50.000đ', 'vi', 'VND'], ['cơm 40 nghìn đồng', 'vi', 'VND'], ['bún chả 60k 越南盾', 'zh', 'VND'],
    ['tea £4.20', 'en', 'GBP'], ['下午茶 15英镑', 'zh', 'GBP'],
    ['hawker S$6', 'en', 'SGD'], ['咖啡 8新币', 'zh', 'SGD'],
    ['支付宝 café 3,50 €', 'fr', 'EUR'],
  ];
  for (const [sentence, lang, code] of cases) {
    const q = read(sentence, lang);
    assert.deepEqual(q, { error: none(code), currency: code }, sentence);
  }
  // A book kept only in euros takes no yuan either.
  const euros = { txs: [], rules: [], learned: {}, accounts: [FX[0]] };
  assert.equal(parseQuick('午饭 35元', { today: SAT, book: euros }).error, none('CNY'));
  assert.equal(parseQuick('café 3,50 €', { today: SAT, lang: 'fr', book: euros }).accountId, 'n26');
  // Words that only look like money: a mop, a count of sheets.
  assert.deepEqual([read('mop 12', 'en').amount, read('mop 12', 'en').accountId], [12, 'cash']);
  assert.deepEqual([read('2刀纸 5').amount, read('2刀纸 5').accountId], [5, 'cash']);
});

test('"$" alone: the US dollar, unless the book keeps only one other dollar; "¥" in Japanese: the yen when the book keeps yen', () => {
  const acc = (id, currency) => ({ id, name: id, type: '银行卡', currency });
  const withAccs = (...accs) => ({ txs: [], rules: [], learned: {}, accounts: [{ id: 'cash', name: '现金', type: '现金' }, ...accs] });
  const dollar = (book) => parseQuick('taxi $12', { today: SAT, lang: 'en', book });
  assert.equal(dollar(withAccs(acc('sg', 'SGD'))).accountId, 'sg');
  assert.equal(dollar(withAccs(acc('sg', 'SGD'), acc('sg2', 'SGD'))).accountId, 'sg');
  assert.equal(dollar(withAccs(acc('sg', 'SGD'), acc('us', 'USD'))).accountId, 'us');
  assert.equal(dollar(withAccs(acc('sg', 'SGD'), acc('hk', 'HKD'))).error, '「$」可能是 SGD / HKD 中的一种：请写明币种，比如 SGD 12');
  assert.equal(parseQuick('taxi S$12', { today: SAT, lang: 'en', book: withAccs(acc('sg', 'SGD'), acc('hk', 'HKD')) }).accountId, 'sg');
  assert.equal(dollar(withAccs()).error, '没有币种为 USD 的账户：先添加一个再记这笔');
  const yen = (book, lang) => parseQuick('ランチ ¥800', { today: SAT, lang, book });
  assert.deepEqual([yen(withAccs(acc('jp', 'JPY')), 'ja').accountId, yen(withAccs(acc('jp', 'JPY')), 'ja').currency], ['jp', 'JPY']);
  // A book kept in yuan alone shows its amounts with "¥": there "¥" is the yuan.
  assert.equal(yen(withAccs(), 'ja').accountId, 'cash');
  // A yuan account named settles it too.
  const named = parseQuick('支付宝 ランチ ¥800', { today: SAT, lang: 'ja', book: withAccs(acc('jp', 'JPY'), { id: 'alipay', name: '支付宝', type: '支付宝' }) });
  assert.deepEqual([named.accountId, named.currency, named.desc], ['alipay', 'CNY', 'ランチ']);
  // In the other languages "¥" is the yuan when the book keeps yuan.
  assert.equal(yen(withAccs(acc('jp', 'JPY')), 'zh').accountId, 'cash');
  // 円 is always the yen.
  assert.equal(parseQuick('ランチ 800円', { today: SAT, lang: 'ja', book: withAccs() }).error, '没有币种为 JPY 的账户：先添加一个再记这笔');
});

test('the preview shows the amount in the account\'s currency, or the refusal', () => {
  const book = newBook(FX);
  const money = (n, cur) => (cur || 'CNY') + ' ' + n.toFixed(2);
  const line = (s, lang) => quickPreview(book, parseQuick(s, { today: SAT, lang, book }), money);
  assert.equal(line('café 3,50 €', 'fr'), '2024-05-04 · café · 支出 EUR 3.50 · 餐饮 · N26');
  assert.equal(line('午饭 35', 'zh'), '2024-05-04 · 午饭 · 支出 CNY 35.00 · 餐饮 · 现金');
  assert.equal(quickPreview(newBook(), parseQuick('kopi RM5', { today: SAT, lang: 'ms', book: newBook() }), money),
    '没有币种为 MYR 的账户：先添加一个再记这笔');
});
