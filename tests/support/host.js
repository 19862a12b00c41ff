// Starts the real host executable on a temporary data directory, with fake
// browsers first on PATH that only log their arguments, and waits until it
// accepts connections. Run under scripts/netns.sh: the port is fixed.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { spawn } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const BIN = process.env.FERROWICK_BIN || path.join(ROOT, 'build', 'ferrowick');
const PORT = 17654;
const BASE = `http://127.0.0.1:${PORT}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function canConnect() {
  return new Promise((resolve) => {
    const s = net.connect(PORT, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

async function waitFor(cond, timeoutMs = 5000, stepMs = 5) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await cond()) return true;
    await sleep(stepMs);
  }
  return false;
}

/** A directory of fake browser programs that append "name args…" to log. */
function makeFakeBrowsers(dir, names = ['xdg-open']) {
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  const log = path.join(dir, 'browser.log');
  for (const name of names) {
    const file = path.join(bin, name);
    fs.writeFileSync(file, `#!/bin/sh\necho "${name} $*" >> "${log}"\n`, { mode: 0o755 });
  }
  return { bin, log };
}

function readLog(log) {
  try { return fs.readFileSync(log, 'utf8').split('\n').filter(Boolean); } catch { return []; }
}

/**
 * opts.env: extra environment; opts.browsers: fake program names (default
 * xdg-open only, with FERROWICK_BROWSER=1); opts.pathOnly: PATH is only the
 * fake bin dir (to test browser discovery); opts.dataDir: reuse a directory.
 */
async function startHost(opts = {}) {
  const dir = opts.dataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-'));
  const { bin, log } = makeFakeBrowsers(dir, opts.browsers || ['xdg-open']);
  const dataFile = path.join(dir, 'data.json');
  const env = {
    HOME: dir,
    PATH: opts.pathOnly ? bin : `${bin}:${process.env.PATH}`,
    FERROWICK_DATA: dataFile,
    FERROWICK_BROWSER: '1',
    ...(process.env.ASAN_OPTIONS ? { ASAN_OPTIONS: process.env.ASAN_OPTIONS } : {}),
    ...(process.env.UBSAN_OPTIONS ? { UBSAN_OPTIONS: process.env.UBSAN_OPTIONS } : {}),
    ...(opts.env || {}),
  };
  for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
  const startedAt = Date.now();
  const proc = spawn(opts.bin || BIN, [], { env, cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  proc.stdout.on('data', (d) => { stdout += d; });
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal, at: Date.now() })));
  let exitInfo = null;
  exited.then((e) => { exitInfo = e; });

  const up = await waitFor(async () => exitInfo !== null || canConnect(), 10000);
  if (!up || exitInfo) {
    throw new Error(`host did not start (exit ${JSON.stringify(exitInfo)}): ${stderr}`);
  }
  const acceptedAt = Date.now();
  return {
    proc, dir, dataFile, log, bin, env, startedAt, acceptedAt, exited,
    url: `${BASE}/`,
    stdout: () => stdout,
    stderr: () => stderr,
    browserLog: () => readLog(log),
    async stop() {
      if (exitInfo === null) {
        proc.kill('SIGKILL');
        await exited;
      }
      // A sanitizer report goes to stderr; make it fail loudly.
      if (/ERROR: AddressSanitizer|runtime error:/.test(stderr)) throw new Error(`sanitizer report:\n${stderr}`);
    },
  };
}

/** Runs the executable once more (e.g. as a second instance) and waits for it. */
function runOnce(env, timeoutMs = 5000, bin = BIN) {
  return new Promise((resolve, reject) => {
    const p = spawn(bin, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    p.stdout.on('data', (d) => { out += d; });
    p.stderr.on('data', (d) => { err += d; });
    const t = setTimeout(() => { p.kill('SIGKILL'); reject(new Error('still running')); }, timeoutMs);
    p.once('exit', (code) => { clearTimeout(t); resolve({ code, stdout: out, stderr: err }); });
  });
}

// Host options whose data directory is a tmpfs of `size` in a mount
// namespace of the host's own: `books` is that directory inside it,
// `seen(pid)` the same directory seen from here through /proc/<pid>/root.
function onTmpfs(size) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-disk-'));
  const books = path.join(dir, 'books');
  fs.mkdirSync(books);
  const run = path.join(dir, 'run.sh');
  fs.writeFileSync(run, [
    '#!/bin/sh',
    'if [ -z "$FW_IN_NS" ]; then export FW_IN_NS=1; exec unshare -m "$0"; fi',
    `mount -t tmpfs -o size=${size} ferrowick-test "${books}" || exit 99`,
    `exec "${BIN}"`, ''].join('\n'), { mode: 0o755 });
  return { host: { dataDir: dir, bin: run, env: { FERROWICK_DATA: path.join(books, 'data.json') } }, books, seen: (pid) => `/proc/${pid}/root${books}` };
}

module.exports = { startHost, runOnce, onTmpfs, waitFor, sleep, canConnect, readLog, BIN, BASE, PORT, ROOT };
