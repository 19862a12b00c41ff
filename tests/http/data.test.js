'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');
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

// Temporary files of saves still beside the data file.
const leftovers = (dir) => fs.readdirSync(dir).filter((n) => /\.tmp/.test(n));

test('data file endpoint', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const file = host.dataFile;
  const bak = file + '.bak';
  const reset = () => {
    for (const f of [file, bak, path.join(host.dir, 'history')]) fs.rmSync(f, { force: true, recursive: true });
  };

  await t.test('no file yet: {}, version "none"', async () => {
    reset();
    const res = await get();
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], JSON_TYPE);
    assert.equal(res.headers['x-data-version'], 'none');
    assert.equal(res.text, '{}');
  });

  await t.test('unreadable or invalid files', async () => {
    for (const content of ['', '\ufeff{}', '{"ferrowick_a":1}', 'null', '{"ferrowick_a":null}', '{"a":"1"} x']) {
      reset();
      fs.writeFileSync(file, content);
      const res = await get();
      assertError(res, 500, 'data file is not valid json');
      assert.match(res.headers['x-data-version'], /^[0-9a-f]{16}$/, 'a broken file still has a version to replace');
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
    assert.deepEqual(leftovers(host.dir), []);
  });

  await t.test('a data path that is a directory: 500, .bak keeps its generation, nothing left behind', async () => {
    reset();
    await post('{"ferrowick_n":"1"}');
    await post('{"ferrowick_n":"2"}');
    fs.rmSync(file);
    fs.mkdirSync(path.join(file, 'sub'), { recursive: true });
    assertError(await post('{"ferrowick_n":"3"}'), 500, 'cannot replace data file');
    assert.equal(fs.readFileSync(bak, 'utf8'), '{"ferrowick_n":"1"}');
    assert.deepEqual(leftovers(host.dir), []);
    reset();
  });
});

test('versions: X-Data-Version on every answer, 409 for a push from an older version', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const file = host.dataFile;
  const a = await post('{"ferrowick_v":"a"}');
  assert.equal(a.status, 204);
  const va = a.headers['x-data-version'];
  assert.match(va, /^[0-9a-f]{16}$/);
  assert.equal((await get()).headers['x-data-version'], va, 'GET names the version the save answered');

  const b = await post('{"ferrowick_v":"b"}', { headers: { 'X-Base-Version': va } });
  assert.equal(b.status, 204);
  const vb = b.headers['x-data-version'];
  assert.notEqual(vb, va);

  // A window that still holds version a is refused and told the current one.
  const stale = await post('{"ferrowick_v":"c"}', { headers: { 'X-Base-Version': va } });
  assertError(stale, 409, 'data file changed');
  assert.equal(stale.headers['x-data-version'], vb);
  assert.equal(fs.readFileSync(file, 'utf8'), '{"ferrowick_v":"b"}');
  assert.equal(fs.readFileSync(file + '.bak', 'utf8'), '{"ferrowick_v":"a"}', 'a refused push rotates nothing');
  assertError(await post('{"ferrowick_v":"c"}', { headers: { 'X-Base-Version': 'none' } }), 409, 'data file changed');

  // The version is the content's: the same bytes written by hand give the same one.
  fs.writeFileSync(file, '{"ferrowick_v":"a"}');
  assert.equal((await get()).headers['x-data-version'], va);
  fs.writeFileSync(file, '{"ferrowick_v": "a"}');
  assert.notEqual((await get()).headers['x-data-version'], va);
  const edited = (await get()).headers['x-data-version'];
  assert.equal((await post('{"ferrowick_v":"d"}', { headers: { 'X-Base-Version': edited } })).status, 204);

  // Without the header a push is taken as before (older pages and tools).
  assert.equal((await post('{"ferrowick_v":"e"}')).status, 204);
  fs.rmSync(file);
  assert.equal((await post('{"ferrowick_v":"f"}', { headers: { 'X-Base-Version': 'none' } })).status, 204, '"none": there was no file');
});

