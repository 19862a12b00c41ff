// Invoice recognition: the field patterns, the page's own PDF text reader,
// the host-first text source with its silent fallback, booking a batch (dedupe
// by number and by key, result lines, package names) and the package download.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { loadPage, makeFile, ROOT } = require('./lib.js');

const NOW = '2024-06-15T10:00:00';
const OWN = path.join(ROOT, 'tests', 'fixtures', 'invoices');
const own = (name) => fs.readFileSync(path.join(OWN, name));

function boot(opts = {}) {
  const storage = { ferrowick_lang: 'zh', ...(opts.storage || {}) };
  const p = loadPage({ now: NOW, storage, url: opts.url, beforeRun: opts.beforeRun });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  return { ...p, w, $, run: (src) => w.eval(src), toastText: () => $('toast').textContent };
}

// A file of PDF-like objects, each stream's data followed by a line break.
function pdfOf(streams) {
  const parts = [Buffer.from('%PDF-1.4\n')];
  streams.forEach((data, i) => {
    const d = Buffer.isBuffer(data) ? data : Buffer.from(data, 'latin1');
    parts.push(Buffer.from(`${i + 1} 0 obj\n<< /Length ${d.length} >>\nstream\n`, 'latin1'), d,
      Buffer.from('\nendstream\nendobj\n'));
  });
  parts.push(Buffer.from('%%EOF\n'));
  return Buffer.concat(parts);
}

// Content showing each line as a UTF-16 hex string, as the page reader reads it.
function hexLines(lines) {
  return lines.map((l) => `BT <${Buffer.from(l, 'utf16le').swap16().toString('hex')}> Tj ET`).join('\n');
}

const parse = (w, text) => JSON.parse(JSON.stringify(w.parseInvoiceText(text)));

test('parseInvoiceText finds each field by its patterns', () => {
  const { w } = boot();
  const none = { invoiceNo: null, date: null, total: null, tax: null, seller: null, item: null };
  const cases = [
    ['a typical invoice',
      '\n发票号码：24112000000012345678\n开票日期：2024年01月05日\n价税合计（大写）壹佰壹拾叁圆整\n（小写）¥113.00\n合计税额 ¥13.00\n',
      { invoiceNo: '24112000000012345678', date: '2024-01-05', total: 113, tax: 13 }],
    [null, null, {}],
    ['label without 码, 21 digits: the first 20', '发票号：123456789012345678901', { invoiceNo: '12345678901234567890' }],
    ['number on the next line, ideographic space', '发票号码\n\u3000 12345678\n', { invoiceNo: '12345678' }],
    ['seven digits are no number', '发票号码：1234567', {}],
    ['date with dashes, padded', '开票日期: 2024-3-9', { date: '2024-03-09' }],
    ['date with slashes and spaces', '开票日期 2024 / 12 / 1', { date: '2024-12-01' }],
    ['date anywhere with 年月日', '日期 2023 年 7 月 8 日', { date: '2023-07-08' }],
    ['a date without 日 and no label', '2023年7月8', {}],
    ['no 价税合计, (小写) in mixed parentheses', '金额\n（小写)¥50.00', { total: 50 }],
    ['amount in words longer than 40 characters falls to (小写)',
      '价税合计' + '壹'.repeat(41) + '¥9.00\n(小写)￥8.00', { total: 8 }],
    ['合计金额 with thousands', '合计金额：¥1,234.50', { total: 1234.5 }],
    ['总金额', '总金额 88.00', { total: 88 }],
    ['spaces and tabs collapse', '价税合计\t \t(小写) ¥  7.10', { total: 7.1 }],
    ['one decimal is no amount', '价税合计 ¥7.1', {}],
    ['合计税额 first, zero kept', '税额：5.00\n合计税额 ¥0.00', { tax: 0 }],
    ['税额 alone', '税额：¥0.38', { tax: 0.38 }],
    ['two names: the last one is the seller',
      '名称：甲公司\n统一社会信用代码/纳税人识别号：91310000\n名称：乙公司\n统一社会信用代码：9133\n项目名称：*餐饮服务*餐费',
      { seller: '乙公司', item: '餐饮服务*餐费' }],
    ['one name, ended by the line', '名称：丙公司  \n金额 10.00', { seller: '丙公司' }],
    ['项目名称 is never a name', '项目名称：办公用品', { item: '办公用品' }],
    ['销售方名称 wins, spaces removed, cut to 40',
      '名称：甲公司\n名称：乙公司\n销售方名称： 杭州 小店 ' + '长'.repeat(45),
      { seller: ('杭州小店' + '长'.repeat(45)).slice(0, 40) }],
    ['销售方信息 名称', '销售方信息 名称：丁公司', { seller: '丁公司' }],
    ['销方名称', '销方名称：戊公司', { seller: '戊公司' }],
    ['item after a space and a star, up to 30', '项目名称 *餐饮服务*餐费' + '费'.repeat(30), { item: ('餐饮服务*餐费' + '费'.repeat(30)).slice(0, 30) }],
  ];
  for (const [what, text, fields] of cases) {
    assert.deepEqual(parse(w, text), { ...none, ...fields }, what);
  }
});

