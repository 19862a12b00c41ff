// The other display languages' words in classification and in guessing
// income: read only where the Chinese table says nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { classify, guessType, RULE_WORDS } from '../../page/js/ledger/categories.js';

const book = () => ({ txs: [], rules: [], learned: {} });

test('a Chinese word decides before any other language\'s word', () => {
  const b = book();
  for (const [d, cat] of [['taxi 房租', '住房'], ['lunch 电费', '水电通讯'], ['家賃 打车', '交通'], ['salary 退款', '退款']]) {
    assert.equal(classify(b, d, 'out'), cat, d);
  }
  // Every Chinese word still gives the first row that holds a word of the
  // text, with another language's word beside it.
  for (const w of RULE_WORDS.flatMap(([words]) => words)) {
    const d = 'coffee ' + w;
    const first = RULE_WORDS.find(([words]) => words.some((x) => d.includes(x)));
    assert.equal(classify(b, d, 'out'), first[1], d);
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
  for (const [d, lang, cat] of cases) assert.equal(classify(b, d, 'out', lang), cat, d);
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
  for (const [d, cat] of cases) assert.equal(classify(b, d, 'out', 'vi'), cat, d);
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
  ];
  for (const [d, type] of cases) assert.equal(guessType(d, 10), type, d);
});
