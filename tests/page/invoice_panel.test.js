// The invoice card in the page: the host-first text source with its silent
// fallback, booking a batch (dedupe by number and by key, a result line per
// file, package names), the drop area and chooser, and the package download.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { loadPage, makeFile, ROOT } = require('./lib.js');
const { pdfOf, hexLines } = require('../support/pdf_builders.js');

const NOW = '2024-06-15T10:00:00';
const OWN = path.join(ROOT, 'tests', 'fixtures', 'invoices');
const own = (name) => fs.readFileSync(path.join(OWN, name));
const plain = (x) => JSON.parse(JSON.stringify(x));

// The page at a fixed clock; its downloads are kept as {name, blob}.
function boot(opts = {}) {
  const storage = { ferrowick_lang: 'zh', ...(opts.storage || {}) };
  const downloads = [];
  const p = loadPage({
    now: NOW,
    storage,
    url: opts.url,
    beforeRun(win) {
      const blobs = new Map();
      win.URL.createObjectURL = (blob) => { const u = 'blob:test/' + blobs.size; blobs.set(u, blob); return u; };
      win.URL.revokeObjectURL = () => {};
      win.HTMLAnchorElement.prototype.click = function () { downloads.push({ name: this.download, blob: blobs.get(this.href) }); };
      if (opts.beforeRun) opts.beforeRun(win);
    },
  });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  const panel = p.fw['ui/invoice_panel'];
  return { ...p, w, $, panel, downloads, book: () => p.fw.state.state.book, toastText: () => $('toast').textContent };
}

test('invoiceText asks the host when served, falling back silently', async (t) => {
  const pdf = pdfOf([zlib.deflateSync(hexLines(['本地文字']))]);
  const answers = {
    text: () => ({ ok: true, status: 200, json: async () => ({ text: '主机文字' }) }),
    refused: () => ({ ok: false, status: 400, json: async () => { throw new Error('not json'); } }),
    empty: () => ({ ok: true, status: 200, json: async () => ({ text: '' }) }),
    noText: () => ({ ok: true, status: 200, json: async () => ({}) }),
    notJson: () => ({ ok: true, status: 200, json: async () => { throw new SyntaxError('bad'); } }),
    offline: () => { throw new TypeError('Failed to fetch'); },
  };
  const calls = [];
  let answer = 'text';
  const served = boot({
    url: 'http://127.0.0.1:17654/',
    beforeRun(win) {
      win.fetch = async (url, init) => {
        if (url === '/api/data') return answers.empty(); // the bridge's own pushes
        calls.push({ url, method: init.method, type: init.headers['Content-Type'], body: init.body });
        return answers[answer]();
      };
    },
  });
  const file = makeFile(served.w, pdf, 'a.pdf', 'application/pdf');
  const expected = { text: '主机文字', refused: '本地文字', empty: '本地文字', noText: '本地文字', notJson: '本地文字', offline: '本地文字' };
  for (const [name, want] of Object.entries(expected)) {
    answer = name;
    assert.equal(await served.panel.invoiceText(file), want, name);
  }
  assert.equal(calls.length, Object.keys(expected).length);
  for (const c of calls) {
    assert.equal(c.url, '/api/parse-invoice');
    assert.equal(c.method, 'POST');
    assert.equal(c.type, 'application/pdf');
    assert.equal(c.body, file);
  }

  await t.test('opened from disk, no request is made', async () => {
    let fetched = 0;
    const local = boot({ beforeRun(win) { win.fetch = async () => { fetched++; return answers.text(); }; } });
    const f = makeFile(local.w, pdf, 'a.pdf', 'application/pdf');
    assert.equal(await local.panel.invoiceText(f), '本地文字');
    assert.equal(fetched, 0);
  });
});

function invoicesOf(p) {
  return plain(p.book().txs.filter((t) => t.source === '发票PDF'));
}

