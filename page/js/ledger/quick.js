// Quick entry: one short sentence such as "昨天打车 28" or "taxi yesterday 28"
// becomes the one record Enter adds. Pure: the day, the display language and
// the book come in as parameters; the preview and the box are the page's.

import { fmtDate, pad2, today as todayDate } from '../format.js';
import { catType, classify, ownMoveOf, typeWords } from './categories.js';
import { REPAYMENT_CAT, isRepayment, repaymentEntry } from './repayment.js';
import { accountName, defaultAccountId } from './transactions.js';
import { accountCurrency, accountsIn, YUAN } from './accounts.js';

const QUICK_SOURCE = '一句话';

// ---- Dates ---------------------------------------------------------------

function daysIn(y, m) {
  return new Date(y, m, 0).getDate();
}

function isoDate(y, m, d) {
  return String(y).padStart(4, '0') + '-' + pad2(m) + '-' + pad2(d);
}

// The calendar the sentence is read against: today's parts and its ISO
// weekday (Monday 1 … Sunday 7).
function calendar(iso) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(iso || ''));
  const t = m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
  const base = t ? new Date(t[0], t[1] - 1, t[2]) : new Date();
  const y = base.getFullYear();
  const mo = base.getMonth() + 1;
  const d = base.getDate();
  return { y, m: mo, d, iso: isoDate(y, mo, d), dow: ((base.getDay() + 6) % 7) + 1 };
}

function shift(cal, days) {
  return fmtDate(new Date(cal.y, cal.m - 1, cal.d + days));
}

// Day n of the latest month that has it, not after today.
function latestDay(cal, n) {
  let y = cal.y;
  let m = cal.m;
  for (let k = 0; k < 14; k++) {
    if (n <= daysIn(y, m) && isoDate(y, m, n) <= cal.iso) return isoDate(y, m, n);
    if (--m < 1) { m = 12; y--; }
  }
  return null;
}

// Month and day without a year: the latest such date not after today, since
// a quick entry records what has happened ("12月28日" typed in January is
// last December). null when no year has that day.
function latestMonthDay(cal, m, d) {
  if (!(m >= 1 && m <= 12 && d >= 1 && d <= (m === 2 ? 29 : daysIn(2001, m)))) return null;
  for (let y = cal.y; y > cal.y - 9; y--) {
    if (d <= daysIn(y, m) && isoDate(y, m, d) <= cal.iso) return isoDate(y, m, d);
  }
  return null;
}

function exactDate(y, m, d) {
  return m >= 1 && m <= 12 && d >= 1 && d <= daysIn(y, m) ? isoDate(y, m, d) : null;
}

// Weekday w (1 Monday … 7 Sunday): 'latest' is the latest such day not after
// today (周五 on a Friday is today); 'before' the latest strictly before
// (English "last Friday" on a Friday is a week ago); a number of weeks back
// is that day of the Monday-to-Sunday week so many weeks before this one
// (上周五 on a Sunday is nine days back, not two).
function weekday(cal, w, how) {
  if (how === 'latest') return shift(cal, -((cal.dow - w + 7) % 7));
  if (how === 'before') return shift(cal, -(((cal.dow - w + 7) % 7) || 7));
  return shift(cal, -(cal.dow - 1) + (w - 1) - 7 * how);
}

const CN_WEEKDAY = { 一: 1, 二: 2, 三: 3, 四: 4, 五: 5, 六: 6, 日: 7, 天: 7, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 7: 7 };
const JA_WEEKDAY = { 月: 1, 火: 2, 水: 3, 木: 4, 金: 5, 土: 6, 日: 7 };
const LATIN_WEEKDAY = {
  monday: 1, tuesday: 2, wednesday: 3, thursday: 4, friday: 5, saturday: 6, sunday: 7,
  mon: 1, tue: 2, tues: 2, wed: 3, thu: 4, thur: 4, thurs: 4, fri: 5, sat: 6, sun: 7,
  lundi: 1, mardi: 2, mercredi: 3, jeudi: 4, vendredi: 5, samedi: 6, dimanche: 7,
  isnin: 1, selasa: 2, rabu: 3, khamis: 4, jumaat: 5, sabtu: 6, ahad: 7,
};
const VI_WEEKDAY = { hai: 1, ba: 2, 'tư': 3, 'năm': 4, 'sáu': 5, 'bảy': 6, 2: 1, 3: 2, 4: 3, 5: 4, 6: 5, 7: 6 };

// Month names of English, French and Malay, full and short.
const MONTHS = {};
[
  ['january|jan|janvier|janv|januari', 1], ['february|feb|février|fevrier|févr|fevr|fév|fev|februari', 2],
  ['march|mar|mars|mac', 3], ['april|apr|avril|avr', 4], ['may|mai|mei', 5], ['june|jun|juin', 6],
  ['july|jul|juillet|juil|julai', 7], ['august|aug|août|aout|ogos|ogo', 8],
  ['september|sept|sep|septembre', 9], ['october|oct|octobre|oktober|okt', 10],
  ['november|nov|novembre', 11], ['december|dec|décembre|déc|decembre|disember|dis', 12],
].forEach(([names, n]) => { for (const w of names.split('|')) MONTHS[w] = n; });
// English names also stand before the day ("Dec 3"); French and Malay ones
// only after it, where "mai" cannot be Vietnamese "tomorrow".
const EN_MONTHS = 'january|jan|february|feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|september|sept|sep|october|oct|november|nov|december|dec';
const ALL_MONTHS = Object.keys(MONTHS).sort((a, b) => b.length - a.length).join('|');

// Words that may follow a day number written 3号 / 3日 for it to be a date.
const AFTER_DAY = ['今天', '昨天', '前天', '早上', '早晨', '上午', '中午', '下午', '傍晚', '晚上', '夜里', '凌晨', '周', '星期', '礼拜', '[月火水木金土日]曜'].join('|');

// Latin words stand whole: no letter or digit on either side.
const WB = '(?<![\\p{L}\\p{N}])';
const WE = '(?![\\p{L}\\p{N}])';

const REL = (days) => (m, cal) => shift(cal, days);

