// What kind of statement a file is, from what it says about itself: the
// lines above its table, its headings, its name. The kind picks the account
// an import goes to by default and the choice remembered for the next file
// of that kind. Kinds: 'wechat', 'alipay', 'card' (credit card), 'bank',
// 'own' (this book's own export), 'cash', 'qif', 'table' (anything else).

import { bankOf } from './banks.js';

const has = (header, name) => header.some((h) => String(h).includes(name));

// The last four digits of the card or account the file is about (卡号:
// 1234****9876), or '' when it names none.
function cardTail(text) {
  const m = /(?:卡号|账号|帐号|账户|卡\s*号)[:：\s]*([0-9*＊xX\s-]{4,}\d{4})/.exec(text);
  return m ? m[1].slice(-4) : '';
}

// rows above the header row, the header row, the file's name.
export function tableKind(preamble, header, name) {
  const text = (preamble || []).map((r) => r.join(' ')).join('\n');
  const about = text + '\n' + (name || '');
  const tail = cardTail(text);
  let kind;
  if (/微信/.test(about) || (has(header, '交易单号') && has(header, '商户单号'))) kind = 'wechat';
  else if (/支付宝|alipay/i.test(about) || has(header, '交易订单号') || has(header, '商家订单号') || has(header, '收/付款方式')) kind = 'alipay';
  else if (/信用卡|credit\s*card/i.test(about) || has(header, '卡号末四位')) kind = 'card';
  else if (has(header, '账户') && has(header, '标签') && has(header, '说明')) kind = 'own';
  else if (/银行|储蓄|借记|流水|bank/i.test(about) || tail || has(header, '余额') || has(header, '流水号') || has(header, '对方户名')) kind = 'bank';
  else kind = 'table';
  const out = tail ? { kind, tail } : { kind };
  // The bank a card or bank statement is from (招商银行信用卡对账单), which
  // tells its card from another bank's with the same digits.
  const bank = kind === 'card' || kind === 'bank' ? bankOf(about) : '';
  if (bank) out.bank = bank;
  return out;
}

export function ofxKind(text) {
  const head = String(text);
  const kind = /<(?:CCSTMTRS|CREDITCARDMSGSRSV1|CCACCTFROM)>/i.test(head) ? 'card' : 'bank';
  const m = /<ACCTID>\s*([^<\r\n]+)/i.exec(head);
  const digits = m ? m[1].replace(/\D/g, '') : '';
  return digits.length >= 4 ? { kind, tail: digits.slice(-4) } : { kind };
}

export function qifKind(text) {
  const m = /^!Type:\s*(\w+)/im.exec(String(text));
  const t = m ? m[1].toLowerCase() : '';
  if (t === 'ccard') return { kind: 'card' };
  if (t === 'bank') return { kind: 'bank' };
  if (t === 'cash') return { kind: 'cash' };
  return { kind: 'qif' };
}
