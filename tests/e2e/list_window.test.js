// A book of 100,000 entries in a real browser: the list draws the rows in
// sight, in the list's order, wherever it is scrolled, without a column
// moving; Tab walks on through rows not drawn before; the check boxes,
// select-all and the bulk deletes count and remove entries, not drawn rows.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { openApp, closeBrowser } = require('./lib.js');

test.after(closeBrowser);

const N = 100000;

// Entries over 2023–2024, some with a note (taller rows); newest first in the list.
function book() {
  const txs = [];
  for (let i = 0; i < N; i++) {
    const date = (2023 + (i % 2)) + '-' + String(1 + (i % 12)).padStart(2, '0') + '-' + String(1 + (i % 28)).padStart(2, '0');
    const type = i % 10 ? 'out' : 'in';
    txs.push({ id: 'w' + String(i).padStart(6, '0'), key: 'k' + i, date, desc: '商户' + (i % 977) + ' 第' + i + '笔',
      amount: 1 + (i % 500), type, cat: type === 'in' ? '工资' : '餐饮', source: '手动', accountId: 'cash',
      tags: [], note: i % 11 ? '' : '备注 ' + i, reimburse: false });
  }
  return txs;
}

// A data file holding these entries in the default book, with one cash account.
function fileOf(txs) {
  return {
    ferrowick_books: JSON.stringify([{ id: 'default', name: '个人账本' }]),
    ferrowick_current_book: 'default',
    ferrowick_lang: 'zh',
    ferrowick_v2_default: JSON.stringify({ txs, accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }] }),
  };
}

function listOrder(txs) {
  return txs.slice().sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
}

// What is on screen of the list: the header's widths, the rows drawn (their
// positions and ids) and those in sight.
function look(page) {
  return page.evaluate(() => {
    const tbody = document.getElementById('tbody');
    const rows = [...tbody.rows].map((tr) => {
      const r = tr.getBoundingClientRect();
      return { index: Number(tr.getAttribute('aria-rowindex')) - 2, id: tr.querySelector('.selTx').getAttribute('data-id'),
        top: r.top, bottom: r.bottom, checked: tr.querySelector('.selTx').checked };
    });
    return {
      columns: [...tbody.closest('table').querySelectorAll('thead th')].map((th) => th.getBoundingClientRect().width),
      count: tbody.closest('table').getAttribute('aria-rowcount'),
      rows,
      seen: rows.filter((r) => r.bottom > 0 && r.top < innerHeight),
      listTop: tbody.closest('table').querySelector('tbody.list-pad').getBoundingClientRect().top,
      scrollY,
    };
  });
}

const frames = (page, n = 2) => page.evaluate((k) => new Promise((res) => {
  const step = () => (k-- > 0 ? requestAnimationFrame(step) : res());
  step();
}), n);

