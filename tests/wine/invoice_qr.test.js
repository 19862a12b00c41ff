// QR codes from the Windows executable: the same answers as the Linux host
// when it was built with zxing-cpp; without it, "/api/parse-image" refuses
// with 501 and PDFs answer their text alone, the text the Linux host gives.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startHost, ROOT } = require('../support/host');
const { request } = require('../http/lib');
const { LINUX_BIN, startExe } = require('./lib');

const WITH_QR = process.env.FERROWICK_WIN_QR !== 'OFF';
const DIR = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-qr-'));
execFileSync(path.join(ROOT, 'tests', 'fixtures', 'make_qr.py'), [DIR], { stdio: 'ignore' });
process.on('exit', () => fs.rmSync(DIR, { recursive: true, force: true }));
const ASKS = [
  ...['digital.png', 'digital_rgba.png', 'photo.jpg', 'photo_progressive.jpg', 'digital_cmyk.jpg', 'too_many_pixels.png']
    .map((f) => ['/api/parse-image', f]),
  ...['scan_jpeg.pdf', 'scan_png.pdf', 'text_and_qr.pdf', 'too_many_pixels.pdf'].map((f) => ['/api/parse-invoice', f]),
];

async function askAll(host) {
  try {
    const out = [];
    for (const [route, name] of ASKS) {
      const res = await request('POST', route, { body: fs.readFileSync(path.join(DIR, name)) });
      out.push({ status: res.status, text: res.text });
    }
    return out;
  } finally { await host.stop(); }
}

test(`QR codes: the Windows executable (built ${WITH_QR ? 'with' : 'without'} zxing-cpp) against the Linux host`, async () => {
  const windows = await askAll(await startExe({ FERROWICK_BROWSER: '1' }));
  const linux = await askAll(await startHost({ bin: LINUX_BIN }));
  ASKS.forEach(([route, name], i) => {
    const w = windows[i];
    const l = linux[i];
    if (WITH_QR) {
      assert.deepEqual(w, l, name);
    } else if (route === '/api/parse-image') {
      assert.deepEqual(w, { status: 501, text: 'qr codes are not read by this build\n' }, name);
    } else {
      // Without a QR reader no image is scanned, so no cap is reached either.
      assert.equal(w.status, 200, name);
      assert.equal(w.text, JSON.stringify({ text: l.status === 200 ? JSON.parse(l.text).text : '' }) + '\n', name);
    }
  });
  assert.ok(linux.some((r) => r.text.includes('"qr":[')), 'the Linux host finds the codes');
});
