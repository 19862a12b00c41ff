// Host frame figures: exec-to-accepting time, idle resident memory, executable
// size, GET "/" latency on one keep-alive connection. Prints figures only.
// Run: scripts/netns.sh node bench/host.js   (FERROWICK_BIN to pick a build)
'use strict';
const fs = require('node:fs');
const { startHost, sleep } = require('../tests/support/host');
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
  const status = fs.readFileSync(`/proc/${host.proc.pid}/status`, 'utf8');
  const rss = Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
  await host.stop();
  const page = fs.statSync(BIN.replace(/ferrowick$/, 'ferrowick.html')).size;
  console.log(`exec to accepting   median ${pct(starts, 0.5)} ms, max ${Math.max(...starts)} ms (15 starts; includes the poll step of ~5 ms)`);
  console.log(`idle RSS            ${rss.toFixed(1)} MiB (after 2000 requests)`);
  console.log(`executable size     ${(fs.statSync(BIN).size / 1024 / 1024).toFixed(2)} MiB (page ${(page / 1024).toFixed(0)} KiB embedded)`);
  console.log(`GET / latency       median ${pct(lat, 0.5).toFixed(3)} ms, p99 ${pct(lat, 0.99).toFixed(3)} ms (2000 sequential, keep-alive, Node client)`);
  if (native.status === 0) process.stdout.write(native.stdout);
  else console.log('native latency client not built (cmake --build build --target get_latency)');
})().catch((e) => { console.error(e); process.exit(1); });
