// Column headings of statements written in the page's other languages (en,
// fr, vi, ms, ja), each turned into the Chinese heading the table reader
// already knows, so that one set of column rules serves every file. A
// heading is matched after trimming, ignoring case and accents; a currency it
// names ("Amount (EUR)", "Withdrawals ($)") is kept beside the translation.

// Chinese heading → its names abroad, by language.
const HEADINGS = [
  ['交易日期', {
    en: ['date', 'transaction date', 'trans date', 'trans. date', 'txn date', 'date of transaction', 'completed date', 'started date'],
    fr: ['date', 'date de transaction', "date d'operation", 'date operation', "date de l'operation", 'date de la transaction'],
    vi: ['ngay', 'ngay giao dich', 'ngay gd', 'thoi gian giao dich'],
    ms: ['tarikh', 'tarikh transaksi', 'tarikh urus niaga'],
    ja: ['日付', '取引日', '利用日', 'ご利用日', 'お取引日', '取引日付'],
  }],
  ['记账日期', {
    en: ['posting date', 'posted date', 'date posted', 'post date', 'booking date', 'book date', 'settlement date'],
    fr: ['date de comptabilisation', 'date de reservation', 'date comptable', "date d'inscription", 'date de reglement'],
    vi: ['ngay hach toan', 'ngay ghi so'],
    ms: ['tarikh pos', 'tarikh posting', 'tarikh diposkan'],
    ja: ['記帳日', '計上日', '入出金日'],
  }],
  ['起息日期', {
    en: ['value date'],
    fr: ['date de valeur', 'date valeur'],
    vi: ['ngay hieu luc', 'ngay gia tri'],
    ms: ['tarikh nilai'],
    ja: ['起算日'],
  }],
  ['时间', {
    en: ['time'], fr: ['heure'], vi: ['gio'], ms: ['masa'], ja: ['時刻', '時間'],
  }],
  // The amount after fees (PayPal's Net) before the amount before them (Gross).
  ['交易金额', {
    en: ['amount', 'transaction amount', 'amt', 'net', 'net amount', 'value', 'sum'],
    fr: ['montant', "montant de l'operation", 'montant de la transaction', 'net', 'valeur'],
    vi: ['so tien', 'so tien giao dich', 'gia tri'],
    ms: ['amaun', 'jumlah', 'amaun transaksi', 'nilai'],
    ja: ['金額', '取引金額', '利用金額', 'ご利用金額', 'お取引金額'],
  }],
  ['发生额', {
    en: ['gross', 'gross amount'], fr: ['brut', 'montant brut'], vi: ['tong'], ms: ['kasar'], ja: ['総額'],
  }],
  ['收入', {
    en: ['credit', 'credits', 'credit amount', 'deposit', 'deposits', 'deposit amount', 'paid in', 'money in', 'in', 'received', 'credit (+)'],
    fr: ['credit', 'credits', 'montant credit', 'recette', 'recettes', 'entree', 'entrees', 'encaissement'],
    vi: ['ghi co', 'tien vao', 'so tien ghi co', 'phat sinh co', 'gui vao'],
    ms: ['kredit', 'deposit', 'masuk', 'wang masuk', 'amaun kredit'],
    ja: ['入金', '入金額', 'お預り金額', 'お預入金額', '預入金額', '入金金額', 'お預り'],
  }],
  ['支出', {
    en: ['debit', 'debits', 'debit amount', 'withdrawal', 'withdrawals', 'withdrawal amount', 'paid out', 'money out', 'out', 'spent', 'debit (-)'],
    fr: ['debit', 'debits', 'montant debit', 'depense', 'depenses', 'sortie', 'sorties', 'decaissement'],
    vi: ['ghi no', 'tien ra', 'so tien ghi no', 'phat sinh no', 'rut ra'],
    ms: ['debit', 'pengeluaran', 'keluar', 'wang keluar', 'amaun debit'],
    ja: ['出金', '出金額', 'お支払金額', 'お引出金額', '支払金額', '引出金額', '出金金額', 'お引出し'],
  }],
  ['交易对方', {
    en: ['payee', 'counterparty', 'beneficiary', 'name', 'partner name', 'payee name', 'description of payee', 'merchant', 'payer', 'recipient', 'payee/payer', 'merchant name', 'counterparty name'],
    fr: ['beneficiaire', 'tiers', 'contrepartie', 'nom', 'nom du partenaire', 'nom du beneficiaire', 'beneficiaire / donneur d\'ordre', 'destinataire', 'commercant'],
    vi: ['nguoi thu huong', 'doi tac', 'ten', 'nguoi nhan', 'ben nhan', 'doi tuong'],
    ms: ['penerima', 'nama', 'pihak', 'penerima bayaran', 'peniaga'],
    ja: ['相手', '取引先', '利用店名', 'ご利用店名', '支払先', '振込先', 'お取引先', '利用先'],
  }],
  // Where a card paid: names a payment whose description says only how.
  ['交易地点', {
    en: ['location', 'merchant location', 'transaction location', 'place of transaction'],
    fr: ['lieu', 'lieu de transaction', "lieu de l'operation"],
    vi: ['dia diem', 'dia diem giao dich', 'noi giao dich'],
    ms: ['lokasi', 'lokasi transaksi', 'tempat'],
    ja: ['利用場所', 'ご利用場所', '利用地'],
  }],
  ['摘要', {
    en: ['description', 'details', 'transaction details', 'narrative', 'particulars', 'transaction description', 'text', 'item title', 'subject'],
    fr: ['libelle', 'description', 'details', 'intitule', "libelle de l'operation", 'libelle operation', 'nature de l\'operation'],
    vi: ['mo ta', 'mo ta giao dich', 'dien giai', 'noi dung', 'chi tiet', 'noi dung giao dich', 'dien giai giao dich'],
    ms: ['keterangan', 'butiran', 'perihal', 'deskripsi', 'huraian', 'butiran transaksi'],
    ja: ['摘要', '内容', '取引内容', '明細', '詳細', 'お取引内容', 'ご利用内容'],
  }],
  ['备注', {
    en: ['memo', 'note', 'notes', 'comment', 'comments'],
    fr: ['memo', 'note', 'notes', 'commentaire', 'remarque'],
    vi: ['ghi chu'],
    ms: ['memo', 'catatan', 'nota'],
    ja: ['メモ', '備考'],
  }],
  ['用途', {
    en: ['reference', 'ref', 'payment reference', 'customer reference', 'ref.'],
    fr: ['reference', 'communication', 'motif', 'reference du paiement'],
    vi: ['tham chieu'],
    ms: ['rujukan'],
    ja: ['参照', '参照番号'],
  }],
  ['分类', {
    en: ['category'], fr: ['categorie'], vi: ['danh muc'], ms: ['kategori'], ja: ['カテゴリ', 'カテゴリー', '費目'],
  }],
  ['交易状态', {
    en: ['status', 'state'], fr: ['statut', 'etat'], vi: ['trang thai'], ms: ['status'], ja: ['状態', 'ステータス'],
  }],
  ['交易单号', {
    en: ['transaction id', 'transaction number', 'txn id', 'id', 'transaction reference', 'fitid', 'reference number', 'ref no', 'ref. no.'],
    fr: ['id de transaction', 'identifiant de transaction', 'numero de transaction', 'n° de transaction'],
    vi: ['ma giao dich', 'so giao dich', 'ma gd', 'so tham chieu', 'so but toan'],
    ms: ['id transaksi', 'no transaksi', 'no. transaksi', 'nombor transaksi', 'no rujukan', 'no. rujukan', 'nombor rujukan'],
    ja: ['取引番号', '取引id', '取引ID'],
  }],
  ['币种', {
    en: ['currency', 'ccy'], fr: ['devise', 'monnaie'], vi: ['tien te', 'loai tien'], ms: ['mata wang'], ja: ['通貨'],
  }],
  ['余额', {
    en: ['balance', 'running balance', 'balance after', 'closing balance'],
    fr: ['solde', 'solde apres operation'],
    vi: ['so du', 'so du cuoi'],
    ms: ['baki', 'baki akhir'],
    ja: ['残高', '差引残高', 'お取引後残高'],
  }],
  ['交易类型', {
    en: ['type', 'transaction type', 'trans type', 'txn type'],
    fr: ['type', 'type de transaction', "type d'operation", 'type operation'],
    vi: ['loai giao dich', 'loai'],
    ms: ['jenis', 'jenis transaksi', 'jenis urus niaga'],
    ja: ['取引種別', '種別', '区分', '入出金区分'],
  }],
  // A column that names the direction of each row.
  ['借贷标志', {
    en: ['debit/credit', 'balance impact', 'dr/cr', 'cr/dr', 'd/c', 'credit/debit', 'debit or credit'],
    fr: ['sens', 'debit/credit', 'credit/debit'],
    vi: ['no/co', 'co/no'],
    ms: ['debit/kredit', 'kredit/debit'],
    ja: ['入出金', '入払区分'],
  }],
  // What a card paid abroad, in the currency of the place: not what the
  // account moved.
  ['原币金额', {
    en: ['amount (foreign currency)', 'foreign currency amount', 'original amount', 'foreign amount', 'original currency amount', 'amount in foreign currency', 'local amount'],
    fr: ["montant d'origine", 'montant en devise', 'montant devise', 'montant (devise etrangere)'],
    vi: ['so tien nguyen te', 'so tien goc'],
    ms: ['amaun asal'],
    ja: ['現地通貨額', '外貨金額'],
  }],
  ['原币币种', {
    en: ['type foreign currency', 'foreign currency type', 'original currency', 'foreign currency', 'local currency'],
    fr: ["devise d'origine", 'devise originale', 'type de devise etrangere'],
    vi: ['nguyen te'],
    ms: ['mata wang asal'],
    ja: ['現地通貨'],
  }],
  // The card a row was paid with: names the account (its last four digits)
  // and makes the file a card statement.
  ['卡号末四位', {
    en: ['card', 'card number', 'card no', 'card member', 'cardmember'],
    fr: ['numero de carte', 'n° de carte'],
    vi: ['so the'],
    ms: ['no kad', 'no. kad', 'nombor kad'],
    ja: ['カード番号'],
  }],
  // Fees, taxes and the like are not what a row adds to the book.
  ['手续费', {
    en: ['fee', 'fees', 'commission', 'charges', 'tax', 'sales tax', 'shipping and handling amount', 'insurance amount', 'tip', 'discount'],
    fr: ['frais', 'commission', 'taxe'],
    vi: ['phi', 'phi giao dich'],
    ms: ['caj', 'fi', 'yuran'],
    ja: ['手数料'],
  }],
];

