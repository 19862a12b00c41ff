// The page on every screen in a real browser: phone, tablet and desktop
// widths, light and dark, all six languages, with a book whose names the user
// wrote and every panel open; the printed report as Chromium saves it to PDF;
// the list's search messages and a click that leaves the search box.
// FERROWICK_SHOTS=<dir> also saves a screenshot of each width, theme and
// language there.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { openApp, closeBrowser } = require('./lib.js');

test.after(closeBrowser);

const TIME = '2026-03-15T10:00:00';
const SHOTS = process.env.FERROWICK_SHOTS || '';

const entry = (id, date, desc, amount, type, cat, accountId, more = {}) => ({
  id, key: `${date}|${amount.toFixed(2)}|${desc}|${type}`, date, desc, amount, type, cat,
  source: '手动', accountId, tags: [], note: '', reimburse: false, ...more,
});

// Names the user wrote, each holding words the translation table knows: an
// account 招商银行卡, the default 微信 renamed 微信零钱, a custom category
// 交通罚款, descriptions such as 还信用卡 and 工资到账, a tag, a note and a
// statement file's name as the source.
const USER_ACCOUNTS = ['招商银行卡', '微信零钱'];
const DESCS = ['工资到账', '还信用卡', '美团外卖 午饭', '滴滴打车 回家', '超市买菜', '房租 三月', '电影票 周末', '药店 感冒药',
  '京东 数码配件', '咖啡 早餐', '话费充值', '停车费', '交通罚款 超速', '公司聚餐 请客', '书店 教材', '健身 月卡',
  '水费 电费', '快递 顺丰', '红包 春节', '退款 淘宝'];
function marchEntries() {
  const txs = [];
  for (let i = 0; i < 40; i++) {
    const desc = DESCS[i % DESCS.length] + ' #' + (i + 1);
    const day = String(1 + (i % 28)).padStart(2, '0');
    const type = i % 20 === 0 ? 'in' : 'out';
    const cat = type === 'in' ? '工资' : i % 20 === 12 ? '交通罚款' : ['餐饮', '交通', '购物', '住房', '娱乐'][i % 5];
    const account = ['cash', 'cmb', 'wechat', 'alipay'][i % 4];
    txs.push(entry('m' + i, '2026-03-' + day, desc, type === 'in' ? 8500 : 12 + i * 7.5, type, cat, account,
      i % 7 === 0 ? { tags: ['出差'], note: '公司报销 发票已交', source: '微信支付账单(20260301-20260331)' } : {}));
  }
  txs.push(entry('f1', '2026-02-10', '二月房租 押金', 3000, 'out', '住房', 'bank'));
  return txs;
}
const BOOK = {
  ferrowick_lang: 'zh',
  ferrowick_v2_default: JSON.stringify({
    txs: marchEntries(),
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 100 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
      { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
      { id: 'wechat', name: '微信零钱', type: '微信', initial: 0 },
      { id: 'cmb', name: '招商银行卡', type: '信用卡', initial: -2000, creditLimit: 20000, repayDay: 9 },
    ],
    customCats: { in: [], out: ['交通罚款'] },
    goals: [{ id: 'g', name: '换手机 攒钱', target: 6000, saved: 1200, deadline: '2026-12-31' }],
    loans: [{ id: 'l', person: '小王 同事', dir: 'out', amount: 500, date: '2026-03-02', due: '', settled: false }],
  }),
};

