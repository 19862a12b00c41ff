// Categories and automatic classification: the user's rules first, then the
// habits learned from corrections, then the built-in keyword table. Every
// function takes the book it reads or changes; saving and drawing are the
// caller's.

export const EXPENSE_CATS = ['餐饮', '交通', '购物', '住房', '水电通讯', '医疗', '教育', '娱乐', '人情往来', '办公经营', '转账还款', '其他支出'];
export const INCOME_CATS = ['工资', '兼职副业', '经营收入', '理财收益', '红包转账', '退款', '其他收入'];

// Keyword patterns: words separated by "|", matched as plain substrings.
export const RULES = [
  ['工资|薪资|月薪|绩效奖金|年终奖|加班费|提成|津贴|奖金', '工资'],
  ['兼职|副业|稿费|佣金|返佣|广告收入|公众号|自媒体', '兼职副业'],
  ['利息|理财|基金|分红|股息|收益', '理财收益'],
  ['退款|退货|返现|退押金|押金退|退税|退回保证金|保证金退', '退款'],
  ['红包|压岁钱', '红包转账'],
  ['货款|营业款|收款码|店铺收入|营业额|营收|销售额|销售收入|外卖收入|商家结算|结算款|营业流水|顾客转账|客户转账|顾客付|客户付', '经营收入'],
  ['餐饮|餐费|食品|美团|饿了么|外卖|餐厅|饭店|食堂|咖啡|奶茶|麦当劳|肯德基|必胜客|超市买菜|菜市场|早餐|午饭|午餐|晚饭|晚餐|夜宵|火锅|烧烤|面馆|包子|盒饭|聚餐|吃饭|星巴克|瑞幸|拿铁|喜茶|蜜雪冰城|买菜|水果|零食|饮料|小吃|快餐|汉堡|面包|蛋糕|烤肉|米线|米粉|豆浆|早点|下午茶|吃了|饭卡|面条|拉面|炒饭|饺子|馄饨|粥|啤酒|酒水|甜品|早饭|排骨|猪肉|牛肉|羊肉|鸡蛋|蔬菜|海鲜|矿泉水|瓶水|煎饼|麻辣烫|撸串|烤串|螺蛳粉|凉皮|肉夹馍|炸鸡|披萨|寿司', '餐饮'],
  ['运输服务|客运|滴滴|打车|出租车|地铁|公交|高铁|火车票|机票|加油|充电桩|停车|高速|ETC|共享单车|哈啰|青桔|火车|动车|船票|过路费|洗车|汽车保养|车险|车贷|打的|油费|加了油', '交通'],
  ['淘宝|天猫|京东|拼多多|抖音商城|闲鱼|超市|便利店|商场|服装|衣服|鞋|数码|手机壳|日用品|玩具|文具|化妆品|护肤品|纸巾|家电|家具|电器|宠物|猫粮|狗粮|奶粉|尿不湿|电脑|耳机|键盘|显示器|T恤|衬衫|裤子|外套|裙子|山姆|盒马|洗衣液|冰箱|冰柜|洗衣机|空调|电视', '购物'],
  ['房租|租金|物业|房贷|房东|装修', '住房'],
  ['水费|电费|水电|燃气|话费|宽带|流量包|网费|云服务器|域名|服务器', '水电通讯'],
  ['医院|药店|药房|买药|药费|看病|门诊|挂号|体检|牙科|眼镜|看牙|洗牙|补牙|牙医|保健品', '医疗'],
  ['学费|培训|课程|书店|买书|图书|教材|考试报名|驾校|驾照|学车|报班|补课|家教|兴趣班|辅导班|篮球班|钢琴课|网课|本书', '教育'],
  ['电影|游戏|会员|视频|音乐|KTV|旅游|酒店|门票|健身|演唱会|景区|民宿|游泳|网吧|剧本杀|密室|瑜伽', '娱乐'],
  ['礼金|份子|请客|送礼|红包|随礼|礼物|压岁钱', '人情往来'],
  ['技术服务|软件|咨询服务|租赁|办公|打印|快递|顺丰|京东快递|广告费|进货|采购|收银|批发|进了一批|员工工资|工人工资|店员工资|给员工|发工资|供应商|推广费|保证金|营业执照|包装盒|包装袋|打包盒', '办公经营'],
  ['信用卡还款|花呗还款|借呗|转账|还款|还信用卡|还花呗|还白条|白条还款|转给|转了', '转账还款'],
];
export const RULE_WORDS = RULES.map(([pattern, cat]) => [pattern.split('|'), cat]);