test('100,000 entries: the rows in sight, in order, columns still; Tab goes on; selection and deletes by entry', async () => {
  const txs = book();
  const order = listOrder(txs).map((t) => t.id);
  const dialogs = [];
  const answers = [];
  const app = await openApp({
    data: fileOf(txs),
    onDialog: (d) => {
      dialogs.push(d.message());
      return answers.shift() ? d.accept() : d.dismiss();
    },
  });
  try {
    const { page } = app;
    await page.click('#allMonthBtn');
    await page.evaluate(() => document.getElementById('tbody').scrollIntoView());
    await frames(page);
    const first = await look(page);
    assert.equal(first.count, String(N + 1));
    assert.ok(first.rows.length > 10 && first.rows.length < 200, first.rows.length + ' rows drawn');

    // Anywhere in the list: the rows drawn are consecutive, in the list's
    // order, and cover the screen; the columns keep their widths.
    const listHeight = await page.evaluate(() => document.querySelector('table.list').getBoundingClientRect().height);
    for (const at of [0.001, 0.25, 0.5, 0.75, 0.999, 0.5003]) {
      await page.evaluate(([f, h]) => {
        const top = document.querySelector('table.list tbody.list-pad').getBoundingClientRect().top + scrollY;
        scrollTo(0, top + f * h);
      }, [at, listHeight]);
      await frames(page);
      const v = await look(page);
      assert.deepEqual(v.columns, first.columns, 'columns at ' + at);
      assert.ok(v.seen.length >= 10, 'rows in sight at ' + at + ': ' + v.seen.length + ' ' + JSON.stringify([v.rows[0], v.rows.at(-1), v.listTop, v.scrollY, listHeight]));
      assert.ok(v.seen[0].top <= 1 || v.seen[0].index === 0, 'the screen is covered from its top at ' + at);
      assert.ok(v.seen.at(-1).bottom >= 880 - 1 || v.seen.at(-1).index === N - 1, 'and to its bottom at ' + at);
      v.rows.forEach((r, k) => assert.equal(r.id, order[v.rows[0].index + k], 'row ' + r.index + ' at ' + at));
      for (let k = 1; k < v.rows.length; k++) assert.ok(Math.abs(v.rows[k].top - v.rows[k - 1].bottom) < 1.5, 'rows follow each other');
    }

    // Left alone, the list draws a margin of rows out of sight above and
    // below (300 px at this height), filled while the browser is idle.
    await page.evaluate(() => scrollBy(0, 3000));
    await frames(page);
    await page.evaluate(async () => {
      for (let i = 0; i < 20; i++) await new Promise((res) => requestIdleCallback(res, { timeout: 100 }));
    });
    const rested = await look(page);
    assert.ok(rested.rows[0].top <= -300 + 1, 'a margin above: ' + rested.rows[0].top);
    assert.ok(rested.rows.at(-1).bottom >= 880 + 300 - 1, 'a margin below: ' + rested.rows.at(-1).bottom);

    // Scrolling by the wheel, frame after frame, never shows a gap.
    for (let i = 0; i < 40; i++) {
      await page.mouse.wheel(0, 300);
      await frames(page, 1);
      const v = await look(page);
      assert.ok(v.seen.length >= 10 && (v.seen[0].top <= 1 || v.seen[0].index === 0), 'wheel step ' + i);
    }

    // Tab from the last drawn row walks on into rows drawn as it goes.
    const before = await look(page);
    const last = before.rows.at(-1);
    await page.focus(`#tbody .selTx[data-id="${last.id}"]`);
    for (let i = 0; i < 6 * 30; i++) await page.keyboard.press('Tab');
    const walked = await page.evaluate(() => {
      const tr = document.activeElement.closest('#tbody tr');
      return tr ? Number(tr.getAttribute('aria-rowindex')) - 2 : -1;
    });
    assert.ok(walked > last.index + 20, `focus went from row ${last.index} to ${walked}`);

    // A box ticked stays ticked for its entry when its row is drawn again.
    const mid = (await look(page)).seen[3];
    await page.click(`#tbody .selTx[data-id="${mid.id}"]`);
    await page.evaluate(() => scrollBy(0, 20000));
    await frames(page);
    assert.equal(await page.locator(`#tbody .selTx[data-id="${mid.id}"]`).count(), 0, 'its row is gone from the page');
    await page.evaluate(() => scrollBy(0, -20000));
    await frames(page);
    assert.equal(await page.locator(`#tbody .selTx[data-id="${mid.id}"]`).isChecked(), true);
    answers.push(false);
    await page.click('#deleteSelectedBtn');
    assert.equal(dialogs.at(-1), '删除选中的 1 笔账目？');

    // Select-all takes every entry of the list, drawn or not.
    await page.check('#selectAll');
    answers.push(false);
    await page.click('#deleteSelectedBtn');
    assert.equal(dialogs.at(-1), '删除选中的 ' + N + ' 笔账目？');
    await page.evaluate(() => scrollBy(0, 50000));
    await frames(page);
    assert.ok((await look(page)).rows.every((r) => r.checked), 'rows drawn later are checked too');

    // Deleting the filtered entries: the incomes, all of them.
    const incomes = txs.filter((t) => t.type === 'in').length;
    await page.selectOption('#typeFilter', 'in');
    answers.push(true);
    await page.click('#deleteFilteredBtn');
    assert.equal(dialogs.at(-1), '删除当前筛选出的全部 ' + incomes + ' 笔账目？建议先备份。');
    await page.selectOption('#typeFilter', '');
    await frames(page);
    assert.match(await page.textContent('#stats'), new RegExp('账目笔数' + (N - incomes) + ' 笔'));
    assert.equal((await look(page)).count, String(N - incomes + 1));
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

// The state the frame after an action paints: read by a resize observer made
// after the list's, so it runs after everything the list does once the frame
// is laid out (and before paint).
function afterLayout(page, action) {
  return page.evaluate((act) => new Promise((res) => {
    const probe = document.body.appendChild(document.createElement('div'));
    probe.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px';
    const ro = new ResizeObserver(() => {
      ro.disconnect();
      probe.remove();
      const tbody = document.getElementById('tbody');
      const rows = [...tbody.rows].map((tr) => {
        const r = tr.getBoundingClientRect();
        return { index: Number(tr.getAttribute('aria-rowindex')) - 2, id: tr.querySelector('.selTx').getAttribute('data-id'),
          desc: tr.querySelector('td.desc').textContent, top: r.top, bottom: r.bottom };
      });
      res({ rows, seen: rows.filter((r) => r.bottom > 0 && r.top < innerHeight), height: innerHeight, focus: document.activeElement && document.activeElement.id, scrollY });
    });
    ro.observe(probe);
    if (act && typeof act === 'object') {
      const box = document.getElementById('search');
      box.value = act.search;
      box.dispatchEvent(new Event('input', { bubbles: true }));
    }
    if (act === 'add' || act === 'add-taller-above') {
      if (act === 'add-taller-above') {
        // Where the browser does not keep the view in place itself (no
        // scroll anchoring, as in WebKit), the list is moved down on screen.
        document.documentElement.style.overflowAnchor = 'none';
        document.body.style.overflowAnchor = 'none';
        const tall = document.createElement('div');
        tall.style.height = '1500px';
        const card = document.getElementById('tbody').closest('section');
        card.parentNode.insertBefore(tall, card);
      }
      const box = document.getElementById('quick');
      box.value = '午饭 ' + (30 + Math.floor(Math.random() * 9));
      box.dispatchEvent(new Event('input', { bubbles: true }));
      box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    }
  }), action);
}

test('an entry added while the list is scrolled down: the first frame shows the rows in sight, in order, the first of them kept in place', async () => {
  const n = 3000;
  const txs = book().slice(0, n);
  const app = await openApp({
    data: fileOf(txs),
  });
  try {
    const { page } = app;
    await page.click('#allMonthBtn');
    await page.evaluate(() => {
      const top = document.querySelector('table.list tbody.list-pad').getBoundingClientRect().top + scrollY;
      scrollTo(0, top + 60000);
    });
    await frames(page);
    const covered = (v, what) => {
      assert.ok(v.seen.length >= 10, what + ': ' + v.seen.length + ' rows in sight');
      assert.ok(v.seen[0].top <= 1, what + ': the screen is covered from its top (' + v.seen[0].top + ')');
      assert.ok(v.seen.at(-1).bottom >= v.height - 1, what + ': and to its bottom');
      for (let k = 1; k < v.rows.length; k++) {
        assert.equal(v.rows[k].index, v.rows[k - 1].index + 1, what + ': consecutive rows');
        assert.ok(Math.abs(v.rows[k].top - v.rows[k - 1].bottom) < 1.5, what + ': rows follow each other');
      }
    };
    let added = 0;
    for (const action of ['add', 'add-taller-above', 'add']) {
      const before = await afterLayout(page, null);
      const after = await afterLayout(page, action);
      added++;
      covered(after, action);
      // In the list's order: the new entries (today) first, then the book's.
      const order = listOrder(txs).map((t) => t.id);
      for (const r of after.rows) assert.equal(r.id, order[r.index - added], action + ': row ' + r.index);
      if (action === 'add') {
        // Nothing above the list moved: the entry that was first in sight is where it was.
        const was = before.seen[0];
        const now = after.rows.find((r) => r.id === was.id);
        assert.ok(now && Math.abs(now.top - was.top) < 1, action + ': first row in sight kept in place ' + JSON.stringify([was, now]));
      }
      // And the frames after it draw the same rows there.
      await frames(page);
      const settled = await afterLayout(page, null);
      covered(settled, action + ', later');
      assert.deepEqual(settled.seen.map((r) => r.id), after.seen.map((r) => r.id), action + ': the same rows in sight later');
    }
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});

test('clearing the search: with the list\'s top in sight the page stays as it is; scrolled down in the results, the first row in sight stays in place', async () => {
  const txs = book().slice(0, 3000);
  const order = listOrder(txs).map((t) => t.id);
  const found = listOrder(txs).filter((t) => t.desc.includes('商户1')).map((t) => t.id);
  const app = await openApp({ data: fileOf(txs) });
  try {
    const { page } = app;
    await page.click('#allMonthBtn');
    const top = await page.evaluate(() => document.querySelector('table.list tbody.list-pad').getBoundingClientRect().top + scrollY);
    for (const [what, at] of [['list top in sight', -300], ['scrolled down', 5000]]) {
      await afterLayout(page, { search: '商户1' });
      await page.evaluate((y) => scrollTo(0, y), top + at);
      await frames(page);
      const before = await afterLayout(page, null);
      assert.ok(before.seen.length >= 5, what + ': rows in sight');
      for (const r of before.rows) assert.equal(r.id, found[r.index], what + ': found row ' + r.index);
      const after = await afterLayout(page, { search: '' });
      for (const r of after.rows) assert.equal(r.id, order[r.index], what + ': row ' + r.index + ' after clearing');
      for (let k = 1; k < after.rows.length; k++) {
        assert.equal(after.rows[k].index, after.rows[k - 1].index + 1, what + ': consecutive rows');
        assert.ok(Math.abs(after.rows[k].top - after.rows[k - 1].bottom) < 1.5, what + ': rows follow each other');
      }
      assert.ok(after.seen.at(-1).bottom >= after.height - 1, what + ': the screen is covered to its bottom');
      if (at < 0) {
        assert.equal(after.scrollY, before.scrollY, what + ': the page did not scroll');
        assert.equal(after.rows[0].index, 0, what + ': the list begins with its first row');
        assert.ok(Math.abs(after.rows[0].top - before.rows[0].top) < 1, what + ': where the list began');
      } else {
        const was = before.seen[0];
        const now = after.rows.find((r) => r.id === was.id);
        assert.ok(now && Math.abs(now.top - was.top) < 1, what + ': first row in sight kept in place ' + JSON.stringify([was, now]));
        assert.ok(after.seen[0].top <= 1, what + ': the screen is covered from its top');
      }
      await frames(page);
      const settled = await afterLayout(page, null);
      assert.deepEqual(settled.seen.map((r) => r.id), after.seen.map((r) => r.id), what + ': the same rows in sight later');
    }
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
});