// Each form: a pattern and what its match means, a date (YYYY-MM-DD), null
// when it is no date after all, or { bad } for a day no calendar has.
const DATE_FORMS = [
  // 2024年5月3日, 2024-05-03, 2024/5/3, 2024.5.3: the year as written.
  [/(?<!\d)(\d{4})年(\d{1,2})月(\d{1,2})[日号]?/gu, (m) => exactDate(+m[1], +m[2], +m[3]) || { bad: true }],
  [/(?<![\d.])(\d{4})([-/.])(\d{1,2})\2(\d{1,2})(?![\d.])/gu, (m) => exactDate(+m[1], +m[3], +m[4]) || { bad: true }],
  // 上个月3号, 上个月 3号
  [/上个?月\s*(\d{1,2})[号日]/gu, (m, cal) => {
    const y = cal.m === 1 ? cal.y - 1 : cal.y;
    const mo = cal.m === 1 ? 12 : cal.m - 1;
    return exactDate(y, mo, +m[1]) || { bad: true };
  }],
  // 12月3日, 12月3号, 12月3 (then a space or the end)
  [/(?<!\d)(\d{1,2})月(\d{1,2})(?:[日号]|(?=\s|$))/gu, (m, cal) => latestMonthDay(cal, +m[1], +m[2]) || { bad: true }],
  // 3号 / 3日 standing apart; 3号线 and 3号楼 are words.
  [new RegExp('(?<![\\d.])(\\d{1,2})[号日](?=\\s|$|' + AFTER_DAY + ')', 'gu'), (m, cal) => {
    const n = +m[1];
    return n >= 1 && n <= 31 ? latestDay(cal, n) : null;
  }],
  // 3天前, 三天前, 两天以前, 3 days ago, 3日前, il y a 3 jours, 3 ngày trước,
  // 3 hari lalu; 3天前台 is the front desk.
  [/(?<![\d.])(\d{1,3}|[一二两三四五六七八九十]{1,3})\s*天(?:以)?前(?![台面排端门线])/gu, (m, cal) => daysBack(cal, m[1])],
  [/(?<![\d.])(\d{1,3})日前/gu, (m, cal) => daysBack(cal, m[1])],
  [new RegExp(WB + '(\\d{1,3}|one|two|three|four|five|six|seven|eight|nine|ten)\\s+days?\\s+ago' + WE, 'giu'), (m, cal) => daysBack(cal, m[1])],
  [new RegExp(WB + "il\\s+y\\s+a\\s+(\\d{1,3})\\s+jours?" + WE, 'giu'), (m, cal) => daysBack(cal, m[1])],
  [new RegExp(WB + '(\\d{1,3})\\s+ngày\\s+trước' + WE, 'giu'), (m, cal) => daysBack(cal, m[1])],
  [new RegExp(WB + '(\\d{1,3})\\s+hari\\s+(?:lalu|lepas)' + WE, 'giu'), (m, cal) => daysBack(cal, m[1])],
  [/大前天/gu, REL(-3)],
  [/前天|一昨日|おととい/gu, REL(-2)],
  [/昨天|昨日|昨晚|昨夜/gu, REL(-1)],
  [/今天|今日|今晚|今早/gu, REL(0)],
  // 周五, 星期五, 礼拜天, 上周五, 上上周五, 这周三
  [/(上上个?|上个?|这个?|本)?(?:周|星期|礼拜)([一二三四五六日天1-7])/gu, (m, cal) => {
    const back = !m[1] || /^[这本]/.test(m[1]) ? 'latest' : m[1].startsWith('上上') ? 2 : 1;
    return weekday(cal, CN_WEEKDAY[m[2]], back);
  }],
  // 金曜日, 金曜, 先週の金曜日
  [/(?:(先々週|先週|今週)の?)?([月火水木金土日])曜日?/gu, (m, cal) => {
    const back = m[1] === '先週' ? 1 : m[1] === '先々週' ? 2 : 'latest';
    return weekday(cal, JA_WEEKDAY[m[2]], back);
  }],
  [new RegExp(WB + '(?:the\\s+)?day\\s+before\\s+yesterday' + WE, 'giu'), REL(-2)],
  [new RegExp(WB + "(?:yesterday|last\\s+night)(?:['’]s)?" + WE, 'giu'), REL(-1)],
  [new RegExp(WB + "today(?:['’]s)?" + WE, 'giu'), REL(0)],
  [new RegExp(WB + "avant[-\\s]hier" + WE, 'giu'), REL(-2)],
  [new RegExp(WB + 'hier' + WE, 'giu'), REL(-1)],
  [new RegExp(WB + "aujourd['’]hui" + WE, 'giu'), REL(0)],
  [new RegExp(WB + '(?:hôm|hom)\\s+kia' + WE, 'giu'), REL(-2)],
  [new RegExp(WB + '(?:hôm|hom|tối|toi)\\s+qua' + WE, 'giu'), REL(-1)],
  [new RegExp(WB + '(?:hôm|hom)\\s+nay' + WE, 'giu'), REL(0)],
  [new RegExp(WB + 'kelmarin' + WE, 'giu'), REL(-2)],
  [new RegExp(WB + 'semalam' + WE, 'giu'), REL(-1)],
  [new RegExp(WB + 'hari\\s+ini' + WE, 'giu'), REL(0)],
  // Friday, on Friday, last Friday, last fri; vendredi, vendredi dernier;
  // Jumaat, Jumaat lepas
  [new RegExp(WB + '(?:(last)\\s+|on\\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday)' + WE, 'giu'),
    (m, cal) => weekday(cal, LATIN_WEEKDAY[m[2].toLowerCase()], m[1] ? 'before' : 'latest')],
  [new RegExp(WB + 'last\\s+(mon|tues|tue|wed|thurs|thur|thu|fri|sat|sun)\\.?' + WE, 'giu'),
    (m, cal) => weekday(cal, LATIN_WEEKDAY[m[1].toLowerCase()], 'before')],
  [new RegExp(WB + '(lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche)(\\s+dernier)?' + WE, 'giu'),
    (m, cal) => weekday(cal, LATIN_WEEKDAY[m[1].toLowerCase()], m[2] ? 'before' : 'latest')],
  [new RegExp(WB + '(isnin|selasa|rabu|khamis|jumaat|sabtu|ahad)(\\s+(?:lepas|lalu))?' + WE, 'giu'),
    (m, cal) => weekday(cal, LATIN_WEEKDAY[m[1].toLowerCase()], m[2] ? 'before' : 'latest')],
  // thứ sáu, thứ 6, chủ nhật, thứ sáu tuần trước
  [new RegExp(WB + '(?:thứ\\s+(hai|ba|tư|năm|sáu|bảy|[2-7])|(chủ\\s+nhật))(\\s+tuần\\s+(?:trước|rồi))?' + WE, 'giu'),
    (m, cal) => weekday(cal, m[2] ? 7 : VI_WEEKDAY[m[1].toLowerCase()], m[3] ? 1 : 'latest')],
  // Dec 3, December 3rd, Dec. 3, 2024, on Dec 3
  [new RegExp(WB + '(?:on\\s+)?(' + EN_MONTHS + ')\\.?\\s*(\\d{1,2})(?:st|nd|rd|th)?(?:,?\\s+(\\d{4}))?(?![\\p{L}\\d])', 'giu'),
    (m, cal) => monthDay(cal, MONTHS[m[1].toLowerCase()], +m[2], m[3])],
  // 3 Dec, 3rd of December, 1er décembre, le 3 déc., 3 Disember 2024
  [new RegExp(WB + '(?:le\\s+)?(\\d{1,2})(?:st|nd|rd|th|er)?\\s+(?:of\\s+)?(' + ALL_MONTHS + ')(?:\\.|' + WE + ')(?:\\s+(\\d{4})(?!\\d))?', 'giu'),
    (m, cal) => monthDay(cal, MONTHS[m[2].toLowerCase()], +m[1], m[3])],
  // ngày 3 tháng 12 (năm 2024), 3 tháng 12
  [new RegExp(WB + '(?:ngày\\s+)?(\\d{1,2})\\s+tháng\\s+(\\d{1,2})(?:\\s+năm\\s+(\\d{4}))?(?!\\d)', 'giu'),
    (m, cal) => monthDay(cal, +m[2], +m[1], m[3])],
  // ngày 3/12, ngày 3
  [new RegExp(WB + 'ngày\\s+(\\d{1,2})(?:[/-](\\d{1,2}))?(?![\\d/-])', 'giu'), (m, cal) => {
    if (m[2]) return latestMonthDay(cal, +m[2], +m[1]) || { bad: true };
    const n = +m[1];
    return n >= 1 && n <= 31 ? latestDay(cal, n) : { bad: true };
  }],
  // 12/3, 12-3: month first in Chinese, Japanese and English, day first in
  // French, Vietnamese and Malay; when only the other order is a date, that
  // one. Neither: no date (a ratio, a range). 7-11 is the shop.
  [/(?<![\d./-])(\d{1,2})([/-])(\d{1,2})(?![\d./-]|[号日月])/gu, (m, cal, lang) => {
    if (m[0] === '7-11') return null;
    const a = +m[1];
    const b = +m[3];
    const dayFirst = lang === 'fr' || lang === 'vi' || lang === 'ms';
    return (dayFirst ? latestMonthDay(cal, b, a) : latestMonthDay(cal, a, b)) ||
      (dayFirst ? latestMonthDay(cal, a, b) : latestMonthDay(cal, b, a));
  }],
];

