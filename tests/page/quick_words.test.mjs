// The other display languages' words in classification and in guessing
// income: read only where the Chinese table says nothing. Without a type the
// first word of either type decides; with one, only that type's categories.
import test from 'node:test';
import assert from 'node:assert/strict';
import { catType, classify, guessType, RULE_WORDS } from '../../page/js/ledger/categories.js';

const book = () => ({ txs: [], rules: [], learned: {} });

test('a Chinese word decides before any other language\'s word', () => {
  const b = book();
  for (const [d, cat] of [['taxi 房租', '住房'], ['lunch 电费', '水电通讯'], ['家賃 打车', '交通'], ['salary 退款', '退款']]) {
    assert.equal(classify(b, d), cat, d);
  }
  // Every Chinese word still gives the first row that holds a word of the
  // text, with another language's word beside it.
  for (const w of RULE_WORDS.flatMap(([words]) => words)) {
    const d = 'coffee ' + w;
    const first = RULE_WORDS.find(([words]) => words.some((x) => d.includes(x)));
    assert.equal(classify(b, d), first[1], d);
  }
  // The Chinese table's Latin words stay case-sensitive.
  assert.equal(classify(b, 'ktv', 'out'), '其他支出');
  assert.equal(classify(b, 'etc 通行费', 'out'), '其他支出');
});

test('other languages\' words: whole words, any case, plurals, the longest first', () => {
  const b = book();
  const cases = [
    ['LUNCH', 'en', '餐饮'],
    ['Lunches with team', 'en', '餐饮'],
    ['current account', 'en', '其他支出'],
    ['parent', 'en', '其他支出'],
    ['gas', 'en', '交通'],
    ['gas bill', 'en', '水电通讯'],
    ['remboursement', 'fr', '退款'],
    ['remboursement prêt', 'fr', '转账还款'],
    ['intérêts', 'fr', '理财收益'],
    ['makan', 'ms', '餐饮'],
    ['pasar raya', 'ms', '购物'],
    ['nước uống', 'vi', '餐饮'],
    ['tiền nước', 'vi', '水电通讯'],
    ['ドラッグストア', 'ja', '购物'],
    ['コンビニ弁当', 'ja', '购物'],
  ];
  for (const [d, lang, cat] of cases) assert.equal(classify(b, d, undefined, lang), cat, d);
  // Words as long in two languages: the display language decides.
  assert.equal(classify(b, 'courses', 'out', 'fr'), '餐饮');
  assert.equal(classify(b, 'courses', 'out', 'en'), '教育');
});

test('accents may be left out, except where the bare letters are another word', () => {
  const b = book();
  const cases = [
    ['cafe', '餐饮'], ['dejeuner', '餐饮'], ['an trua', '餐饮'], ['tien nha', '住房'],
    // Bare "cho" is "for"; "lưu lượng" (mobile data) is not "lương" (salary).
    ['cho', '其他支出'], ['chợ', '餐饮'], ['lưu lượng', '水电通讯'], ['lương', '工资'],
  ];
  for (const [d, cat] of cases) assert.equal(classify(b, d, undefined, 'vi'), cat, d);
});

test('income in every language, an expense word vetoing it', () => {
  const cases = [
    // The Chinese rule as it was.
    ['工资到账', 'in'], ['红包付款', 'out'], ['房租', 'out'], ['salary 付款', 'out'],
    ['salary received', 'in'], ['refund', 'in'], ['bonus', 'in'], ['bank interest', 'in'], ['loan interest', 'out'],
    ['salaire reçu', 'in'], ['remboursement', 'in'], ['frais remboursement', 'out'],
    ['nhận lương', 'in'], ['hoàn tiền', 'in'], ['trả lãi suất', 'out'],
    ['gaji masuk', 'in'], ['bayaran balik', 'in'], ['bayar pinjaman faedah', 'out'],
    ['給料入金', 'in'], ['返金', 'in'], ['給与 支払', 'out'],
    ['lunch', 'out'], ['taxi', 'out'],
    // A red packet sent is spending, one received income; bonuses are income.
    ['发红包', 'out'], ['发了个红包', 'out'], ['送红包', 'out'], ['收红包', 'in'], ['收到红包', 'in'],
    ['sent red packet', 'out'], ['received red packet', 'in'], ['gave angpao', 'out'],
    ['年终奖', 'in'], ['全勤奖', 'in'], ['奖金', 'in'], ['买奖杯', 'out'], ['got paid', 'in'], ['paid rent', 'out'],
  ];
  for (const [d, type] of cases) assert.equal(guessType(d, 10), type, d);
});

test('with a type, only a category of that type', () => {
  const b = { ...book(), rules: [{ keyword: '星巴克', cat: '工资' }], learned: { 咖啡: '退款' }, customCats: { in: ['奖学金'], out: ['猫粮'] } };
  const cases = [
    // [text, lang, without a type, as an expense, as an income]
    ['红包', 'zh', '红包转账', '人情往来', '红包转账'],
    ['red packet', 'en', '红包转账', '人情往来', '红包转账'],
    ['理财收益', 'zh', '理财收益', '其他支出', '理财收益'],
    ['退款手续费', 'zh', '退款', '其他支出', '退款'],
    ['remboursement', 'fr', '退款', '其他支出', '退款'],
    ['打车', 'zh', '交通', '交通', '其他收入'],
    ['星巴克', 'zh', '工资', '餐饮', '工资'],
    ['咖啡', 'zh', '退款', '餐饮', '退款'],
    // The book's own names, before the built-in words.
    ['猫粮 宠物店', 'zh', '猫粮', '猫粮', '其他收入'],
    ['奖学金 学费', 'zh', '奖学金', '教育', '奖学金'],
  ];
  for (const [d, lang, any, out, inc] of cases) {
    assert.deepEqual([classify(b, d, undefined, lang), classify(b, d, 'out', lang), classify(b, d, 'in', lang)], [any, out, inc], d);
    for (const type of ['in', 'out']) assert.notEqual(catType(b, classify(b, d, type, lang)), type === 'in' ? 'out' : 'in', d + ' ' + type);
  }
});

test('the book\'s own category names: the longest held, Latin ones as whole words', () => {
  const b = { ...book(), customCats: { in: [], out: ['猫粮', '猫', 'Pets'] } };
  const cases = [['猫粮 120', '猫粮'], ['买猫砂', '猫'], ['pets food', 'Pets'], ['PETS', 'Pets'], ['carpets', '其他支出'], ['鸟笼', '其他支出']];
  for (const [d, cat] of cases) assert.equal(classify(b, d, 'out', 'en'), cat, d);
  // Lists missing from a hand-edited book are no fault, and are not added.
  const bare = book();
  assert.equal(classify(bare, '鸟笼', 'out'), '其他支出');
  assert.equal('customCats' in bare, false);
});

test('a short word typed without its accents is another language\'s only for that language\'s readers', () => {
  const b = book();
  for (const [d, lang, cat] of [['the bank', 'en', '其他支出'], ['the', 'zh', '其他支出'], ['the', 'fr', '餐饮'], ['thé', 'en', '餐饮'],
    ['pho', 'vi', '餐饮'], ['pho', 'en', '其他支出'], ['cafe', 'en', '餐饮'], ['ca phe', 'vi', '餐饮']]) {
    assert.equal(classify(b, d, 'out', lang), cat, d + ' (' + lang + ')');
  }
});