// Real invoices often print every label apart from its value; readings of the
// layout then step in, but only where the labelled patterns found nothing or
// a value that cannot be right.
test('layout readings fill what the labels miss, and only that', () => {
  const { w } = boot();
  const none = { invoiceNo: null, date: null, total: null, tax: null, seller: null, item: null };
  const BUYER_ID = '91310000MA1FL8XQ30';
  const SELLER_ID = '91330100MA2B12345X';
  const nul = (s) => s.replace(/(.)/g, '\u0000$1'); // ASCII as our reader gives UTF-16 strings
  const fires = [
    ['labels apart: number before the date, seller before its credit code, item from its star',
      ['发票号码：', '开票日期：', '名称：', '购', '买', '方', '名称：', '24112000000012345678', '2024年01月05日',
        '甲科技有限公司', BUYER_ID, '乙餐饮管理有限公司', SELLER_ID, '项目名称', '规格型号', '税 额',
        '*餐饮服务*餐费', '100.00', '6%', '6.00', '价税合计（大写）', '（小写）', '壹佰零陆圆整', '¥', '106.00'].join('\n'),
      { invoiceNo: '24112000000012345678', date: '2024-01-05', total: 106, tax: 6,
        seller: '乙餐饮管理有限公司', item: '餐饮服务*餐费' }],
    ['one text object: code, number and a spaced date run together, name after the amount in words',
      '\n发票代码: 发票号码: 开票日期: 年 月 日 货物或应税劳务、服务名称\n' +
        '012001900111511424142019  07  2065431  82477\n' +
        '个人¥47.26¥6.14¥53.40伍拾叁圆肆角天津小店贸易有限公司' + SELLER_ID + '天津市某路6号' +
        '*其他食品*豆腐干 香辣316.7256637250.1813%6.52',
      { invoiceNo: '51142414', date: '2019-07-20', total: 53.4, tax: 6.14,
        seller: '天津小店贸易有限公司', item: '其他食品*豆腐干 香辣' }],
    ['code line and number line, yen amounts, table head as item, the date label apart',
      '项目名称\n车牌号\n名\u3000\u3000称:\n开票日期:\n￥184.65\n￥5.54\n*经营租赁*通行费\n武汉某物流有限公司\n914201007483062457\n' +
        '湖北某交通股份有限公司\n' + SELLER_ID + '\n042001700112\n11162913\n2018年03月23日\n￥190.19',
      { invoiceNo: '11162913', date: '2018-03-23', total: 190.19, tax: 5.54,
        seller: '湖北某交通股份有限公司', item: '经营租赁*通行费' }],
    ['our reader: digits with NULs, garbled labels, a date alone on its line',
      [nul('012001900111'), nul('51142414'), '2019  07  20', '\ufffd47.26', '\ufffd6.14', '\ufffd53.40', 'Y\\)m%N\ufffd', SELLER_ID].join('\n'),
      { invoiceNo: '51142414', date: '2019-07-20', total: 53.4, tax: 6.14 }],
    ['a label taken for the seller gives way to the name before the credit code',
      `名称：\n名称：\n乙餐饮有限公司\n${SELLER_ID}`, { seller: '乙餐饮有限公司' }],
  ];
  const keeps = [
    ['a labelled number beats a code and number pair',
      '发票号码：12345678\n042001700112\n87654321\n2024年01月05日', { invoiceNo: '12345678', date: '2024-01-05' }],
    ['a labelled number beats the digits before the date',
      '发票号码：11112222\n99998888\n2024年01月05日', { invoiceNo: '11112222', date: '2024-01-05' }],
    ['the digits before a labelled date are never a number',
      '发票号码：\n开票日期：2024-01-05\n87654321\n2024年02月06日', { date: '2024-01-05' }],
    ['a 年月日 date beats a spaced one', '开票日期\n2023 02 03\n2024年1月5日', { date: '2024-01-05' }],
    ['a labelled total stands, and a sum for another total gives no tax',
      '价税合计 ¥113.00\n200.00\n26.00\n226.00', { total: 113 }],
    ['a labelled tax stands against the sum', '价税合计 ¥106.00\n税额：¥5.00\n100.00\n6.00', { total: 106, tax: 5 }],
    ['a named seller stands against the one before a credit code',
      `名称：甲公司\n统一社会信用代码：${BUYER_ID}\n乙餐饮有限公司\n${SELLER_ID}`, { seller: '甲公司' }],
    ['an item beside its label stands against a starred one', '项目名称：办公用品\n*餐饮服务*餐费', { item: '办公用品' }],
  ];
  const guards = [
    ['a part above a fifth of the sum is no tax: no total', '100.00\n50.00\n150.00', {}],
    ['a zero is no part of the sum', '¥0.00\n¥88.00\n¥88.00', {}],
    ['a spaced date needs the date label or a line of its own', '编号 2019 07 20 号', {}],
    ['a spaced date must be a calendar-like date', '开票日期\n2019 13 20', {}],
    ['digits before the date in neither national form', '发票号码：\n开票日期：\n123456789012\n2024年01月05日', { date: '2024-01-05' }],
    ['digits before the date without the number label', '订单号\n87654321\n2024年01月05日', { date: '2024-01-05' }],
    ['18 digits before the date without the code label', '发票号码：\n开票日期：\n012345678987654321\n2024年01月05日', { date: '2024-01-05' }],
    ['a seller made of digits, with no credit code: none rather than a number',
      '名称：12345678901234567890\n', {}],
    ['a credit code after garbled text names no seller', `名称：\n¥9.00\n\ufffdO\\beO kWK\n${SELLER_ID}`, {}],
    ['a table head with no starred item: no item', '项目名称\n规格型号\n*\n餐费', {}],
  ];
  for (const [what, text, fields] of [...fires, ...keeps, ...guards]) {
    assert.deepEqual(parse(w, text), { ...none, ...fields }, what);
  }
});