test('a batch books new invoices once and reports every file', async () => {
  const p = boot();
  const { w, $, panel } = p;
  const file = (name, bytes, type = '') => makeFile(w, bytes, name, type);
  const first = own('handmade_ucs2.pdf');
  const second = own('handmade_second.pdf');
  const unreadable = file('broken.pdf', first);
  unreadable.arrayBuffer = () => Promise.reject(new Error('gone'));
  assert.equal($('invoiceZipBtn').hidden, true);

  await panel.handleInvoices([
    file('餐费.pdf', first),
    file('readme.txt', 'no pdf'),            // filtered out
    file('打车', second, 'application/pdf'), // kept by its type
    file('again.PDF', first),
    file('scan.pdf', own('scanned.pdf')),
    file('notes.pdf', '价税合计 ¥0.00'),      // a text file named .pdf, zero total
    unreadable,
  ]);

  const recs = invoicesOf(p);
  assert.equal(recs.length, 2);
  assert.deepEqual(
    recs.map((t) => [t.date, t.desc, t.amount, t.type, t.invoiceNo, t.tax]),
    [
      ['2024-01-05', '发票 · 杭州小店餐饮有限公司 · 餐饮服务*餐费', 113, 'out', '24112000000012345678', 13],
      ['2024-03-09', '发票 · 北京快捷出行/科技:有限公司 · 运输服务*客运服务费', 50, 'out', '24112000000087654321', 2.83],
    ]);
  const saved = JSON.parse(w.localStorage.getItem('ferrowick_v2_default'));
  assert.deepEqual(saved.txs.map((t) => t.invoiceNo), recs.map((t) => t.invoiceNo));

  const cat = recs.map((t) => t.cat);
  assert.deepEqual($('invoiceResult').innerHTML.split('<br>'), [
    `✅ 餐费.pdf → 2024-01-05 杭州小店餐饮有限公司 ¥113.00（税额 ¥13.00） 发票号 24112000000012345678，已入账（${cat[0]}）`,
    `✅ 打车 → 2024-03-09 北京快捷出行/科技:有限公司 ¥50.00（税额 ¥2.83） 发票号 24112000000087654321，已入账（${cat[1]}）`,
    '↩️ again.PDF：发票号 24112000000012345678 已入账，跳过',
    '⚠️ scan.pdf：没识别出金额（可能是扫描件图片发票，需要 OCR 版）',
    '⚠️ notes.pdf：没识别出金额（可能是扫描件图片发票，需要 OCR 版）',
    '⚠️ broken.pdf：读取失败',
  ]);
  assert.equal(p.toastText(), '发票识别完成：入账 2 张，重复跳过 1 张，未识别 3 张');
  assert.equal($('invoiceZipBtn').hidden, false);

  const pkg = panel.invoiceFiles;
  assert.deepEqual(plain(pkg.map((f) => f.name)), [
    '2024-01-05_杭州小店餐饮有限公司_113.00_24112000000012345678.pdf',
    '2024-03-09_北京快捷出行_科技_有限公司_50.00_24112000000087654321.pdf',
  ]);
  assert.ok(Buffer.from(pkg[0].data).equals(first));
  assert.ok(Buffer.from(pkg[1].data).equals(second));

  // Dropping the same files in a later batch adds nothing, keeps the package.
  await panel.handleInvoices([file('餐费.pdf', first)]);
  assert.equal(invoicesOf(p).length, 2);
  assert.equal($('invoiceResult').innerHTML, '↩️ 餐费.pdf：发票号 24112000000012345678 已入账，跳过');
  assert.equal(p.toastText(), '发票识别完成：入账 0 张，重复跳过 1 张');
  assert.equal(panel.invoiceFiles.length, 2);
});

test('invoices without a number or a date', async () => {
  const p = boot();
  const { w, $, panel, toastText } = p;
  const textPdf = (lines) => makeFile(w, pdfOf([zlib.deflateSync(hexLines(lines))]), 'x.pdf');
  const noDate = ['发票号码：11112222', '名称：<b>小店</b>\n', '价税合计 ¥20.00'];
  const noNumber = (item) => ['开票日期：2024年02月01日', '名称：同一家店', `项目名称：${item}`, '（小写）¥9.90'];

  await panel.handleInvoices([textPdf(noDate), textPdf(noNumber('咖啡')), textPdf(noNumber('咖啡')), textPdf(noNumber('奶茶'))]);
  const recs = invoicesOf(p);
  assert.deepEqual(recs.map((t) => [t.date, t.desc, 'invoiceNo' in t, 'tax' in t]), [
    ['2024-06-15', '发票 · <b>小店</b>', true, false],
    ['2024-02-01', '发票 · 同一家店 · 咖啡', false, false],
    ['2024-02-01', '发票 · 同一家店 · 奶茶', false, false],
  ]);
  const lines = $('invoiceResult').innerHTML.split('<br>');
  // no date found: the line shows none; markup in a seller stays text
  assert.match(lines[0], /^✅ x\.pdf →  &lt;b&gt;小店&lt;\/b&gt; ¥20\.00 发票号 11112222，已入账/);
  assert.equal($('invoiceResult').querySelector('b'), null);
  assert.equal(lines[2], '↩️ x.pdf：已入账，跳过');
  assert.equal(toastText(), '发票识别完成：入账 3 张，重复跳过 1 张');
  assert.deepEqual(plain(panel.invoiceFiles.map((f) => f.name)), [
    '2024-06-15__b_小店__b__20.00_11112222.pdf',
    '2024-02-01_同一家店_9.90.pdf',
    '2024-02-01_同一家店_9.90.pdf',
  ]);
});