// Every element that sticks out of the viewport (outside boxes that scroll
// or clip, which are measured themselves), every box that scrolls sideways,
// and every visible text drawn below 11 px (SVG text at its drawn size).
function measure() {
  const vw = document.documentElement.clientWidth;
  const name = (el) => (el.parentElement && el.parentElement.id ? '#' + el.parentElement.id + ' > ' : '') + el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).join('.') : '');
  const clipper = (el) => {
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      if (getComputedStyle(p).overflowX !== 'visible') return p;
    }
    return null;
  };
  const wide = [];
  const scrolling = [];
  for (const el of document.querySelectorAll('body *')) {
    const cs = getComputedStyle(el);
    if (cs.position === 'fixed' || cs.visibility === 'hidden') continue;
    const r = el.getBoundingClientRect();
    if (!r.width || !r.height) continue;
    if ((r.right > vw + 1 || r.left < -1) && !clipper(el)) wide.push(name(el) + ' ' + Math.round(r.left) + '…' + Math.round(r.right));
    if (cs.overflowX !== 'visible' && el.scrollWidth > el.clientWidth + 1) scrolling.push(name(el) + ' ' + el.scrollWidth + '>' + el.clientWidth);
  }
  const small = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.data.trim()) continue;
    const el = n.parentElement;
    if (!el || el.closest('script,style,option,title')) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const rr = range.getBoundingClientRect();
    if (!rr.width || !rr.height) continue;
    const cs = getComputedStyle(el);
    if (cs.visibility === 'hidden' || el.closest('[aria-hidden="true"]')) continue;
    let size = parseFloat(cs.fontSize);
    if (el instanceof SVGElement && el.getScreenCTM()) {
      const m = el.getScreenCTM();
      size *= Math.hypot(m.a, m.b);
    }
    if (size < 10.95) small.push(name(el) + ' ' + size.toFixed(1) + 'px "' + n.data.trim().slice(0, 20) + '"');
  }
  // Placeholders wider than the room inside their field (a number field
  // keeps room for its spin buttons).
  const cut = [];
  const ctx = document.createElement('canvas').getContext('2d');
  for (const el of document.querySelectorAll('input[placeholder]')) {
    if (el.value || !el.offsetWidth) continue;
    const cs = getComputedStyle(el);
    ctx.font = cs.font;
    const need = ctx.measureText(el.placeholder).width;
    const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - (el.type === 'number' ? 16 : 0);
    if (need > room + 1) cut.push(name(el) + ' "' + el.placeholder + '" ' + Math.round(need) + '>' + Math.round(room));
  }
  return {
    vw, pageWidth: document.documentElement.scrollWidth, wide, scrolling, small, cut,
    descs: [...document.querySelectorAll('#tbody td.desc > [translate="no"]:first-child')].map((e) => e.textContent),
    accounts: [...document.querySelectorAll('#accountsList .item b')].map((e) => e.textContent),
    accountOptions: [...document.querySelectorAll('#fAccount option')].map((o) => o.textContent),
    customCats: [...document.querySelectorAll('#customCatList [translate="no"]')].map((e) => e.textContent),
    tags: [...document.querySelectorAll('#tbody .tag[translate="no"]')].map((e) => e.textContent),
    dangerBg: getComputedStyle(document.getElementById('clearBtn')).backgroundColor,
    bodyBg: getComputedStyle(document.body).backgroundColor,
    dark: document.body.classList.contains('dark'),
  };
}

