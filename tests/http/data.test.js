'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, sleep } = require('../support/host');
const { connect, request } = require('./lib');

const JSON_TYPE = 'application/json; charset=utf-8';

function assertError(res, status, message) {
  assert.equal(res.status, status, res.text);
  assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(res.headers['x-content-type-options'], 'nosniff');
  assert.equal(res.text, message + '\n');
}

const post = (body, opts = {}) => request('POST', '/api/data', { body, ...opts });
const get = () => request('GET', '/api/data');

test('data file endpoint', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const file = host.dataFile;
  const bak = file + '.bak';
  const reset = () => { for (const f of [file, bak, file + '.tmp']) fs.rmSync(f, { force: true, recursive: true }); };

  await t.test('no file yet: {}', async () => {
    reset();
    const res = await get();
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], JSON_TYPE);
    assert.equal(res.text, '{}');
  });

  await t.test('unreadable or invalid files', async () => {
    for (const content of ['', '\ufeff{}', '{"ferrowick_a":1}', 'null', '{"ferrowick_a":null}', '{"a":"1"} x']) {
      reset();
      fs.writeFileSync(file, content);
      assertError(await get(), 500, 'data file is not valid json');
    }
    reset();
    fs.mkdirSync(file);
    assert.equal((await get()).text, '{}', 'a directory reads as no file');
  });

  await t.test('a hand-written file comes back byte for byte, then is rewritten compact and sorted', async () => {
    reset();
    const hand = '{\n  "ferrowick_z": "1",\n  "ferrowick_a" : "\\u00e9"\n}\n';
    fs.writeFileSync(file, hand);
    assert.equal((await get()).text, hand);
    assert.equal((await post('{"ferrowick_z":"1","ferrowick_a":"é"}')).status, 204);
    assert.equal(fs.readFileSync(file, 'utf8'), '{"ferrowick_a":"é","ferrowick_z":"1"}');
    assert.equal(fs.readFileSync(bak, 'utf8'), hand);
  });

  await t.test('written order, escapes and round trip', async () => {
    reset();
    const snap = {
      ferrowick_v2_default: '{"txs":[]}',
      ferrowick_books: '<b>&',
      ferrowick_settings: 'a\u2028b\nc',
      ferrowick_current_book: 'default',
    };
    assert.equal((await post(JSON.stringify(snap))).status, 204);
    const stored = fs.readFileSync(file, 'utf8');
    assert.equal(stored,
      '{"ferrowick_books":"\\u003cb\\u003e\\u0026","ferrowick_current_book":"default",' +
      '"ferrowick_settings":"a\\u2028b\\nc","ferrowick_v2_default":"{\\"txs\\":[]}"}');
    const back = await get();
    assert.equal(back.headers['content-type'], JSON_TYPE);
    assert.deepEqual(JSON.parse(back.text), snap);
  });

  await t.test('refused posts leave every file untouched', async () => {
    reset();
    await post('{"ferrowick_keep":"1"}');
    const before = fs.readFileSync(file, 'utf8');
    const cases = [
      ['', 400, 'empty body'],
      ['{"ferrowick":"9 bytes"}', 400, 'unexpected key'],
      ['{"ferrowick_ok":"1","other":"x"}', 400, 'unexpected key'],
      ['{"ferrowick_a":"1"} tail', 400, 'not a json object of strings'],
      ['{"ferrowick_a":2}', 400, 'not a json object of strings'],
      ['{"ferrowick_a":null}', 400, 'not a json object of strings'],
      ['null', 400, 'not a json object of strings'],
      ['["ferrowick_a"]', 400, 'not a json object of strings'],
      ['not json', 400, 'not a json object of strings'],
    ];
    for (const [body, status, msg] of cases) assertError(await post(body), status, msg);
    assert.equal(fs.readFileSync(file, 'utf8'), before);
    assert.ok(!fs.existsSync(bak), 'no backup was written by a refused post');
  });

  await t.test('other methods: 405, lower-case names included', async () => {
    for (const m of ['HEAD', 'PUT', 'DELETE', 'PATCH', 'get', 'post', 'OPTIONS']) {
      const res = await request(m, '/api/data', { head: m === 'HEAD' });
      assert.equal(res.status, 405, m);
      if (m !== 'HEAD') assert.equal(res.text, 'method not allowed\n');
    }
  });

  await t.test('empty object, the bare prefix, duplicate names, bad UTF-8', async () => {
    reset();
    assert.equal((await post('{}')).status, 204);
    assert.equal(fs.readFileSync(file, 'utf8'), '{}');
    assert.equal((await post('{"ferrowick_":"x","ferrowick_d":"1","ferrowick_d":"2"}')).status, 204);
    assert.equal(fs.readFileSync(file, 'utf8'), '{"ferrowick_":"x","ferrowick_d":"2"}');
    assert.equal((await post(Buffer.from('{"ferrowick_u":"a\xffb"}', 'latin1'))).status, 204);
    assert.equal(fs.readFileSync(file, 'utf8'), '{"ferrowick_u":"a\ufffdb"}');
  });

  await t.test('an empty data file is not kept as backup; two saves keep the first in .bak', async () => {
    reset();
    fs.writeFileSync(file, '');
    assert.equal((await post('{"ferrowick_n":"1"}')).status, 204);
    assert.ok(!fs.existsSync(bak));
    assert.equal((await post('{"ferrowick_n":"2"}')).status, 204);
    assert.equal(fs.readFileSync(bak, 'utf8'), '{"ferrowick_n":"1"}');
    assert.equal(fs.readFileSync(file, 'utf8'), '{"ferrowick_n":"2"}');
    assert.ok(!fs.existsSync(file + '.tmp'));
  });

  await t.test('write failures: tmp not writable, rename refused', async () => {
    reset();
    await post('{"ferrowick_n":"old"}');
    fs.mkdirSync(file + '.tmp');
    assertError(await post('{"ferrowick_n":"new"}'), 500, 'cannot write data file');
    assert.equal(fs.readFileSync(file, 'utf8'), '{"ferrowick_n":"old"}');
    assert.equal(fs.readFileSync(bak, 'utf8'), '{"ferrowick_n":"old"}');
    reset();
    fs.mkdirSync(path.join(file, 'sub'), { recursive: true });  // rename over a non-empty directory fails
    assertError(await post('{"ferrowick_n":"new"}'), 500, 'cannot replace data file');
    assert.equal(fs.readFileSync(file + '.tmp', 'utf8'), '{"ferrowick_n":"new"}');
    reset();
  });

  await t.test('a body past 64 MiB is cut at the limit', async () => {
    reset();
    const limit = 64 * 1024 * 1024;
    const head = '{"ferrowick_big":"';
    const fits = head + 'x'.repeat(limit - head.length - 2) + '"}';
    assert.equal(Buffer.byteLength(fits), limit);
    assert.equal((await post(fits)).status, 204);
    assert.equal(fs.statSync(file).size, limit);
    const over = head + 'x'.repeat(limit - head.length) + '"}';
    assertError(await post(over), 400, 'not a json object of strings');
    assert.equal(fs.statSync(file).size, limit, 'the file kept the last good snapshot');
  });
});