test('no PDF in the list: a toast and nothing else', async () => {
  const { w, $, panel, toastText } = boot();
  const before = w.localStorage.getItem('ferrowick_v2_default');
  $('invoiceResult').innerHTML = 'earlier';
  await panel.handleInvoices([makeFile(w, 'a,b', 'list.csv', 'text/csv')]);
  await panel.handleInvoices([]);
  assert.equal(toastText(), '请选择发票文件（PDF、OFD、XML、JPG、PNG）');
  assert.equal($('invoiceResult').innerHTML, 'earlier');
  assert.equal(w.localStorage.getItem('ferrowick_v2_default'), before);
});

test('drop area, chooser and the package download', async () => {
  const { w, $, panel, downloads, toastText } = boot();
  const area = $('invoiceDrop');
  const input = $('invoiceFile');
  let clicked = 0;
  input.click = () => { clicked++; };
  area.click();
  assert.equal(clicked, 1);

  const ev = (type, files) => {
    const e = new w.Event(type, { cancelable: true, bubbles: true });
    e.dataTransfer = { files };
    area.dispatchEvent(e);
    return e;
  };
  const done = async () => {
    for (let i = 0; i < 200 && !toastText(); i++) await new Promise((r) => setTimeout(r, 10));
    return toastText();
  };
  assert.ok(ev('dragenter').defaultPrevented);
  assert.ok(area.classList.contains('over'));
  assert.ok(ev('dragleave').defaultPrevented);
  assert.ok(!area.classList.contains('over'));
  ev('dragover');
  $('toast').textContent = '';
  // All dropped files reach the batch, whose own filter leaves out the text file.
  assert.ok(ev('drop', [makeFile(w, own('handmade_ucs2.pdf'), 'a.pdf'), makeFile(w, 'y', 'b.txt')]).defaultPrevented);
  assert.ok(!area.classList.contains('over'));
  assert.equal(await done(), '发票识别完成：入账 1 张');
  assert.match($('invoiceResult').innerHTML, /^✅ a\.pdf → /);

  // The chooser, cleared after its list is taken.
  $('toast').textContent = '';
  Object.defineProperty(input, 'files', { configurable: true, value: [makeFile(w, own('handmade_second.pdf'), 'b.pdf')] });
  input.dispatchEvent(new w.Event('change'));
  assert.equal(await done(), '发票识别完成：入账 1 张');
  assert.equal(panel.invoiceFiles.length, 2);

  // Without invoices the button does nothing; with them it offers the package.
  panel.invoiceFiles.length = 0;
  $('invoiceZipBtn').click();
  assert.equal(downloads.length, 0);
  panel.invoiceFiles.push({ name: '2024-01-05_店_1.00.pdf', data: new w.Uint8Array([37, 80, 68, 70]) },
    { name: '2024-01-06_店_2.00.pdf', data: new w.Uint8Array([1, 2]) });
  $('invoiceZipBtn').click();
  // The package is written asynchronously.
  for (let i = 0; i < 200 && !downloads.length; i++) await new Promise((r) => setTimeout(r, 10));
  assert.equal(downloads.length, 1);
  assert.equal(downloads[0].name, '整理后的发票包-2024-06-15.zip');
  assert.equal(downloads[0].blob.type, 'application/zip');
  const zip = Buffer.from(await downloads[0].blob.arrayBuffer());
  const names = [];
  for (let at = zip.indexOf('PK\x01\x02'); at >= 0; at = zip.indexOf('PK\x01\x02', at + 4)) {
    names.push(zip.subarray(at + 46, at + 46 + zip.readUInt16LE(at + 28)).toString('utf8'));
  }
  assert.deepEqual(names, ['2024-01-05_店_1.00.pdf', '2024-01-06_店_2.00.pdf']);
  assert.ok(zip.includes(Buffer.from('%PDF')));
  assert.equal(toastText(), '发票包已下载，文件名已按日期_销售方_金额整理');
});
