// The PIN lock: a privacy screen over the page, not encryption of the books.
// Only a derived hash of the PIN is kept in the settings record. New PINs are
// stored as "pbkdf2$<iterations>$<salt hex>$<hash hex>" (PBKDF2-SHA-256 with a
// random salt per PIN), so the data file does not give away a PIN the user
// may also use elsewhere. Hashes of the older form, 16 hex digits from a fast
// hash with one salt for everybody, are still accepted and replaced by the
// stronger form at the next successful unlock.

import { state } from '../state.js';
import { hostBacked } from '../bridge.js';
import { save } from '../storage.js';
import { $, toast } from './dom.js';
import { applySettings } from './panels.js';

const PIN_SALT = 'davevavuz:';
const PIN_PBKDF2_ITERATIONS = 600000;
// A stored count above this is not ours and would freeze the unlock.
const PIN_PBKDF2_MAX_ITERATIONS = 10000000;

// The older 16-digit form: two cyrb53 lanes run 2000 times over salt + PIN.
export function pinHash(pin) {
  const s = PIN_SALT + String(pin);
  let a = 0xdeadbeef;
  let b = 0x41c6ce57;
  for (let round = 0; round < 2000; round++) {
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      a = Math.imul(a ^ c, 2654435761);
      b = Math.imul(b ^ c, 1597334677);
    }
    a = Math.imul(a ^ (a >>> 16), 2246822507) ^ Math.imul(b ^ (b >>> 13), 3266489909);
    b = Math.imul(b ^ (b >>> 16), 2246822507) ^ Math.imul(a ^ (a >>> 13), 3266489909);
  }
  const hex = (x) => (x >>> 0).toString(16).padStart(8, '0');
  return hex(b) + hex(a);
}

function pinCrypto() {
  const c = typeof crypto !== 'undefined' ? crypto : null;
  return c && c.subtle && c.getRandomValues ? c : null;
}

function bytesToHex(bytes) {
  return Array.from(bytes, (x) => x.toString(16).padStart(2, '0')).join('');
}

function hexToBytes(hex) {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(i * 2, 2), 16);
  return out;
}

async function pbkdf2Hex(pin, saltBytes, iterations) {
  const c = pinCrypto();
  const key = await c.subtle.importKey('raw', new TextEncoder().encode(String(pin)),
    'PBKDF2', false, ['deriveBits']);
  const bits = await c.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: saltBytes, iterations }, key, 256);
  return bytesToHex(new Uint8Array(bits));
}

// The text to store for a new PIN. Without the browser's crypto (an insecure
// context) only the older form can be made.
export async function pinStoredHash(pin) {
  const c = pinCrypto();
  if (!c) return pinHash(pin);
  const salt = c.getRandomValues(new Uint8Array(16));
  let hash;
  try {
    hash = await pbkdf2Hex(pin, salt, PIN_PBKDF2_ITERATIONS);
  } catch (e) {
    return pinHash(pin);
  }
  return 'pbkdf2$' + PIN_PBKDF2_ITERATIONS + '$' + bytesToHex(salt) + '$' + hash;
}

function hexEqual(x, y) {
  if (x.length !== y.length) return false;
  let diff = 0;
  for (let i = 0; i < x.length; i++) diff |= x.charCodeAt(i) ^ y.charCodeAt(i);
  return diff === 0;
}

// True when pin matches the stored hash, in either form.
export async function pinMatches(pin, stored) {
  stored = String(stored || '');
  if (!stored || pin == null || pin === '') return false;
  const m = /^pbkdf2\$(\d+)\$([0-9a-f]{32})\$([0-9a-f]{64})$/.exec(stored);
  if (m) {
    const iterations = Number(m[1]);
    if (!pinCrypto() || iterations < 1 || iterations > PIN_PBKDF2_MAX_ITERATIONS) return false;
    try {
      return hexEqual(await pbkdf2Hex(pin, hexToBytes(m[2]), iterations), m[3]);
    } catch (e) {
      return false;
    }
  }
  return hexEqual(pinHash(pin), stored);
}

// Everything beside the overlay, on its way up to the body, is made inert
// (no focus, no keys, no find-in-page, not read out) and blurred.
function behindOverlay() {
  const out = [];
  for (let el = $('lockOverlay'); el && el.parentElement; el = el.parentElement) {
    for (const sib of el.parentElement.children) {
      if (sib !== el && sib.tagName !== 'SCRIPT' && sib.id !== 'toast') out.push(sib);
    }
    if (el.parentElement === document.body) break;
  }
  return out;
}

export function showLock() {
  for (const el of behindOverlay()) {
    el.inert = true;
    el.setAttribute('inert', '');
    el.classList.add('lock-behind');
  }
  $('lockOverlay').hidden = false;
  try { $('lockPin').focus(); } catch (e) { /* no focus in this document */ }
}

function hideLock() {
  $('lockOverlay').hidden = true;
  for (const el of behindOverlay()) {
    el.inert = false;
    el.removeAttribute('inert');
    el.classList.remove('lock-behind');
  }
}

function markUnlocked() {
  try { sessionStorage.setItem('ferrowick_unlocked', '1'); } catch (e) { /* session storage off */ }
}

async function setPinAsked() {
  // Where the PIN lives decides what a forgotten one costs: the data file
  // keeps it for every browser; opened from disk, only this browser has it.
  const first = prompt(hostBacked
    ? '设置 PIN 码（至少 4 位）。这是本地防窥锁，数据没有强加密。PIN 码和账本一起存在青杉的数据文件里，忘了在页面里找不回，换浏览器也一样要输入：'
    : '设置 PIN 码（至少 4 位）。这是本地防窥锁，数据没有强加密。PIN 码存在这个浏览器里，忘了只能清除浏览器的网站数据，账本也会一起清掉，记得先备份：');
  if (first == null || String(first).length < 4) { toast('PIN 码至少 4 位'); return; }
  const second = prompt('再输入一次确认：');
  if (second == null || second !== first) { toast('两次输入不一样，没有设置'); return; }
  state.settings.pinHash = await pinStoredHash(first);
  save();
  applySettings();
  markUnlocked();
  toast('密码锁已设置，下次打开要输入 PIN 码');
}

async function removePinAsked() {
  const answer = prompt('输入当前 PIN 码取消密码锁：');
  if (!(await pinMatches(answer, state.settings.pinHash))) { toast('PIN 码不对'); return; }
  state.settings.pinHash = '';
  save();
  applySettings();
  toast('密码锁已取消');
}

export function pinButtonAction() {
  return state.settings.pinHash ? removePinAsked() : setPinAsked();
}

export async function tryUnlock() {
  const pin = $('lockPin').value;
  const stored = state.settings.pinHash;
  if (!(await pinMatches(pin, stored))) {
    $('lockMsg').textContent = 'PIN 码不对，再试一次。';
    return false;
  }
  hideLock();
  markUnlocked();
  toast('已解锁');
  if (!String(stored).startsWith('pbkdf2$') && pinCrypto()) {
    try {
      state.settings.pinHash = await pinStoredHash(pin);
      save();
    } catch (e) { /* keep the older hash; it still unlocks */ }
  }
  return true;
}

// Wires this part's controls; called once by init.
export function bindLock() {
  $('pinBtn').onclick = () => { pinButtonAction(); };
  $('lockBtn').onclick = () => { tryUnlock(); };
  $('lockPin').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') tryUnlock();
  });
}
