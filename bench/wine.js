// The Windows executable under wine beside the Linux build, in the same run:
// start-to-accepting time and GET "/" latency (keep-alive, one connection),
// and the sizes of the executable and the ZIP. Prints figures only; wine adds
// its own cost, so the ratios describe this setting, not Windows.
// Run: bench/wine.sh
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { startHost } = require('../tests/support/host');
const { connect } = require('../tests/http/lib');

const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

async function measure(bin) {
  const starts = [];
  for (let i = 0; i < 10; i++) {
    const h = await startHost({ bin });
    starts.push(h.acceptedAt - h.startedAt);
    await h.stop();
  }
  const host = await startHost({ bin });
  const c = await connect();
  const lat = [];
  for (let i = 0; i < 1000; i++) {
    const t0 = process.hrtime.bigint();
    const r = await c.send('GET', '/');
    lat.push(Number(process.hrtime.bigint() - t0) / 1e6);
    if (r.status !== 200) throw new Error(`GET / answered ${r.status}`);
  }
  c.close();
  await host.stop();
  return { start: pct(starts, 0.5), startMax: Math.max(...starts), get: pct(lat, 0.5), get99: pct(lat, 0.99) };
}

(async () => {
  const exe = process.env.FERROWICK_WIN_EXE;
  const zip = path.join(path.dirname(exe), 'ferrowick-windows-x64.zip');
  const linux = await measure(process.env.FERROWICK_LINUX_BIN);
  const wine = await measure(process.env.FERROWICK_BIN);
  const mib = (f) => (fs.statSync(f).size / 1024 / 1024).toFixed(2);
  console.log(`ferrowick.exe        ${mib(exe)} MiB; ZIP ${mib(zip)} MiB`);
  console.log(`start to accepting   wine median ${wine.start} ms (max ${wine.startMax}), Linux ${linux.start} ms (max ${linux.startMax}), ratio ${(wine.start / linux.start).toFixed(1)} (10 starts each, 5 ms poll)`);
  console.log(`GET / latency        wine median ${wine.get.toFixed(3)} ms (p99 ${wine.get99.toFixed(3)}), Linux ${linux.get.toFixed(3)} ms (p99 ${linux.get99.toFixed(3)}), ratio ${(wine.get / linux.get).toFixed(1)} (1000 sequential, keep-alive)`);
})().catch((e) => { console.error(e); process.exit(1); });