const EN_COUNT = { one: 1, two: 2, three: 3, four: 4, five: 5, six: 6, seven: 7, eight: 8, nine: 9, ten: 10 };

// The day `n` days before today (n in digits, Chinese or English words); no
// date for none or more than a year.
function daysBack(cal, n) {
  const k = /^\d+$/.test(n) ? Number(n) : EN_COUNT[n.toLowerCase()] || cnNumber(n);
  return k >= 1 && k <= 366 ? shift(cal, -k) : null;
}

function monthDay(cal, m, d, year) {
  if (year) return exactDate(+year, m, d) || { bad: true };
  return latestMonthDay(cal, m, d) || { bad: true };
}

// The date phrases of the sentence: spans that do not overlap (the earlier
// one, then the longer, wins), each with its date or { bad }.
function findDates(s, cal, lang) {
  const found = [];
  for (const [re, read] of DATE_FORMS) {
    re.lastIndex = 0;
    for (let m = re.exec(s); m; m = re.exec(s)) {
      const v = read(m, cal, lang);
      if (v !== null) found.push({ start: m.index, end: m.index + m[0].length, text: m[0], value: v });
      if (m[0] === '') re.lastIndex++;
    }
  }
  found.sort((a, b) => a.start - b.start || b.end - a.end);
  const picked = [];
  let edge = 0;
  for (const f of found) {
    if (f.start < edge) continue;
    picked.push(f);
    edge = f.end;
  }
  return picked;
}

// ---- Currencies -----------------------------------------------------------

// The currencies written with a dollar sign: "$" or "dollar" alone is one of
// them, the US dollar unless the book says otherwise (settleCurrency).
const DOLLARS = ['USD', 'SGD', 'HKD', 'AUD', 'CAD', 'NZD', 'TWD', 'MOP'];
// Written without decimals and grouped by points: 50.000đ, Rp25.000.
const POINT_GROUPED = ['VND', 'IDR'];

// How a currency is written next to an amount: [code, marks before it, marks
// after it], "|" between marks. '$' is a dollar of some kind and '¥' the sign
// the yuan and the yen share; both are settled against the book. Latin marks
// stand as whole words; a code written in capitals here (MOP, RUB, PHP) is
// read only in capitals, so a mop or a rub stays a word.
const MARKS = [
  ['CNY', 'CN¥|rmb|cny|人民币', '块钱|元钱|块|元|钱|rmb|cny|yuan|renminbi|人民币|软妹币|人民元|nhân dân tệ|tệ'],
  ['¥', '¥|￥', '¥|￥'],
  ['$', '$', '$|dollars|dollar|bucks|buck|dolar|đô la|đô|刀|ドル'],
  ['USD', 'US$|usd|美元|美金', 'usd|us dollars|us dollar|美元|美金|美刀|米ドル|đô la mỹ|đô mỹ'],
  ['EUR', '€|eur|欧元', '€|eur|euros|euro|欧元|ユーロ'],
  ['GBP', '£|gbp|英镑', '£|gbp|pounds|pound|quid|livres sterling|livre sterling|sterling|bảng anh|英镑|镑|ポンド'],
  ['JPY', 'JP¥|jpy|日元', '円|jpy|yens|yen|yên|日元|日圆|日币'],
  ['HKD', 'HK$|hkd|港币|港元', 'hkd|hk dollars|hk dollar|hong kong dollars|hong kong dollar|dolar hong kong|港币|港元|港纸|蚊|香港ドル'],
  ['SGD', 'S$|SG$|sgd|新币|新加坡元', 'sgd|singapore dollars|singapore dollar|dolar singapura|đô singapore|新币|新元|新加坡元|坡币|シンガポールドル'],
  ['MYR', 'rm|myr|令吉|马币', 'myr|ringgit|令吉|林吉特|马币|リンギット'],
  ['VND', '₫|vnd|越南盾', '₫|vnd|vnđ|đồng|dong|đ|越南盾|越盾|ドン'],
  ['AUD', 'A$|AU$|aud|澳元|澳币', 'aud|australian dollars|australian dollar|澳元|澳币|豪ドル'],
  ['CAD', 'C$|CA$|cad|加元|加币', 'cad|canadian dollars|canadian dollar|加元|加币|カナダドル'],
  ['NZD', 'NZ$|nzd', 'nzd|纽币|纽元'],
  ['TWD', 'NT$|twd|新台币|台币', 'twd|新台币|台币|台湾ドル'],
  ['MOP', 'MOP$|MOP|澳门元|澳门币', 'MOP|澳门元|澳门币|葡币|パタカ'],
  ['KRW', '₩|krw|韩元', '₩|krw|won|韩元|韩币|ウォン'],
  ['THB', '฿|thb|泰铢', '฿|thb|baht|泰铢|バーツ'],
  ['INR', '₹|inr|卢比', '₹|inr|rupees|rupee|卢比|ルピー'],
  ['IDR', 'rp|idr|印尼盾', 'idr|rupiah|印尼盾'],
  ['PHP', '₱|PHP', '₱|PHP'],
  ['CHF', 'chf|瑞士法郎', 'chf|francs suisses|franc suisse|瑞士法郎|スイスフラン'],
  ['RUB', '₽|RUB|卢布', '₽|RUB|roubles|rouble|rubles|ruble|卢布|ルーブル'],
  ['BRL', 'R$|brl|雷亚尔', 'R$|brl|雷亚尔'],
];

const MARK_CODE = new Map(); // lower-case mark → [code, read only in capitals]
const escapeRe = (w) => w.replace(/[$.*+?()[\]{}|^\\]/g, '\\$&');

// Also the characters a mark can begin or end with, in lower case, so that
// most numbers (午饭 35) are passed over without trying the patterns.
function markPattern(side) {
  const marks = new Set();
  const edge = new Set();
  for (const row of MARKS) {
    for (const m of row[side].split('|')) {
      marks.add(m);
      MARK_CODE.set(m.toLowerCase(), [row[0], /^[A-Z]+$/.test(m)]);
      const low = m.toLowerCase();
      edge.add(side === 1 ? low[low.length - 1] : low[0]);
    }
  }
  const sorted = Array.from(marks).sort((a, b) => b.length - a.length);
  const latin = sorted.filter((m) => /\p{Script=Latin}/u.test(m)).map(escapeRe).join('|');
  const other = sorted.filter((m) => !/\p{Script=Latin}/u.test(m)).map(escapeRe).join('|');
  return { latin, other, edge };
}

const BEFORE = markPattern(1);
const AFTER = markPattern(2);
// Zero-width at the number: the mark that ends right before it, and the
// spaces between.
const MARK_BEFORE = new RegExp('(?<=(?<![\\p{L}\\p{N}])(' + BEFORE.latin + ')(\\s*)|(' + BEFORE.other + ')(\\s*))', 'iyu');
const MARK_AFTER = new RegExp('\\s*(?:(' + AFTER.latin + ')(?![\\p{L}\\p{N}])|(' + AFTER.other + '))', 'iyu');

// The code a mark stands for ('$' and '¥' as they are), or '' when it is
// none as written (MOP in small letters).
function markCode(text) {
  const e = MARK_CODE.get(text.toLowerCase());
  if (!e || (e[1] && text !== text.toUpperCase())) return '';
  return e[0];
}

// The mark right before position at: { code, start } or null.
function markBefore(s, at) {
  let k = at - 1;
  while (k >= 0 && /\s/.test(s[k])) k--;
  if (k < 0 || !BEFORE.edge.has(s[k].toLowerCase())) return null;
  const m = sticky(MARK_BEFORE, s, at);
  if (!m) return null;
  const text = m[1] !== undefined ? m[1] : m[3];
  const code = markCode(text);
  if (!code) return null;
  return { code, start: at - text.length - (m[1] !== undefined ? m[2] : m[4]).length };
}

// ---- Amounts --------------------------------------------------------------

