// The invoice card with pictures, OFD and XML files and QR payloads: what the
// host is asked, what the result lines say about QR amounts and
// disagreements, dedupe across PDF, OFD and XML by number, package names.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, makeFile } = require('./lib.js');

const plain = (x) => JSON.parse(JSON.stringify(x));

const DIGITAL = '01,32,,24442000000012345678,300.00,20240315,,B2A1';
const ORDINARY = '01,10,044031900111,12345678,100.00,20240105,12345678901234567890,A1B2,';

const XML = (no, total) => `<EInvoice><TaxSupervisionInfo><InvoiceNumber>${no}</InvoiceNumber><IssueTime>2024-03-15</IssueTime></TaxSupervisionInfo>
<EInvoiceData><SellerInformation><SellerName>深圳小店</SellerName></SellerInformation><BasicInformation>
<TotalTaxAm>16.98</TotalTaxAm><TotalTax-includedAmount>${total}</TotalTax-includedAmount></BasicInformation></EInvoiceData></EInvoice>`;

// A stored ZIP holding an OFD whose only fields are its CustomData.
function ofdOf(no) {
  const files = [
    ['OFD.xml', `<ofd:OFD xmlns:ofd="http://www.ofdspec.org/2016"><ofd:DocBody><ofd:DocInfo><ofd:CustomDatas>
      <ofd:CustomData Name="发票号码">${no}</ofd:CustomData><ofd:CustomData Name="开票日期">2024年03月16日</ofd:CustomData>
      <ofd:CustomData Name="合计金额">100.00</ofd:CustomData><ofd:CustomData Name="合计税额">6.00</ofd:CustomData>
      </ofd:CustomDatas></ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>`],
    ['Doc_0/Document.xml', '<ofd:Document xmlns:ofd="http://www.ofdspec.org/2016"><ofd:Pages/></ofd:Document>'],
  ];
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of files) {
    const n = Buffer.from(name);
    const d = Buffer.from(text);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt32LE(d.length, 18); local.writeUInt32LE(d.length, 22); local.writeUInt16LE(n.length, 26);
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0);
    c.writeUInt32LE(d.length, 20); c.writeUInt32LE(d.length, 24); c.writeUInt16LE(n.length, 28); c.writeUInt32LE(offset, 42);
    parts.push(local, n, d);
    central.push(c, n);
    offset += 30 + n.length + d.length;
  }
  const cd = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(files.length, 8); end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(cd.length, 12); end.writeUInt32LE(offset, 16);
  return Buffer.concat([...parts, cd, end]);
}

function boot(url, answer) {
  const calls = [];
  const p = loadPage({
    now: '2024-06-15T10:00:00',
    storage: { ferrowick_lang: 'zh' },
    url,
    beforeRun(win) {
      win.fetch = async (route, init) => {
        if (route === '/api/data') return { ok: true, status: 200, json: async () => ({}) };
        calls.push({ route, type: init.headers['Content-Type'], name: init.body.name });
        const [status, body] = answer(route, init.body.name);
        return { ok: status === 200, status, json: async () => body };
      };
    },
  });
  assert.deepEqual(p.errors.map(String), []);
  const $ = (id) => p.window.document.getElementById(id);
  return { ...p, calls, $, panel: p.fw['ui/invoice_panel'], file: (c, name, type = '') => makeFile(p.window, c, name, type),
    lines: () => $('invoiceResult').innerHTML.split('<br>'), book: () => p.fw.state.state.book };
}