// Every word of a table in one trie, each word's end marked with the lowest
// rule that holds it: the first rule with a word in a text is then the lowest
// mark met walking the trie from each position, without trying every word.
// keep(cat): only the rows of those categories go in, under their own numbers.
function ruleTrie(ruleWords, keep) {
  const root = new Map();
  ruleWords.forEach(([words, cat], rule) => {
    if (keep && !keep(cat)) return;
    for (const w of words) {
      let level = root;
      let node = null;
      for (let i = 0; i < w.length; i++) {
        const c = w.charCodeAt(i);
        node = level.get(c);
        if (!node) { node = { rule: Infinity, len: 0, next: new Map() }; level.set(c, node); }
        level = node.next;
      }
      if (node && rule < node.rule) { node.rule = rule; node.len = w.length; }
    }
  });
  return root;
}

const isIn = (cat) => INCOME_CATS.includes(cat);
const isOut = (cat) => EXPENSE_CATS.includes(cat);
// By the type asked for: any row, or the rows of that type's categories.
const RULE_TRIE = { any: ruleTrie(RULE_WORDS), in: ruleTrie(RULE_WORDS, isIn), out: ruleTrie(RULE_WORDS, isOut) };

function tableRule(d, kind) {
  let best = Infinity;
  for (let i = 0; i < d.length && best > 0; i++) {
    let level = RULE_TRIE[kind];
    for (let j = i; j < d.length; j++) {
      const node = level.get(d.charCodeAt(j));
      if (!node) break;
      if (node.rule < best) best = node.rule;
      level = node.next;
    }
  }
  return best;
}

