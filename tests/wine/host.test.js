// The Windows side of the host under wine: where the books live, the app
// window launcher's candidates and fallback, the second start, the program's
// own kind.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { runOnce, waitFor, sleep } = require('../support/host');
const { request } = require('../http/lib');
const { STAND_IN, USER, unixPath, startExe } = require('./lib');

const URL = 'http://127.0.0.1:17654/';
const lines = (dataPath) =>
  `青杉 Ferrowick 正在运行：${URL}\n关闭这个窗口即可退出软件。账本数据保存在本机文件：${dataPath}\n`;
const post = (body) => request('POST', '/api/data', { body });

async function saveTwiceAndCheck(winDataPath) {
  const file = unixPath(winDataPath);
  assert.equal((await request('GET', '/api/data')).text, '{}');
  assert.equal((await post('{"ferrowick_z":"2","ferrowick_books":"个人账本 <1>"}')).status, 204);
  const first = '{"ferrowick_books":"个人账本 \\u003c1\\u003e","ferrowick_z":"2"}';
  assert.equal(fs.readFileSync(file, 'utf8'), first);
  assert.equal((await post('{"ferrowick_z":"3"}')).status, 204);
  assert.equal(fs.readFileSync(file, 'utf8'), '{"ferrowick_z":"3"}');
  assert.equal(fs.readFileSync(file + '.bak', 'utf8'), first);
  assert.ok(!fs.existsSync(file + '.tmp'));
  assert.equal((await request('GET', '/api/data')).text, '{"ferrowick_z":"3"}');
}

test('the data file: %AppData%\\Ferrowick by default, FERROWICK_DATA with Chinese characters', async (t) => {
  await t.test('under the roaming application-data directory', async () => {
    const host = await startExe({ FERROWICK_BROWSER: '1' });
    try {
      const where = `C:\\users\\${USER}\\AppData\\Roaming\\Ferrowick\\data.json`;
      // Bare line feeds: standard output is not in text mode.
      assert.equal(host.stdout(), lines(where));
      await saveTwiceAndCheck(where);
    } finally { await host.stop(); }
  });

  await t.test('FERROWICK_DATA naming folders that do not exist yet', async () => {
    const where = 'C:\\账本 数据\\青杉\\data.json';
    fs.rmSync(path.dirname(path.dirname(unixPath(where))), { recursive: true, force: true });
    const host = await startExe({ FERROWICK_BROWSER: '1', FERROWICK_DATA: where });
    try {
      assert.equal(host.stdout(), lines(where));
      await saveTwiceAndCheck(where);
    } finally { await host.stop(); }
  });
});

// Stand-ins installed where the launcher looks, in the prefix's own
// Program Files, Program Files (x86) and local application data.
const DIRS = {
  pf: 'C:\\Program Files',
  x86: 'C:\\Program Files (x86)',
  local: `C:\\users\\${USER}\\AppData\\Local`,
};
const CHROME = '\\Google\\Chrome\\Application\\chrome.exe';
const EDGE = '\\Microsoft\\Edge\\Application\\msedge.exe';
const ALL = ['pf', 'x86', 'local'].flatMap((d) => [[d, CHROME], [d, EDGE]]);
const installedAt = ([dir, rel]) => DIRS[dir] + rel;

function install(programs, broken = []) {
  for (const d of Object.values(DIRS)) {
    for (const rel of [CHROME, EDGE]) fs.rmSync(path.dirname(unixPath(d + rel)), { recursive: true, force: true });
  }
  for (const p of programs) {
    const file = unixPath(installedAt(p));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.copyFileSync(STAND_IN, file);
  }
  for (const p of broken) {
    const file = unixPath(installedAt(p));
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, 'not a program');
  }
}

const appWindow = (exe) => `${exe} --app=${URL} --window-size=1280,880 --no-first-run`;
const fallback = `C:\\windows\\system32\\rundll32.exe url.dll,FileProtocolHandler ${URL}`;