test('two saves racing from the same version: exactly one wins', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  await post('{"ferrowick_r":"start"}');
  for (let round = 0; round < 15; round++) {
    const base = (await get()).headers['x-data-version'];
    const bodies = [0, 1].map((k) => Buffer.from(`{"ferrowick_r":"${round}-${k}","ferrowick_x":"${'y'.repeat(round * 5000)}"}`));
    const conns = await Promise.all(bodies.map(() => connect()));
    // Both bodies are on their way before either is complete.
    const replies = bodies.map((body, k) => conns[k].send('POST', '/api/data', {
      headers: { 'Content-Length': body.length, 'X-Base-Version': base }, body: body.subarray(0, 10) }));
    await sleep(20);
    bodies.forEach((body, k) => conns[k].sock.write(body.subarray(10)));
    const res = await Promise.all(replies);
    assert.deepEqual(res.map((r) => r.status).sort(), [204, 409], `round ${round}`);
    const won = res.findIndex((r) => r.status === 204);
    assert.equal(fs.readFileSync(host.dataFile, 'utf8'), bodies[won].toString());
    assert.equal(res[1 - won].headers['x-data-version'], res[won].headers['x-data-version']);
    for (const c of conns) c.close();
  }
  assert.deepEqual(leftovers(host.dir), []);
});

test('a slow save holds nothing up: reads, the page and other saves go on', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  await post('{"ferrowick_slow":"before"}');
  const body = Buffer.from('{"ferrowick_slow":"done"}');
  const slow = await connect();
  const saving = slow.send('POST', '/api/data', { headers: { 'Content-Length': body.length }, body: body.subarray(0, 2) });
  const within = (p, what) => Promise.race([p, sleep(5000).then(() => { throw new Error(`${what} waited for the slow save`); })]);
  for (let sent = 2; sent < 10; sent += 2) {
    await sleep(1000);
    slow.sock.write(body.subarray(sent, sent + 2));  // 2 bytes a second
    const res = await within(get(), 'GET /api/data');
    assert.equal(res.status, 200);
    assert.equal((await within(request('GET', '/'), 'GET /')).status, 200);
  }
  assert.equal((await within(post('{"ferrowick_slow":"overtaken"}'), 'another save')).status, 204);
  assert.equal((await get()).text, '{"ferrowick_slow":"overtaken"}');
  slow.sock.write(body.subarray(10));
  assert.equal((await saving).status, 204);
  assert.equal((await get()).text, '{"ferrowick_slow":"done"}');
  slow.close();
});

// A POST of `size` bytes, one stored-form member padded with x: written in
// pieces as the socket drains, never held whole by the test.
async function postGenerated(size, headers = {}) {
  const c = await connect();
  const head = Buffer.from('{"ferrowick_big":"');
  const tail = Buffer.from('"}');
  const pad = Buffer.alloc(1 << 20, 'x');
  const reply = c.send('POST', '/api/data', { headers: { 'Content-Length': size, ...headers } });
  c.sock.write(head);
  for (let left = size - head.length - tail.length; left > 0 && !c.closed;) {
    const n = Math.min(left, pad.length);
    if (!c.sock.write(n === pad.length ? pad : pad.subarray(0, n))) await once(c.sock, 'drain');
    left -= n;
  }
  c.sock.write(tail);
  try { return await reply; } finally { c.close(); }
}

test('bodies up to 512 MiB are saved; past the limit, refused before they are read', async (t) => {
  const host = await startHost();
  t.after(async () => { await host.stop(); fs.rmSync(host.dir, { recursive: true, force: true }); });
  const size = 512 * 1024 * 1024;
  const res = await postGenerated(size);
  assert.equal(res.status, 204, res.text);
  assert.equal(fs.statSync(host.dataFile).size, size, 'already in stored form: written as sent');
  const fd = fs.openSync(host.dataFile, 'r');
  const ends = Buffer.alloc(20);
  fs.readSync(fd, ends, 0, 18, 0);
  fs.readSync(fd, ends, 18, 2, size - 2);
  fs.closeSync(fd);
  assert.equal(ends.toString(), '{"ferrowick_big":""}');
  fs.rmSync(host.dataFile);

  // Announced as larger than 1 GiB: the answer comes without the body.
  const c = await connect();
  const refused = await c.send('POST', '/api/data', { headers: { 'Content-Length': 2 ** 30 + 1 } });
  assertError(refused, 413, 'body too large');
  assert.equal(refused.headers.connection, 'close');
  c.close();
  assert.ok(!fs.existsSync(host.dataFile));
  assert.deepEqual(leftovers(host.dir), []);
});