// The other display languages' everyday words, by the same stored category
// names. They are read only when no Chinese row matched, so every text the
// Chinese table classifies keeps its category. Among these words the longest
// match wins ("gas bill" over "gas"), a tie going to the display language and
// then to the earlier row. Latin-script words match whole words, any case, a
// plural s/es allowed, and also when typed without accents ("cafe", "an
// trua"); a word marked "=" only as written, where its bare letters are
// another common word (Vietnamese "chợ" bare is "cho"). Japanese words match
// anywhere, like the Chinese ones.
const RULES_INTL = {
  en: [
    ['salary|salaries|wage|wages|payroll|paycheck|paycheque|payday', '工资'],
    ['freelance|side job|side hustle|gig|commission|part time job', '兼职副业'],
    ['interest|dividend|dividends|investment return|investment', '理财收益'],
    ['refund|refunded|cashback|cash back|rebate', '退款'],
    ['red packet|red envelope|hongbao|ang pao|angpao', '红包转账'],
    ['revenue|sales revenue|takings|customer payment', '经营收入'],
    ['food|lunch|dinner|breakfast|brunch|supper|meal|coffee|cafe|restaurant|snack|takeaway|takeout|pizza|burger|mcdonalds|mcdonald|kfc|starbucks|groceries|grocery|bakery|fruit|vegetables|veggies|meat|apples|bananas|tea|milk tea|bubble tea|boba|drinks|beer|noodles|sushi|eating out|dining', '餐饮'],
    ['taxi|cab|uber|lyft|grab|bus|subway|metro|train|tram|flight|airfare|plane ticket|train ticket|bus ticket|air ticket|fuel|gas|petrol|parking|toll|transport|commute|mrt|lrt|ferry|didi', '交通'],
    ['shopping|clothes|clothing|shoes|amazon|taobao|supermarket|mall|electronics|household|toiletries|ikea', '购物'],
    ['rent|mortgage|property fee|property management|housing', '住房'],
    ['electricity|electric bill|water bill|gas bill|phone bill|mobile bill|internet|wifi|broadband|utilities|utility bill|power bill|phone top up|mobile top up|data plan', '水电通讯'],
    ['doctor|hospital|pharmacy|medicine|clinic|dentist|dental|glasses|medical|drugstore|checkup', '医疗'],
    ['tuition|course|textbook|book|school fee|class|lesson|exam fee|training|bookstore', '教育'],
    ['movie|cinema|netflix|spotify|game|concert|gym|hotel|travel|trip|vacation|holiday|karaoke|museum|streaming', '娱乐'],
    ['gift|wedding gift|present|donation|red packet|red envelope|hongbao|ang pao|angpao', '人情往来'],
    ['office|printing|software|courier|shipping|postage|stationery|advertising', '办公经营'],
    ['transfer|repayment|credit card payment|loan repayment', '转账还款'],
  ],
  fr: [
    ['salaire|paie|paye', '工资'],
    ['freelance|prestation|commission|petit boulot', '兼职副业'],
    ['intérêt|intérêts|dividende|placement', '理财收益'],
    ['remboursement|remboursé|cashback|avoir', '退款'],
    ['enveloppe rouge', '红包转账'],
    ['recette|chiffre d affaires|ventes', '经营收入'],
    ['déjeuner|dîner|petit déjeuner|repas|pain|baguette|croissant|café|restaurant|resto|boulangerie|courses|épicerie|snack|goûter|brasserie|pizza|sandwich|thé|boissons|apéro|bar|kebab|traiteur|marché', '餐饮'],
    ['taxi|métro|bus|train|tram|tramway|rer|sncf|essence|carburant|gazole|diesel|parking|péage|vtc|uber|navigo|avion|billet de train|billet d avion', '交通'],
    ['shopping|vêtements|chaussures|supermarché|hypermarché|amazon|achats', '购物'],
    ['loyer|crédit immobilier|hypothèque|syndic|charges locatives', '住房'],
    ['électricité|edf|facture d eau|eau|gaz|internet|box internet|téléphone|forfait|forfait mobile', '水电通讯'],
    ['médecin|pharmacie|hôpital|médicament|dentiste|lunettes|docteur|clinique|mutuelle', '医疗'],
    ['livre|cours|frais de scolarité|scolarité|formation|école|manuel|librairie', '教育'],
    ['cinéma|film|jeu|jeux|concert|salle de sport|hôtel|voyage|vacances|netflix|spotify|musée', '娱乐'],
    ['cadeau|cadeaux|mariage|enveloppe rouge', '人情往来'],
    ['bureau|impression|logiciel|colis|affranchissement|fournitures', '办公经营'],
    ['virement|remboursement prêt|remboursement crédit|remboursement carte|remboursement emprunt', '转账还款'],
  ],
  vi: [
    ['lương|tiền lương', '工资'],
    ['làm thêm|việc làm thêm|hoa hồng|freelance', '兼职副业'],
    ['tiền lãi|lãi suất|lãi tiết kiệm|cổ tức|đầu tư', '理财收益'],
    ['hoàn tiền|hoàn lại tiền|tiền hoàn', '退款'],
    ['lì xì', '红包转账'],
    ['doanh thu|tiền hàng|bán hàng', '经营收入'],
    ['ăn trưa|ăn sáng|ăn tối|ăn vặt|ăn uống|=ăn|=cơm|bữa trưa|bữa sáng|bữa tối|cà phê|cafe|trà sữa|=trà|phở|bún|bánh mì|nhà hàng|=quán|đi chợ|=chợ|thức ăn|đồ ăn|nước uống|bia', '餐饮'],
    ['taxi|grab|xe ôm|xe buýt|xe bus|=tàu|tàu điện|máy bay|vé máy bay|vé tàu|xăng|đổ xăng|gửi xe|đỗ xe|phí cầu đường|xe khách|gojek', '交通'],
    ['mua sắm|siêu thị|quần áo|giày|shopee|lazada|tiki|đồ dùng|mỹ phẩm|tạp hóa', '购物'],
    ['tiền nhà|thuê nhà|tiền thuê nhà|phí quản lý', '住房'],
    ['tiền điện|tiền nước|=điện|=nước|internet|=mạng|điện thoại|cước điện thoại|nạp tiền điện thoại|wifi|tiền mạng|lưu lượng', '水电通讯'],
    ['bệnh viện|=thuốc|nhà thuốc|khám bệnh|phòng khám|nha khoa|=kính', '医疗'],
    ['học phí|khóa học|=sách|lớp học|gia sư', '教育'],
    ['xem phim|=phim|=rạp|game|trò chơi|karaoke|du lịch|khách sạn|gym|netflix|spotify', '娱乐'],
    ['=quà|quà tặng|tiền mừng|đám cưới|lì xì', '人情往来'],
    ['văn phòng|in ấn|phần mềm|chuyển phát|nhập hàng', '办公经营'],
    ['chuyển khoản|trả nợ|trả thẻ tín dụng|thanh toán thẻ tín dụng', '转账还款'],
  ],
  ms: [
    ['gaji|upah|elaun', '工资'],
    ['kerja sambilan|sambilan|komisen|freelance', '兼职副业'],
    ['faedah|dividen|pelaburan|hibah', '理财收益'],
    ['bayaran balik|pulangan wang|wang dikembalikan|refund', '退款'],
    ['duit raya|angpau|ang pau|sampul merah', '红包转账'],
    ['jualan|hasil jualan', '经营收入'],
    ['makan|makan tengah hari|makan malam|sarapan|minum|kopi|teh|teh tarik|nasi|nasi lemak|mamak|restoran|kedai makan|kafe|roti|barang dapur|pasar|makanan|minuman|mee', '餐饮'],
    ['teksi|grab|bas|lrt|mrt|kereta api|tren|minyak|minyak kereta|petrol|parkir|letak kereta|tol|tambang|penerbangan|tiket kapal terbang|sewa kereta', '交通'],
    ['membeli belah|beli belah|pakaian|baju|kasut|pasar raya|shopee|lazada', '购物'],
    ['sewa rumah|sewa|ansuran rumah|pinjaman rumah|yuran penyelenggaraan', '住房'],
    ['bil elektrik|elektrik|bil air|bil telefon|telefon|internet|wifi|astro|unifi|prabayar|tambah nilai', '水电通讯'],
    ['klinik|hospital|ubat|farmasi|doktor|doktor gigi|cermin mata', '医疗'],
    ['yuran|yuran sekolah|buku|kursus|tuisyen|kelas', '教育'],
    ['wayang|filem|panggung|permainan|konsert|gim|hotel|melancong|percutian|karaoke', '娱乐'],
    ['hadiah|kenduri|sumbangan|derma|duit raya|angpau|ang pau|sampul merah', '人情往来'],
    ['pejabat|cetak|percetakan|perisian|kurier|penghantaran|pos laju', '办公经营'],
    ['pindahan|bayar kad kredit|bayaran kad kredit|bayar hutang', '转账还款'],
  ],
  ja: [
    ['給料|給与|月給|賃金', '工资'],
    ['副業|バイト|アルバイト|報酬', '兼职副业'],
    ['利息|配当|投資', '理财收益'],
    ['返金|払い戻し|払戻|キャッシュバック', '退款'],
    ['お年玉', '红包转账'],
    ['売上|売り上げ', '经营收入'],
    ['昼食|スタバ|スターバックス|昼ごはん|昼ご飯|ランチ|夕食|晩ご飯|晩ごはん|夕飯|朝食|朝ごはん|朝ご飯|食費|外食|コーヒー|カフェ|弁当|居酒屋|レストラン|食事|飲み会|ラーメン|寿司|牛丼|定食|飲み物|食料品|食材', '餐饮'],
    ['タクシー|電車|地下鉄|バス代|バス|新幹線|ガソリン|駐車|交通費|飛行機|航空券|定期券', '交通'],
    ['買い物|コンビニ|洋服|靴|アマゾン|家電|ドラッグストア|ユニクロ', '购物'],
    ['家賃|住宅ローン|管理費|共益費', '住房'],
    ['電気代|電気|水道代|水道|ガス代|携帯代|スマホ代|通信費|ネット代|インターネット|光熱費', '水电通讯'],
    ['病院|薬|薬局|医療|歯医者|歯科|眼鏡|メガネ|診察', '医疗'],
    ['学費|授業料|書籍|参考書|本屋|塾|講座', '教育'],
    ['映画|ゲーム|カラオケ|旅行|ホテル|ジム|コンサート|ライブ|サブスク', '娱乐'],
    ['プレゼント|お祝い|ご祝儀|香典|お土産|贈り物|お年玉', '人情往来'],
    ['事務用品|印刷|ソフト|宅配|郵便|送料', '办公经营'],
    ['振込|振替|返済', '转账还款'],
  ],
};