test('the page reader: streams in file order, three passes each', async () => {
  const { w } = boot();
  const read = (buf) => w.extractPdfTextLocal(new w.Uint8Array(buf));
  const content = 'BT (Hello) Tj [(wor) -20 (ld)] TJ <53D1 7968> Tj (a\\(b\\)) Tj (x) \' ET';
  assert.equal(await read(pdfOf([zlib.deflateSync(content)])), 'Hello\na\\(b\\)\n发票\nwor\nld');
  // raw deflate, plain data, then a stream that inflates to nothing useful
  const pdf = pdfOf([zlib.deflateRawSync('(one) Tj'), '(two) Tj <0041> Tj', zlib.deflateSync('')]);
  assert.equal(await read(pdf), 'one\ntwo\nA');
  // short hex strings and a last group of fewer than four digits
  assert.equal(await read(pdfOf(['<41> Tj <0041 00> Tj <> Tj'])), 'A');
  assert.equal(await read(Buffer.from('no pdf at all')), '');
  // text past the first 8192 bytes, and a real stream of bytes above 0x7f
  const big = pdfOf([Buffer.alloc(100000, 0xff), zlib.deflateSync('(far) Tj')]);
  assert.equal(await read(big), 'far');
  // one of our own invoices, readable by both readers
  const text = await read(own('handmade_ucs2.pdf'));
  assert.deepEqual(parse(w, text), {
    invoiceNo: '24112000000012345678', date: '2024-01-05', total: 113, tax: 13,
    seller: '杭州小店餐饮有限公司', item: '餐饮服务*餐费',
  });
});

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
    assert.equal(await served.w.invoiceText(file), want, name);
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
    assert.equal(await local.w.invoiceText(f), '本地文字');
    assert.equal(fetched, 0);
  });
});

const plain = (x) => JSON.parse(JSON.stringify(x));

function invoicesOf(w) {
  return plain(w.eval('txs').filter((t) => t.source === '发票PDF'));
}

test('a batch books new invoices once and reports every file', async () => {
  const p = boot();
  const { w, $ } = p;
  const file = (name, bytes, type = '') => makeFile(w, bytes, name, type);
  const first = own('handmade_ucs2.pdf');
  const second = own('handmade_second.pdf');
  const unreadable = file('broken.pdf', first);
  unreadable.arrayBuffer = () => Promise.reject(new Error('gone'));
  assert.equal($('invoiceZipBtn').hidden, true);

  await w.handleInvoices([
    file('餐费.pdf', first),
    file('readme.txt', 'no pdf'),            // filtered out
    file('打车', second, 'application/pdf'), // kept by its type
    file('again.PDF', first),
    file('scan.pdf', own('scanned.pdf')),
    file('notes.pdf', '价税合计 ¥0.00'),      // a text file named .pdf, zero total
    unreadable,
  ]);

  const recs = invoicesOf(w);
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

  const pkg = w.eval('invoiceFiles');
  assert.deepEqual(plain(pkg.map((f) => f.name)), [
    '2024-01-05_杭州小店餐饮有限公司_113.00_24112000000012345678.pdf',
    '2024-03-09_北京快捷出行_科技_有限公司_50.00_24112000000087654321.pdf',
  ]);
  assert.ok(Buffer.from(pkg[0].data).equals(first));
  assert.ok(Buffer.from(pkg[1].data).equals(second));

  // Dropping the same files in a later batch adds nothing, keeps the package.
  await w.handleInvoices([file('餐费.pdf', first)]);
  assert.equal(invoicesOf(w).length, 2);
  assert.equal($('invoiceResult').innerHTML, '↩️ 餐费.pdf：发票号 24112000000012345678 已入账，跳过');
  assert.equal(p.toastText(), '发票识别完成：入账 0 张，重复跳过 1 张');
  assert.equal(w.eval('invoiceFiles').length, 2);
});

