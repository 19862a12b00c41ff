// Display languages: the translation table, free-text and whole-value
// translation (the engine, imported directly), then on the page the DOM pass
// with its memory of the Chinese, the observer, the wrapped dialogs and the
// start-up choice of language.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, ROOT } = require('./lib.js');

const HAN = /[\u3400-\u9fff]/;
const WESTERN = ['en', 'vi', 'ms', 'fr'];

let engine;
let I18N;
test.before(async () => {
  engine = await import('../../page/js/i18n.js');
  ({ I18N } = await import('../../page/js/i18n-table.js'));
});

// The engine in one language for the time of fn; Chinese again afterwards.
function inLang(lang, fn) {
  engine.setLang(lang);
  try { return fn(); } finally { engine.setLang('zh'); }
}

function open(lang, opts = {}) {
  const storage = lang ? { ferrowick_lang: lang, ...(opts.storage || {}) } : opts.storage || {};
  const p = loadPage({ now: '2024-05-15T10:00:00', ...opts, storage });
  const $ = (id) => p.document.getElementById(id);
  const tr = p.fw['ui/translate'];
  return { ...p, $, tr, lang: () => p.fw.i18n.LANG };
}

// Lets the observer's notification and its queued pass run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Text nodes and translated attributes that still hold Chinese, outside the
// places the engine leaves alone.
function leftovers(window, root) {
  const out = [];
  const walker = window.document.createTreeWalker(root, window.NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentElement.closest('script,style,#langSelect')) continue;
    if (HAN.test(n.data)) out.push({ node: n, text: n.data });
  }
  for (const el of root.querySelectorAll('[placeholder],[title],[aria-label]')) {
    if (el.closest('#langSelect')) continue;
    for (const a of ['placeholder', 'title', 'aria-label']) {
      const v = el.getAttribute(a);
      if (v && HAN.test(v)) out.push({ attr: a, text: v });
    }
  }
  return out;
}