// Under wine a Unix symbolic link looks like a plain file to the Windows host,
// so only the native build can be asked to keep it.
const UNDER_WINE = !!process.env.FERROWICK_WIN_EXE;

test('a data file that is a symbolic link stays one; its target is replaced where it lives',
  { skip: UNDER_WINE && 'wine shows Unix symbolic links to Windows programs as plain files' }, async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-link-'));
  const synced = path.join(dir, 'synced');
  fs.mkdirSync(synced);
  const target = path.join(synced, 'books.json');
  // link -> hop (relative) -> target, which does not exist yet.
  fs.symlinkSync(target, path.join(dir, 'hop.json'));
  const link = path.join(dir, 'link.json');
  fs.symlinkSync('hop.json', link);
  const host = await startHost({ dataDir: dir, env: { FERROWICK_DATA: link } });
  t.after(() => host.stop());
  assert.equal((await post('{"ferrowick_l":"1"}')).status, 204);
  assert.equal((await post('{"ferrowick_l":"2"}')).status, 204);
  assert.ok(fs.lstatSync(link).isSymbolicLink() && fs.lstatSync(path.join(dir, 'hop.json')).isSymbolicLink());
  assert.equal(fs.readFileSync(target, 'utf8'), '{"ferrowick_l":"2"}');
  assert.equal(fs.readFileSync(target + '.bak', 'utf8'), '{"ferrowick_l":"1"}');
  assert.equal(fs.readdirSync(path.join(synced, 'history')).length, 1);
  assert.deepEqual(fs.readdirSync(dir).filter((n) => /json/.test(n)).sort(), ['hop.json', 'link.json'],
    'nothing written beside the links');
  assert.equal((await get()).text, '{"ferrowick_l":"2"}');
});

test('at start, what killed saves left beside the data file is removed', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-'));
  const ours = ['data.json.tmp', 'data.json.tmp.17', 'data.json.bak.tmp.4'];
  const others = ['data.json.tmp.17x', 'data.json.tmp.', 'other.json.tmp.3', 'data.json.bak'];
  for (const n of [...ours, ...others]) fs.writeFileSync(path.join(dir, n), 'x');
  const host = await startHost({ dataDir: dir });
  t.after(() => host.stop());
  // Answered only once the host serves, which is after the clean-up.
  assert.equal((await request('GET', '/')).status, 200);
  for (const n of ours) assert.ok(!fs.existsSync(path.join(dir, n)), n);
  for (const n of others) assert.ok(fs.existsSync(path.join(dir, n)), n);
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

test('a file in place as the host starts: the first answer is that file\'s, a hand edit after it is seen', async () => {
  for (const [name, text, status] of [['a snapshot', '{"ferrowick_v":"at start"}', 200], ['not JSON', '{"ferrowick_v":', 500]]) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-start-'));
    fs.writeFileSync(path.join(dir, 'data.json'), text);
    const host = await startHost({ dataDir: dir });
    try {
      const first = await get();
      assert.equal(first.status, status, name);
      if (status === 200) {
        assert.equal(first.text, text, name);
        // The version named is the file's own: a save of the same bytes based on it changes nothing.
        const same = await post(text, { headers: { 'X-Base-Version': first.headers['x-data-version'] } });
        assert.equal(same.status, 204, name);
        assert.equal(same.headers['x-data-version'], first.headers['x-data-version'], name);
      } else {
        assertError(first, 500, 'data file is not valid json');
      }
      fs.writeFileSync(host.dataFile, '{"ferrowick_v":"by hand"}');
      const edited = await get();
      assert.equal(edited.status, 200, name);
      assert.equal(edited.text, '{"ferrowick_v":"by hand"}', name);
      assert.notEqual(edited.headers['x-data-version'], first.headers['x-data-version'], name);
      assert.equal((await post('{"ferrowick_v":"next"}', { headers: { 'X-Base-Version': edited.headers['x-data-version'] } })).status, 204, name);
    } finally {
      await host.stop();
    }
  }
});