// Words that make a sentence income, beside the Chinese ones; a veto word
// ("loan interest", "frais") keeps it an expense.
const INCOME_WORDS_INTL = {
  en: ['salary|salaries|wage|wages|payroll|paycheck|paycheque|payday|got paid|get paid|getting paid|been paid|was paid|payment received|received payment|refund|refunded|bonus|interest|dividend|dividends|income|reimbursement|cashback|commission|freelance|red packet|red envelope|hongbao|angpao|ang pao|sold|paid me back|paid me', 'loan|mortgage|fee|fees|charge|charges|penalty|sent|send|sending|gave|give|giving'],
  fr: ['salaire|paie|paye|remboursement|remboursé|prime|intérêt|intérêts|dividende|revenu|revenus|vendu|vendue', 'frais|prêt|crédit|emprunt|agios|pénalité|envoyé|envoyée|donné|donnée'],
  vi: ['lương|tiền lương|hoàn tiền|thưởng|tiền thưởng|tiền lãi|lãi suất|cổ tức|thu nhập|hoa hồng|lì xì|bán được|đã bán', '=trả|=phí|=vay|=gửi|=tặng|=mừng'],
  ms: ['gaji|upah|elaun|bayaran balik|bonus|faedah|dividen|pendapatan|komisen|duit raya|angpau|ang pau|jual|dijual', 'bayar|yuran|caj|pinjaman|beri|bagi|hantar'],
  ja: ['給料|給与|月給|賞与|ボーナス|返金|払い戻し|利息|配当|収入|入金|報酬|お年玉|売った|売却', '支払|ローン|あげ|渡し'],
};

