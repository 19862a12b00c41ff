// The PIN hashes: the older 16-digit form checked against an independent
// reference, the salted slow form with its strength, and stored texts that
// must never unlock.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pinHash, pinMatches, pinStoredHash } from '../../page/js/ui/lock.js';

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

test('the older hash form: 16 hex digits, fixed salt, UTF-16 code units; it still matches', async () => {
  for (const pin of ['1234', '000000', 'pässwörd', '密码锁😀']) {
    const h = pinHash(pin);
    assert.match(h, /^[0-9a-f]{16}$/);
    assert.equal(h, referenceHash(pin), pin);
  }
  assert.notEqual(pinHash('1234'), pinHash('1235'));
  assert.equal(await pinMatches('9876', referenceHash('9876')), true);
  assert.equal(await pinMatches('9875', referenceHash('9876')), false);
});

test('a new PIN is stored with PBKDF2 of at least 600,000 rounds and its own salt', async () => {
  const stored = await pinStoredHash('1234');
  const m = /^pbkdf2\$(\d+)\$([0-9a-f]{32})\$([0-9a-f]{64})$/.exec(stored);
  assert.ok(m, stored);
  assert.ok(Number(m[1]) >= 600000, 'iterations ' + m[1]);
  assert.equal(stored.includes('1234'), false);

  // PBKDF2-SHA-256 of the PIN with that salt and count, as Node works it out.
  const { pbkdf2Sync } = await import('node:crypto');
  assert.equal(pbkdf2Sync('1234', Buffer.from(m[2], 'hex'), Number(m[1]), 32, 'sha256').toString('hex'), m[3]);

  // Same PIN again: a new salt, so a different stored text that still matches.
  const other = await pinStoredHash('1234');
  assert.notEqual(other.split('$')[2], m[2]);
  assert.equal(await pinMatches('1234', other), true);
  assert.equal(await pinMatches('4321', other), false);
  assert.equal(await pinMatches('', other), false);
  assert.equal(await pinMatches(null, other), false);
});

test('a stored hash that is neither form never unlocks', async () => {
  const salt = '0'.repeat(32);
  const hash = '0'.repeat(64);
  for (const stored of ['pbkdf2$1$zz$zz', `pbkdf2$0$${salt}$${hash}`, `pbkdf2$99999999999$${salt}$${hash}`, 'garbage', '', null]) {
    assert.equal(await pinMatches('1234', stored), false, String(stored));
  }
});
