// Invoice text from the Windows executable equals the Linux host's byte for
// byte: the real invoices, this project's own samples, and GBK-encoded text
// (decoded through code page 936 on Windows, iconv on Linux).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, ROOT } = require('../support/host');
const { request } = require('../http/lib');
const { LINUX_BIN, startExe } = require('./lib');

const { FIXTURES, fixturesMissing } = require('../support/fixtures.js');
const SHARED = path.join(FIXTURES, 'invoices');
// Without the shared samples only the project's own files are compared (CI insists on them).
if (fixturesMissing && process.env.CI === 'true') throw new Error(fixturesMissing);
const OWN = path.join(ROOT, 'tests', 'fixtures', 'invoices');

// One page showing `hex` (a hex string operand) in a font with `encoding`.
function pdfShowing(hex, encoding) {
  const content = `BT /F1 12 Tf <${hex}> Tj ET`;
  const objs = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    `<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /${encoding} >>`,
  ];
  let out = '%PDF-1.7\n';
  const offsets = objs.map((o, i) => { const at = out.length; out += `${i + 1} 0 obj\n${o}\nendobj\n`; return at; });
  const xref = out.length;
  out += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) out += `${String(off).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

const samples = [
  ...(fixturesMissing ? [] : fs.readdirSync(SHARED)).map((f) => ({ name: f, body: fs.readFileSync(path.join(SHARED, f)), shared: true })),
  ...fs.readdirSync(OWN).filter((f) => f.endsWith('.pdf'))
    .map((f) => ({ name: f, body: fs.readFileSync(path.join(OWN, f)) })),
  // 发票 号码：12 in GBK, then a stray 0xFF and a lead byte without its trail byte.
  { name: 'gbk', body: pdfShowing('B7A2C6B120BAC5C2EBA3BA3132FF418120BAC5', 'GBK-EUC-H'),
    text: '\n发票 号码：12\ufffdA\ufffd 号' },
];

async function extractAll(host) {
  try {
    const out = [];
    for (const s of samples) {
      const res = await request('POST', '/api/parse-invoice', { body: s.body });
      out.push({ status: res.status, body: res.body });
    }
    return out;
  } finally { await host.stop(); }
}

test('invoice text: the Windows executable answers what the Linux host answers', async () => {
  const windows = await extractAll(await startExe({ FERROWICK_BROWSER: '1' }));
  const linux = await extractAll(await startHost({ bin: LINUX_BIN }));
  // A build without zxing-cpp answers the text alone: the Linux reply less its "qr" member.
  const withoutQr = (body) => (process.env.FERROWICK_WIN_QR === 'OFF'
    ? Buffer.from(body.toString('utf8').replace(/,"qr":\[.*\]\}\n$/s, '}\n')) : body);
  samples.forEach((s, i) => {
    assert.equal(windows[i].status, linux[i].status, s.name);
    assert.ok(windows[i].body.equals(withoutQr(linux[i].body)), `${s.name}: same bytes`);
    if (s.shared) {
      assert.equal(windows[i].status, 200, s.name);
      assert.match(JSON.parse(windows[i].body.toString('utf8')).text, /发票/, s.name);
    }
    if (s.text !== undefined) assert.equal(JSON.parse(windows[i].body.toString('utf8')).text, s.text);
  });
});
