'use strict';
// What the host reads off the wire: framing and targets that two parsers
// could read differently are refused with one reply and the connection
// closed; idle connections by the thousand do not keep new clients out.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { startHost, sleep, PORT, BIN } = require('../support/host');
const { request } = require('./lib');

// Writes raw bytes and collects everything until the host closes the
// connection or `quietMs` pass without a byte.
function exchange(bytes, quietMs = 300) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(PORT, '127.0.0.1');
    const chunks = [];
    let timer = null;
    const done = (closed) => { clearTimeout(timer); sock.destroy(); resolve({ text: Buffer.concat(chunks).toString('latin1'), closed }); };
    const quiet = () => { clearTimeout(timer); timer = setTimeout(() => done(false), quietMs); };
    sock.on('connect', () => { sock.write(bytes); quiet(); });
    sock.on('data', (d) => { chunks.push(d); quiet(); });
    sock.on('end', () => done(true));
    sock.on('error', reject);
  });
}

const statusLines = (text) => [...text.matchAll(/^HTTP\/1\.1 (\d{3})/gm)].map((m) => Number(m[1]));

test('framing, Host and request targets: one reading or a 400', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const H = 'Host: 127.0.0.1:17654\r\n';
  const save = (value) => `{"ferrowick_w":"${value}"}`;
  const chunked = (body) => `${body.length.toString(16)}\r\n${body}\r\n0\r\n\r\n`;
  const post = (headers, body) => `POST /api/data HTTP/1.1\r\n${H}${headers}\r\n${body}`;
  const cases = [
    // [what, request bytes, status, saved value or null]
    ['unknown coding with a length', post(`Transfer-Encoding: xchunked\r\nContent-Length: 22\r\n`, save('te1')), 400, null],
    ['chunked, identity', post('Transfer-Encoding: chunked, identity\r\n', chunked(save('te2'))), 400, null],
    ['identity alone', post('Transfer-Encoding: identity\r\nContent-Length: 22\r\n', save('te3')), 400, null],
    ['gzip, chunked', post('Transfer-Encoding: gzip, chunked\r\n', chunked(save('te4'))), 400, null],
    ['chunked with a length', post('Transfer-Encoding: chunked\r\nContent-Length: 22\r\n', chunked(save('te5'))), 400, null],
    ['two Transfer-Encoding fields', post('Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n', chunked(save('te6'))), 400, null],
    ['lone chunked', post('Transfer-Encoding: chunked\r\n', chunked(save('ok1'))), 204, 'ok1'],
    ['lone CHUNKED', post('Transfer-Encoding: CHUNKED\r\n', chunked(save('ok2'))), 204, 'ok2'],
    ['the same Host twice', `GET / HTTP/1.1\r\n${H}${H}\r\n`, 400, null],
    ['a second, foreign Host', `GET /api/data HTTP/1.1\r\n${H}Host: evil.example\r\n\r\n`, 400, null],
    ['a foreign absolute target', `GET http://evil.example/api/data HTTP/1.1\r\n${H}\r\n`, 400, null],
    ['the port of another app', `GET http://127.0.0.1:8080/api/data HTTP/1.1\r\n${H}\r\n`, 400, null],
    ['user info before the app', `GET http://127.0.0.1:17654@evil.example/ HTTP/1.1\r\n${H}\r\n`, 400, null],
    ['https', `GET https://127.0.0.1:17654/ HTTP/1.1\r\n${H}\r\n`, 400, null],
    ['authority form', `GET 127.0.0.1:17654 HTTP/1.1\r\n${H}\r\n`, 400, null],
    ['the app\'s own absolute target', `GET http://127.0.0.1:17654/api/data HTTP/1.1\r\n${H}\r\n`, 200, null],
    ['localhost, any case', `GET HTTP://LOCALHOST:17654/?x=1 HTTP/1.1\r\n${H}\r\n`, 200, null],
  ];
  for (const [what, bytes, status, saved] of cases) {
    fs.rmSync(host.dataFile, { force: true });
    const { text, closed } = await exchange(bytes);
    assert.deepEqual(statusLines(text), [status], `${what}: exactly one reply`);
    if (status === 400) {
      assert.ok(closed, `${what}: the connection is closed after the refusal`);
      assert.match(text, /\r\n\r\nbad request\n$/, what);
      assert.ok(!fs.existsSync(host.dataFile), `${what}: nothing saved`);
    } else if (saved !== null) {
      assert.equal(fs.readFileSync(host.dataFile, 'utf8'), save(saved), what);
    }
  }
  // A chunked save keeps the connection: the next request on it is answered.
  const { text } = await exchange(post('Transfer-Encoding: chunked\r\n', chunked(save('k'))) + `GET /api/data HTTP/1.1\r\n${H}\r\n`);
  assert.deepEqual(statusLines(text), [204, 200]);
  assert.ok(text.endsWith(save('k')));
});

test('2,000 idle connections at a soft limit of 1024 open files: new clients are still served', async (t) => {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'ferrowick-idle-'));
  const run = path.join(dir, 'run.sh');
  fs.writeFileSync(run, `#!/bin/sh\nulimit -Sn 1024 || exit 99\nexec "${BIN}"\n`, { mode: 0o755 });
  const host = await startHost({ dataDir: dir, bin: run });
  const idle = [];
  t.after(async () => { for (const s of idle) s.destroy(); await host.stop(); });
  const limits = fs.readFileSync(`/proc/${host.proc.pid}/limits`, 'utf8');
  const [, soft, hard] = /Max open files\s+(\S+)\s+(\S+)/.exec(limits);
  assert.equal(soft, hard, 'the soft limit was raised to the hard one');
  if (Number(hard) < 2100) return t.skip(`hard limit ${hard} is below the test's need`);

  for (let i = 0; i < 2000; i++) {
    const s = net.connect(PORT, '127.0.0.1');
    s.on('error', () => {});
    idle.push(s);
    if (i % 100 === 99) await Promise.all(idle.slice(-100).map((c) => new Promise((r) => (c.connecting ? c.once('connect', r) : r()))));
  }
  // Every idle connection is held by the host, not waiting in the backlog.
  for (let tries = 0; tries < 200 && fs.readdirSync(`/proc/${host.proc.pid}/fd`).length < 2000; tries++) await sleep(25);
  assert.ok(fs.readdirSync(`/proc/${host.proc.pid}/fd`).length >= 2000, 'the host accepted them all');
  const res = await Promise.race([request('GET', '/'), sleep(10000).then(() => null)]);
  assert.ok(res, 'a new client got an answer');
  assert.equal(res.status, 200);
  assert.equal((await request('POST', '/api/data', { body: '{"ferrowick_i":"1"}' })).status, 204);
});
