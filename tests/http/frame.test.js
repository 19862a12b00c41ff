'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startHost, runOnce, waitFor, sleep, canConnect, BIN } = require('../support/host');
const { connect, request } = require('./lib');

const PAGE = path.join(path.dirname(BIN), 'ferrowick.html');
const URL = 'http://127.0.0.1:17654/';

function assertErrorReply(res, status, message) {
  assert.equal(res.status, status);
  assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
  assert.equal(res.headers['x-content-type-options'], 'nosniff');
  assert.equal(res.text, message + '\n');
}

test('routes, page, redirects and refusals', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const page = fs.readFileSync(PAGE);

  await t.test('the page is served from "/" only, for any method, query ignored', async () => {
    for (const [method, target] of [['GET', '/'], ['GET', '/?lang=en&x=1'], ['POST', '/'], ['get', '/']]) {
      const res = await request(method, target, method === 'POST' ? { body: 'ignored' } : {});
      assert.equal(res.status, 200, `${method} ${target}`);
      assert.equal(res.headers['content-type'], 'text/html; charset=utf-8');
      assert.ok(res.body.equals(page), 'served bytes equal the assembled page');
    }
    for (const target of ['/index.html', '/favicon.ico', '/api/data/', '/api/exit/', '/API/DATA']) {
      assertErrorReply(await request('GET', target), 404, '404 page not found');
    }
    const res = await request('GET', '/index.html');
    assert.equal(res.body.length, 19);
  });

  await t.test('unclean paths are redirected to their clean form, query kept', async () => {
    const cases = [
      ['//', '/'], ['/api//data', '/api/data'], ['/api/./exit', '/api/exit'],
      ['/x/../api/data?a=1', '/api/data?a=1'], ['/..', '/'], ['/a/./', '/a/'],
    ];
    for (const [target, location] of cases) {
      const res = await request('POST', target, { body: '' });
      assert.equal(res.status, 301, target);
      assert.equal(res.headers.location, location, target);
    }
    assert.ok(await canConnect(), 'a redirected /api/./exit did not end the host');
  });

  await t.test('no other site may frame the page', async () => {
    const res = await request('GET', '/');
    assert.equal(res.headers['content-security-policy'], "frame-ancestors 'none'");
    assert.equal(res.headers['x-frame-options'], 'DENY');
  });

  await t.test('HEAD carries the length but no body', async () => {
    const res = await request('HEAD', '/', { head: true });
    assert.equal(res.status, 200);
    assert.equal(Number(res.headers['content-length']), page.length);
    assert.equal(res.body.length, 0);
  });

  await t.test('foreign Host and cross-origin state changes are refused', async () => {
    assertErrorReply(await request('GET', '/', { headers: { Host: 'evil.example:17654' } }), 403, 'forbidden');
    assertErrorReply(await request('GET', '/', { headers: { Host: null } }), 403, 'forbidden');
    for (const origin of ['http://evil.example', 'null', 'http://127.0.0.1:8080']) {
      assertErrorReply(await request('POST', '/api/exit', { headers: { Origin: origin }, body: '' }), 403, 'forbidden');
      assertErrorReply(await request('POST', '/api/data', { headers: { Origin: origin }, body: '{}' }), 403, 'forbidden');
    }
    // A cross-origin GET only reads; the browser keeps the answer from the other site.
    assert.equal((await request('GET', '/', { headers: { Origin: 'http://evil.example' } })).status, 200);
    assert.equal((await request('GET', '/', { headers: { Host: 'localhost:17654' } })).status, 200);
    assert.ok(await canConnect(), 'still serving after refused exits');
    assert.ok(!fs.existsSync(host.dataFile), 'refused POST wrote nothing');
  });

  await t.test('many requests on one keep-alive connection, bodies drained', async () => {
    const c = await connect();
    for (let i = 0; i < 50; i++) {
      const res = await c.send(i % 2 ? 'POST' : 'GET', i % 3 ? '/' : '/nope', i % 2 ? { body: 'x'.repeat(1000 + i) } : {});
      assert.equal(res.status, i % 3 ? 200 : 404);
    }
    assert.equal(c.closed, false);
    c.close();
  });
});

test('console lines, the first window after about 300 ms, and a second start', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const early = host.browserLog();
  assert.deepEqual(early, [], 'no window before the delay');
  assert.ok(await waitFor(() => host.browserLog().length === 1, 3000), 'first window opened');
  const firstAt = Date.now() - host.startedAt;
  assert.ok(firstAt >= 250, `window came ${firstAt} ms after start`);
  assert.deepEqual(host.browserLog(), [`xdg-open ${URL}`]);
  assert.equal(host.stdout(),
    `青杉 Ferrowick 正在运行：${URL}\n关闭这个窗口即可退出软件。账本数据保存在本机文件：${host.dataFile}\n`);

  const second = await runOnce(host.env);
  assert.equal(second.code, 0);
  assert.equal(second.stdout, '');
  assert.ok(await waitFor(() => host.browserLog().length === 2, 3000));
  assert.deepEqual(host.browserLog(), [`xdg-open ${URL}`, `xdg-open ${URL}`]);
  assert.equal((await request('GET', '/')).status, 200, 'the first instance goes on serving');
});

