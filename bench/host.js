// Host frame figures: exec-to-accepting time, idle resident memory, executable
// size, GET "/" latency on one keep-alive connection, and the same with 2,000
// idle connections held open. Prints figures only.
// Run: scripts/netns.sh node bench/host.js   (FERROWICK_BIN to pick a build)
'use strict';
const fs = require('node:fs');
const net = require('node:net');
const { startHost, sleep, PORT } = require('../tests/support/host');
const { connect } = require('../tests/http/lib');
const { BIN } = require('../tests/support/host');

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
const ms = (ns) => Number(ns) / 1e6;

(async () => {
  const starts = [];
  for (let i = 0; i < 15; i++) {
    const h = await startHost();
    starts.push(h.acceptedAt - h.startedAt);
    await h.stop();
  }
  const host = await startHost();
  const c = await connect();
  const lat = [];
  for (let i = 0; i < 2000; i++) {
    const t0 = process.hrtime.bigint();
    const r = await c.send('GET', '/');
    lat.push(ms(process.hrtime.bigint() - t0));
    if (r.status !== 200) throw new Error('bad status');
  }
  c.close();
  const native = require('node:child_process').spawnSync(BIN.replace(/ferrowick$/, 'get_latency'), ['2000'], { encoding: 'utf8' });
  await sleep(300);
  const rssOf = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${host.proc.pid}/status`, 'utf8'))[1]) / 1024;
  const rss = rssOf();

  // A thread per connection: what 2,000 idle ones cost, and whether a new
  // client still gets its answer at once.
  const idle = [];
  for (let i = 0; i < 2000; i++) {
    const s = net.connect(PORT, '127.0.0.1');
    s.on('error', () => {});
    idle.push(s);
    if (i % 100 === 99) await Promise.all(idle.slice(-100).map((x) => new Promise((r) => (x.connecting ? x.once('connect', r) : r()))));
  }
  while (fs.readdirSync(`/proc/${host.proc.pid}/fd`).length < 2000) await sleep(20);
  const busy = [];
  for (let i = 0; i < 200; i++) {
    const t0 = process.hrtime.bigint();
    const fresh = await connect();
    if ((await fresh.send('GET', '/')).status !== 200) throw new Error('bad status');
    busy.push(ms(process.hrtime.bigint() - t0));
    fresh.close();
  }
  const idleRss = rssOf();
  for (const s of idle) s.destroy();
  await host.stop();
  const page = fs.statSync(BIN.replace(/ferrowick$/, 'ferrowick.html')).size;
  console.log(`exec to accepting   median ${pct(starts, 0.5)} ms, max ${Math.max(...starts)} ms (15 starts; includes the poll step of ~5 ms)`);
  console.log(`idle RSS            ${rss.toFixed(1)} MiB (after 2000 requests)`);
  console.log(`executable size     ${(fs.statSync(BIN).size / 1024 / 1024).toFixed(2)} MiB (page ${(page / 1024).toFixed(0)} KiB embedded)`);
  console.log(`GET / latency       median ${pct(lat, 0.5).toFixed(3)} ms, p99 ${pct(lat, 0.99).toFixed(3)} ms (2000 sequential, keep-alive, Node client)`);
  if (native.status === 0) process.stdout.write(native.stdout);
  else console.log('native latency client not built (cmake --build build --target get_latency)');
  console.log(`2,000 idle conns    RSS ${idleRss.toFixed(1)} MiB; new connection + GET / median ${pct(busy, 0.5).toFixed(3)} ms, p99 ${pct(busy, 0.99).toFixed(3)} ms (200 clients)`);
})().catch((e) => { console.error(e); process.exit(1); });