const INTL_LANGS = ['en', 'fr', 'vi', 'ms', 'ja'];
const LATIN_LANGS = ['en', 'fr', 'vi', 'ms'];

// The letters without their accents; đ, a letter of its own in Vietnamese,
// is typed bare as d.
function bareLetters(s) {
  return s.normalize('NFD').replace(/\p{M}+/gu, '').replace(/đ/g, 'd');
}

function latinWords(s) {
  return s.toLowerCase().normalize('NFC').split(/[^\p{Script=Latin}\p{M}\p{N}]+/u).filter(Boolean);
}

// phrase (words joined by one space) → its entries, for the words as written
// and for their bare letters.
function phraseIndex(tables) {
  const exact = new Map();
  const bare = new Map();
  let most = 1;
  const put = (map, key, entry) => {
    const list = map.get(key);
    if (list) list.push(entry);
    else map.set(key, [entry]);
  };
  tables.forEach(([lang, rows]) => {
    rows.forEach(([pattern, cat], row) => {
      for (let w of pattern.split('|')) {
        const strict = w.startsWith('=');
        if (strict) w = w.slice(1);
        const words = latinWords(w);
        if (!words.length) continue;
        most = Math.max(most, words.length);
        const key = words.join(' ');
        const entry = { cat, lang, row };
        put(exact, key, entry);
        if (!strict) put(bare, bareLetters(key), entry);
      }
    });
  });
  return { exact, bare, most };
}

let intlIndex = null;
function intlTables() {
  if (intlIndex) return intlIndex;
  const latin = phraseIndex(LATIN_LANGS.map((l) => [l, RULES_INTL[l]]));
  const jaWords = RULES_INTL.ja.map(([pattern, cat]) => [pattern.split('|'), cat]);
  const income = phraseIndex(LATIN_LANGS.map((l) => [l, [[INCOME_WORDS_INTL[l][0], 'in'], [INCOME_WORDS_INTL[l][1], 'veto']]]));
  intlIndex = {
    latin, jaWords, jaTrie: { any: ruleTrie(jaWords), in: ruleTrie(jaWords, isIn), out: ruleTrie(jaWords, isOut) }, income,
    jaIncome: INCOME_WORDS_INTL.ja[0].split('|'), jaVeto: INCOME_WORDS_INTL.ja[1].split('|'),
  };
  return intlIndex;
}

function better(a, b, lang) {
  if (!b) return true;
  if (a.len !== b.len) return a.len > b.len;
  if ((a.lang === lang) !== (b.lang === lang)) return a.lang === lang;
  const la = INTL_LANGS.indexOf(a.lang);
  const lb = INTL_LANGS.indexOf(b.lang);
  return la !== lb ? la < lb : a.row < b.row;
}

const LATIN_LETTER = /[A-Za-z\u00C0-\u024F\u1E00-\u1EFF]/;
const KANA_OR_HAN = /[\u3040-\u30FF\u4E00-\u9FFF]/;

// Calls hit(entry, length, bare) for every word or phrase of a Latin-script
// index that the text holds, with the length of the text it matched
// ("courses" is as long in English, matched as a plural, as in French), and
// whether it matched only without the word's accents.
function latinHits(index, d, hit) {
  const words = latinWords(d);
  for (let i = 0; i < words.length; i++) {
    let phrase = '';
    for (let n = 0; n < index.most && i + n < words.length; n++) {
      phrase = n ? phrase + ' ' + words[i + n] : words[i];
      const plain = bareLetters(phrase) === phrase;
      const forms = [phrase];
      if (/es$/.test(phrase)) forms.push(phrase.slice(0, -2));
      if (/s$/.test(phrase)) forms.push(phrase.slice(0, -1));
      for (const f of forms) {
        const list = index.exact.get(f);
        if (list) for (const e of list) hit(e, phrase.length);
        // Typed without accents: the bare form of the table's words.
        const bare = plain ? index.bare.get(f) : null;
        if (bare) for (const e of bare) hit(e, phrase.length, true);
      }
    }
  }
}

