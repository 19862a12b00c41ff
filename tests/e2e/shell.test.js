// The page shell in a real browser served by the host: theme tokens, the
// print rules, the responsive grid and the stacking of toast and lock overlay.
// Each check sets up the state it looks at, so it holds whatever the
// features' own scripts have drawn.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openApp, closeBrowser } = require('./lib.js');

test.after(closeBrowser);

// Sample rows as the feature renderers produce them, for rules that style
// markup the static page does not carry yet.
const PROBE = `
  <div class="stats" id="pStats">${'<div class="stat"><div class="label">收入</div><div class="value in">¥1.00</div></div>'.repeat(8)}</div>
  <div class="bar-row" id="pBarRow"><span>餐饮</span><div class="bar" id="pBar"><i style="width:40%"></i></div><span class="amt">¥40.00</span></div>
  <div class="progress" id="pProgress"><i style="width:60%"></i></div>
  <span class="tag" id="pTag">出差</span>
  <div class="item" id="pItem"><div>招商银行卡<div class="sub">银行卡</div></div><button class="ghost small" data-acc-del="x">删除</button></div>
  <table><tbody><tr id="pRow">
    <td>2026-12-01</td><td class="amt">¥35.00</td>
    <td><select class="cat" id="pCat"><option>餐饮</option></select></td>
    <td><button class="ghost small" data-edit="x" id="pRowBtn">编辑</button></td>
  </tr></tbody></table>`;

async function addProbe(page) {
  await page.evaluate((html) => {
    const div = document.createElement('div');
    div.id = 'probe';
    div.innerHTML = html;
    document.querySelector('.wrap').appendChild(div);
  }, PROBE);
}

function computed(page, selector, props, pseudo = null) {
  return page.evaluate(([sel, ps, pseudoEl]) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const cs = getComputedStyle(el, pseudoEl);
    return Object.fromEntries(ps.map((p) => [p, cs.getPropertyValue(p)]));
  }, [selector, props, pseudo]);
}

async function setDark(page, on) {
  await page.evaluate((v) => document.body.classList.toggle('dark', v), on);
}

const rgb = (hex) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

// selector, property, light value, dark value
const THEME = [
  ['body', 'background-color', '#f4f6f8', '#11161c'],
  ['body', 'color', '#17202a', '#e8edf2'],
  ['section.card', 'background-color', '#ffffff', '#1b222b'],
  ['section.card', 'border-top-color', '#e3e8ee', '#2c3642'],
  ['#pStats .stat', 'background-color', '#ffffff', '#1b222b'],
  ['#pStats .stat .label', 'color', '#6b7785', '#9aa7b4'],
  ['.hint', 'color', '#6b7785', '#9aa7b4'],
  ['th', 'border-bottom-color', '#e3e8ee', '#2c3642'],
  ['#quick', 'background-color', '#ffffff', '#141b23'],
  ['#fType', 'background-color', '#ffffff', '#141b23'],
  ['#fSplitText', 'background-color', '#ffffff', '#141b23'],
  ['#quick', 'color', '#17202a', '#e8edf2'],
  ['#newBookBtn', 'background-color', '#eef2f7', '#2a333f'],
  ['#newBookBtn', 'color', '#17202a', '#e8edf2'],
  ['#pTag', 'background-color', '#eef2f7', '#2a333f'],
  ['#pBar', 'background-color', '#edf1f5', '#2a333f'],
  ['#pProgress', 'background-color', '#edf1f5', '#2a333f'],
  ['.badge', 'background-color', '#e6f7ef', '#123528'],
  ['.badge', 'color', '#067a52', '#5fd3a5'],
  ['#lockOverlay .box', 'background-color', '#ffffff', '#1b222b'],
  ['#lockOverlay .box', 'color', '#17202a', '#e8edf2'],
  // Danger buttons keep their red text on a dark red ground.
  ['#clearBtn', 'background-color', '#fdecec', '#3d1f24'],
  // Not switched by the theme.
  ['#quickBtn', 'background-color', '#2563eb', '#2563eb'],
  ['#clearBtn', 'color', '#e05252', '#e05252'],
  ['#pStats .value.in', 'color', '#0e9f6e', '#0e9f6e'],
  ['#pProgress i', 'background-color', '#0e9f6e', '#0e9f6e'],
  ['#pBar i', 'background-color', '#2563eb', '#2563eb'],
];

