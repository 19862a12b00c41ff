// Messages never hide each other: one that comes while another is fresh
// takes the line and the fresh one stays readable above it for its own time;
// the storage-full notice has a bar of its own, so an import's summary stays.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, fakeTimers } = require('./lib.js');

// A page whose timers run only when the test advances them (unless `real`).
// `shown()` is what the box shows, earlier lines first, the newest last.
function open(opts = {}) {
  let timers;
  const p = loadPage({
    storage: { ferrowick_lang: opts.lang || 'zh' },
    beforeRun(w) {
      if (opts.real) return;
      timers = fakeTimers();
      w.setTimeout = timers.setTimeout;
      w.clearTimeout = timers.clearTimeout;
    },
  });
  assert.deepEqual(p.errors, []);
  const el = p.document.getElementById('toast');
  const { toast } = p.fw['ui/dom'];
  return {
    ...p,
    toast,
    advance: (ms) => timers.advance(ms),
    line: () => el.textContent,
    shown() {
      if (!el.classList.contains('show')) return [];
      const earlier = el.shadowRoot ? [...el.shadowRoot.querySelectorAll('.earlier')].map((d) => d.textContent) : [];
      return [...earlier, el.textContent];
    },
  };
}

test('a message that comes while another is fresh is shown with it, each for its own time', async (t) => {
  await t.test('two in a row: the box\'s line is the newest at once, the first stays above it for its 3.2 s', () => {
    const app = open();
    app.toast('导入完成：新增 3 笔');
    app.advance(600);
    app.toast('浏览器存储已满');
    assert.equal(app.line(), '浏览器存储已满');
    assert.deepEqual(app.shown(), ['导入完成：新增 3 笔', '浏览器存储已满'], 'the first is not wiped');
    app.advance(2599);
    assert.deepEqual(app.shown(), ['导入完成：新增 3 笔', '浏览器存储已满']);
    app.advance(1);
    assert.deepEqual(app.shown(), ['浏览器存储已满'], 'the first goes when its time is up');
    app.advance(599);
    assert.deepEqual(app.shown(), ['浏览器存储已满'], 'the first one\'s timer does not hide the second');
    app.advance(1);
    assert.deepEqual(app.shown(), []);
  });

  await t.test('once a message has been up 1.5 s the next one replaces it; the same text again is one line', () => {
    const app = open();
    app.toast('甲');
    app.advance(1500);
    app.toast('乙');
    assert.deepEqual(app.shown(), ['乙']);
    app.advance(100);
    app.toast('乙');
    assert.deepEqual(app.shown(), ['乙']);
  });

  await t.test('in English the earlier line is English too, even when both come in one go', () => {
    const app = open({ lang: 'en' });
    app.toast('已下载 CSV，Excel / WPS / Numbers 都能打开');
    app.toast('账本是空的');
    assert.deepEqual(app.shown().slice(0, 1), ['CSV downloaded; Excel / WPS / Numbers can all open it']);
  });

  await t.test('three in a row stay in order, oldest on top', () => {
    const app = open();
    app.toast('甲');
    app.advance(500);
    app.toast('乙');
    app.advance(500);
    app.toast('丙');
    assert.deepEqual(app.shown(), ['甲', '乙', '丙']);
    app.advance(2200);
    assert.deepEqual(app.shown(), ['乙', '丙']);
  });
});

test('an import\'s summary stays readable: the storage-full notice goes to a bar that stays', async () => {
  const downloads = [];
  const p = loadPage({
    storage: { ferrowick_lang: 'zh' },
    beforeRun(w) {
      w.URL.createObjectURL = () => 'blob:test';
      w.HTMLAnchorElement.prototype.click = function () { downloads.push(this.download); };
    },
  });
  const $ = (id) => p.document.getElementById(id);
  p.fw['ui/dom'].toast('导入完成：新增 100000 笔，记入 微信');
  p.fw.storage.storageFull();
  await new Promise((r) => setTimeout(r, 50));
  assert.equal($('toast').textContent, '导入完成：新增 100000 笔，记入 微信');
  assert.equal($('storageBar').hidden, false);
  assert.equal($('storageBarMsg').textContent, '浏览器存储已满，刚才的改动没能存下；请马上「备份账本」，备份里有这次改动');
  $('storageBackupBtn').click();
  assert.equal(downloads.length, 1, 'the backup is offered from the bar');
  $('storageOkBtn').click();
  assert.equal($('storageBar').hidden, true);
  // A later refusal shows the same bar again.
  p.fw.storage.storageFull();
  assert.equal($('storageBar').hidden, false);
  assert.equal(p.document.querySelectorAll('#storageBar').length, 1);
  assert.deepEqual(p.errors, []);
});