test('served: pictures go to /api/parse-image; the line says which amount the QR gave; text wins over the QR', async () => {
  const answers = {
    'photo.jpg': [200, { text: '', qr: [DIGITAL] }],
    'shot.PNG': [200, { text: '', qr: ['https://example.com/'] }],
    'huge.jpg': [400, null],
    'scan.pdf': [200, { text: '', qr: [ORDINARY] }],
    'mixed.pdf': [200, { text: '发票号码：12345679\n开票日期：2024年01月06日\n价税合计（小写）¥106.00\n合计税额 ¥6.00', qr: [ORDINARY] }],
  };
  const p = boot('http://127.0.0.1:17654/', (route, name) => answers[name]);
  await p.panel.handleInvoices([p.file('x', 'photo.jpg'), p.file('x', 'shot.PNG'), p.file('x', 'huge.jpg'),
    p.file('%PDF-1.4\n%%EOF\n', 'scan.pdf'), p.file('%PDF-1.4\n%%EOF\n', 'mixed.pdf')]);
  assert.deepEqual(p.calls.map((c) => [c.route, c.type, c.name]), [
    ['/api/parse-image', 'image/jpeg', 'photo.jpg'], ['/api/parse-image', 'image/png', 'shot.PNG'],
    ['/api/parse-image', 'image/jpeg', 'huge.jpg'], ['/api/parse-invoice', 'application/pdf', 'scan.pdf'],
    ['/api/parse-invoice', 'application/pdf', 'mixed.pdf'],
  ]);
  const lines = p.lines();
  assert.match(lines[0], /^✅ photo\.jpg → 2024-03-15  ¥300\.00 发票号 24442000000012345678，已入账（.+）（二维码金额，价税合计）$/);
  assert.equal(lines[1], '⚠️ shot.PNG：图片里没找到发票二维码');
  assert.equal(lines[2], '⚠️ huge.jpg：图片读不了（太大或已损坏）');
  assert.match(lines[3], /^✅ scan\.pdf → 2024-01-05  ¥100\.00 发票号 12345678，已入账（.+）（二维码金额，不含税）$/);
  assert.match(lines[4], /^✅ mixed\.pdf → 2024-01-06  ¥106\.00（税额 ¥6\.00） 发票号 12345679，已入账（.+）（二维码的发票号与文字不同，以文字为准）（二维码的日期与文字不同，以文字为准）$/);
  assert.deepEqual(plain(p.book().txs.map((t) => [t.date, t.amount, t.invoiceNo])),
    [['2024-03-15', 300, '24442000000012345678'], ['2024-01-05', 100, '12345678'], ['2024-01-06', 106, '12345679']]);
  assert.deepEqual(plain(p.panel.invoiceFiles.map((f) => f.name)), ['2024-03-15_发票_300.00_24442000000012345678.jpg',
    '2024-01-05_发票_100.00_12345678.pdf', '2024-01-06_发票_106.00_12345679.pdf']);
  assert.equal(p.$('toast').textContent, '发票识别完成：入账 3 张，未识别 2 张');
});

test('a build without QR says so', async () => {
  const p = boot('http://127.0.0.1:17654/', () => [501, null]);
  await p.panel.handleInvoices([p.file('x', 'a.jpeg')]);
  assert.deepEqual(p.lines(), ['⚠️ a.jpeg：这个版本的程序读不了二维码']);
});

test('opened from disk: OFD and XML are read, pictures need the host; one number is booked once', async () => {
  const p = boot(undefined, () => { throw new Error('no request from disk'); });
  await p.panel.handleInvoices([
    p.file(XML('24442000000012345678', '300.00'), 'a.xml'),
    p.file(ofdOf('24442000000077777777'), 'b.ofd'),
    p.file(XML('24442000000012345678', '300.00'), 'again.xml', 'text/xml'),
    p.file(ofdOf('24442000000012345678'), 'same-number.ofd'),
    p.file('x', 'photo.jpg', 'image/jpeg'),
    p.file('<a/>', 'other.xml'),
    p.file('not a zip', 'broken.ofd'),
    p.file('x', 'notes.txt'),
  ]);
  assert.deepEqual(p.calls, []);
  const lines = p.lines();
  assert.match(lines[0], /^✅ a\.xml → 2024-03-15 深圳小店 ¥300\.00（税额 ¥16\.98） 发票号 24442000000012345678，已入账/);
  assert.match(lines[1], /^✅ b\.ofd → 2024-03-16  ¥106\.00（税额 ¥6\.00） 发票号 24442000000077777777，已入账/);
  assert.deepEqual(lines.slice(2), [
    '↩️ again.xml：发票号 24442000000012345678 已入账，跳过',
    '↩️ same-number.ofd：发票号 24442000000012345678 已入账，跳过',
    '⚠️ photo.jpg：图片发票的二维码要在本机程序打开的页面里才能读',
    '⚠️ other.xml：文件里没找到发票金额',
    '⚠️ broken.ofd：读取失败',
  ]);
  assert.deepEqual(plain(p.panel.invoiceFiles.map((f) => f.name)), ['2024-03-15_深圳小店_300.00_24442000000012345678.xml',
    '2024-03-16_发票_106.00_24442000000077777777.ofd']);
  assert.equal(Buffer.from(p.panel.invoiceFiles[1].data).subarray(0, 2).toString(), 'PK');
  // The chooser offers every kind read.
  assert.equal(p.$('invoiceFile').accept,
    '.pdf,application/pdf,.ofd,.xml,text/xml,application/xml,.jpg,.jpeg,.png,image/jpeg,image/png');
});
