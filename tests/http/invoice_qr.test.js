// QR codes on the real executable: "/api/parse-image" for JPEG and PNG files
// and the page images of "/api/parse-invoice", with fixtures made by qrencode,
// ImageMagick, img2pdf and reportlab at test time.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, ROOT } = require('../support/host');
const { connect, request } = require('./lib');
const { fixture, needFixtures } = require('../support/fixtures');

const DIR = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-qr-'));
execFileSync(path.join(ROOT, 'tests', 'fixtures', 'make_qr.py'), [DIR], { stdio: 'ignore' });
const file = (name) => fs.readFileSync(path.join(DIR, name));
const { digital, ordinary } = JSON.parse(file('payloads.json'));
process.on('exit', () => fs.rmSync(DIR, { recursive: true, force: true }));

const post = (route, body, headers = {}) => request('POST', route, { body, headers });
const reply = (text, qr) => JSON.stringify(qr ? { text, qr } : { text }) + '\n';

function assertErrorReply(res, status, message) {
  assert.equal(res.status, status, res.text);
  assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(res.headers['x-content-type-options'], 'nosniff');
  assert.equal(res.text, message + '\n');
}

test('QR codes in invoice images', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());

  await t.test('pictures: PNG in several forms, JPEG photos turned, blurred and noisy', async () => {
    const cases = [
      ['digital.png', digital], ['digital_rgba.png', digital], ['digital_16.png', digital],
      ['digital_cmyk.jpg', digital], ['ordinary.png', ordinary], ['photo.jpg', ordinary],
      ['photo_progressive.jpg', ordinary],
    ];
    for (const [name, payload] of cases) {
      const res = await post('/api/parse-image', file(name), { 'Content-Type': 'image/jpeg' });
      assert.equal(res.status, 200, name + ': ' + res.text);
      assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
      assert.equal(res.text, reply('', [payload]), name);
    }
    // A picture without a code: the text member alone.
    const blank = execFileSync('convert', ['-size', '64x48', 'xc:gray70', 'jpeg:-']);
    assert.equal((await post('/api/parse-image', blank)).text, reply(''));
  });

  await t.test('page images of PDFs, beside the text', async () => {
    assert.equal((await post('/api/parse-invoice', file('scan_jpeg.pdf'))).text, reply('', [ordinary]));
    assert.equal((await post('/api/parse-invoice', file('scan_png.pdf'))).text, reply('', [digital]));
    const both = JSON.parse((await post('/api/parse-invoice', file('text_and_qr.pdf'))).text);
    assert.deepEqual(Object.keys(both), ['text', 'qr']);
    assert.ok(both.text.includes('\n价税合计（小写）¥300.00\n'), both.text);
    assert.deepEqual(both.qr, [digital]);
  });

  await t.test('real invoices: each carries one VAT code, and it agrees with the text', async (tt) => {
    if (!needFixtures(tt)) return;
    const { parseInvoiceQr, readInvoice } = await import('../../page/js/import/invoice.js');
    const dir = fixture('invoices');
    for (const name of fs.readdirSync(dir)) {
      const { text, qr } = JSON.parse((await post('/api/parse-invoice', fs.readFileSync(path.join(dir, name)))).text);
      assert.equal(qr.length, 1, name);
      const code = parseInvoiceQr(qr[0]);
      assert.ok(code, name + ': ' + qr[0]);
      assert.ok(name.includes(code.invoiceNo), name);
      const read = readInvoice(text, qr);
      assert.deepEqual(read.notes, [], name);
      assert.equal(read.fields.invoiceNo, code.invoiceNo, name);
    }
  });

  await t.test('refusals', async () => {
    assertErrorReply(await request('GET', '/api/parse-image'), 405, 'method not allowed');
    assertErrorReply(await post('/api/parse-image', ''), 400, 'empty file');
    assertErrorReply(await post('/api/parse-image', file('scan_png.pdf')), 400, 'not a jpeg or png image');
    assertErrorReply(await post('/api/parse-image', file('digital.png').subarray(0, 40)), 400, 'cannot decode image');
    assertErrorReply(await post('/api/parse-image', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 4, 1, 2])), 400,
      'cannot decode image');
    // Caps: a file announcing 400 megapixels; a PDF whose images together pass the request's share.
    assertErrorReply(await post('/api/parse-image', file('too_many_pixels.png')), 400, 'image has too many pixels');
    assertErrorReply(await post('/api/parse-invoice', file('too_many_pixels.pdf')), 400,
      'images have too many pixels in all');
    // Another site's page may not post pictures, nor a rebinding name reach the host.
    assertErrorReply(await post('/api/parse-image', file('digital.png'), { Origin: 'http://evil.example' }), 403,
      'forbidden');
    assertErrorReply(await post('/api/parse-image', file('digital.png'), { Host: 'evil.example:17654' }), 403,
      'forbidden');
    assert.equal((await post('/api/parse-image', file('digital.png'), { Origin: 'http://localhost:17654' })).status,
      200);
  });

  await t.test('a body announced past 32 MiB is refused unread; one just under is read', async () => {
    const c = await connect();
    try {
      const res = await c.send('POST', '/api/parse-image', { headers: { 'Content-Length': (32 << 20) + 1 } });
      assertErrorReply(res, 413, 'body too large');
      assert.equal(res.headers.connection, 'close');
    } finally {
      c.close();
    }
    // A PNG with 32 MiB less a little of chunks after its end still reads.
    const png = file('digital.png');
    const padded = Buffer.concat([png, Buffer.alloc((32 << 20) - png.length)]);
    assert.equal((await post('/api/parse-image', padded)).text, reply('', [digital]));
    const over = Buffer.concat([padded, Buffer.from('x')]);
    const c2 = await connect();
    try {
      // Sent chunked, so only the count of what arrives can refuse it.
      const res = await c2.send('POST', '/api/parse-image', {
        headers: { 'Transfer-Encoding': 'chunked', 'Content-Length': null },
        body: Buffer.concat([Buffer.from(over.length.toString(16) + '\r\n'), over, Buffer.from('\r\n0\r\n\r\n')]),
      });
      assertErrorReply(res, 413, 'body too large');
    } finally {
      c2.close();
    }
  });

  await t.test('requests in parallel give the same answers', async () => {
    const names = ['photo.jpg', 'digital.png', 'photo_progressive.jpg', 'digital_cmyk.jpg'];
    const replies = await Promise.all([...names, ...names].map((n) => post('/api/parse-image', file(n))));
    replies.forEach((r, i) => assert.equal(r.text, reply('', [i % 4 === 1 || i % 4 === 3 ? digital : ordinary])));
  });
});
