// Cost of reading one quick-entry sentence and writing its preview line, as
// each keystroke does: 10,000 varied sentences in the six languages (dates,
// amounts in every written form and several currencies, accounts,
// repayments, words that match no category) against a book with user rules,
// learned habits and accounts in four other currencies. The preview is
// translated into the sentence's language as the page's pass would. Runs on
// the pure modules in Node; prints figures only.
//
//   node bench/quick.js [sentences]
'use strict';
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const ROOT = path.resolve(__dirname, '..');
const COUNT = Number(process.argv[2]) || 10000;
const load = (p) => import(pathToFileURL(path.join(ROOT, 'page', 'js', p)).href);

// A small fixed generator, so every run reads the same sentences.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = {
  zh: ['午饭', '打车', '工资到账', '房租', '超市买菜', '咖啡', '电费', '聚餐', '理发', '3号线 地铁', '还信用卡', '信用卡还款', '支付宝 午饭', '微信红包', '买了2杯奶茶', '公交 23路', '社区菜市场东门水果摊', '元旦 礼物'],
  en: ['lunch', 'taxi', 'salary received', 'rent', 'groceries', 'coffee with Sam', 'gas bill', 'dinner', 'haircut', 'credit card dinner', '2 coffees', 'refund from shop'],
  fr: ['déjeuner', 'taxi', 'salaire reçu', 'loyer', 'courses', 'café', 'pharmacie', 'remboursement', 'resto avec Léa'],
  vi: ['ăn trưa', 'đi taxi', 'nhận lương', 'tiền nhà', 'cà phê', 'tiền điện', 'đi chợ', 'an trua'],
  ms: ['makan tengah hari', 'teksi', 'gaji masuk', 'sewa rumah', 'kopi', 'bil elektrik', 'barang dapur'],
  ja: ['昼食', 'タクシー', '給料入金', '家賃', 'コーヒー', '電気代', '飲み会', 'コンビニ'],
};
const DATES = {
  zh: ['', '', '昨天', '前天', '3号', '12月3日', '上周五', '周三', '上个月15号', '2024-04-15', '4/20', '3月32日'],
  en: ['', '', 'yesterday', 'today', 'last Friday', 'Dec 3', '3rd of April', 'on Monday'],
  fr: ['', '', 'hier', 'avant-hier', "aujourd'hui", 'vendredi dernier', '3 déc.'],
  vi: ['', '', 'hôm qua', 'hôm kia', 'hôm nay', 'thứ sáu tuần trước', 'ngày 3/4'],
  ms: ['', '', 'semalam', 'kelmarin', 'hari ini', 'Jumaat lepas', '2 Disember'],
  ja: ['', '', '昨日', '一昨日', '今日', '先週の金曜日', '12月3日'],
};

function amountText(r, lang) {
  const n = Math.floor(r() * 3000) + 1;
  const forms = [String(n), (n / 10).toFixed(1), '¥' + n, n + '元', n + '块',
    n >= 1000 ? n.toLocaleString('en-US') : String(n), (n / 1000).toFixed(1) + 'k'];
  // Other currencies, some with an account in the book and some without.
  forms.push('€' + n, (n / 100).toFixed(2).replace('.', ',') + ' €', 'RM' + n, n + '円', '$' + n, n + ' USD', n + '港币', n + '.000đ');
  if (lang === 'zh') forms.push('三十', '两千五', '三块五', '一百二十五');
  if (lang === 'fr') forms.push((n / 100).toFixed(2).replace('.', ','));
  return forms[Math.floor(r() * forms.length)];
}

function sentences(count) {
  const r = rng(16);
  const langs = Object.keys(WORDS);
  const out = [];
  for (let i = 0; i < count; i++) {
    const lang = langs[Math.floor(r() * langs.length)];
    const pick = (xs) => xs[Math.floor(r() * xs.length)];
    const parts = [pick(DATES[lang]), pick(WORDS[lang]), amountText(r, lang)].filter(Boolean);
    // Word order varies as people type.
    if (r() < 0.3) parts.reverse();
    out.push([lang, parts.join(r() < 0.2 && lang === 'zh' ? '' : ' ')]);
  }
  return out;
}

function book() {
  const b = {
    txs: [], learned: {}, rules: [], budget: 0, catBudgets: {}, recurring: [], goals: [], loans: [],
    customCats: { in: [], out: [] },
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 0 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
      { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
      { id: 'wechat', name: '微信', type: '微信', initial: 0 },
      { id: 'card', name: '招商信用卡', type: '信用卡', initial: -2000, limit: 20000 },
      { id: 'n26', name: 'N26', type: '银行卡', initial: 0, currency: 'EUR' },
      { id: 'maybank', name: 'Maybank', type: '银行卡', initial: 0, currency: 'MYR' },
      { id: 'chase', name: 'Chase', type: '信用卡', initial: 0, currency: 'USD' },
      { id: 'dbs', name: 'DBS', type: '银行卡', initial: 0, currency: 'SGD' },
    ],
  };
  for (let i = 0; i < 30; i++) b.rules.push({ keyword: '商户' + i, cat: '购物' });
  for (let i = 0; i < 300; i++) b.learned['习惯关键词' + i] = '餐饮';
  return b;
}

function pct(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

async function main() {
  const { parseQuick, quickPreview } = await load('ledger/quick.js');
  const { fmtIn } = await load('ledger/accounts.js');
  const { setLang, trText } = await load('i18n.js');
  const b = book();
  const list = sentences(COUNT);
  const one = ([lang, s]) => {
    setLang(lang);
    const line = quickPreview(b, parseQuick(s, { today: '2024-05-04', lang, book: b }), fmtIn);
    return trText(line);
  };
  // Warm up the tables and the engine's first-use work once.
  for (const x of list.slice(0, 200)) one(x);
  const times = [];
  let shown = 0;
  for (const x of list) {
    const t0 = process.hrtime.bigint();
    const line = one(x);
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (line) shown++;
  }
  times.sort((a, b2) => a - b2);
  const total = times.reduce((a, t) => a + t, 0);
  console.log(`quick entry: ${COUNT} sentences in six languages, ${shown} with a preview line`);
  console.log(`  per sentence (parse + preview + translation): p50 ${pct(times, 0.5).toFixed(4)} ms, p99 ${pct(times, 0.99).toFixed(4)} ms, max ${times[times.length - 1].toFixed(3)} ms, mean ${(total / COUNT).toFixed(4)} ms`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