export const LANGS_ABROAD = ['en', 'fr', 'vi', 'ms', 'ja'];

// Trimmed, lower case, accents off, inner white space single; the Japanese
// and Chinese characters are left as they are.
export function foldText(s) {
  return String(s === null || s === undefined ? '' : s)
    .normalize('NFD').replace(/[\u0300-\u036f]/g, '')
    .replace(/đ/g, 'd').replace(/Đ/g, 'D')
    .toLowerCase().replace(/[\s\u00a0\u3000]+/g, ' ').trim();
}

// folded name → { zh, langs }
let TABLE = null;
function table() {
  if (TABLE) return TABLE;
  TABLE = new Map();
  for (const [zh, byLang] of HEADINGS) {
    for (const [lang, names] of Object.entries(byLang)) {
      for (const n of names) {
        const k = foldText(n);
        const hit = TABLE.get(k);
        if (hit) { if (hit.zh === zh && !hit.langs.includes(lang)) hit.langs.push(lang); }
        else TABLE.set(k, { zh, langs: [lang] });
      }
    }
  }
  return TABLE;
}

// A currency a heading names in brackets or after a separator: (EUR), [$],
// in EUR, - USD.
const HEAD_CURRENCY = /[([]\s*([A-Za-z]{3}|[$€£¥₫₩₹₱]|RM|US\$|HK\$|C\$|A\$|S\$)\s*[)\]]|\b(?:in|en)\s+([A-Z]{3})\b|[-–/]\s*([A-Z]{3})\s*$/;

