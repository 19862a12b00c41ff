// The PIN lock on the page: setting and removing a PIN through its prompts,
// the overlay at start, unlocking it within one browser session, and an older
// hash replaced by the stronger form on unlock.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

function open(opts = {}) {
  const answers = opts.answers || [];
  const storage = { ferrowick_lang: 'zh', ...(opts.storage || {}) };
  const p = loadPage({ now: '2024-05-15T10:00:00', ...opts, storage, prompt: () => answers.shift() });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const $ = (id) => p.document.getElementById(id);
  const settings = () => JSON.parse(p.window.localStorage.getItem('ferrowick_settings') || '{}');
  const lock = p.fw['ui/lock'];
  return { ...p, $, answers, settings, lock, toastText: () => $('toast').textContent };
}

// Waits for what an event handler started without waiting for it.
async function until(cond) {
  for (let i = 0; i < 200 && !cond(); i++) await new Promise((r) => setTimeout(r, 20));
  assert.ok(cond(), 'in time');
}

test('setting a PIN: checks, then a salted slow hash, and the session stays unlocked', async () => {
  const app = open();
  app.answers.push('123');
  await app.lock.pinButtonAction();
  assert.equal(app.toastText(), 'PIN 码至少 4 位');
  app.answers.push(null);
  await app.lock.pinButtonAction();
  assert.equal(app.toastText(), 'PIN 码至少 4 位');
  app.answers.push('1234', '1235');
  await app.lock.pinButtonAction();
  assert.equal(app.toastText(), '两次输入不一样，没有设置');
  assert.equal(app.settings().pinHash || '', '');
  assert.equal(app.$('pinBtn').textContent, '🔐 设置密码锁');

  // Through the button, as a user does.
  app.answers.push('1234', '1234');
  app.$('pinBtn').click();
  await until(() => app.toastText() === '密码锁已设置，下次打开要输入 PIN 码');
  const stored = app.settings().pinHash;
  const m = /^pbkdf2\$(\d+)\$[0-9a-f]{32}\$[0-9a-f]{64}$/.exec(stored);
  assert.ok(m, stored);
  assert.ok(Number(m[1]) >= 600000, 'iterations ' + m[1]);
  assert.equal(await app.lock.pinMatches('1234', stored), true);
  assert.equal(app.$('pinBtn').textContent, '🔐 取消密码锁');
  assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), '1');
  assert.equal(app.$('lockOverlay').hidden, true);
});

test('start-up locks a new session only, and the overlay unlocks with the right PIN', async (t) => {
  const setup = open({ answers: ['24680', '24680'] });
  await setup.lock.pinButtonAction();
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
    assert.equal(await app.lock.tryUnlock(), false);
    assert.equal(app.$('lockMsg').textContent, 'PIN 码不对，再试一次。');
    assert.equal(app.$('lockOverlay').hidden, false);
    assert.equal(app.$('lockPin').value, '1111');
    assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), null);

    app.$('lockPin').value = '24680';
    app.$('lockBtn').click();
    await until(() => app.$('lockOverlay').hidden);
    assert.equal(app.toastText(), '已解锁');
    assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), '1');
    assert.equal(app.settings().pinHash, JSON.parse(settingsText).pinHash, 'a strong hash is kept as it is');
  });

  await t.test('Enter in the PIN field tries to unlock', async () => {
    const app = open({ storage: { ferrowick_settings: settingsText } });
    app.$('lockPin').value = '24680';
    app.$('lockPin').dispatchEvent(new app.window.KeyboardEvent('keydown', { key: 'Enter' }));
    await until(() => app.$('lockOverlay').hidden);
  });
});

test('a PIN stored in the older form still unlocks, and is then stored in the stronger form', async () => {
  const legacy = open().lock.pinHash('9876');
  assert.match(legacy, /^[0-9a-f]{16}$/);
  const app = open({ storage: { ferrowick_settings: JSON.stringify({ pinHash: legacy }) } });
  assert.equal(app.$('lockOverlay').hidden, false);
  assert.equal(app.$('pinBtn').textContent, '🔐 取消密码锁');
  app.$('lockPin').value = '9875';
  assert.equal(await app.lock.tryUnlock(), false);
  assert.equal(app.settings().pinHash, legacy);
  app.$('lockPin').value = '9876';
  assert.equal(await app.lock.tryUnlock(), true);
  const upgraded = app.settings().pinHash;
  const m = /^pbkdf2\$(\d+)\$[0-9a-f]{32}\$[0-9a-f]{64}$/.exec(upgraded);
  assert.ok(m, upgraded);
  assert.ok(Number(m[1]) >= 600000, 'iterations ' + m[1]);
  assert.equal(await app.lock.pinMatches('9876', upgraded), true);
  assert.equal(await app.lock.pinMatches('9876', legacy), true, 'the older text itself still matches');
});

test('removing the PIN needs the current one', async () => {
  const app = open({ answers: ['abcd', 'abcd'] });
  await app.lock.pinButtonAction();
  for (const answer of [null, '', 'abce']) {
    app.answers.push(answer);
    await app.lock.pinButtonAction();
    assert.equal(app.toastText(), 'PIN 码不对');
    assert.notEqual(app.settings().pinHash, '');
  }
  app.answers.push('abcd');
  await app.lock.pinButtonAction();
  assert.equal(app.toastText(), '密码锁已取消');
  assert.equal(app.settings().pinHash, '');
  assert.equal(app.$('pinBtn').textContent, '🔐 设置密码锁');
  assert.equal(app.window.sessionStorage.getItem('ferrowick_unlocked'), '1', 'the session flag stays');
  const next = open({ storage: { ferrowick_settings: app.window.localStorage.getItem('ferrowick_settings') } });
  assert.equal(next.$('lockOverlay').hidden, true);
});