test('invoices without a number or a date', async () => {
  const { w, $, toastText } = boot();
  const textPdf = (lines) => makeFile(w, pdfOf([zlib.deflateSync(hexLines(lines))]), 'x.pdf');
  const noDate = ['发票号码：11112222', '名称：<b>小店</b>\n', '价税合计 ¥20.00'];
  const noNumber = (item) => ['开票日期：2024年02月01日', '名称：同一家店', `项目名称：${item}`, '（小写）¥9.90'];

  await w.handleInvoices([textPdf(noDate), textPdf(noNumber('咖啡')), textPdf(noNumber('咖啡')), textPdf(noNumber('奶茶'))]);
  const recs = invoicesOf(w);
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
  assert.deepEqual(plain(w.eval('invoiceFiles').map((f) => f.name)), [
    '2024-06-15__b_小店__b__20.00_11112222.pdf',
    '2024-02-01_同一家店_9.90.pdf',
    '2024-02-01_同一家店_9.90.pdf',
  ]);
});

test('no PDF in the list: a toast and nothing else', async () => {
  const { w, $, toastText } = boot();
  const before = w.localStorage.getItem('ferrowick_v2_default');
  $('invoiceResult').innerHTML = 'earlier';
  await w.handleInvoices([makeFile(w, 'a,b', 'list.csv', 'text/csv')]);
  await w.handleInvoices([]);
  assert.equal(toastText(), '请选择 PDF 发票文件');
  assert.equal($('invoiceResult').innerHTML, 'earlier');
  assert.equal(w.localStorage.getItem('ferrowick_v2_default'), before);
});

test('drop area, chooser and the package download', async () => {
  const { w, $, toastText } = boot();
  const handled = [];
  w.handleInvoices = (list) => { handled.push(Array.from(list)); };
  const area = $('invoiceDrop');
  let clicked = 0;
  $('invoiceFile').click = () => { clicked++; };
  area.click();
  assert.equal(clicked, 1);

  const ev = (type, files) => {
    const e = new w.Event(type, { cancelable: true, bubbles: true });
    e.dataTransfer = { files };
    area.dispatchEvent(e);
    return e;
  };
  assert.ok(ev('dragenter').defaultPrevented);
  assert.ok(area.classList.contains('over'));
  assert.ok(ev('dragleave').defaultPrevented);
  assert.ok(!area.classList.contains('over'));
  ev('dragover');
  const dropped = [makeFile(w, 'x', 'a.pdf'), makeFile(w, 'y', 'b.txt')];
  assert.ok(ev('drop', dropped).defaultPrevented);
  assert.ok(!area.classList.contains('over'));
  assert.deepEqual(handled, [dropped]); // all files: the filter is handleInvoices' own

  // Without invoices the button does nothing.
  const downloads = [];
  w.download = (name, content) => downloads.push({ name, content });
  $('invoiceZipBtn').click();
  assert.equal(downloads.length, 0);

  w.eval('invoiceFiles').push({ name: '2024-01-05_店_1.00.pdf', data: new w.Uint8Array([37, 80, 68, 70]) },
    { name: '2024-01-06_店_2.00.pdf', data: new w.Uint8Array([1, 2]) });
  $('invoiceZipBtn').click();
  assert.equal(downloads.length, 1);
  assert.equal(downloads[0].name, '整理后的发票包-2024-06-15.zip');
  const zip = Buffer.from(await downloads[0].content.arrayBuffer());
  const names = [];
  for (let at = zip.indexOf('PK\x01\x02'); at >= 0; at = zip.indexOf('PK\x01\x02', at + 4)) {
    names.push(zip.subarray(at + 46, at + 46 + zip.readUInt16LE(at + 28)).toString('utf8'));
  }
  assert.deepEqual(names, ['2024-01-05_店_1.00.pdf', '2024-01-06_店_2.00.pdf']);
  assert.ok(zip.includes(Buffer.from('%PDF')));
  assert.equal(toastText(), '发票包已下载，文件名已按日期_销售方_金额整理');
});