const CN_DIGIT = { 零: 0, 〇: 0, 一: 1, 二: 2, 两: 2, 三: 3, 四: 4, 五: 5, 六: 6, 七: 7, 八: 8, 九: 9 };
const CN_UNIT = { 十: 10, 百: 100, 千: 1000 };

// 三十 30, 一百二十五 125, 两千五 2500, 一万二 12000, 一千零五 1005; NaN for
// runs that are no number (二二).
function cnNumber(run) {
  let total = 0;
  let section = 0;
  let digit = -1;
  let unit = 0;
  let zero = false;
  for (const ch of run) {
    if (ch in CN_DIGIT) {
      if (digit >= 0) return NaN;
      if (CN_DIGIT[ch] === 0) { zero = true; continue; }
      digit = CN_DIGIT[ch];
    } else if (ch in CN_UNIT) {
      if (unit && CN_UNIT[ch] >= unit && unit < 10000) return NaN;
      section += (digit < 0 ? 1 : digit) * CN_UNIT[ch];
      unit = CN_UNIT[ch];
      digit = -1;
      zero = false;
    } else if (ch === '万') {
      total += (section + (digit > 0 ? digit : 0) || 1) * 10000;
      section = 0;
      unit = 10000;
      digit = -1;
      zero = false;
    } else {
      return NaN;
    }
  }
  // 两千五 is 2500: a last digit right after a unit counts in the next unit down.
  if (digit >= 0) section += unit >= 10 && !zero ? digit * (unit / 10) : digit;
  return total + section;
}