function luminance(rgb) {
  const [r, g, b] = rgb.match(/\d+(\.\d+)?/g).map(Number);
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

test('every width, theme and language: nothing wider than the screen, no text under 11 px, the user\'s names as written', async () => {
  const app = await openApp({ time: TIME, data: BOOK });
  try {
    const { page } = app;
    await page.click('#sampleBtn');
    await page.evaluate(() => { for (const d of document.querySelectorAll('details')) d.open = true; });
    const base = await page.evaluate(measure);
    assert.ok(base.descs.length >= 40, 'the month\'s entries are listed');
    const userDescs = [...base.descs].sort();
    if (SHOTS) fs.mkdirSync(SHOTS, { recursive: true });
    for (const width of [360, 768, 1280]) {
      await page.setViewportSize({ width, height: 900 });
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        for (const lang of ['zh', 'en', 'vi', 'ms', 'fr', 'ja']) {
          await page.selectOption('#langSelect', lang);
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          const m = await page.evaluate(measure);
          const where = `${width} px, ${scheme}, ${lang}`;
          assert.ok(m.pageWidth <= m.vw, `${where}: the page scrolls sideways (${m.pageWidth} > ${m.vw})`);
          assert.deepEqual(m.wide, [], `${where}: elements wider than the viewport`);
          if (width === 360) assert.deepEqual(m.scrolling, [], `${where}: boxes that scroll sideways`);
          assert.deepEqual(m.small, [], `${where}: text under 11 px`);
          if (width === 1280) assert.deepEqual(m.cut, [], `${where}: placeholders cut off`);
          assert.deepEqual([...m.descs].sort(), userDescs, `${where}: descriptions as the user wrote them`);
          for (const a of USER_ACCOUNTS) {
            assert.ok(m.accounts.includes(a), `${where}: account ${a} as written in the accounts panel`);
            assert.ok(m.accountOptions.includes(a), `${where}: account ${a} as written in the form's picker`);
          }
          assert.deepEqual(m.customCats, ['交通罚款'], `${where}: the custom category as written`);
          assert.ok(m.tags.length && m.tags.every((t) => t === '出差'), `${where}: tags as written`);
          // The default account keeps the page's name, which is translated.
          assert.equal(m.accounts.includes('现金'), lang === 'zh', `${where}: 现金 is the page's name`);
          assert.equal(m.dark, scheme === 'dark', `${where}: the theme follows the system until the user chooses`);
          if (scheme === 'dark') {
            assert.ok(luminance(m.bodyBg) < 0.15, `${where}: dark page`);
            assert.ok(luminance(m.dangerBg) < 0.3, `${where}: danger buttons are dark too (${m.dangerBg})`);
          }
          if (SHOTS && (lang === 'zh' || lang === 'fr' || (lang === 'en' && width === 360))) {
            await page.screenshot({ path: path.join(SHOTS, `${width}-${scheme}-${lang}.png`), fullPage: width !== 1280 });
          }
        }
      }
    }
    // Once the user picks a theme, the system's setting no longer decides it.
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.click('#darkBtn');
    assert.equal(await page.evaluate(() => document.body.classList.contains('dark')), false);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.emulateMedia({ colorScheme: 'dark' });
    assert.equal(await page.evaluate(() => document.body.classList.contains('dark')), false);
  } finally {
    await app.close();
  }
});

test('on a phone each entry is a card with its actions behind one button, and the calendar shortens its amounts', async () => {
  const app = await openApp({ time: TIME, data: BOOK, viewport: { width: 360, height: 800 } });
  try {
    const { page } = app;
    await page.click('#sampleBtn');
    const row = page.locator('#tbody tr').first();
    const box = await row.boundingBox();
    assert.ok(box.width <= 340 && box.height < 130, `a card fits the screen (${box.width}×${box.height})`);
    assert.equal(await row.locator('[data-edit]').isVisible(), false, 'actions wait behind the menu');
    await row.locator('.row-more').click();
    assert.equal(await row.locator('[data-edit]').isVisible(), true);
    await row.locator('[data-edit]').click();
    assert.equal(await page.textContent('#formTitle'), '✏️ 编辑账目');
    const shortAmounts = await page.$$eval('#calendarBox .amt', (els) => els.map((e) => e.innerText.trim()));
    assert.ok(shortAmounts.length > 10);
    for (const a of shortAmounts) assert.match(a, /^¥\d+(\.\d)?k?$/, `calendar amount ${a}`);
    assert.ok(shortAmounts.some((a) => a.endsWith('k')), 'thousands are shortened');
  } finally {
    await app.close();
  }
});

// Pages of a PDF, from pdfinfo.
function pageCount(file) {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  return Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
}