function jaMatch(d, kind) {
  const { jaTrie, jaWords } = intlTables();
  let rule = Infinity;
  let len = 0;
  for (let i = 0; i < d.length; i++) {
    let level = jaTrie[kind];
    for (let j = i; j < d.length; j++) {
      const node = level.get(d.charCodeAt(j));
      if (!node) break;
      if (node.rule < Infinity && (node.len > len || (node.len === len && node.rule < rule))) {
        rule = node.rule;
        len = node.len;
      }
      level = node.next;
    }
  }
  return rule < Infinity ? { cat: jaWords[rule][1], lang: 'ja', row: rule, len } : null;
}

// The category the other languages' words give, or '' when none; kind
// 'in' or 'out' takes only that type's categories.
function intlCategory(desc, lang, kind) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  const keep = kind === 'in' ? isIn : kind === 'out' ? isOut : null;
  let best = null;
  if (LATIN_LETTER.test(d)) {
    latinHits(intlTables().latin, d, (e, len, bare) => {
      if (keep && !keep(e.cat)) return;
      // A short word typed without accents is another language's only for
      // its own readers: "the" is English, not thé.
      if (bare && len <= 3 && e.lang !== lang) return;
      const m = { cat: e.cat, lang: e.lang, row: e.row, len };
      if (better(m, best, lang)) best = m;
    });
  }
  if (KANA_OR_HAN.test(d)) {
    const j = jaMatch(d, kind || 'any');
    if (j && better(j, best, lang)) best = j;
  }
  return best ? best.cat : '';
}

const INCOME_WORDS = '工资|到账|收入|收款|红包|退款|利息|兼职|稿费|佣金|返佣|奖金|报销|营业额|营收|销售额|加班费|提成|津贴|卖了|卖出|出售|退押金|押金退|中了彩票|彩票中|商家结算|结算款|营业流水|顾客转账|客户转账|顾客付|客户付|退回保证金|保证金退'.split('|');
// Money someone sent or gave: 收到老婆转账, 爸妈给的生活费, 老板给了我 200.
const INCOME_FROM = /收到.{0,10}?(?:转账|红包|汇款|打款|转来|钱)|(?<![我你])给(?:的|我的|了我)(?!买)|(?<![我你])给我(?=\s|$|\d)/u;
// A day's takings said alone (今天流水 3200, the day read apart).
const TAKINGS = /^\s*流水\s*$/u;
// Wages paid out (给员工发工资) are the shop's spending.
const PAID_OUT = /给(?:员工|工人|店员|伙计|师傅)|(?:员工|工人|店员)(?:的)?工资|发工资给|给(?!我)[^\s，,。]{1,6}?发了?工资/u;
// 奖 alone is money won or paid as a bonus (年终奖, 中奖, 全勤奖), but not a
// trophy bought or a prize handed out.
const INCOME_PRIZE = /(?<![颁抽])奖(?![杯状牌章品])/u;
const INCOME_VETO = ['支出', '付款'];
// A red packet or New Year money sent (发红包, 发了个红包, 送红包, 给侄子压岁钱) is money given away.
const SENT_PACKET = /[发送塞包]了?(?:个|一个|[两几三]个)?大?红包|(?:给|发)[^收]{0,6}?压岁钱/u;

// The book's own categories, its lists made whole first (a hand-edited backup
// may lack them).
export function customCats(book) {
  if (!book.customCats) book.customCats = { in: [], out: [] };
  if (!Array.isArray(book.customCats.in)) book.customCats.in = [];
  if (!Array.isArray(book.customCats.out)) book.customCats.out = [];
  return book.customCats;
}

export function expenseCats(book) {
  return EXPENSE_CATS.concat(customCats(book).out.filter((c) => !EXPENSE_CATS.includes(c)));
}

export function incomeCats(book) {
  return INCOME_CATS.concat(customCats(book).in.filter((c) => !INCOME_CATS.includes(c)));
}

export function allCats(book) {
  return expenseCats(book).concat(incomeCats(book));
}

