'use strict';
// Saves that the disk refuses: full, or read-only. The data file and .bak
// keep their generations, the history is untouched, nothing is left behind,
// and saves work again once the disk does.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { startHost, onTmpfs } = require('../support/host');
const { request } = require('./lib');

const canMount = spawnSync('unshare', ['-m', 'true']).status === 0;

function assertError(res, status, message) {
  assert.equal(res.status, status, res.text);
  assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(res.text, message + '\n');
}

const post = (body) => request('POST', '/api/data', { body });
const get = () => request('GET', '/api/data');

// The host in a mount namespace of its own whose data directory is a tmpfs
// of `size`; the test sees that directory through /proc/<pid>/root.
async function startOnTmpfs(size) {
  const disk = onTmpfs(size);
  const host = await startHost(disk.host);
  const seen = disk.seen(host.proc.pid);
  return {
    host,
    seen,
    read: (name) => fs.readFileSync(path.join(seen, name), 'utf8'),
    remount: (how) => spawnSync('nsenter', ['-t', String(host.proc.pid), '-m', 'mount', '-o', `remount,${how}`, disk.books]).status,
  };
}

test('a full disk, then a read-only one: 500, and the last good generations stay', { skip: !canMount && 'needs a mount namespace' }, async (t) => {
  const disk = await startOnTmpfs('256k');
  t.after(() => disk.host.stop());
  const { read, seen } = disk;
  assert.equal((await post('{"ferrowick_g":"1"}')).status, 204);
  assert.equal((await post('{"ferrowick_g":"2"}')).status, 204);
  const history = fs.readdirSync(path.join(seen, 'history'));
  assert.equal(history.length, 1);
  const unchanged = (what) => {
    assert.equal(read('data.json'), '{"ferrowick_g":"2"}', what);
    assert.equal(read('data.json.bak'), '{"ferrowick_g":"1"}', `${what}: .bak is not the current file`);
    assert.deepEqual(fs.readdirSync(path.join(seen, 'history')), history, what);
    assert.deepEqual(fs.readdirSync(seen).sort(), ['data.json', 'data.json.bak', 'history'], `${what}: no temporary file left`);
  };

  assertError(await post(`{"ferrowick_g":"${'x'.repeat(400 * 1024)}"}`), 500, 'cannot write data file');
  unchanged('disk full');
  assert.equal((await get()).text, '{"ferrowick_g":"2"}');

  assert.equal(disk.remount('ro'), 0);
  assertError(await post('{"ferrowick_g":"3"}'), 500, 'cannot write data file');
  unchanged('read-only');

  assert.equal(disk.remount('rw'), 0);
  assert.equal((await post('{"ferrowick_g":"3"}')).status, 204);
  assert.equal(read('data.json'), '{"ferrowick_g":"3"}');
  assert.equal(read('data.json.bak'), '{"ferrowick_g":"2"}');
});
