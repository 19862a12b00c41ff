// "/api/parse-invoice" on the real executable: refusals in the error form,
// the text reply, the 32 MiB cut, and requests in parallel.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, ROOT } = require('../support/host');
const { connect, request } = require('./lib');
const { fixture, needFixtures } = require('../support/fixtures');

const OWN = path.join(ROOT, 'tests', 'fixtures', 'invoices');
const SHARED = fixture('invoices');
const own = (name) => fs.readFileSync(path.join(OWN, name));

function assertErrorReply(res, status, message) {
  assert.equal(res.status, status, message);
  assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(res.headers['x-content-type-options'], 'nosniff');
  assert.equal(res.text, message + '\n');
}

// A one-page PDF with a correct cross-reference table; `padding` bytes of an
// unused stream come before it.
function pdfWith(content, padding = 0) {
  const objs = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Contents 4 0 R >>',
    `<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}\nendstream`,
  ];
  const parts = [Buffer.from('%PDF-1.7\n')];
  let size = parts[0].length;
  const offsets = [];
  const add = (buf) => { parts.push(buf); size += buf.length; };
  objs.forEach((o, i) => { offsets.push(size); add(Buffer.from(`${i + 1} 0 obj\n${o}\nendobj\n`)); });
  if (padding) {
    offsets.push(size);
    add(Buffer.from(`5 0 obj\n<< /Length ${padding} >>\nstream\n`));
    add(Buffer.alloc(padding, 0x20));
    add(Buffer.from('\nendstream\nendobj\n'));
  }
  const xref = size;
  let tail = `xref\n0 ${offsets.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) tail += `${String(off).padStart(10, '0')} 00000 n \n`;
  tail += `trailer\n<< /Size ${offsets.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  add(Buffer.from(tail));
  return Buffer.concat(parts);
}

const post = (body, headers = {}) =>
  request('POST', '/api/parse-invoice', { body, headers: { 'Content-Type': 'application/pdf', ...headers } });

test('invoice text endpoint', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());

  await t.test('refusals', async () => {
    assertErrorReply(await request('GET', '/api/parse-invoice'), 405, 'method not allowed');
    assertErrorReply(await request('PUT', '/api/parse-invoice', { body: 'x' }), 405, 'method not allowed');
    assertErrorReply(await post(''), 400, 'empty file');
    assertErrorReply(await post('发票号码：12345678\n'), 400, 'not a readable pdf');
    assertErrorReply(await post(own('enc_needs_password.pdf')), 400, 'not a readable pdf');
    const badContent = pdfWith('not deflate data').toString('latin1')
      .replace('/Length 16 >>', '/Length 16 /Filter /FlateDecode >>');
    assertErrorReply(await post(Buffer.from(badContent, 'latin1')), 400, 'cannot extract text');
  });

  await t.test('the text of all pages as JSON', async () => {
    const res = await post(own('cjk_ucs2.pdf'));
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
    assert.ok(res.text.endsWith('}\n'));
    const { text, ...rest } = JSON.parse(res.text);
    assert.deepEqual(rest, {});
    assert.ok(text.startsWith('\n'));
    for (const line of ['发票号码：24112000000012345678', '（小写）¥113.00', '名称：杭州小店餐饮有限公司']) {
      assert.ok(text.includes('\n' + line + '\n'), line);
    }

    const ttf = await post(own('ttf_subset.pdf'));
    assert.ok(ttf.text.includes('a \\u003c b \\u0026 c \\u003e d'), ttf.text);
    assert.ok(JSON.parse(ttf.text).text.includes('a < b & c > d'));

    // An image-only page: a 200 with an empty text.
    const scanned = await post(own('scanned.pdf'));
    assert.equal(scanned.status, 200);
    assert.equal(scanned.text, '{"text":""}\n');

    // Content-Type is not looked at.
    const plain = await post(pdfWith('BT (one) Tj 9 0 Td (two) Tj ET'), { 'Content-Type': 'text/plain' });
    assert.equal(plain.text, '{"text":"\\nonetwo"}\n');
  });

  await t.test('a body past 32 MiB is cut and answered, the connection goes on', async () => {
    const big = pdfWith('BT (big) Tj ET', 40 << 20);
    assert.ok(big.length > 40 << 20);
    const c = await connect();
    try {
      const res = await c.send('POST', '/api/parse-invoice', { body: big });
      assertErrorReply(res, 400, 'not a readable pdf');
      const next = await c.send('POST', '/api/parse-invoice', { body: pdfWith('BT (next) Tj ET') });
      assert.equal(next.text, '{"text":"\\nnext"}\n');
    } finally {
      c.close();
    }
    // Just under the limit it reads.
    const fits = pdfWith('BT (fits) Tj ET', (32 << 20) - 2000);
    assert.ok(fits.length <= 32 << 20);
    assert.equal((await post(fits)).text, '{"text":"\\nfits"}\n');
  });

  await t.test('requests run in parallel', async (tt) => {
    if (!needFixtures(tt)) return;
    const files = [...fs.readdirSync(SHARED).map((f) => path.join(SHARED, f)),
      ...['cjk_ucs2.pdf', 'enc_aes_256.pdf', 'handmade_ucs2.pdf'].map((f) => path.join(OWN, f))];
    const bodies = files.map((f) => fs.readFileSync(f));
    const first = await Promise.all(bodies.map((b) => post(b)));
    const again = await Promise.all([...bodies, ...bodies].map((b) => post(b)));
    first.forEach((r, i) => {
      assert.equal(r.status, 200, files[i]);
      assert.ok(JSON.parse(r.text).text.length > 50, files[i]);
      assert.equal(again[i].text, r.text);
      assert.equal(again[i + bodies.length].text, r.text);
    });
  });
});
