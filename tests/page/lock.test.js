// The PIN lock: the stored hash, setting and removing a PIN, the overlay at
// start and unlocking it within one browser session.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

function open(opts = {}) {
  const answers = opts.answers || [];
  const storage = { ferrowick_lang: 'zh', ...(opts.storage || {}) };
  const p = loadPage({ now: '2024-05-15T10:00:00', ...opts, storage, prompt: () => answers.shift() });
  const run = (code) => p.window.eval(code);
  const $ = (id) => p.document.getElementById(id);
  const settings = () => JSON.parse(p.window.localStorage.getItem('ferrowick_settings') || '{}');
  return { ...p, run, $, answers, settings, toastText: () => $('toast').textContent };
}

// The older hash form worked out independently with BigInt arithmetic mod 2^32,
// to check the page's 32-bit multiply and logical shifts.
function referenceHash(pin) {
  const M = 0xffffffffn;
  const mul = (x, y) => (x * y) & M;
  const s = 'davevavuz:' + pin;
  let a = 0xdeadbeefn;
  let b = 0x41c6ce57n;
  for (let r = 0; r < 2000; r++) {
    for (let i = 0; i < s.length; i++) {
      const c = BigInt(s.charCodeAt(i));
      a = mul(a ^ c, 2654435761n);
      b = mul(b ^ c, 1597334677n);
    }
    a = mul(a ^ (a >> 16n), 2246822507n) ^ mul(b ^ (b >> 13n), 3266489909n);
    b = mul(b ^ (b >> 16n), 2246822507n) ^ mul(a ^ (a >> 13n), 3266489909n);
  }
  return b.toString(16).padStart(8, '0') + a.toString(16).padStart(8, '0');
}

test('the older hash form: 16 hex digits, fixed salt, UTF-16 code units', () => {
  const app = open();
  for (const pin of ['1234', '000000', 'pässwörd', '密码锁😀']) {
    const h = app.run(`pinHash(${JSON.stringify(pin)})`);
    assert.match(h, /^[0-9a-f]{16}$/);
    assert.equal(h, referenceHash(pin), pin);
  }
  assert.notEqual(app.run(`pinHash('1234')`), app.run(`pinHash('1235')`));
});

test('setting a PIN: checks, then a salted slow hash, and the session stays unlocked', async () => {
  const app = open();
  app.answers.push('123');
  await app.run('pinButtonAction()');
  assert.equal(app.toastText(), 'PIN 码至少 4 位');
  app.answers.push(null);
  await app.run('pinButtonAction()');
  assert.equal(app.toastText(), 'PIN 码至少 4 位');
  app.answers.push('1234', '1235');
  await app.run('pinButtonAction()');
  assert.equal(app.toastText(), '两次输入不一样，没有设置');
  assert.equal(app.settings().pinHash || '', '');
  assert.equal(app.$('pinBtn').textContent, '🔐 设置密码锁');

  app.answers.push('1234', '1234');
  await app.run('pinButtonAction()');
  assert.equal(app.toastText(), '密码锁已设置，下次打开要输入 PIN 码');
  const stored = app.settings().pinHash;
  assert.match(stored, /^pbkdf2\$\d+\$[0-9a-f]{32}\$[0-9a-f]{64}$/);
  assert.equal(stored.includes('1234'), false);
  assert.equal(app.$('pinBtn').textContent, '🔐 取消密码锁');
  assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), '1');
  assert.equal(app.$('lockOverlay').hidden, true);

  // Same PIN again: a new salt, so a different stored text that still matches.
  const other = await app.run(`pinStoredHash('1234')`);
  assert.notEqual(other, stored);
  assert.equal(await app.run(`pinMatches('1234', ${JSON.stringify(other)})`), true);
  assert.equal(await app.run(`pinMatches('4321', ${JSON.stringify(other)})`), false);
});