test('the table holds every key in every column', () => {
  const table = I18N;
  const keys = Object.keys(table.en);
  assert.ok(keys.length > 400);
  assert.deepEqual(Object.keys(table).sort(), ['en', 'fr', 'ja', 'ms', 'vi']);
  for (const lang of Object.keys(table)) {
    assert.deepEqual(Object.keys(table[lang]), keys, lang + ': same keys in the same order');
    for (const k of keys) {
      const v = table[lang][k];
      assert.ok(typeof v === 'string' && v.length > 0, `${lang} ${JSON.stringify(k)}: empty`);
      assert.ok(!/[<>]/.test(v), `${lang} ${JSON.stringify(k)}: markup in ${v}`);
    }
  }
  for (const lang of WESTERN) {
    for (const k of keys) {
      const v = table[lang][k];
      assert.ok(!HAN.test(v), `${lang} ${JSON.stringify(k)} left Chinese: ${v}`);
      // Fragments are joined to numbers and names; their spaces must survive.
      if (k.endsWith(' ')) assert.ok(v.endsWith(' '), `${lang} ${JSON.stringify(k)} → ${JSON.stringify(v)} lost its trailing space`);
      if (k.startsWith(' ')) assert.ok(/^[^\p{L}\p{N}]/u.test(v), `${lang} ${JSON.stringify(k)} → ${JSON.stringify(v)} lost its leading space`);
    }
  }
  // A second row for a key would silently replace the first one's translations.
  const src = fs.readFileSync(path.join(ROOT, 'page', 'js', 'i18n-table.js'), 'utf8');
  const rowKeys = [...src.matchAll(/^\s*\[("(?:[^"\\]|\\.)*"),/gm)].map((m) => JSON.parse(m[1]));
  assert.equal(rowKeys.length, keys.length, 'one row per key');
  const jaSame = keys.filter((k) => table.ja[k] === k).sort();
  assert.deepEqual(jaSame, ['支出', '人', '操作', ' 行', ' 支出 '].sort());
});

test('trText translates free text per language', () => {
  const cases = {
    en: [
      ['删除当前账本', 'Delete this book'], // longer key beats 账本
      ['账本', 'Book'],
      ['已删除 3 笔', 'Deleted 3 entries'],
      ['笔', '笔'], // only " 笔" with its space is a key
      ['只看收入', 'Income only'],
      ['最大支出是「餐饮」，共 ¥120.00，占支出的 40%。', 'Your biggest spending category is “Food & dining”, ¥120.00, which is 40%. '],
      ['AA聚餐（AA 3 人，自己那份）', 'Group meal (split bill) (AA 3 people, my share)'],
      ['有一笔明显偏大的支出：2024-05-03「打车」¥500.00，是平均每笔的 5 倍。', 'One expense stands out: May 3, 2024“打车”¥500.00, 5× the average entry.'],
      ['工资到账', 'SalaryTo账'], // one-character keys match inside words too
      ['x ，y', 'x, y'],
      ['（ 备注 ）', ' (Note) '],
      ['2024-05-03', 'May 3, 2024'],
      ['2024-05 收入 ¥1.00', 'May 2024 income ¥1.00'],
      ['2024-02-30', '2024-02-30'], // no such day
      ['2024-13', '2024-13'],
      ['20240503', '20240503'],
      ['2024-05-03-2', '2024-05-03-2'],
      ['ID 12024-05-031', 'ID 12024-05-031'], // not a whole word
      ['Plain text', 'Plain text'],
    ],
    ja: [
      ['删除当前账本', 'この帳簿を削除'],
      ['已删除 3 笔，2024-05-03', '削除しました：3 件，2024年5月3日'],
      ['2024-05', '2024年5月'],
      [' 支出 ', ' 支出 '],
    ],
    fr: [
      ['2024-05-03', '3 mai 2024'],
      ['确定清空全部账目吗？建议先备份。', 'Vider toutes les opérations? Une sauvegarde préalable est conseillée.'],
    ],
    zh: [
      ['删除当前账本', '删除当前账本'],
      ['2024-05-03，已删除 3 笔', '2024-05-03，已删除 3 笔'],
    ],
  };
  for (const [lang, rows] of Object.entries(cases)) {
    inLang(lang, () => {
      for (const [input, want] of rows) assert.equal(engine.trText(input), want, `${lang}: ${input}`);
      assert.equal(engine.trText(5), 5);
      assert.equal(engine.trText(null), null);
      assert.equal(engine.trText(''), '');
    });
  }
});

test('a key without a translation stays Chinese and is not split', () => {
  const kept = I18N.fr['删除当前账本'];
  delete I18N.fr['删除当前账本'];
  try {
    // The longer key still wins its place, so 账本 inside it is not translated.
    assert.equal(inLang('fr', () => engine.trText('删除当前账本 · 账本')), '删除当前账本 · Carnet');
  } finally {
    I18N.fr['删除当前账本'] = kept;
  }
});

test('trExact translates only whole keys', () => {
  const cases = [
    ['餐饮', 'Food & dining'],
    ['餐饮 外卖', '餐饮 外卖'],
    ['青杉-账本', 'Ferrowick-book'],
    [' 笔', ' entries'],
    ['2024-05-03', '2024-05-03'],
    ['constructor', 'constructor'],
  ];
  inLang('en', () => {
    for (const [input, want] of cases) assert.equal(engine.trExact(input), want, input);
    assert.equal(engine.trExact(7), 7);
  });
  assert.equal(engine.trExact('餐饮'), '餐饮', 'Chinese shows the key itself');
});

test('an unknown language code means Chinese', () => {
  for (const [code, want] of [['en', 'en'], ['ja', 'ja'], ['de', 'zh'], ['EN', 'zh'], ['', 'zh'], [undefined, 'zh'], ['constructor', 'zh']]) {
    assert.equal(engine.setLang(code), want, String(code));
    assert.equal(engine.LANG, want, String(code));
  }
  engine.setLang('zh');
});

test('the language is chosen at start from storage, then the browser', () => {
  const cases = [
    { saved: 'de', nav: 'en-GB', want: 'en' },
    { saved: 'de', nav: 'pt-BR', want: 'zh' },
    { saved: 'fr', nav: 'en-US', want: 'fr' },
    { saved: null, nav: 'JA-jp', want: 'ja' },
    { saved: null, nav: '', want: 'zh' },
    { saved: 'en', nav: 'en-US', broken: true, want: 'zh' },
  ];
  for (const c of cases) {
    const app = open(null, {
      storage: c.saved ? { ferrowick_lang: c.saved } : {},
      beforeRun(window) {
        Object.defineProperty(window.navigator, 'language', { get: () => c.nav, configurable: true });
        if (c.broken) {
          Object.defineProperty(window, 'localStorage', { get() { throw new Error('storage off'); }, configurable: true });
        }
      },
    });
    assert.equal(app.lang(), c.want, JSON.stringify(c));
  }
});

test('the whole page shows without Chinese in every western language', () => {
  for (const lang of WESTERN) {
    const app = open(lang);
    assert.deepEqual(app.errors.map(String), []);
    assert.deepEqual(leftovers(app.window, app.document.body).map((x) => x.text), [], lang);
    assert.equal(app.document.documentElement.lang, engine.LOCALES[lang]);
    assert.equal(app.document.title, 'Ferrowick');
    assert.equal(app.$('langSelect').value, lang);
    assert.equal(app.window.localStorage.getItem('ferrowick_lang'), lang);
    // The language names and the selector's label are never translated.
    assert.deepEqual([...app.$('langSelect').options].map((o) => o.textContent),
      ['简体中文', 'English', 'Tiếng Việt', 'Bahasa Melayu', 'Français', '日本語']);
    assert.equal(app.$('langSelect').getAttribute('aria-label'), 'Language');
  }
});

test('after the sample data every drawn text outside user data is translated', () => {
  for (const lang of WESTERN) {
    const app = open(lang);
    app.$('sampleBtn').click();
    for (const d of app.document.querySelectorAll('details')) d.open = true;
    app.fw['ui/render'].render();
    app.tr.translateDOM(app.document.body);
    // Texts the user or a file brought in may stay Chinese; anything else may not.
    const { book, books } = app.fw.state.state;
    const state = JSON.parse(JSON.stringify({ book, books }));
    const keys = I18N.en;
    const userTexts = new Set();
    (function collect(v) {
      if (typeof v === 'string') { if (HAN.test(v) && !Object.prototype.hasOwnProperty.call(keys, v)) userTexts.add(v); }
      else if (v && typeof v === 'object') Object.values(v).forEach(collect);
    })(state);
    const byLength = [...userTexts].sort((a, b) => b.length - a.length);
    for (const left of leftovers(app.window, app.document.body)) {
      let src = left.node ? app.tr.trSourceText(left.node) : left.text;
      for (const u of byLength) src = src.split(u).join(' ');
      const shown = inLang(lang, () => engine.trText(src));
      assert.ok(!HAN.test(shown), `${lang}: untranslated page text ${JSON.stringify(src)} → ${JSON.stringify(shown)}`);
    }
  }
});

test('switching languages always starts from the Chinese', async () => {
  const app = open('zh');
  const chinese = app.document.body.innerHTML;
  const sel = app.$('langSelect');
  for (const lang of ['en', 'ja', 'fr', 'zh']) {
    sel.value = lang;
    sel.dispatchEvent(new app.window.Event('change'));
    await settle();
    assert.equal(app.lang(), lang);
  }
  assert.equal(app.document.body.innerHTML, chinese);
  assert.equal(app.document.title, '青杉 · Ferrowick');
  assert.equal(app.document.documentElement.lang, 'zh-CN');
  assert.equal(app.window.localStorage.getItem('ferrowick_lang'), 'zh');
});

test('an invalid code falls back to Chinese on the page', () => {
  const app = open('en');
  assert.equal(app.$('quickBtn').textContent, 'Add');
  app.tr.applyLang('de', false);
  assert.equal(app.lang(), 'zh');
  assert.equal(app.$('quickBtn').textContent, '记上');
  assert.equal(app.window.localStorage.getItem('ferrowick_lang'), 'zh');
});

test('values, option values and typed input are never translated', () => {
  const app = open('en');
  const food = [...app.$('fCat').options].find((o) => o.value === '餐饮');
  assert.equal(food.textContent, 'Food & dining');
  app.$('fDesc').value = '午饭';
  app.$('fCat').value = '餐饮';
  app.tr.translateDOM(app.document.body);
  assert.equal(app.$('fDesc').value, '午饭');
  assert.equal(app.$('fCat').value, '餐饮');
});

test('later changes of the page are translated in one batched pass', async () => {
  const app = open('en');
  // Past the first frame (jsdom's come every 16 ms), after which the page
  // looks for likely pairs: what is counted below is the test's own changes.
  await new Promise((resolve) => setTimeout(resolve, 50));
  // A pass over the observed body detaches the observer once while it writes.
  let passes = 0;
  const proto = app.window.MutationObserver.prototype;
  const detach = proto.disconnect;
  proto.disconnect = function () { passes++; return detach.call(this); };
  const btn = app.$('hideBtn');
  const list = app.$('insights');
  for (let i = 0; i < 20; i++) list.innerHTML += '<li>已删除 ' + i + ' 笔</li>';
  btn.textContent = '👀 显示金额';
  app.$('search').setAttribute('placeholder', '标签');
  app.$('tagFilter').title = '备注';
  app.$('quickBtn').firstChild.data = '保存这笔';
  await settle();
  assert.equal(passes, 1, 'one pass for all changes of one task');
  assert.equal(list.lastElementChild.textContent, 'Deleted 19 entries');
  assert.equal(btn.textContent, '👀 Show amounts');
  assert.equal(app.$('search').getAttribute('placeholder'), 'Tag');
  assert.equal(app.$('tagFilter').title, 'Note');
  assert.equal(app.$('quickBtn').textContent, 'Save entry');
  await settle();
  await settle();
  assert.equal(passes, 1, 'the observer comes to rest');

  // The script writes back the Chinese the node started with: a new text.
  btn.textContent = '🙈 隐藏金额';
  await settle();
  assert.equal(btn.textContent, '🙈 Hide amounts');
  // Back in Chinese the node shows what the script wrote last.
  app.tr.applyLang('zh', false);
  assert.equal(btn.textContent, '🙈 隐藏金额');
  assert.equal(app.$('search').getAttribute('placeholder'), '标签');
  assert.equal(list.lastElementChild.textContent, '已删除 19 笔');

  // While Chinese is shown the observer stays idle.
  passes = 0;
  list.innerHTML = '<li>已删除</li>';
  await settle();
  assert.equal(passes, 0);
  assert.equal(list.textContent, '已删除');
  // and what changed meanwhile shows translated in the next language.
  app.tr.applyLang('en', false);
  assert.equal(list.textContent, 'Deleted');
});

test('toasts and the farewell line are translated before they are seen', async () => {
  const app = open('en');
  app.fw['ui/dom'].toast('已删除 ' + 3 + ' 笔');
  await settle();
  assert.equal(app.$('toast').textContent, 'Deleted 3 entries');
  app.document.body.innerHTML = '<p>青杉已退出，可以关闭这个页面了。</p>';
  await settle();
  assert.equal(app.document.body.textContent, 'Ferrowick has quit — you can close this page.');
});

test('confirm and prompt show translated texts and return answers unchanged', () => {
  const answers = [];
  const app = open('en', {
    confirm: () => false,
    prompt: (msg, def) => { answers.push(def); return def === undefined ? '小店' : def; },
  });
  assert.equal(app.window.confirm('确定清空全部账目吗？建议先备份。'), false);
  assert.equal(app.window.prompt('新账本叫什么？比如：小店账本 / 公司账本', '新账本'), 'New book');
  assert.equal(app.window.prompt('再输入一次确认：'), '小店');
  assert.deepEqual(app.dialogs.map((d) => d.msg), [
    'Clear all entries? Making a backup first is recommended.',
    'Name the new book, e.g. Shop book / Company book',
    'Enter it again to confirm:',
  ]);
  assert.deepEqual(answers, ['New book', undefined]);
});

test('a new book made from the English prompt takes the translated name', () => {
  let offered = null;
  const app = open('en', { prompt: (msg, def) => { offered = def; return def; } });
  app.$('newBookBtn').click();
  assert.ok(offered && !HAN.test(offered), 'offered ' + offered);
  assert.ok(app.fw.state.state.books.some((b) => b.name === offered));
});

// Every message the scripts write through toast, confirm and prompt, hand back
// as a result message or keep in a named text constant must come out without
// Chinese: a new message without its keys fails here.
test('every message literal of the page scripts has its keys', () => {
  const dir = path.join(ROOT, 'page', 'js');
  const files = [];
  (function walk(d) {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.js') && !e.name.startsWith('i18n')) files.push(p);
    }
  })(dir);
  const literals = [];
  const callRe = /\b(?:toast|confirm|prompt)\s*\(|\bmsg\s*:|\.textContent\s*=/g;
  for (const file of files) {
    const src = fs.readFileSync(file, 'utf8');
    const keep = (text) => { if (HAN.test(text)) literals.push({ file: path.relative(ROOT, file), text }); };
    for (const m of src.matchAll(/\bconst [A-Z][A-Z0-9_]* = (['"])((?:(?!\1)[^\\\n])*)\1;/g)) keep(m[2]);
    for (let m = callRe.exec(src); m; m = callRe.exec(src)) {
      const inCall = m[0].endsWith('(');
      // The argument or value: up to the closing bracket, or for a value the
      // comma, semicolon or line end, at depth 0.
      let depth = 0;
      for (let i = m.index + m[0].length; i < src.length; i++) {
        const c = src[i];
        if (c === '\'' || c === '"' || c === '`') {
          let text = '';
          for (i++; i < src.length && src[i] !== c; i++) {
            if (src[i] === '\\') { text += src[++i]; continue; }
            if (c === '`' && src[i] === '$' && src[i + 1] === '{') {
              keep(text);
              text = '';
              let braces = 1;
              for (i += 2; i < src.length && braces; i++) {
                if (src[i] === '{') braces++;
                else if (src[i] === '}') braces--;
              }
              i--;
              continue;
            }
            text += src[i];
          }
          keep(text);
          continue;
        }
        if (c === '(' || c === '{' || c === '[') depth++;
        else if (c === ')' || c === '}' || c === ']') { if (depth === 0) break; depth--; }
        else if (!inCall && depth === 0 && (c === ';' || c === '\n' || c === ',')) break;
      }
    }
  }
  assert.ok(literals.length > 0, 'the scan finds the messages');
  for (const lang of WESTERN) {
    const untranslated = inLang(lang, () => literals.filter((l) => HAN.test(engine.trText(l.text))));
    assert.deepEqual(untranslated, [], lang);
  }
});
