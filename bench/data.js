// Data file figures: POST of 1, 16 and 64 MiB snapshots against a raw write +
// fsync of the same bytes (bodies as the page sends them, and already in the
// stored form), GET of a 64 MiB file against reading it, the host's peak
// resident memory over a 512 MiB POST, and the codec's speed beside Python's
// json. Prints figures only.
// Run: scripts/netns.sh node bench/data.js   (FERROWICK_BIN to pick a build)
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { once } = require('node:events');
const { spawnSync } = require('node:child_process');
const { startHost, BIN } = require('../tests/support/host');
const { connect } = require('../tests/http/lib');

const MiB = 1024 * 1024;
const REC = JSON.stringify({ id: 'lz3k9a2', date: '2026-05-01', type: 'out', amount: 35.5, category: '餐饮', desc: '午饭 <公司楼下> & 咖啡', account: 'cash', source: '手动' });

// Like a real book: many JSON records inside one string value, escapes included.
function snapshotOf(bytes) {
  const n = Math.ceil(bytes / (REC.length * 1.6));
  const txs = '[' + Array.from({ length: n }, () => REC).join(',') + ']';
  const s = JSON.stringify({ ferrowick_books: '[{"id":"default","name":"默认账本"}]', ferrowick_v2_default: JSON.stringify({ txs: JSON.parse(txs) }) });
  return Buffer.from(s);
}

// The same text as the host stores it: <, > and & escaped.
const storedForm = (buf) => Buffer.from(buf.toString().replace(/[<>&]/g, (c) => `\\u00${c.charCodeAt(0).toString(16)}`));

function rawWriteFsync(file, buf) {
  const t0 = process.hrtime.bigint();
  const fd = fs.openSync(file, 'w');
  fs.writeSync(fd, buf);
  fs.fsyncSync(fd);
  fs.closeSync(fd);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const status = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// A POST of about `size` bytes of snapshot made on the fly, never held whole.
async function postStreamed(c, size) {
  const head = Buffer.from('{"ferrowick_v2_default":"{\\"txs\\":[');
  const rec = Buffer.from(JSON.stringify(REC).slice(1, -1) + ',');
  const block = Buffer.concat(Array.from({ length: Math.floor(MiB / rec.length) }, () => rec));
  const tail = Buffer.from(JSON.stringify(REC).slice(1, -1) + ']}"}');
  const blocks = Math.floor((size - head.length - tail.length) / block.length);
  const length = head.length + blocks * block.length + tail.length;
  const reply = c.send('POST', '/api/data', { headers: { 'Content-Length': length } });
  c.sock.write(head);
  for (let i = 0; i < blocks; i++) if (!c.sock.write(block)) await once(c.sock, 'drain');
  c.sock.write(tail);
  return { res: await reply, length };
}

(async () => {
  const host = await startHost();
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-bench-'));
  try {
    const c = await connect();
    for (const mib of [1, 16, 64]) {
      const asSent = snapshotOf(mib * MiB - 4096);
      for (const [form, body] of [['as the page sends it', asSent], ['in stored form', storedForm(asSent)]]) {
        const posts = [];
        const raws = [];
        for (let i = 0; i < 5; i++) {
          const t0 = process.hrtime.bigint();
          const res = await c.send('POST', '/api/data', { body });
          if (res.status !== 204) throw new Error(`POST ${res.status} ${res.text}`);
          posts.push(Number(process.hrtime.bigint() - t0) / 1e6);
          raws.push(rawWriteFsync(path.join(tmp, 'raw.json'), body));
        }
        const p = median(posts), r = median(raws);
        console.log(`POST ${String(mib).padStart(2)} MiB   ${p.toFixed(1)} ms vs raw write+fsync ${r.toFixed(1)} ms   ratio ${(p / r).toFixed(2)}  (${form}, medians of 5)`);
      }
      if (mib === 64) {
        const gets = [];
        const reads = [];
        for (let i = 0; i < 3; i++) {
          let t0 = process.hrtime.bigint();
          const res = await c.send('GET', '/api/data');
          if (res.status !== 200) throw new Error('GET failed');
          gets.push(Number(process.hrtime.bigint() - t0) / 1e6);
          t0 = process.hrtime.bigint();
          fs.readFileSync(host.dataFile);
          reads.push(Number(process.hrtime.bigint() - t0) / 1e6);
        }
        const g = median(gets), rd = median(reads);
        console.log(`GET  64 MiB   ${g.toFixed(1)} ms vs reading the file ${rd.toFixed(1)} ms   ratio ${(g / rd).toFixed(2)} (includes the HTTP transfer)`);
        fs.writeFileSync(path.join(tmp, 'snap.json'), asSent);
      }
    }
    c.close();

    // Peak memory over a 512 MiB save, in a host of its own.
    await host.stop();
    const big = await startHost({ dataDir: host.dir });
    const bc = await connect();
    const before = status(big.proc.pid, 'VmHWM');
    const t0 = process.hrtime.bigint();
    const { res, length } = await postStreamed(bc, 512 * MiB);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (res.status !== 204) throw new Error(`512 MiB POST ${res.status} ${res.text}`);
    const peak = status(big.proc.pid, 'VmHWM');
    bc.close();
    await big.stop();
    console.log(`POST ${(length / MiB).toFixed(0)} MiB  ${ms.toFixed(0)} ms, host peak RSS ${peak.toFixed(1)} MiB (${before.toFixed(1)} MiB before)`);

    const snap = path.join(tmp, 'snap.json');
    const ours = spawnSync(BIN.replace(/ferrowick$/, 'json_codec_bench'), [snap], { encoding: 'utf8' });
    const py = spawnSync('python3', ['-c', `
import json, sys, time
t = open(sys.argv[1], encoding='utf-8').read(); mb = len(t.encode()) / 1e6
bp = be = 1e9
for _ in range(3):
    a = time.perf_counter(); o = json.loads(t); b = time.perf_counter()
    json.dumps(o, sort_keys=True, separators=(',', ':'), ensure_ascii=False); c = time.perf_counter()
    bp = min(bp, b - a); be = min(be, c - b)
print(f"{mb / bp:.1f} {mb / be:.1f}")`, snap], { encoding: 'utf8' });
    const [op, oe, oc] = ours.stdout.trim().split(' ');
    const [pp, pe] = py.stdout.trim().split(' ');
    console.log(`codec parse   ${op} MB/s, body to stored form in one pass (Python json.loads ${pp} MB/s)`);
    console.log(`codec encode  ${oe} MB/s, stored form to file bytes (Python json.dumps ${pe} MB/s)`);
    console.log(`codec check   ${oc} MB/s, shape check of a GET`);
  } finally {
    await host.stop();
    fs.rmSync(tmp, { recursive: true, force: true });
    fs.rmSync(host.dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