test('light and dark theme colours', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await addProbe(page);
    for (const dark of [false, true]) {
      await setDark(page, dark);
      for (const [sel, prop, light, darkValue] of THEME) {
        const got = await computed(page, sel, [prop]);
        assert.ok(got, `${sel} exists`);
        assert.equal(got[prop], rgb(dark ? darkValue : light), `${dark ? 'dark' : 'light'} ${sel} ${prop}`);
      }
    }
    await setDark(page, false);

    // Focus ring, drop area while a file is over it, summary markers.
    await page.focus('#quick');
    assert.deepEqual(await computed(page, '#quick', ['outline-style', 'outline-width', 'outline-color', 'border-top-color']),
      { 'outline-style': 'solid', 'outline-width': '2px', 'outline-color': rgb('#bcd3ff'), 'border-top-color': rgb('#2563eb') });
    await page.evaluate(() => document.getElementById('drop').classList.add('over'));
    await page.waitForFunction(() => {
      const cs = getComputedStyle(document.getElementById('drop'));
      return cs.backgroundColor === 'rgb(239, 245, 255)' && cs.borderTopColor === 'rgb(37, 99, 235)'
        && cs.color === 'rgb(37, 99, 235)' && cs.borderTopStyle === 'dashed';
    }, null, { timeout: 2000 });
    const after = (sel) => computed(page, sel, ['content', 'color'], '::after');
    assert.deepEqual(await after('details[open] > summary'), { content: '" ▾"', color: rgb('#6b7785') });
    assert.deepEqual(await after('details:not([open]) > summary'), { content: '" ▸"', color: rgb('#6b7785') });
    assert.equal((await computed(page, 'details > summary', ['list-style-type']))['list-style-type'], 'none', 'no browser marker');
  } finally {
    await app.close();
  }
});

test('hidden attribute hides every element, whatever display its rules give', async () => {
  const app = await openApp();
  try {
    const shown = await app.page.evaluate(() => {
      const bad = [];
      for (const el of document.querySelectorAll('.wrap *, #toast')) {
        if (!(el instanceof HTMLElement)) continue;
        const was = el.hidden;
        el.hidden = true;
        if (getComputedStyle(el).display !== 'none') bad.push(el.id || el.className || el.localName);
        el.hidden = was;
      }
      return bad;
    });
    assert.deepEqual(shown, []);
    const overlay = await app.page.evaluate(() => {
      const o = document.getElementById('lockOverlay');
      o.hidden = false;
      const cs = getComputedStyle(o);
      return [cs.display, cs.position, cs.zIndex, cs.alignItems, cs.justifyContent];
    });
    assert.deepEqual(overlay, ['flex', 'fixed', '50', 'center', 'center']);
  } finally {
    await app.close();
  }
});

const PRINT_HIDDEN = ['#drop', '#invoiceDrop', '#quick', '#search', '#typeFilter', '#catFilter', '.badge',
  '#lockOverlay', '#toast', '#quickBtn', '#formBtn', '#clearBtn', '#exitBtn', '#pinBtn', '#pRowBtn', '#pItem button'];
const PRINT_SHOWN = ['#accountFilter', '#dateFrom', '#dateTo', '#minAmt', '#maxAmt', '#tagFilter', '#reimburseFilter',
  '#month', '#budget', '#bookSelect', '#langSelect', '#pCat', '#stats', '#assetStats', 'table', 'footer', 'header h1',
  '#pStats .stat'];