const CN_RUN = /[零〇一二两三四五六七八九十百千万]+/gu;
// Counting words: the number counts things, not money.
const COUNTER = /\s*(?:个|杯|人|位|次|件|斤|公斤|瓶|份|号|楼|层|路|线|站|天|晚|夜|张|本|只|双|盒|包|箱|袋|支|根|条|碗|串|片|克|米|公里|分钟|小时|岁|年|月|周|折|点|期|集|局|台|部|间|栋|室|排|座|%|％|:|：|(?:km|kg|lbs|lb|oz|pcs|pax|people|persons|person|nights|night|days|day|hours|hour|mins|min|am|pm|personnes|nuits|jours|người|đêm|orang|malam)(?![\p{L}]))/iyu;
const BEFORE_NOT_AMOUNT = /(?:\p{Script=Latin}|tháng\s*|ngày\s*|năm\s*|bulan\s*|第|[:：#])$/u;

function sticky(re, s, at) {
  re.lastIndex = at;
  return re.exec(s);
}

// After a currency word: 三块五, 3块5毛 … the tenths.
function jiao(s, at) {
  const m = sticky(/(\d|[一二两三四五六七八九])(?![\d])\s*(?:毛|角)?(?:钱)?/yu, s, at);
  if (!m) return null;
  return { tenths: /\d/.test(m[1]) ? +m[1] : CN_DIGIT[m[1]], end: at + m[0].length };
}

// Whether a currency word at [start, end) is money: it ends the sentence or
// is followed by a space, a sign, a digit or the tenths.
function moneyWordEnds(s, end) {
  const c = s.charAt(end);
  return c === '' || !/[\p{L}]/u.test(c) || /[\d一二两三四五六七八九钱毛角]/u.test(c);
}

// What follows a number: k / 千 / 万 (and the Vietnamese thousands and
// millions), then a currency sign or word. cur: a currency stands next to
// it; code: which (see MARKS).
// Whether the number ending at `end` counts things (3杯, 3 杯, 3 人, 2晚). A
// counter after a space that goes on as a word is that word (35 晚饭, 28 支付宝,
// 15 包子), and a few names are never counters (35支付宝, 20天猫).
const NOT_COUNTED = /\s*(?:支付|天猫|周黑鸭)/yu;
function counts(s, end) {
  const m = sticky(COUNTER, s, end);
  if (!m || sticky(NOT_COUNTED, s, end)) return false;
  return !/^\s/u.test(m[0]) || !/[\p{Script=Han}]/u.test(s.charAt(end + m[0].length));
}

function afterNumber(s, end, value) {
  let cur = false;
  let code = '';
  const mul = sticky(/(k|K|w|W|百|千|万)(?![A-Za-z])(\d(?!\d))?/yu, s, end) || sticky(/\s*(nghìn|ngàn|nghin|ngan|triệu|trieu)(?![\p{L}\p{N}])()/iyu, s, end);
  if (mul) {
    const f = mul[1] === '百' ? 100 : /[kK千nN]/.test(mul[1][0]) ? 1000 : /^t/i.test(mul[1]) ? 1000000 : 10000;
    value = value * f + (mul[2] ? +mul[2] * f / 10 : 0);
    end += mul[0].length;
  }
  // 三百多, 50来块, 两千余元: about that much, taken as said.
  const about = sticky(/[多来余](?=$|[\s\p{P}\p{S}]|块|元|钱)/yu, s, end);
  if (about) end += 1;
  let k = end;
  while (k < s.length && /\s/.test(s[k])) k++;
  const c = k < s.length && AFTER.edge.has(s[k].toLowerCase()) ? sticky(MARK_AFTER, s, end) : null;
  const word = c ? (c[1] !== undefined ? c[1] : c[2]) : '';
  const wordCode = c ? markCode(word) : '';
  if (c && !wordCode) {
    // MOP in small letters: a word, not money.
  } else if (c && /块|^刀$/.test(word) && !moneyWordEnds(s, end + c[0].length)) {
    // 35块午饭 or 2块蛋糕 (2刀纸): money or a count of pieces; taken with the
    // number, it is not enough to make that number the amount.
    end += c[0].length;
  } else if (c && (word !== '钱' || moneyWordEnds(s, end + c[0].length))) {
    cur = true;
    code = wordCode;
    end += c[0].length;
    if (/^[块元]钱?$/.test(word) && !mul) {
      const j = jiao(s, end);
      if (j) { value += j.tenths / 10; end = j.end; }
    } else if (/^[€$£]$/.test(word) && !mul) {
      // 3€50: the cents after the sign.
      const cents = sticky(/\d\d(?![\d.,])/yu, s, end);
      if (cents) { value += +cents[0] / 100; end += 2; }
    }
    const q = sticky(/钱/yu, s, end);
    if (q) end += 1;
  } else if (!mul) {
    const t = sticky(/[毛角]/yu, s, end);
    if (t) { value /= 10; cur = true; code = 'CNY'; end += 1; }
  }
  return { value, end, cur, code, word: cur ? word : '' };
}

// The written forms of a number, tried in this order: points grouping
// thousands before a decimal comma (1.234,56), grouped by commas (1,200.50),
// grouped by spaces (1 200), a decimal comma (3,50), plain (3.5).
// Vietnamese also groups by points (2.500), and so do amounts in dong or
// rupiah in any language.
const POINTS_COMMA = /\d{1,3}(?:\.\d{3})+,\d{1,2}(?![\d.,])/yu;
const POINTS = /\d{1,3}(?:\.\d{3})+(?![\d.])/yu;
const NUMBER_FORMS = [
  POINTS_COMMA,
  /\d{1,3}(?:,\d{3})+(?![\d,])(?:\.\d+)?/yu,
  /\d{1,3}(?:[ \u00a0\u202f]\d{3})+(?!\d)(?:[.,]\d{1,2}(?!\d))?/yu,
  /\d+,\d{1,2}(?![\d,])/yu,
  /\d+(?:\.\d+)?/yu,
];
const NUMBER_FORMS_VI = NUMBER_FORMS.slice(0, 3).concat([POINTS], NUMBER_FORMS.slice(3));

function numberValue(core, pointsGroup) {
  let text = core.replace(/[ \u00a0\u202f]/g, '');
  if (/^\d{1,3}(\.\d{3})+,\d{1,2}$/.test(text)) text = text.replace(/\./g, '').replace(',', '.');
  else if (pointsGroup && /^\d{1,3}(\.\d{3})+$/.test(text)) text = text.replace(/\./g, '');
  else if (/^\d+,\d{1,2}$/.test(text)) text = text.replace(',', '.');
  else text = text.replace(/,(?=\d{3})/g, '').replace(/,(\d{1,2})$/, '.$1');
  return parseFloat(text);
}

// Amount candidates of the sentence with its dates masked: ASCII numbers
// (grouped 1,200 or 1 200, a decimal point, a minus sign that is dropped, a
// currency sign or word before or after, k / 千 / 万) and Chinese numerals.
// code: the currency written next to it (see MARKS), '' when none.
function findAmounts(s, lang) {
  const found = [];
  const digits = /\d+/gu;
  for (let m = digits.exec(s); m; m = digits.exec(s)) {
    const at = m.index;
    if (at > 0 && /[\d.,]/.test(s[at - 1]) && /\d/.test(s[at - 2] || '')) continue;
    const minus = s[at - 1] === '-' ? 1 : 0;
    const before = markBefore(s, at - minus);
    // A number after a word that makes it no amount (tháng 4, iphone15, 第2)
    // is only its own digits: what follows may still be the amount.
    if (!before && BEFORE_NOT_AMOUNT.test(s.slice(Math.max(0, at - 8), at - minus))) continue;
    let core = null;
    for (const re of lang === 'vi' ? NUMBER_FORMS_VI : NUMBER_FORMS) {
      const c = sticky(re, s, at);
      if (c) { core = c[0]; break; }
    }
    digits.lastIndex = at + core.length;
    let after = afterNumber(s, at + core.length, numberValue(core, lang === 'vi'));
    if (lang !== 'vi') {
      // 50.000đ, ₫120.000: thousands, whatever the display language.
      const pts = sticky(POINTS, s, at);
      if (pts && pts[0].length >= core.length) {
        const then = afterNumber(s, at + pts[0].length, numberValue(pts[0], true));
        if (POINT_GROUPED.includes(then.code || (before && before.code))) {
          core = pts[0];
          after = then;
        }
      }
    }
    // A minus before the sign (-€5) is dropped with it.
    const start = before ? before.start - (s[before.start - 1] === '-' ? 1 : 0) : at - minus;
    digits.lastIndex = after.end;
    const cur = !!before || after.cur;
    if (!cur && after.end === at + core.length) {
      // Counted things, times and parts of words are no amounts.
      if (counts(s, after.end) || /[\p{L}]/u.test(s.charAt(after.end)) && !/[\p{Script=Han}]/u.test(s.charAt(after.end))) continue;
      if (/[/-]\d/.test(s.slice(after.end, after.end + 2))) continue;
    }
    // The more particular of two marks (US$12 USD, $12 SGD); else the one after.
    let code = after.code || (before ? before.code : '');
    if (before && (code === '$' || code === '¥') && before.code !== code) code = before.code;
    found.push({ start, end: after.end, value: after.value, cur, code, word: after.word });
  }
  CN_RUN.lastIndex = 0;
  for (let m = CN_RUN.exec(s); m; m = CN_RUN.exec(s)) {
    const run = m[0];
    const value = cnNumber(run);
    if (!Number.isFinite(value)) continue;
    const start = m.index;
    const prev = s.charAt(start - 1);
    // 3块五毛 was read whole with its digits.
    if (/[\d第初周礼拜期号]/.test(prev) || found.some((f) => start >= f.start && start < f.end)) continue;
    const after = afterNumber(s, start + run.length, value);
    CN_RUN.lastIndex = after.end;
    const next = s.charAt(after.end);
    const apart = next === '' || /[\s\p{P}\p{S}\d]/u.test(next);
    if (!after.cur) {
      if (!apart) continue;
      const alone = start === 0 || /[\s\p{P}\p{S}\u0000]/u.test(prev);
      if (!alone && run.length < 2) continue;
    } else if (!apart && !/[\p{Script=Han}]/u.test(next)) {
      continue;
    }
    found.push({ start, end: after.end, value: after.value, cur: after.cur, code: after.code });
  }
  found.sort((a, b) => a.start - b.start);
  // "pound" also weighs ("2 pounds of apples 5"): the currency only where it
  // is plainly the amount's unit, no other amount beside it.
  const weighed = found.filter((f) => WEIGHT_OR_MONEY.test(f.word || '') && (found.length > 1 || /^\s*of(?![\p{L}\p{N}])/iu.test(s.slice(f.end))));
  return weighed.length ? found.filter((f) => !weighed.includes(f)) : found;
}

const WEIGHT_OR_MONEY = /^pounds?$/i;

// A number next to a currency sign or word wins; otherwise the last one. A
// number that counts something (2杯, 3人, 4号线, 3 km) or is a time or part
// of a word is never the amount.
function pickAmount(found) {
  const money = found.filter((f) => f.cur);
  const from = money.length ? money : found;
  return from.length ? from[from.length - 1] : null;
}

// ---- Description and account ---------------------------------------------

// The sentence without the given spans; a space left on both sides of a cut
// becomes one.
function cut(s, spans) {
  let out = '';
  let at = 0;
  for (const sp of spans.slice().sort((a, b) => a.start - b.start)) {
    let piece = s.slice(at, sp.start);
    if (/\s$/.test(out) && /^\s/.test(piece)) piece = piece.replace(/^\s+/, '');
    out += piece;
    at = Math.max(at, sp.end);
  }
  let rest = s.slice(at);
  if (/\s$/.test(out) && /^\s/.test(rest)) rest = rest.replace(/^\s+/, '');
  return out + rest;
}

// Signs of money never belong to a description; currency words only where
// they stand alone ("钱" in "今天 ￥9 钱"), so 元旦 and 钱包 keep theirs.
function dropMoneyWords(d) {
  return d.replace(/[¥￥]/g, '')
    .replace(/(^|\s)(?:块钱|元|块|钱|rmb|cny|yuan|[+＋])(?=\s|$)/giu, '$1');
}

// Words that only say the money went (花了, 花费, 付了, 用了, 消费了, the verb
// said again: 加油加了, 话费充了) or round the amount (一共, 大概, 左右): they
// name nothing, so they leave the description when they stand next to the
// amount or end it. Words that say what kind of money it was (付款, 红包,
// 还了) stay: the type is read from them.
const SPENT = ['花了', '花掉了', '花掉', '花费了', '花费', '花去了', '花去', '付了', '用了', '用掉了', '用掉', '消费了', '吃了', '喝了', '交了', '缴了', '充了'].join('|');
const ROUGHLY = ['一共', '总共', '共计', '合计', '总计', '大概', '大约', '差不多', '(?<![公])共'].join('|');
const FILLER_BEFORE = new RegExp('(?:(?:' + ROUGHLY + ')\\s*)?(?:' + SPENT + ')?\\s*(?:(?:' + ROUGHLY + ')\\s*)?[\\s\\u0000]*$', 'u');
const ROUGH_ALONE = new RegExp('(?:' + ROUGHLY + '|左右|上下)', 'gu');
const FILLER_AFTER = /^[\s\u0000]*(?:左右|上下)/u;
const FILLER_END = new RegExp('(?:(?:' + ROUGHLY + ')\\s*)?(?:' + SPENT + ')$', 'u');
const FILLER_START = new RegExp('^(?:' + SPENT + ')(?=\\S)', 'u');
// English: "spent 12 on lunch", "paid 30 for a taxi", "lunch cost 12".
const FILLER_EN_START = /^(?:i\s+)?(?:spent|paid)\s+(?:on|for)\s+(?=\S)/iu;
const FILLER_EN_END = /\s+(?:cost|costs|spent)$/iu;

// The spans of such words on either side of the amount, in the sentence
// with its dates masked.
function fillerSpans(masked, amount) {
  const spans = [];
  const before = FILLER_BEFORE.exec(masked.slice(0, amount.start));
  if (before && /[^\s\u0000]/u.test(before[0])) spans.push({ start: amount.start - before[0].length, end: amount.start });
  const after = FILLER_AFTER.exec(masked.slice(amount.end));
  if (after) spans.push({ start: amount.end, end: amount.end + after[0].length });
  return spans;
}

// The description without those words at its ends; as it was when nothing
// else would be left ("吃了 35" keeps 吃了).
function dropFiller(desc) {
  let d = desc.trim();
  for (let k = 0; k < 3; k++) {
    const was = d;
    d = d.replace(FILLER_END, '').replace(FILLER_START, '').replace(FILLER_EN_START, '').replace(FILLER_EN_END, '').trim();
    // The verb of the sentence said again before 了: 加油加了 is 加油.
    const again = /(\p{Script=Han})了$/u.exec(d);
    if (again && d.slice(0, -2).includes(again[1])) d = d.slice(0, -2).trim();
    if (d === was) break;
  }
  return /[\p{L}\p{N}]/u.test(d) ? d : desc.trim();
}

// Words for the kinds of account, by the stored type, in every language.
const ACCOUNT_WORDS = [
  ['微信', ['微信', 'wechat', 'wechat pay', 'weixin']],
  ['支付宝', ['支付宝', 'alipay']],
  ['信用卡', ['信用卡', 'credit card', 'carte de crédit', 'carte de credit', 'thẻ tín dụng', 'the tin dung', 'kad kredit', 'クレジットカード', 'クレカ']],
  ['银行卡', ['银行卡', 'bank card', 'debit card', 'carte bancaire', 'carte bleue', 'thẻ ngân hàng', 'the ngan hang', 'kad bank', 'kad debit', '銀行カード', 'デビットカード']],
  ['现金', ['现金', 'cash', 'espèces', 'especes', 'tiền mặt', 'tien mat', 'tunai', '現金']],
];

// Where word stands in text (lower case), whole when it is Latin (Chinese
// beside it ends it: 转到Wise); -1 if not.
function wordAt(text, word) {
  const latin = /[a-z]/.test(word);
  let i = text.indexOf(word);
  while (i >= 0) {
    if (!latin) return i;
    const a = text.charAt(i - 1);
    const b = text.charAt(i + word.length);
    if (!/[\p{Script=Latin}\p{N}]/u.test(a) && !/[\p{Script=Latin}\p{N}]/u.test(b)) return i;
    i = text.indexOf(word, i + 1);
  }
  return -1;
}

// The account the sentence names: an account's own name (the longest), else
// a kind of account (微信, Alipay, credit card …) the book has. Cards are
// left out when the sentence pays a card back: there the card is where the
// money goes.
function namedAccount(book, text, noCards, namesOnly) {
  const accs = ((book && book.accounts) || []).filter((a) => a && !(noCards && a.type === '信用卡'));
  // Found in lower case, where positions stay those of the text; one whose
  // lower case is longer (İ) is matched as written.
  let lower = text.toLowerCase();
  if (lower.length !== text.length) lower = text;
  let best = null;
  for (const a of accs) {
    const name = String(a.name || '').trim().toLowerCase();
    if (name.length < 2) continue;
    const at = wordAt(lower, name);
    if (at >= 0 && (!best || name.length > best.end - best.start)) best = { acc: a, start: at, end: at + name.length };
  }
  if (best || namesOnly) return best;
  for (const [type, words] of ACCOUNT_WORDS) {
    const acc = accs.find((a) => a.type === type);
    if (!acc) continue;
    for (const w of words) {
      const at = wordAt(lower, w);
      if (at >= 0 && (!best || w.length > best.end - best.start)) best = { acc, start: at, end: at + w.length };
    }
  }
  return best;
}

// Every account the sentence names, by its name or its kind, in the order
// they stand; a mention inside a longer one (信用卡 in 招商信用卡) is that one.
function namedAccounts(book, text) {
  const accs = ((book && book.accounts) || []).filter((a) => a);
  let lower = text.toLowerCase();
  if (lower.length !== text.length) lower = text;
  const found = [];
  for (const a of accs) {
    const name = String(a.name || '').trim().toLowerCase();
    const at = name.length < 2 ? -1 : wordAt(lower, name);
    if (at >= 0) found.push({ acc: a, start: at, end: at + name.length });
  }
  for (const [type, words] of ACCOUNT_WORDS) {
    const kind = accs.filter((a) => a.type === type);
    // A kind names an account only where the book has one of it.
    if (kind.length !== 1) continue;
    for (const w of words) {
      const at = wordAt(lower, w);
      if (at >= 0) found.push({ acc: kind[0], start: at, end: at + w.length });
    }
  }
  const inside = (x) => found.some((y) => y !== x && y.start <= x.start && y.end >= x.end && y.end - y.start > x.end - x.start);
  const seen = new Set();
  return found.filter((x) => !inside(x)).sort((x, y) => x.start - y.start)
    .filter((x) => !seen.has(x.acc.id) && seen.add(x.acc.id));
}

// Money moved between two of the user's own accounts, named in the order
// it went: 支付宝转到银行卡, 从工行卡转入支付宝, 银行卡充值微信; 转来 says it came
// from the second.
const OWN_TRANSFER = /转|充值|提现|存入|存到|存进|取出|取现|取钱|取款|→|->/u;
const CAME_FROM = /转来|转回来/u;
// Sent to someone through one of them (支付宝给微信好友转账) is no such move.
const TO_SOMEONE = /好友|朋友|同事|同学|老婆|老公|爸|妈|哥|姐|弟|妹|儿子|女儿|房东/u;

// ---- Loans ----------------------------------------------------------------

// Money lent or borrowed is no income or spending: 借给小王 / 借钱给小王 / lent
// Tom lends; 借了小李 / 向小李借 / 跟小李借 / borrowed from Tom borrows. 借了钱给
// is read as lending first.
const LEND = [
  /借(?:了)?(?:钱|点钱)?给(?:了)?\s*([^\s\d，,。]+)/u,
  /(?<!\p{L})(?:lent|lend|loaned)\s+(?:money\s+)?(?:to\s+)?(\p{L}[\p{L}'’-]*)/iu,
];
const BORROW = [
  /(?:向|跟|找|问|从)\s*([^\s\d，,。]+?)\s*(?:那里|那儿|那|处)?借/u,
  /借了\s*([^\s\d，,。]+)/u,
  /(?<!\p{L})borrow(?:ed)?\s+(?:money\s+)?from\s+(\p{L}[\p{L}'’-]*)/iu,
];

// { dir: 'out' (lent) | 'in' (borrowed), person } or null.
function loanOf(text) {
  for (const [dir, forms] of [['out', LEND], ['in', BORROW]]) {
    for (const re of forms) {
      const m = re.exec(text);
      if (!m) continue;
      const person = m[1].replace(/(?:的钱|的|钱|了)$/u, '');
      if (!person || /^(?:钱|了)$/.test(person)) continue;
      return { dir, person };
    }
  }
  return null;
}

// A loan paid back. Money lent comes back: 小王还我 / 小王还了我 / 小王还给我
// / 收到小王还款 / Tom paid me back; money borrowed goes back: 还给小王 /
// 还小王钱 / paid back Tom. `dir` is the loan's: 'out' lent, 'in' borrowed.
const PAID_BACK = [
  ['out', /([^\s\d，,。]+?)\s*(?:把钱)?还(?:了|清)?(?:给)?我/u],
  ['out', /收到\s*([^\s\d，,。]+?)\s*(?:的)?还(?:款|的钱|钱)/u],
  ['in', /还(?:了|清)?给\s*([^\s\d，,。]+)/u],
  ['in', /还(?:了|清)?\s*([^\s\d，,。]+?)(?:的)?钱/u],
  ['out', /(?<!\p{L})(\p{L}[\p{L}'’-]*)\s+(?:paid|pays|paying)\s+me\s+back(?!\p{L})/iu],
  ['out', /(?<!\p{L})(\p{L}[\p{L}'’-]*)\s+(?:repaid|repays)\s+me(?!\p{L})/iu],
  ['in', /(?<!\p{L})(?:paid|pay)\s+back\s+(?!me(?!\p{L}))(\p{L}[\p{L}'’-]*)/iu],
  ['in', /(?<!\p{L})(?:repaid|repay)\s+(?!me(?!\p{L}))(\p{L}[\p{L}'’-]*)/iu],
];

// { dir, person, open: the open loans of that person and direction } or null.
function paidBackOf(book, text) {
  for (const [dir, re] of PAID_BACK) {
    const m = re.exec(text);
    if (!m) continue;
    const person = m[1].replace(/^(?:收到|今天|刚刚|刚)/u, '').replace(/(?:的钱|的|钱|了)$/u, '');
    if (!person || /^(?:钱|了|我)$/.test(person)) continue;
    const who = person.toLowerCase();
    const open = ((book && book.loans) || []).filter((l) => l && !l.settled && l.dir === dir && String(l.person || '').trim().toLowerCase() === who);
    return { dir, person, open };
  }
  return null;
}

const PART_BACK = '借贷里记的金额和这笔不一样：请在「借贷往来」里处理';

// A typed amount to the nearest cent, an exact half of the decimal as typed
// going up (10.005 is 10.01): the amount stored is the amount every row and
// total shows.
export function typedCents(x) {
  const n = Number(x);
  if (!Number.isFinite(n)) return n;
  return Math.sign(n) * Math.round(Number((Math.abs(n) * 100).toPrecision(15))) / 100;
}

// ---- The sentence ---------------------------------------------------------

// The category and type a description gets, as quick entry gives them: the
// type the words say, else the category's (so 退货 is income 退款). `type`,
// when given ('in' or 'out'), is kept and the category is one of that type.
export function classifyEntry(book, desc, lang, type) {
  if (type === 'in' || type === 'out') return { type, cat: classify(book || {}, desc, type, lang) };
  const said = typeWords(desc);
  const cat = classify(book || {}, desc, said, lang);
  // Own money put into a fund goes out, taken out of it comes in; neither counts.
  const move = cat === REPAYMENT_CAT ? ownMoveOf(desc) : '';
  return { type: said || move || catType(book, cat) || 'out', cat };
}

// The messages of an amount in a currency the book cannot take (the code
// goes between the two parts).
const NO_ACCOUNT_IN = ['没有币种为 ', ' 的账户：先添加一个再记这笔'];
const WHICH_DOLLAR = ['「$」可能是 ', ' 中的一种：请写明币种，比如 '];
const FOREIGN_LOAN = '借出和借入还只能用人民币记';
const CROSS_CURRENCY = '两个账户的币种不同，还不能直接转账';

// The currency a mark (see MARKS) names in this book, or { error }. An
// account the text names in one of the mark's currencies settles it ("$12
// DBS", DBS kept in Singapore dollars); else the mark's first currency when
// the book keeps it (the US dollar for "$"; for "¥" the yuan, or the yen in
// Japanese); else the one other currency of the mark the book keeps (a "$"
// in a book whose only dollars are Singapore dollars); two or more: the user
// says which; none: the mark's first, which then has no account.
function settleCurrency(book, code, lang, text, repay) {
  const choices = code === '$' ? DOLLARS : code === '¥' ? (lang === 'ja' ? ['JPY', YUAN] : [YUAN, 'JPY']) : [code];
  if (choices.length === 1) return code;
  const b = book || {};
  const named = namedAccount({ accounts: (b.accounts || []).filter((a) => a && choices.includes(accountCurrency(a))) }, text, repay);
  if (named) return accountCurrency(named.acc);
  if (accountsIn(b, choices[0]).length) return choices[0];
  const kept = choices.slice(1).filter((c) => accountsIn(b, c).length);
  if (kept.length > 1) return { error: WHICH_DOLLAR[0] + kept.join(' / ') + WHICH_DOLLAR[1] + kept[0] + ' 12' };
  return kept.length ? kept[0] : choices[0];
}

// What Enter would add for the sentence, read on the day `today`
// (YYYY-MM-DD, today by default) in the display language `lang` against
// `book` (its accounts, rules and habits):
// - null when there is nothing to add: no text or no amount;
// - { error } when the sentence names a day no calendar has (3月32日), or an
//   amount in a currency the book keeps no account in (or a "$" that could
//   be several of its currencies): the message to show; it is never booked
//   on another day or in another currency;
// - else the record: { date, desc, amount, type, cat, accountId, source },
//   `tags` for #words, `reimburse: true` for spending to be claimed back,
//   `currency` when the sentence writes one by the amount (the account is
//   then one kept in it: the one named, else the first), and `toAccountId`
//   and `repayment: true` when it pays a card back; type 'transfer' with
//   `toAccountId` for money moved between two accounts the sentence names;
//   for money lent or borrowed type 'loan' and `loan: { dir, person }`, to be
//   booked as a loan from or into accountId; for a loan paid back in full
//   type 'loan' and `settle: { id, dir, person }`, settled into accountId;
// The type follows the words (income, spending) where they say one, else the
// category; the category is always one of that type. The amount is in cents
// and may be 0, which addTx refuses.
export function parseQuick(text, opts) {
  const o = opts || {};
  const s = String(text === null || text === undefined ? '' : text).trim();
  if (!s) return null;
  const lang = o.lang || 'zh';
  const book = o.book || null;
  const cal = calendar(o.today || todayDate());
  const dates = findDates(s, cal, lang);
  const bad = dates.find((d) => typeof d.value !== 'string');
  if (bad) return { error: '没有这个日期：' + bad.text };
  // Dates are masked, not removed, so the amount's neighbours stay as typed.
  let masked = s;
  for (const d of dates) masked = masked.slice(0, d.start) + '\u0000'.repeat(d.end - d.start) + masked.slice(d.end);
  const amount = pickAmount(findAmounts(masked, lang));
  if (!amount) return null;
  const date = dates.reduce((min, d) => (d.value < min ? d.value : min), cal.iso);
  const bare = dropMoneyWords(cut(s, dates.concat([amount]))).trim();
  const lean = dropMoneyWords(cut(s, dates.concat([amount], fillerSpans(masked, amount)))).trim();
  const rest = /[\p{L}\p{N}]/u.test(lean) ? lean : bare.replace(ROUGH_ALONE, '').trim();
  const repay = isRepayment(rest);
  // A currency written by the amount sends it to an account kept in that
  // currency; an amount is never booked as another currency's.
  let view = book;
  let cur = '';
  if (amount.code) {
    cur = settleCurrency(book, amount.code, lang, rest, repay);
    if (cur.error) return cur;
    const accs = accountsIn(book || {}, cur);
    // A book without accounts keeps its entries unassigned, which is yuan.
    if (!accs.length && !(cur === YUAN && !((book && book.accounts) || []).length)) {
      return { error: NO_ACCOUNT_IN[0] + cur + NO_ACCOUNT_IN[1], currency: cur };
    }
    view = Object.assign({}, book, { accounts: accs });
  } else if (repay && book && (book.accounts || []).length) {
    // A card paid back in the currency it is kept in: the one of the card
    // named by its name, else that of the paying account.
    const card = namedAccount({ accounts: book.accounts.filter((a) => a && a.type === '信用卡') }, rest, false, true);
    const payer = namedAccount(book, rest, true);
    const c = accountCurrency(card ? card.acc : payer ? payer.acc : book.accounts[0]);
    if (card && payer && accountCurrency(payer.acc) !== c) return { error: CROSS_CURRENCY };
    view = Object.assign({}, book, { accounts: accountsIn(book, c) });
  }
  const named = namedAccount(view, rest, repay);
  let desc = rest;
  if (named && !repay && /^\s?$/.test(rest.charAt(named.start - 1)) && /^\s?$/.test(rest.charAt(named.end))) {
    desc = cut(rest, [named]).trim();
  }
  desc = dropFiller(desc) || '记账';
  // #出差 #客户A: tags, out of the description.
  const tags = [];
  desc = desc.replace(HASH_TAG, (m, lead, tag) => { if (!tags.includes(tag)) tags.push(tag); return lead; }).replace(/\s{2,}/g, ' ').trim() || '记账';
  // Spending to be claimed back (出差打车 50 待报销) is spending marked so,
  // the words left out: the list marks it 待报销.
  const claim = CLAIM.test(desc);
  if (claim) desc = desc.replace(CLAIM_WORDS, ' ').replace(/\s{2,}/g, ' ').trim() || '记账';
  const record = { date, desc, amount: typedCents(Math.abs(amount.value)), type: 'out', cat: '', accountId: null, source: QUICK_SOURCE };
  if (tags.length) record.tags = tags;
  if (cur) record.currency = cur;
  if (!repay && OWN_TRANSFER.test(rest) && !TO_SOMEONE.test(rest)) {
    const both = namedAccounts(view, rest);
    if (both.length === 2) {
      const [from, to] = CAME_FROM.test(rest) ? [both[1], both[0]] : both;
      if (accountCurrency(from.acc) !== accountCurrency(to.acc)) return { error: CROSS_CURRENCY };
      record.type = 'transfer';
      record.cat = '转账';
      record.accountId = from.acc.id;
      record.toAccountId = to.acc.id;
      return record;
    }
  }
  const back = repay ? null : paidBackOf(book, desc);
  // Money lent coming back is always read so; money borrowed going back
  // only to someone the book has borrowed from (还给 may name anything).
  if (back && (back.dir === 'out' || back.open.length)) {
    const loan = back.open.find((l) => typedCents(Math.abs(Number(l.amount) || 0)) === record.amount);
    if (loan) {
      const accs = ((view && view.accounts) || []).map((a) => a && String(a.id));
      record.type = 'loan';
      record.settle = { id: loan.id, dir: loan.dir, person: loan.person };
      // Where the panel settles it by default: the loan's own account.
      record.accountId = named ? named.acc.id : loan.accountId && accs.includes(String(loan.accountId)) ? String(loan.accountId) : defaultAccountId(view);
      const to = ((view && view.accounts) || []).find((a) => a && a.id === record.accountId);
      if ((cur && cur !== YUAN) || accountCurrency(to) !== YUAN) return { error: FOREIGN_LOAN, currency: cur || accountCurrency(to) };
      return record;
    }
    if (back.open.length) return { error: PART_BACK };
    // Lent before the book kept loans: the money is back, and it was never spending.
    record.type = 'in';
    record.cat = REPAYMENT_CAT;
    record.accountId = named ? named.acc.id : defaultAccountId(view);
    return record;
  }
  const loan = repay ? null : loanOf(desc);
  if (loan) {
    record.type = 'loan';
    record.cat = '';
    record.loan = loan;
    record.accountId = named ? named.acc.id : defaultAccountId(view);
    // Money lent and borrowed is counted in yuan only.
    const from = ((view && view.accounts) || []).find((a) => a && a.id === record.accountId);
    if ((cur && cur !== YUAN) || accountCurrency(from) !== YUAN) return { error: FOREIGN_LOAN, currency: cur || accountCurrency(from) };
    return record;
  }
  if (repay) {
    const r = repaymentEntry(view || { accounts: [] }, rest, { fromAccountId: named ? named.acc.id : null });
    record.type = r.type;
    record.cat = r.cat;
    record.accountId = r.accountId === undefined ? null : r.accountId;
    if (r.toAccountId) record.toAccountId = r.toAccountId;
    record.repayment = true;
    return record;
  }
  const c = classifyEntry(book, desc, lang, claim ? 'out' : '');
  if (claim) record.reimburse = true;
  record.cat = c.cat;
  record.type = c.type;
  record.accountId = named ? named.acc.id : defaultAccountId(view);
  // Cash taken out (ATM取钱, 银行卡 取现) arrives in cash and leaves any other account.
  if (record.cat === REPAYMENT_CAT && WITHDRAWN.test(desc) && !typeWords(desc)) {
    const acc = ((view && view.accounts) || []).find((a) => a && a.id === record.accountId);
    record.type = acc && acc.type !== '现金' ? 'out' : 'in';
  }
  // Money sent to a person (给妈妈转账, 转账给小王) leaves the book: spent or
  // given, never an uncounted move between the user's own accounts.
  if (record.cat === REPAYMENT_CAT && record.type === 'out' && toPerson(book, desc)) {
    const again = classify(book || {}, desc.replace(TRANSFER_WORDS, ' '), 'out', lang);
    record.cat = again === REPAYMENT_CAT || again === '其他支出' ? '人情往来' : again;
  }
  return record;
}

const TRANSFER_WORDS = /转账|转钱|转/g;
const HASH_TAG = /(^|\s)[#＃]([^\s#＃]+)/gu;
const CLAIM_WORDS = /(?:待|可|要|需要?|能|可以|去|回头)报销|(?<!\p{L})(?:to be reimbursed|reimbursable|will be reimbursed|expense claim|claimable)(?!\p{L})/giu;
// 垫付 (paid for someone) says it too, and stays in the description.
const CLAIM = new RegExp(CLAIM_WORDS.source + '|垫付', 'iu');
const WITHDRAWN = /取现|取钱|取款/;

// A transfer to someone: "给" names whom, and no account of the book (nor
// 自己) is where the money goes. What it was sent with (支付宝转账给张三)
// does not matter, only where it went.
function toPerson(book, desc) {
  const m = /给\s*([^\s\d，,。]+)/u.exec(desc);
  if (!m || /自己|我的/.test(desc)) return false;
  const to = m[1];
  const names = ((book && book.accounts) || []).map((a) => String((a && a.name) || '')).filter((n) => n.length > 1);
  return !names.some((n) => to.includes(n)) && !/支付宝|微信|银行|卡|余额宝|零钱|账户/.test(to);
}

const TYPE_WORD = { in: '收入', out: '支出', transfer: '转账' };
const LOAN_WORD = { out: '借出', in: '借入' };
const SETTLE_WORD = { out: '收回借出', in: '还清借入' };

// The preview line of a parsed sentence, written as the page writes (the
// translation pass shows it in the display language): date · description ·
// type and amount · category · account. `money(amount, currency)` writes the
// amount in the account's currency (the page's, which masks hidden amounts).
export function quickPreview(book, q, money) {
  if (!q) return '';
  if (q.error) return q.error;
  if (!q.amount) return '';
  const acc = ((book && book.accounts) || []).find((a) => a && String(a.id) === String(q.accountId));
  const cur = accountCurrency(acc);
  const account = q.toAccountId
    ? accountName(book, q.accountId) + ' → ' + accountName(book, q.toAccountId)
    : accountName(book, q.accountId);
  if (q.loan) return [q.date, q.loan.person, LOAN_WORD[q.loan.dir] + ' ' + money(q.amount, cur), account].join(' · ');
  if (q.settle) return [q.date, q.settle.person, SETTLE_WORD[q.settle.dir] + ' ' + money(q.amount, cur), account].join(' · ');
  return [q.date, q.desc, TYPE_WORD[q.type] + ' ' + money(q.amount, cur), q.cat, account].concat(q.reimburse ? ['待报销'] : [], (q.tags || []).map((t) => '#' + t)).join(' · ');
}