const OWN = { Origin: 'http://127.0.0.1:17654' };

test('exit: a POST from the page\'s own origin, 204 at once, the process gone about 200 ms later', async (t) => {
  for (const origin of ['http://127.0.0.1:17654', 'http://localhost:17654']) {
    const host = await startHost();
    t.after(() => host.stop());
    const c = await connect();
    assert.equal((await c.send('GET', '/')).status, 200);
    const sentAt = Date.now();
    const res = await c.send('POST', '/api/exit', { headers: { Origin: origin }, body: '{}' });
    assert.equal(res.status, 204);
    assert.equal(res.body.length, 0);
    await sleep(60);
    assert.ok(await canConnect(), 'still up right after the 204');
    const { code, at } = await host.exited;
    assert.equal(code, 0);
    const after = at - sentAt;
    assert.ok(after >= 150 && after < 2000, `ended ${after} ms after the request`);
    c.close();
  }
});

test('exit: any other method or origin is refused and the host keeps running', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const cases = [
    // What an <img>, a prefetch or a no-cors fetch of another site sends.
    ['GET', {}, 405, 'method not allowed'],
    ['GET', OWN, 405, 'method not allowed'],
    ['HEAD', {}, 405, null],
    ['HEAD', { Origin: 'http://evil.example' }, 405, null],
    ['PUT', OWN, 405, 'method not allowed'],
    ['post', OWN, 405, 'method not allowed'],
    ['POST', {}, 403, 'forbidden'],
    ['POST', { Origin: 'null' }, 403, 'forbidden'],
    ['POST', { Origin: 'http://evil.example' }, 403, 'forbidden'],
    ['POST', { Origin: 'http://127.0.0.1:17654.evil.example' }, 403, 'forbidden'],
    ['POST', { Origin: 'https://127.0.0.1:17654' }, 403, 'forbidden'],
  ];
  for (const [method, headers, status, message] of cases) {
    const head = method === 'HEAD';
    const res = await request(method, '/api/exit', { headers, head, body: method === 'GET' || head ? null : '' });
    const label = `${method} ${JSON.stringify(headers)}`;
    if (message === null) {
      assert.equal(res.status, status, label);
      assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8', label);
    } else {
      assertErrorReply(res, status, message);
    }
  }
  await sleep(400);
  assert.ok(await canConnect(), 'still serving after every refused exit');
  assert.equal((await request('GET', '/')).status, 200);
});

test('a restart right after quitting serves again', async (t) => {
  const first = await startHost();
  const c = await connect();
  for (let i = 0; i < 5; i++) assert.equal((await c.send('GET', '/')).status, 200);
  await c.send('POST', '/api/exit', { headers: OWN, body: '' });
  await first.exited;
  c.close();
  const again = await startHost({ dataDir: first.dir });
  t.after(() => again.stop());
  assert.equal((await request('GET', '/')).status, 200);
  assert.match(again.stdout(), /正在运行/);
});

function zombieChildren(pid) {
  const out = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid && fields[0] === 'Z') out.push(entry);
    } catch { /* gone */ }
  }
  return out;
}

test('app window: first browser found on PATH in app mode, else the fallback', async (t) => {
  const appArgs = `--app=${URL} --window-size=1280,880 --no-first-run`;
  const cases = [
    { name: 'chromium only', browsers: ['chromium', 'xdg-open'], want: [`chromium ${appArgs}`] },
    { name: 'chrome before chromium and edge', browsers: ['microsoft-edge', 'chromium', 'google-chrome', 'xdg-open'], want: [`google-chrome ${appArgs}`] },
    { name: 'no browser: default handler', browsers: ['xdg-open'], want: [`xdg-open ${URL}`] },
    { name: 'FERROWICK_BROWSER set: default handler even with a browser', browsers: ['google-chrome', 'xdg-open'], forced: true, want: [`xdg-open ${URL}`] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const host = await startHost({ browsers: c.browsers, pathOnly: true, env: { FERROWICK_BROWSER: c.forced ? 'yes' : '' } });
      try {
        assert.ok(await waitFor(() => host.browserLog().length > 0, 3000));
        await sleep(100);
        assert.deepEqual(host.browserLog(), c.want);
        assert.deepEqual(zombieChildren(host.proc.pid), [], 'no zombie left behind');
      } finally { await host.stop(); }
    });
  }

  await t.test('a candidate that cannot be started is passed over', async () => {
    const host = await startHost({ browsers: ['chromium', 'xdg-open'], pathOnly: true, env: { FERROWICK_BROWSER: '' }, dataDir: undefined });
    await host.stop();
    // Break google-chrome (bad interpreter) beside a working chromium.
    fs.writeFileSync(path.join(host.bin, 'google-chrome'), '#!/nonexistent/sh\n', { mode: 0o755 });
    fs.rmSync(host.log, { force: true });
    const again = await startHost({ dataDir: host.dir, browsers: ['chromium', 'xdg-open'], pathOnly: true, env: { FERROWICK_BROWSER: '' } });
    try {
      assert.ok(await waitFor(() => again.browserLog().length > 0, 3000));
      await sleep(100);
      assert.deepEqual(again.browserLog(), [`chromium ${appArgs}`]);
    } finally { await again.stop(); }
  });
});