test('print rules hide the controls and keep the books', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    await addProbe(page);
    // The overlay is hidden by the print rules even while it is shown.
    // A toast of the page's own: the total budget saved (here: removed).
    await page.evaluate(() => {
      document.getElementById('lockOverlay').hidden = false;
      document.getElementById('exitBtn').hidden = false;
      document.getElementById('budgetBtn').click();
    });
    assert.equal(await page.textContent('#toast'), '总预算已取消');
    const displayOf = async (sel) => (await computed(page, sel, ['display'])).display;
    assert.equal(await displayOf('#lockOverlay'), 'flex');

    await page.emulateMedia({ media: 'print' });
    for (const sel of PRINT_HIDDEN) assert.equal(await displayOf(sel), 'none', `print hides ${sel}`);
    const buttons = await page.evaluate(() => [...document.querySelectorAll('button')]
      .filter((b) => getComputedStyle(b).display !== 'none').map((b) => b.id || b.textContent));
    assert.deepEqual(buttons, [], 'every button hidden');
    for (const sel of PRINT_SHOWN) assert.notEqual(await displayOf(sel), 'none', `print keeps ${sel}`);

    assert.deepEqual(await computed(page, 'body', ['background-color', 'padding-top', 'padding-left']),
      { 'background-color': rgb('#ffffff'), 'padding-top': '0px', 'padding-left': '0px' });
    for (const sel of ['section.card', 'details.card', '#pStats .stat']) {
      assert.deepEqual(await computed(page, sel, ['border-top-color', 'break-inside']),
        { 'border-top-color': rgb('#cccccc'), 'break-inside': 'avoid' }, sel);
    }
    assert.deepEqual(await computed(page, '#pCat', ['border-top-style', 'appearance']),
      { 'border-top-style': 'none', appearance: 'none' });
    // Filters that are not category or type keep their look.
    assert.equal((await computed(page, '#accountFilter', ['border-top-style']))['border-top-style'], 'solid');

    // A page in dark theme prints readable dark text on white paper.
    await setDark(page, true);
    assert.equal((await computed(page, 'body', ['color'])).color, rgb('#17202a'));
    assert.equal((await computed(page, 'section.card .hint', ['color'])).color, rgb('#6b7785'));
    assert.equal((await computed(page, 'body', ['background-color']))['background-color'], rgb('#ffffff'));

    // Back on screen everything returns.
    await setDark(page, false);
    await page.emulateMedia({ media: 'screen' });
    assert.notEqual(await displayOf('#quickBtn'), 'none');
    assert.notEqual(await displayOf('#drop'), 'none');
  } finally {
    await app.close();
  }
});

test('grid2 stacks at 760px and below, tiles fill columns of at least 150px', async () => {
  const app = await openApp({ viewport: { width: 1280, height: 900 } });
  try {
    const { page } = app;
    await addProbe(page);
    const layout = () => page.evaluate(() => {
      const grids = [...document.querySelectorAll('.wrap > .grid2')].map((g) => {
        const [a, b] = [...g.children].map((c) => c.getBoundingClientRect());
        return b.left > a.left && Math.abs(a.top - b.top) < 1 ? 'side' : b.top >= a.bottom && a.left === b.left ? 'stacked' : 'other';
      });
      const tiles = getComputedStyle(document.getElementById('pStats')).gridTemplateColumns.split(' ');
      return { grids, tiles, overflow: document.documentElement.scrollWidth > window.innerWidth };
    });
    // width → grid arrangement, tile columns in a 8-tile row (wrap = width - 40; 150px + 12px gap)
    const cases = [[1280, 'side', 6], [761, 'side', 4], [760, 'stacked', 4], [600, 'stacked', 3], [375, 'stacked', 2]];
    for (const [width, arrangement, columns] of cases) {
      await page.setViewportSize({ width, height: 900 });
      const got = await layout();
      assert.deepEqual(got.grids, got.grids.map(() => arrangement), `grid2 at ${width}px`);
      assert.equal(got.tiles.length, columns, `tile columns at ${width}px`);
      assert.ok(got.tiles.every((w) => parseFloat(w) >= 150 && Math.abs(parseFloat(w) - parseFloat(got.tiles[0])) < 0.1), `equal tiles at ${width}px: ${got.tiles}`);
      assert.equal(got.overflow, false, `no sideways scrolling at ${width}px`);
    }
  } finally {
    await app.close();
  }
});

test('toast slides in, and lies beneath a shown lock overlay', async () => {
  const app = await openApp();
  try {
    const { page } = app;
    const rest = await computed(page, '#toast', ['opacity', 'z-index', 'position', 'transition-duration']);
    assert.deepEqual(rest, { opacity: '0', 'z-index': '9', position: 'fixed', 'transition-duration': '0.25s, 0.25s' });
    await page.click('#budgetBtn');
    assert.equal(await page.textContent('#toast'), '总预算已取消');
    await page.waitForFunction(() => getComputedStyle(document.getElementById('toast')).opacity === '1', null, { timeout: 2000 });
    const box = await page.evaluate(() => {
      const r = document.getElementById('toast').getBoundingClientRect();
      return { centre: r.left + r.width / 2, bottom: window.innerHeight - r.bottom, width: window.innerWidth };
    });
    assert.ok(Math.abs(box.centre - box.width / 2) < 1, 'centred');
    assert.ok(Math.abs(box.bottom - 26) < 1, '26px above the bottom edge');

    const onTop = await page.evaluate(() => {
      document.getElementById('lockOverlay').hidden = false;
      const r = document.getElementById('toast').getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return hit.closest('#lockOverlay, #toast').id;
    });
    assert.equal(onTop, 'lockOverlay');
  } finally {
    await app.close();
  }
});