test('app window: the six candidates in order, then rundll32', async (t) => {
  t.after(() => install([]));
  const cases = [
    { name: 'nothing installed: the URL protocol handler', installed: [], want: fallback },
    { name: 'Chrome for the current user only', installed: [['local', CHROME]], want: appWindow(installedAt(['local', CHROME])) },
    { name: 'everything installed: Chrome from Program Files', installed: ALL, want: appWindow(installedAt(['pf', CHROME])) },
    { name: 'Chrome (x86) before any Edge', installed: ALL.filter((p) => p[0] !== 'pf' || p[1] !== CHROME), want: appWindow(installedAt(['x86', CHROME])) },
    { name: 'Edge: Program Files (x86) first', installed: ALL.filter((p) => p[1] === EDGE), want: appWindow(installedAt(['x86', EDGE])) },
    { name: 'Edge for the current user only', installed: [['local', EDGE]], want: appWindow(installedAt(['local', EDGE])) },
    { name: 'FERROWICK_BROWSER set: the handler even with Chrome', installed: ALL, env: { FERROWICK_BROWSER: 'yes' }, want: fallback },
    { name: 'a candidate that cannot be started is passed over', installed: [['x86', CHROME]], broken: [['pf', CHROME]], want: appWindow(installedAt(['x86', CHROME])) },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      install(c.installed, c.broken);
      const host = await startExe(c.env || {});
      try {
        assert.ok(await waitFor(() => host.standInLog().length > 0, 5000), 'a window was opened');
        await sleep(300);
        assert.deepEqual(host.standInLog(), [c.want]);
      } finally { await host.stop(); }
    });
  }
});

test('a second start opens one more window onto the running instance and ends', async (t) => {
  install([['local', CHROME]]);
  t.after(() => install([]));
  const host = await startExe();
  t.after(() => host.stop());
  const want = appWindow(installedAt(['local', CHROME]));
  assert.ok(await waitFor(() => host.standInLog().length === 1, 5000));
  const second = await runOnce(host.env, 15000);
  assert.equal(second.code, 0);
  assert.equal(second.stdout, '');
  assert.ok(await waitFor(() => host.standInLog().length === 2, 5000));
  await sleep(300);
  assert.deepEqual(host.standInLog(), [want, want]);
  assert.equal((await request('GET', '/')).status, 200, 'the first instance goes on serving');
});

test('a windowed program that needs no console', () => {
  const exe = fs.readFileSync(process.env.FERROWICK_WIN_EXE);
  const pe = exe.readUInt32LE(0x3c);
  assert.equal(exe.toString('latin1', pe, pe + 4), 'PE\0\0');
  const optional = pe + 24;
  assert.equal(exe.readUInt16LE(optional), 0x20b, 'a 64-bit image');
  assert.equal(exe.readUInt16LE(optional + 68), 2, 'the Windows GUI subsystem');
});

test('the portable ZIP holds the program, the page and the Chinese README', () => {
  const dir = path.dirname(process.env.FERROWICK_WIN_EXE);
  const py = `
import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps({i.filename: z.read(i).hex() if i.filename == 'README.txt' else i.file_size for i in z.infolist()}))
`;
  const { execFileSync } = require('node:child_process');
  const entries = JSON.parse(execFileSync('python3', ['-c', py, path.join(dir, 'ferrowick-windows-x64.zip')], { encoding: 'utf8' }));
  assert.deepEqual(Object.keys(entries).sort(), ['README.txt', 'ferrowick.exe', 'ferrowick.html']);
  assert.equal(entries['ferrowick.exe'], fs.statSync(process.env.FERROWICK_WIN_EXE).size);
  assert.equal(entries['ferrowick.html'], fs.statSync(path.join(dir, 'ferrowick.html')).size);
  const readme = Buffer.from(entries['README.txt'], 'hex').toString('utf8');
  for (const part of ['ferrowick.exe', '%AppData%\\Ferrowick\\data.json', 'data.json.bak', '备份账本']) {
    assert.ok(readme.includes(part), part);
  }
});