test('start-up locks a new session only, and the overlay unlocks with the right PIN', async (t) => {
  const setup = open({ answers: ['24680', '24680'] });
  await setup.run('pinButtonAction()');
  const settingsText = setup.window.localStorage.getItem('ferrowick_settings');

  await t.test('same session: no overlay', () => {
    const app = open({ storage: { ferrowick_settings: settingsText }, session: { ferrowick_unlocked: '1' } });
    assert.equal(app.$('lockOverlay').hidden, true);
  });

  await t.test('new session: overlay over the drawn page; wrong, then right', async () => {
    const app = open({ storage: { ferrowick_settings: settingsText } });
    assert.equal(app.$('lockOverlay').hidden, false);
    assert.notEqual(app.$('accountsList').innerHTML, '', 'the page is drawn beneath');
    app.$('lockPin').value = '1111';
    assert.equal(await app.run('tryUnlock()'), false);
    assert.equal(app.$('lockMsg').textContent, 'PIN 码不对，再试一次。');
    assert.equal(app.$('lockOverlay').hidden, false);
    assert.equal(app.$('lockPin').value, '1111');
    assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), null);

    app.$('lockPin').value = '24680';
    assert.equal(await app.run('tryUnlock()'), true);
    assert.equal(app.$('lockOverlay').hidden, true);
    assert.equal(app.toastText(), '已解锁');
    assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), '1');
  });

  await t.test('Enter in the PIN field tries to unlock', async () => {
    const app = open({ storage: { ferrowick_settings: settingsText } });
    app.$('lockPin').value = '24680';
    app.$('lockPin').dispatchEvent(new app.window.KeyboardEvent('keydown', { key: 'Enter' }));
    for (let i = 0; i < 100 && !app.$('lockOverlay').hidden; i++) await new Promise((r) => setTimeout(r, 20));
    assert.equal(app.$('lockOverlay').hidden, true);
  });
});

test('a PIN stored in the older form still unlocks, and is then stored in the stronger form', async () => {
  const legacy = referenceHash('9876');
  const app = open({ storage: { ferrowick_settings: JSON.stringify({ pinHash: legacy }) } });
  assert.equal(app.$('lockOverlay').hidden, false);
  assert.equal(app.$('pinBtn').textContent, '🔐 取消密码锁');
  app.$('lockPin').value = '9875';
  assert.equal(await app.run('tryUnlock()'), false);
  assert.equal(app.settings().pinHash, legacy);
  app.$('lockPin').value = '9876';
  assert.equal(await app.run('tryUnlock()'), true);
  const upgraded = app.settings().pinHash;
  assert.match(upgraded, /^pbkdf2\$/);
  assert.equal(await app.run(`pinMatches('9876', ${JSON.stringify(upgraded)})`), true);
});

test('removing the PIN needs the current one', async () => {
  const app = open({ answers: ['abcd', 'abcd'] });
  await app.run('pinButtonAction()');
  for (const answer of [null, '', 'abce']) {
    app.answers.push(answer);
    await app.run('pinButtonAction()');
    assert.equal(app.toastText(), 'PIN 码不对');
    assert.notEqual(app.settings().pinHash, '');
  }
  app.answers.push('abcd');
  await app.run('pinButtonAction()');
  assert.equal(app.toastText(), '密码锁已取消');
  assert.equal(app.settings().pinHash, '');
  assert.equal(app.$('pinBtn').textContent, '🔐 设置密码锁');
  assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), '1', 'the session flag stays');
  const next = open({ storage: { ferrowick_settings: app.window.localStorage.getItem('ferrowick_settings') } });
  assert.equal(next.$('lockOverlay').hidden, true);
});

test('a stored hash that is neither form never unlocks', async () => {
  const app = open();
  const salt = '0'.repeat(32);
  const hash = '0'.repeat(64);
  for (const stored of ['pbkdf2$1$zz$zz', `pbkdf2$0$${salt}$${hash}`, `pbkdf2$99999999999$${salt}$${hash}`, 'garbage', '']) {
    assert.equal(await app.run(`pinMatches('1234', ${JSON.stringify(stored)})`), false, stored);
  }
});
