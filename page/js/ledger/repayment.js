// Paying a card or a credit line back is money moving between the user's own
// accounts, never spending: one rule for quick entry and every importer.
// Pure: it reads the book's accounts and says how to record the payment; the
// caller adds it.

import { bankOf } from '../import/banks.js';

export const REPAYMENT_CAT = '转账还款';

// 还信用卡, 信用卡还款, 还款, 还花呗, 白条还款, 还借呗 …; 退还 is money coming
// back, 收到还款 or 还款到账 is someone paying the user back, and 房贷还款 a loan.
// A bank's name may stand between (还招行信用卡, 还招商银行信用卡), or a word
// that says it is done (还了花呗, 还清白条); 还 meaning
// "still" or "also" (还没用信用卡, 还要办信用卡) is not a repayment.
const REPAY_WORDS = /还款|还(?:信用卡|花呗|白条|借呗|卡)|还[了完清](?:花呗|白条|借呗)|还(?!没|是|要|有|在|得|想|不|会|能|可|想|去|办|用|刷|申)[\u4e00-\u9fa5A-Za-z]{1,6}?信用卡|(?:信用卡|花呗|白条|借呗)(?:自动)?还|\brepay(?:ment)?\b|credit card payment/i;
// The same in the other display languages, as typed in quick entry: "pay
// credit card", "rembourser la carte", "trả thẻ tín dụng", "bayar kad kredit",
// "カード返済".
const REPAY_WORDS_INTL = /\bpay(?:ing)?\s+(?:off\s+)?(?:the\s+|my\s+)?credit\s+card\b|\bcard\s+repayment\b|\brembours(?:er|ement)\s+(?:de\s+)?(?:la\s+|ma\s+)?carte\b|trả\s+(?:nợ\s+)?thẻ|thanh\s+toán\s+thẻ\s+tín\s+dụng|\bbayar(?:an)?\s+(?:balik\s+)?kad\s+kredit\b|カード(?:の)?(?:返済|支払)/iu;
// A mortgage or car loan paid is spending on it, never a card paid back.
const NOT_REPAY = /退还|收到|到账|收款|房贷|车贷|贷款/;
// Platform credit lines: paid into a card account only when one is named so.
const PLATFORM_LINES = ['花呗', '白条', '借呗'];

export function isRepayment(desc) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  return (REPAY_WORDS.test(d) || REPAY_WORDS_INTL.test(d)) && !NOT_REPAY.test(d);
}

export function isCreditCard(acc) {
  return !!acc && acc.type === '信用卡';
}

function accountById(book, id) {
  if (id === null || id === undefined || id === '') return null;
  return ((book && book.accounts) || []).find((a) => String(a.id) === String(id)) || null;
}

// The card a repayment goes to: one whose name, or the last four digits of
// its name, the text mentions; else, for a generic card repayment, the first
// card. A platform credit line (花呗 …) goes only to a card named after it.
export function repaymentCard(book, desc) {
  const d = String(desc || '');
  const cards = ((book && book.accounts) || []).filter(isCreditCard);
  const named = cards.find((a) => {
    const name = String(a.name || '');
    if (name && d.includes(name)) return true;
    const digits = /(\d{4})\D*$/.exec(name);
    return !!digits && d.includes(digits[1]);
  });
  if (named) return named;
  const line = PLATFORM_LINES.find((w) => d.includes(w));
  if (line) return cards.find((a) => String(a.name || '').includes(line)) || null;
  // A bank named (还建行信用卡) is paid into a card of that bank, else into a
  // card whose bank is not known; never into a card of another bank.
  const bank = bankOf(d);
  if (bank) {
    return cards.find((a) => bankOf(a.name) === bank) || cards.find((a) => !bankOf(a.name)) || null;
  }
  return cards[0] || null;
}

// How to record a repayment described by `desc`, or null when it is none.
// fromAccountId: the account the money is paid from (quick entry's account, a
// bank or wallet statement's account); intoAccountId: the account a statement
// is imported into, when that is where the repayment arrives. The result holds
// the record's type, category and accounts:
// - into a credit card from a statement of that card: an uncounted income on
//   the card (the paying account is not in that file);
// - a card the book has: a transfer from the paying account (or the first
//   account that is not a card) to that card;
// - no card to pay into: an uncounted expense of the paying account, a debt
//   kept outside the book being paid down.
export function repaymentEntry(book, desc, opts) {
  if (!isRepayment(desc)) return null;
  const o = opts || {};
  const into = accountById(book, o.intoAccountId);
  if (isCreditCard(into)) return { type: 'in', cat: REPAYMENT_CAT, accountId: into.id };
  const card = repaymentCard(book, desc);
  let from = accountById(book, o.fromAccountId);
  if (!from || isCreditCard(from)) {
    from = ((book && book.accounts) || []).find((a) => !isCreditCard(a)) || null;
  }
  if (card && from) return { type: 'transfer', cat: '转账', accountId: from.id, toAccountId: card.id };
  if (card) return { type: 'in', cat: REPAYMENT_CAT, accountId: card.id };
  const fromId = from ? from.id : (o.fromAccountId || null);
  return { type: 'out', cat: REPAYMENT_CAT, accountId: fromId };
}