// The type a category books: 'in', 'out', or '' for a name neither list of
// the book has (a deleted custom category). Reads the book without mending it.
export function catType(book, cat) {
  if (INCOME_CATS.includes(cat)) return 'in';
  if (EXPENSE_CATS.includes(cat)) return 'out';
  const cc = (book && book.customCats) || {};
  if (Array.isArray(cc.in) && cc.in.includes(cat)) return 'in';
  if (Array.isArray(cc.out) && cc.out.includes(cat)) return 'out';
  return '';
}

// The longest of the book's own category names the text holds ("猫粮 120");
// a Latin-script name stands as a whole word, in any case.
function ownCategory(book, d, fits) {
  const cc = (book && book.customCats) || {};
  const lower = d.toLowerCase();
  let best = '';
  for (const name of [].concat(Array.isArray(cc.out) ? cc.out : [], Array.isArray(cc.in) ? cc.in : [])) {
    const n = String(name || '').trim();
    if (!n || n.length <= best.length || !fits(n)) continue;
    if (LATIN_LETTER.test(n)) {
      if (new RegExp('(?<![\\p{L}\\p{N}])' + n.toLowerCase().replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '(?![\\p{L}\\p{N}])', 'u').test(lower)) best = n;
    } else if (d.includes(n)) {
      best = n;
    }
  }
  return best;
}

// Money of the user's own put into a fund or savings product, or taken out
// of it again (基金申购, 转入余额宝, 蚂蚁基金赎回到银行卡, 余额宝转出到银行卡, 理财赎回),
// or a wallet's balance cashed out to the bank (微信提现, money leaving the
// wallet), moves between the user's own accounts: neither income nor spending. What
// it earned (收益, 分红, 利息) is income, and wins when both are said.
const FUNDS = ['基金', '理财', '余额宝', '余利宝', '零钱通', '理财通', '活期宝', '朝朝宝', '现金宝', '天天宝', '定期', '国债', '股票'].join('|');
const OWN_BACK = new RegExp('赎回|取现|取钱|取款|公积金提取|提取公积金|(?:卖出|转出|提取)(?:到|至)(?:本人|自己|我的)?(?:银行卡|储蓄卡|借记卡|银行|卡|零钱|余额|支付宝|微信|账户|' + FUNDS + ')|(?:' + FUNDS + ')\\s*[-·]?\\s*(?:转出|卖出|取出|提现|到期)', 'u');
const OWN_AWAY = new RegExp('(?:微信|支付宝|零钱|余额)\\s*提现|(?:申购|认购|定投|买入|购买|买)了?\\S{0,6}?(?:' + FUNDS + ')|(?:' + FUNDS + ')\\s*[-·]?\\s*(?:申购|认购|定投|买入|购买|自动转入|转入|存款|存入)|(?:转入|存入|转到|存到|存进|存了?)(?:' + FUNDS + ')|存(?:钱|款)?(?:到|进|入)(?:银行|储蓄卡|卡)', 'u');
const EARNED = /收益|分红|利息|股息|红利|派息|结息|盈利/;

// 'in' when the text says own money comes back from a fund, 'out' when it
// goes into one, else ''.
export function ownMoveOf(desc) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  if (EARNED.test(d)) return '';
  if (OWN_BACK.test(d)) return 'in';
  if (OWN_AWAY.test(d)) return 'out';
  return '';
}

// The category of money moving between the user's own accounts, which no
// total counts, whatever its type.
const OWN_MOVE_CAT = '转账还款';

// type 'in' or 'out': only a category of that type is returned, each source
// (rules, habits, the book's own names, the tables) skipping the other
// type's; without a type the first that speaks decides, of either type.
// lang: the display language, which decides only between equally long words
// of two languages ("courses" is groceries in French, lessons in English).
export function classify(book, desc, type, lang) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  const kind = type === 'in' || type === 'out' ? type : 'any';
  const other = kind === 'in' ? 'out' : kind === 'out' ? 'in' : '';
  const fits = (cat) => !other || catType(book, cat) !== other;
  for (const r of book.rules || []) {
    if (r && r.keyword && d.includes(r.keyword) && fits(r.cat)) return r.cat;
  }
  const learned = book.learned || {};
  for (const k of Object.keys(learned)) {
    // An empty keyword would be "contained" in everything.
    if (k && d.includes(k) && fits(learned[k])) return learned[k];
  }
  const own = ownCategory(book, d, fits);
  if (own) return own;
  if (ownMoveOf(d)) return OWN_MOVE_CAT;
  const rule = tableRule(d, kind);
  if (rule < RULE_WORDS.length) return RULE_WORDS[rule][1];
  return intlCategory(d, lang, kind) || (type === 'in' ? '其他收入' : '其他支出');
}

