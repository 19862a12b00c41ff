// The categories an imported record gets, always from the book's own lists
// and always of the record's type. A platform's own category (Alipay's 交易分类,
// a bank's, the book's own export) becomes the built-in one that clearly means
// the same, else a custom category of the book; without one, or when it only
// fits the other type, the book's rules, habits and built-in table choose
// among the categories of the record's type.

import { EXPENSE_CATS, INCOME_CATS, RULE_WORDS, classify, expenseCats, incomeCats, ownMoveOf } from '../ledger/categories.js';

// Platform category → the built-in one, for an expense (out) and for an
// income (in). Only names that differ from a built-in name of that type.
const PLATFORM_CATS = new Map(Object.entries({
  餐饮美食: { out: '餐饮' },
  美食: { out: '餐饮' },
  美食饮品: { out: '餐饮' },
  外卖: { out: '餐饮' },
  交通出行: { out: '交通' },
  出行: { out: '交通' },
  爱车养车: { out: '交通' },
  日用百货: { out: '购物' },
  服饰装扮: { out: '购物' },
  服饰鞋包: { out: '购物' },
  数码电器: { out: '购物' },
  家居家装: { out: '购物' },
  家居日用: { out: '购物' },
  网购: { out: '购物' },
  充值缴费: { out: '水电通讯' },
  生活缴费: { out: '水电通讯' },
  话费充值: { out: '水电通讯' },
  水电燃气: { out: '水电通讯' },
  通讯: { out: '水电通讯' },
  住房物业: { out: '住房' },
  房租: { out: '住房' },
  物业: { out: '住房' },
  医疗健康: { out: '医疗' },
  医疗保健: { out: '医疗' },
  教育培训: { out: '教育' },
  学习培训: { out: '教育' },
  文化休闲: { out: '娱乐' },
  休闲娱乐: { out: '娱乐' },
  酒店旅游: { out: '娱乐' },
  送礼: { out: '人情往来' },
  礼金: { out: '人情往来' },
  // Money sent to people is kept as spending; received, it is 红包转账.
  转账红包: { out: '人情往来', in: '红包转账' },
  红包: { out: '人情往来', in: '红包转账' },
  微信红包: { out: '人情往来', in: '红包转账' },
  转账: { out: '转账还款', in: '红包转账' },
  信用借还: { out: '转账还款' },
  还款: { out: '转账还款' },
  信用卡还款: { out: '转账还款' },
  退款退货: { in: '退款' },
  退货: { in: '退款' },
  投资理财: { in: '理财收益' },
  理财: { in: '理财收益' },
  利息: { in: '理财收益' },
  薪资: { in: '工资' },
  工资收入: { in: '工资' },
  兼职: { in: '兼职副业' },
  经营: { in: '经营收入' },
  营业收入: { in: '经营收入' },
  收入: { in: '其他收入' },
  其他: { out: '其他支出', in: '其他收入' },
  其它: { out: '其他支出', in: '其他收入' },
}));

const BUILT_IN = { out: EXPENSE_CATS, in: INCOME_CATS };
const FALLBACK = { out: '其他支出', in: '其他收入' };
const REFUND = /退款|退货|返现/;
const REPAY = '转账还款';
// A file's category longer than this is no category name but a misread cell.
const NAME_MAX = 20;
// One import adds at most this many custom categories, so a file with a
// different "category" on every row cannot flood the pickers.
const NEW_MAX = 50;

// The book's categories of each type, as looked up once per import; the
// import adds its new custom names to them.
export function categoryLists(book) {
  return { out: new Set(expenseCats(book)), in: new Set(incomeCats(book)), added: 0 };
}

// The category of desc among those of type: the book's rules, habits and
// built-in table in their order, each taken only when it names a category of
// that type.
function classifyAs(book, desc, type, list) {
  const first = classify(book, desc, type);
  // Own money in and out of a fund: uncounted, whichever way it went.
  if (list.has(first) || (first === REPAY && ownMoveOf(desc))) return first;
  const d = String(desc || '');
  for (const r of book.rules || []) {
    if (r && r.keyword && d.includes(r.keyword) && list.has(r.cat)) return r.cat;
  }
  const learned = book.learned || {};
  for (const k of Object.keys(learned)) {
    if (k && d.includes(k) && list.has(learned[k])) return learned[k];
  }
  for (const [words, cat] of RULE_WORDS) {
    if (BUILT_IN[type].includes(cat) && words.some((w) => d.includes(w))) return cat;
  }
  return FALLBACK[type];
}

// An entry's category: { cat, custom } where custom says the name is new to
// the book's lists of the entry's type. Entries of other types (transfers)
// keep what they carry.
export function importCategory(book, entry, lists) {
  const type = entry.type;
  if (type !== 'in' && type !== 'out') return { cat: entry.cat, custom: false };
  const list = lists[type];
  const fileCat = typeof entry.cat === 'string' ? entry.cat.trim() : '';
  // A repayment into a card is neither income nor expense; its category says so.
  if (fileCat === REPAY) return { cat: REPAY, custom: false };
  // Own money into or out of a fund, whatever the platform files it under
  // (投资理财), unless the book's own rules or habits say otherwise.
  if (!entry.own && ownMoveOf(entry.desc) && classify(book, entry.desc, type) === REPAY) return { cat: REPAY, custom: false };
  if (fileCat) {
    // The book's own export carries the book's own names (a custom 房租 stays 房租).
    const mapped = entry.own ? null : PLATFORM_CATS.get(fileCat);
    if (mapped && mapped[type]) return { cat: mapped[type], custom: false };
    if (list.has(fileCat)) return { cat: fileCat, custom: false };
    const other = type === 'in' ? 'out' : 'in';
    const otherType = (mapped && mapped[other]) || lists[other].has(fileCat) || fileCat === '转账';
    // The caps guard against a statement's misread cells; the book's own export names categories the book had.
    if (!otherType && (entry.own || (fileCat.length <= NAME_MAX && lists.added < NEW_MAX))) return { cat: fileCat, custom: true };
  }
  if (type === 'in' && (entry.refund || REFUND.test(entry.desc || '') || REFUND.test(fileCat))) {
    return { cat: '退款', custom: false };
  }
  return { cat: classifyAs(book, entry.desc, type, list), custom: false };
}
