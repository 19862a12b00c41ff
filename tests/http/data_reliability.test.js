'use strict';
// The data file under stress: the host killed in the middle of saves, and
// several clients saving at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startHost, sleep } = require('../support/host');
const { connect, request } = require('./lib');

// Snapshots in stored form (compact, sorted) so the file must equal one byte for byte.
function snapshot(i) {
  const pad = 'x'.repeat(1000 + ((i * 7919) % 400000));
  return `{"ferrowick_n":"${i}","ferrowick_pad":"${pad}"}`;
}

function readIfAny(file) {
  try { return fs.readFileSync(file, 'utf8'); } catch { return null; }
}

// Under wine a start right after a SIGKILL now and then ends at once with
// exit 1 while the wine server is still reaping the killed process; that
// start is tried again. The native build gets one try.
async function restartAfterKill(dir) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startHost({ dataDir: dir });
    } catch (e) {
      if (!process.env.FERROWICK_WIN_EXE || attempt >= 3 || !/"code":1\b/.test(e.message)) throw e;
      await sleep(500);
    }
  }
}

test('killed at random moments during saves, the data file always holds a whole snapshot', async () => {
  let host = await startHost();
  const sent = new Set();
  let kills = 0;
  let rand = 12345;
  const next = () => { rand = (rand * 1103515245 + 12345) % 2147483648; return rand / 2147483648; };
  try {
    for (let i = 0; i < 240; i++) {
      const body = snapshot(i);
      sent.add(body);
      const c = await connect();
      const reply = c.send('POST', '/api/data', { body }).catch(() => null);
      if (next() < 0.35) {
        await sleep(Math.floor(next() * 4));
        host.proc.kill('SIGKILL');
        await host.exited;
        kills++;
        c.close();
        const data = readIfAny(host.dataFile);
        if (data !== null) assert.ok(sent.has(data), `after kill ${kills} the file is one of the sent snapshots`);
        const bak = readIfAny(host.dataFile + '.bak');
        if (bak !== null) assert.ok(sent.has(bak), '.bak is a whole snapshot too');
        host = await restartAfterKill(host.dir);
      } else {
        const res = await reply;
        assert.equal(res.status, 204);
        assert.equal(readIfAny(host.dataFile), body);
        c.close();
      }
    }
    assert.ok(kills >= 50, `the host was killed ${kills} times`);
    const res = await request('GET', '/api/data');
    assert.equal(res.status, 200, 'the file left by the last kill reads back');
  } finally {
    await host.stop();
  }
});

test('eight clients saving at once: saves never interleave, the last 204 wins', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const clients = await Promise.all(Array.from({ length: 8 }, () => connect()));
  for (let round = 0; round < 10; round++) {
    const done = [];
    await Promise.all(clients.map(async (c, k) => {
      const body = snapshot(round * 8 + k);
      const res = await c.send('POST', '/api/data', { body });
      assert.equal(res.status, 204);
      done.push(body);
    }));
    // Replies are written while the lock is held, so they arrive in save order.
    assert.equal(fs.readFileSync(host.dataFile, 'utf8'), done[done.length - 1]);
    assert.ok(new Set(done).has(fs.readFileSync(host.dataFile + '.bak', 'utf8')));
  }
  for (const c of clients) c.close();
});