test('the printed report: the month\'s 40 entries on at most two A4 pages, readable, with no controls', async () => {
  const app = await openApp({ time: TIME, data: BOOK });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-report-'));
  try {
    const { page } = app;
    await page.evaluate(() => { window.print = () => {}; });
    for (const lang of ['zh', 'en']) {
      await page.selectOption('#langSelect', lang);
      await page.click('#pdfBtn');
      const file = path.join(dir, `report-${lang}.pdf`);
      await page.pdf({ path: file, preferCSSPageSize: true });
      const pages = pageCount(file);
      assert.ok(pages >= 1 && pages <= 2, `${lang}: ${pages} pages`);
      const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
      if (process.env.FERROWICK_SHOTS) fs.copyFileSync(file, path.join(process.env.FERROWICK_SHOTS, `report-${lang}.pdf`));
      const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }));
      assert.ok(Math.abs(Number(size[1]) - 595) < 2 && Math.abs(Number(size[2]) - 842) < 2, `${lang}: A4 portrait (${size[0]})`);
      for (const t of JSON.parse(BOOK.ferrowick_v2_default).txs.filter((x) => x.date.startsWith('2026-03'))) {
        assert.ok(text.includes(t.desc), `${lang}: entry "${t.desc}" is in the report`);
      }
      assert.ok(!text.includes('二月房租'), `${lang}: only the month on screen`);
      for (const a of USER_ACCOUNTS) assert.ok(text.includes(a), `${lang}: account ${a} as written`);
      assert.match(text, new RegExp(`1 ?/ ?${pages}`), `${lang}: page numbers`);
      for (const control of ['下载 CSV', '恢复备份', '记上', '编辑', '删除', '清除筛选', 'Edit', 'Delete', 'mm/dd/yyyy']) {
        assert.ok(!text.includes(control), `${lang}: "${control}" is not on paper`);
      }
      // (pdftotext may drop the first character of a CJK run.)
      if (lang === 'zh') assert.match(text, /账本 · 2026-03/);
      else assert.match(text, /Mar 2026/);
    }
    // The filters are the report's: a search prints what it found and says so.
    await page.selectOption('#langSelect', 'zh');
    await page.fill('#search', '还信用卡');
    await page.click('#pdfBtn');
    const file = path.join(dir, 'filtered.pdf');
    await page.pdf({ path: file, preferCSSPageSize: true });
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    assert.equal(pageCount(file), 1);
    assert.match(text, /搜索“还信用卡”|搜索「还信用卡」/);
    assert.ok(!text.includes('美团外卖'), 'entries the search leaves out are not printed');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    await app.close();
  }
});

test('leaving the search box by clicking 编辑 edits that entry; an empty search says so and offers the other months', async () => {
  const app = await openApp({ time: TIME, data: BOOK });
  try {
    const { page } = app;
    await page.fill('#search', '还信用卡');
    const row = page.locator('#tbody tr').first();
    const id = await row.locator('[data-edit]').getAttribute('data-edit');
    await row.locator('[data-edit]').click();
    assert.equal(await page.textContent('#formTitle'), '✏️ 编辑账目', 'the first click is not lost');
    await page.fill('#fAmount', '77');
    await page.click('#formBtn');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('ferrowick_v2_default')).txs);
    assert.equal(stored.length, 41, 'no entry is added');
    assert.equal(stored.find((t) => t.id === id).amount, 77, 'the entry is changed');

    await page.fill('#search', '没有这样的账目');
    assert.equal((await page.textContent('#searchNote')).trim(), '没有符合条件的账目。');
    await page.fill('#search', '二月房租');
    assert.equal(await page.locator('#tbody tr').count(), 0);
    assert.match(await page.textContent('#searchNote'), /其他月份有 1 笔/);
    await page.click('#searchAllBtn');
    assert.equal(await page.locator('#tbody tr').count(), 1);
    assert.equal(await page.isVisible('#searchNote'), false);
  } finally {
    await app.close();
  }
});

test('open panels stay open after a reload', async () => {
  const app = await openApp({ time: TIME, data: BOOK });
  try {
    const { page } = app;
    await page.click('details[data-panel="accounts"] > summary');
    await page.click('details[data-panel="charts"] > summary');
    await page.reload();
    await page.waitForSelector('#tbody tr');
    assert.equal(await page.$eval('details[data-panel="accounts"]', (d) => d.open), true);
    assert.equal(await page.$eval('details[data-panel="charts"]', (d) => d.open), false);
    assert.equal(await page.$eval('details[data-panel="form"]', (d) => d.open), true);
  } finally {
    await app.close();
  }
});

test('served by the host, the PIN prompt says the PIN lives in the data file', async () => {
  const asked = [];
  const app = await openApp({ time: TIME, data: BOOK, onDialog: (d) => { asked.push(d.message()); d.dismiss(); } });
  try {
    await app.page.click('#pinBtn');
    assert.equal(asked.length, 1);
    assert.match(asked[0], /存在青杉的数据文件里/);
    assert.ok(!asked[0].includes('清除浏览器'), asked[0]);
  } finally {
    await app.close();
  }
});
