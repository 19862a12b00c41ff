// Which bank a text names (a payment method 中国银行(1234), an account name
// 招商银行信用卡 1234, a statement's title), so that two cards with the same
// last four digits at different banks are told apart.

// Each bank by its usual name, then the short names and codes people and
// statements use. The joint-stock and big state banks come before 中国银行,
// whose full names (中国工商银行, 中国建设银行 …) also start with 中国.
const BANKS = [
  ['招商银行', /招商银行|招行|\bCMB\b/i],
  ['工商银行', /工商银行|工行|\bICBC\b/i],
  ['建设银行', /建设银行|建行|\bCCB\b/i],
  ['农业银行', /农业银行|农行/],
  ['交通银行', /交通银行|交行|\bBOCOM\b|\bBCM\b/i],
  ['邮储银行', /邮储|邮政储蓄|\bPSBC\b/i],
  ['浦发银行', /浦发|浦东发展/],
  ['中信银行', /中信/],
  ['光大银行', /光大/],
  ['民生银行', /民生/],
  ['兴业银行', /兴业/],
  ['平安银行', /平安/],
  ['广发银行', /广发/],
  ['华夏银行', /华夏/],
  ['中国银行', /中国银行|中行|\bBOC\b/i],
];

// The bank's usual name, or '' when the text names none. A bank outside the
// list is known by the two characters before 银行 (北京银行, 宁波银行); 银行卡
// alone names no bank.
export function bankOf(text) {
  const s = String(text || '');
  if (!s) return '';
  for (const [name, re] of BANKS) if (re.test(s)) return name;
  const m = /([\u4e00-\u9fa5]{2})银行(?!卡)/.exec(s);
  return m && !/[的我用某储借]/.test(m[1]) ? m[1] + '银行' : '';
}

// Whether an account may be the one a text naming `bank` means: its name
// names no bank, or the same one.
export function sameBank(account, bank) {
  if (!bank) return true;
  const own = bankOf(account && account.name);
  return !own || own === bank;
}