function lookup(base) {
  const t = table();
  const k = base.replace(/[\s:：*#.]+$/, '').trim();
  return t.get(k) || t.get(k.replace(/\s*\(.*\)\s*$/, '')) || null;
}

// The Chinese heading for a heading written abroad, with the currency it
// names, and the languages it could be written in; null when it is no
// heading this table knows.
export function localHeading(cell) {
  const raw = String(cell === null || cell === undefined ? '' : cell).trim();
  if (!raw || raw.length > 48) return null;
  let cm = HEAD_CURRENCY.exec(raw);
  let cur = cm ? (cm[1] || cm[2] || cm[3]) : '';
  if (!cm) {
    // Débit euros, Amount in dollars
    cm = /\s+(?:en\s+|in\s+)?(euros?|dollars?|€)\s*$/i.exec(raw);
    if (cm) cur = /^d/i.test(cm[1]) ? '$' : 'EUR';
  }
  let base = foldText(cm ? raw.replace(cm[0], ' ') : raw);
  let hit = lookup(base);
  if (!hit) {
    // A heading of a few words that ends in one the table knows: "Booking
    // Date", "Amount in account currency" is not (too long to be sure).
    const words = base.split(' ');
    if (words.length >= 2 && words.length <= 3) hit = lookup(words[words.length - 1]) || lookup(words.slice(-2).join(' '));
    if (hit && hit.zh === '交易类型') hit = null;
  }
  if (!hit) return null;
  return { zh: cur ? hit.zh + '(' + cur.toUpperCase() + ')' : hit.zh, langs: hit.langs };
}

// A header row in Chinese: each heading the table knows translated, the rest
// as written; and the language most of the translated headings share ('' for
// none).
export function translateHeader(row) {
  const votes = new Map();
  let any = false;
  const out = row.map((c) => {
    const h = localHeading(c);
    if (!h) return c;
    any = true;
    for (const l of h.langs) votes.set(l, (votes.get(l) || 0) + 1 / h.langs.length);
    return h.zh;
  });
  let lang = '';
  let best = 0;
  for (const [l, n] of votes) if (n > best) { best = n; lang = l; }
  // Kanji headings alone may be Chinese written in full forms (金額, 摘要):
  // Japanese only with kana or a heading Chinese never writes.
  if (lang === 'ja' && !row.some((c) => /[\u3040-\u30ff]|日付|残高|取引日|記帳日|利用日/.test(String(c)))) lang = '';
  return { row: any ? out : row, lang };
}