// What the words say of the type: 'out' for an expense word (支出, 付款, a red
// packet sent, "loan"), else 'in' for an income word, else '' when they say
// nothing.
export function typeWords(desc) {
  const d = desc === null || desc === undefined ? '' : String(desc);
  if (INCOME_VETO.some((w) => d.includes(w)) || SENT_PACKET.test(d) || PAID_OUT.test(d)) return 'out';
  if (INCOME_WORDS.some((w) => d.includes(w)) || INCOME_PRIZE.test(d) || INCOME_FROM.test(d) || TAKINGS.test(d)) return 'in';
  const t = intlTables();
  let isIn = false;
  let veto = false;
  if (LATIN_LETTER.test(d)) {
    latinHits(t.income, d, (e) => { if (e.cat === 'veto') veto = true; else isIn = true; });
  }
  if (KANA_OR_HAN.test(d)) {
    if (t.jaIncome.some((w) => d.includes(w))) isIn = true;
    if (t.jaVeto.some((w) => d.includes(w))) veto = true;
  }
  return isIn && !veto ? 'in' : veto ? 'out' : '';
}

// The sign of the amount plays no part: statements write expenses both ways.
export function guessType(desc, amount) {
  return typeWords(desc) || 'out';
}

// Returns how many entries changed category.
export function applyRulesToExisting(book) {
  let count = 0;
  for (const t of book.txs) {
    if (t.type === 'transfer') continue;
    const c = classify(book, t.desc, t.type);
    if (c !== t.cat && !String(c).startsWith('其他')) {
      t.cat = c;
      count++;
    }
  }
  return count;
}

// The habit keyword: the merchant part of a description, at most 12 UTF-16
// units; a character that would be cut in half is left out whole.
function learnKeyword(desc) {
  let k = String(desc || '').split('·')[0].trim().slice(0, 12);
  if (/[\uD800-\uDBFF]$/.test(k)) k = k.slice(0, -1);
  return k;
}

// The entry takes the category; its merchant keyword is remembered for it and
// every entry of the same type holding the keyword follows. Returns the
// keyword ('' when the description has no merchant part, and nothing is
// remembered) and how many entries the keyword moved.
export function learnCategory(book, t, cat) {
  t.cat = cat;
  const keyword = learnKeyword(t.desc);
  if (!keyword) return { keyword, count: 0 };
  if (!book.learned) book.learned = {};
  book.learned[keyword] = cat;
  let count = 0;
  for (const x of book.txs) {
    if (x.type === t.type && String(x.desc).includes(keyword)) {
      x.cat = cat;
      count++;
    }
  }
  return { keyword, count };
}

// Returns true when added, 'empty' for a blank name, 'exists' for a name
// that either list already has.
export function addCustomCat(book, name, type) {
  const n = String(name || '').trim();
  if (!n) return 'empty';
  if (allCats(book).includes(n)) return 'exists';
  const cc = customCats(book);
  (type === 'in' ? cc.in : cc.out).push(n);
  return true;
}

// Entries keep the name they have.
export function deleteCustomCat(book, name) {
  const cc = customCats(book);
  cc.in = cc.in.filter((c) => c !== name);
  cc.out = cc.out.filter((c) => c !== name);
}

// A new rule is applied to the entries already in the book at once. Returns
// { ok: false } without a keyword or category, else { ok: true, count } with
// how many entries changed category.
export function addRule(book, keyword, cat) {
  const k = String(keyword || '').trim();
  if (!k || !cat) return { ok: false };
  if (!Array.isArray(book.rules)) book.rules = [];
  book.rules.push({ keyword: k, cat });
  return { ok: true, count: applyRulesToExisting(book) };
}

// Returns whether a rule was removed.
export function deleteRule(book, index) {
  const i = Number(index);
  if (!Array.isArray(book.rules) || !(i >= 0 && i < book.rules.length)) return false;
  book.rules.splice(i, 1);
  return true;
}

// Returns whether there was such a habit.
export function forgetHabit(book, keyword) {
  if (!book.learned || !Object.prototype.hasOwnProperty.call(book.learned, keyword)) return false;
  delete book.learned[keyword];
  return true;
}