test('data requests wait for a save in progress', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const body = Buffer.from('{"ferrowick_slow":"done"}');
  const slow = await connect();
  const saving = slow.send('POST', '/api/data', { headers: { 'Content-Length': body.length }, body: body.subarray(0, 10) });
  await sleep(100);
  let answered = false;
  const reading = get().then((r) => { answered = true; return r; });
  await sleep(300);
  assert.equal(answered, false, 'the GET waits while the POST body is still arriving');
  assert.equal((await request('GET', '/')).status, 200, 'the page is not held up by the lock');
  slow.sock.write(body.subarray(10));
  assert.equal((await saving).status, 204);
  const res = await reading;
  assert.equal(res.text, '{"ferrowick_slow":"done"}');
  slow.close();
});

test('data directory that cannot be created', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  await host.stop();
  const blocker = path.join(host.dir, 'blocker');
  fs.writeFileSync(blocker, 'a file where a directory should be');
  const again = await startHost({ dataDir: host.dir, env: { FERROWICK_DATA: path.join(blocker, 'sub', 'data.json') } });
  t.after(() => again.stop());
  assertError(await post('{"ferrowick_a":"1"}'), 500, 'cannot create data dir');
  assert.equal((await request('GET', '/api/data')).text, '{}');
  await again.stop();

  const deep = path.join(host.dir, 'a', 'b', 'c', 'data.json');
  const third = await startHost({ dataDir: host.dir, env: { FERROWICK_DATA: deep } });
  t.after(() => third.stop());
  assert.equal((await post('{"ferrowick_a":"1"}')).status, 204, 'missing parents are created');
  assert.equal(fs.readFileSync(deep, 'utf8'), '{"ferrowick_a":"1"}');
  assert.equal(fs.statSync(path.dirname(deep)).mode & 0o777, 0o755 & ~process.umask());
});
