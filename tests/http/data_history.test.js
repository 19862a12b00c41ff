'use strict';
// "/api/history": earlier versions of the data file kept beside it, pruned to
// the last ten distinct ones and one per local day for fourteen days.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../support/host');
const { request } = require('./lib');

const DAY = 86400000;
const OFFSET = 8 * 3600000;  // the host runs in Asia/Shanghai, which has no summer time

const pad = (n, w = 2) => String(n).padStart(w, '0');
// A moment as the host names it (UTC) and as it shows it (local ISO 8601).
function utcName(ms, version) {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}-` +
    `${pad(d.getUTCHours())}${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}-${pad(d.getUTCMilliseconds(), 3)}-${version}.json`;
}
function localIso(ms) {
  return new Date(Math.floor(ms / 1000) * 1000 + OFFSET).toISOString().slice(0, 19) + '+08:00';
}

function assertError(res, status, message) {
  assert.equal(res.status, status, res.text);
  assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(res.text, message + '\n');
}

const body = (i) => `{"ferrowick_h":"${i}"}`;
const list = async () => {
  const res = await request('GET', '/api/history');
  assert.equal(res.status, 200);
  assert.equal(res.headers['content-type'], 'application/json; charset=utf-8');
  return JSON.parse(res.text);
};

test('history: generations kept, listed, served and pruned', async (t) => {
  const host = await startHost({ env: { TZ: 'Asia/Shanghai' } });
  t.after(() => host.stop());
  const dir = path.join(host.dir, 'history');
  const versions = [];
  for (let i = 1; i <= 12; i++) {
    const res = await request('POST', '/api/data', { body: body(i) });
    assert.equal(res.status, 204);
    versions[i] = res.headers['x-data-version'];
  }

  await t.test('the last ten distinct versions, newest first, each served as it was', async () => {
    const entries = await list();
    assert.deepEqual(entries.map((e) => e.name.slice(20, 36)), versions.slice(2, 12).reverse());
    for (const [k, e] of entries.entries()) {
      assert.match(e.name, /^\d{8}-\d{6}-\d{3}-[0-9a-f]{16}\.json$/);
      assert.equal(e.bytes, body(11 - k).length);
      assert.match(e.time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+08:00$/);
    }
    const one = await request('GET', `/api/history?name=${entries[3].name}`);
    assert.equal(one.status, 200);
    assert.equal(one.headers['content-type'], 'application/json; charset=utf-8');
    assert.equal(one.text, body(8));
    // The outgoing file got its second name without a copy.
    assert.equal(fs.statSync(path.join(dir, entries[0].name)).ino, fs.statSync(host.dataFile + '.bak').ino);
  });

  await t.test('saving the same bytes again keeps every generation', async () => {
    const before = await list();
    const res = await request('POST', '/api/data', { body: body(12) });
    assert.equal(res.status, 204);
    assert.equal(res.headers['x-data-version'], versions[12]);
    assert.deepEqual(await list(), before);
    assert.equal(fs.readFileSync(host.dataFile + '.bak', 'utf8'), body(11));
  });

  await t.test('one per local day for fourteen days; a version is named by its write time', async () => {
    const todayStart = Math.floor((Date.now() + OFFSET) / DAY) * DAY - OFFSET;
    const old = (days, hour, version, text = '{"ferrowick_old":"x"}') => {
      const name = utcName(todayStart - days * DAY + hour * 3600000, version);
      fs.writeFileSync(path.join(dir, name), text);
      return name;
    };
    const fiveEarly = old(5, 10, 'aaaaaaaaaaaaaaa1');
    const fiveMid = old(5, 11, 'aaaaaaaaaaaaaaa2');
    const fiveLate = old(5, 12, 'aaaaaaaaaaaaaaa3', '{"ferrowick_old":"late"}');
    const twenty = old(20, 12, 'aaaaaaaaaaaaaaa4');
    fs.writeFileSync(path.join(dir, 'notes.txt'), 'not ours');
    // Version 12 was written three days ago, as far as the file says.
    const now = Date.now();
    const written = now - (now % 1000) - 3 * DAY + 250;
    fs.utimesSync(host.dataFile, new Date(written), new Date(written));
    assert.equal((await request('POST', '/api/data', { body: body(13) })).status, 204);

    const entries = await list();
    const names = entries.map((e) => e.name);
    const twelve = utcName(written, versions[12]);
    assert.deepEqual(names.slice(10), [twelve, fiveLate], 'after the ten: the newest of each earlier day');
    assert.equal(entries[10].time, localIso(written));
    assert.equal(entries[11].time, localIso(todayStart - 5 * DAY + 12 * 3600000));
    assert.equal(entries[11].time.slice(11, 19), '12:00:00');
    for (const gone of [fiveEarly, fiveMid, twenty]) assert.ok(!fs.existsSync(path.join(dir, gone)), gone);
    assert.ok(fs.existsSync(path.join(dir, 'notes.txt')), 'files that are not entries are left alone');
    assert.equal((await request('GET', `/api/history?name=${fiveLate}`)).text, '{"ferrowick_old":"late"}');
  });

  await t.test('refusals: names not written by the host, unknown ones, other methods', async () => {
    const broken = utcName(Date.now() - 1000, 'bbbbbbbbbbbbbbb1');
    fs.writeFileSync(path.join(dir, broken), 'not json');
    const cases = [
      ['?name=../data.json', 400, 'bad history name'],
      ['?name=..%2Fdata.json', 400, 'bad history name'],
      [`?name=${broken.replace('.json', '.JSON')}`, 400, 'bad history name'],
      ['?name=', 400, 'bad history name'],
      ['?other=1', 400, 'bad history name'],
      ['?name=20990101-000000-000-0123456789abcdef.json', 404, 'no such version'],
      [`?name=${broken}`, 500, 'data file is not valid json'],
    ];
    for (const [query, status, message] of cases) assertError(await request('GET', `/api/history${query}`), status, message);
    const origin = { Origin: 'http://127.0.0.1:17654' };
    assertError(await request('POST', '/api/history', { headers: origin, body: '' }), 405, 'method not allowed');
    assert.equal((await request('HEAD', '/api/history', { head: true })).status, 405);
  });
});
