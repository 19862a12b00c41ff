// Host synchronisation and the data snapshot in memory.
//
// The page keeps every persisted key in `storedTexts`, a map in memory that the
// storage module reads and writes. Local storage gets a copy of each write on a
// best-effort basis: a browser whose storage is full still works, because
// served by the host the durable copy is the data file, and every push sends
// the complete snapshot from memory. Opened from disk, local storage is the
// only durable copy, so a refused write there is reported to the caller.

import { PREFIX } from './keys.js';

// Browsers refuse keepalive requests and beacons whose bodies (with others
// still in flight) pass 64 KiB; larger snapshots go as ordinary requests.
export const KEEPALIVE_MAX_BYTES = 65536;
export const PUSH_DELAY_MS = 300;

const storedTexts = new Map();
export let hostBacked = false;
let pushTimer = null;
let pushInFlight = null;   // the one push on its way; pushes never overtake each other
let pushAgain = false;     // a newer snapshot waits for the one in flight
let deliveredBody = null;  // the last snapshot the host confirmed, as sent
let deliveredSnap = null;  // and as an object (null: not known)
let inFlightBody = null;
let changes = 0;           // counts writes and pushes asked for
let deliveredChanges = -1; // the count the last confirmed snapshot was taken at
export let localRefusals = 0; // writes local storage has refused in this page's life
// Told when local storage cannot take the data file's texts after the first
// drawing; given by start-up, so the bridge needs nothing of storage's notices.
let onLocalFull = () => {};

// Asks for the stored texts to reach the data file; opened from disk they are
// in local storage already.
export function persistData() {
  if (hostBacked) schedulePush();
}

function localPrefixedKeys() {
  const keys = [];
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    if (k !== null && k.startsWith(PREFIX)) keys.push(k);
  }
  return keys;
}

export function storeGet(key) {
  return storedTexts.has(key) ? storedTexts.get(key) : null;
}

export function storeKeys() {
  return [...storedTexts.keys()];
}

// Sets a key in memory and, unless `local` is false, in local storage. Answers
// whether local storage took it. Served by the host a refused write also drops
// the older copy, so local storage never holds a text older than memory's.
export function storeSet(key, text, local = true) {
  changes++;
  storedTexts.set(key, text);
  if (!local) return false;
  try {
    localStorage.setItem(key, text);
    return true;
  } catch (e) {
    if (hostBacked) {
      try { localStorage.removeItem(key); } catch (e2) { /* nothing stored to drop */ }
    }
    localRefusals++;
    return false;
  }
}

export function storeRemove(key) {
  changes++;
  storedTexts.delete(key);
  try { localStorage.removeItem(key); } catch (e) { /* gone or unreachable */ }
}

// Other parts of the page (the display language) write their keys into local
// storage directly; those writes, and those of another window, are taken into
// memory. A key local storage lacks keeps memory's text: a refused write or a
// cleared browser never takes anything out of the snapshot.
function takeLocalWrites() {
  try {
    for (const k of localPrefixedKeys()) {
      const v = localStorage.getItem(k);
      if (v !== null && storedTexts.get(k) !== v) storedTexts.set(k, v);
    }
  } catch (e) { /* memory stays as it is */ }
}

export function snapshot() {
  if (hostBacked) takeLocalWrites();
  const snap = {};
  for (const [k, v] of storedTexts) snap[k] = v;
  return snap;
}

function fitsKeepalive(body) {
  if (body.length > KEEPALIVE_MAX_BYTES) return false;   // at least one byte per UTF-16 unit
  if (body.length * 3 <= KEEPALIVE_MAX_BYTES) return true; // at most three
  return new TextEncoder().encode(body).length <= KEEPALIVE_MAX_BYTES;
}

function postSnapshot(body, keepalive) {
  return fetch('/api/data', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
    keepalive,
  });
}

// Sends one snapshot; resolves when the host has answered (or the request failed).
function sendSnapshot(body, snap, at) {
  const keepalive = fitsKeepalive(body);
  let sent;
  try {
    // A keepalive refused because other requests use up the allowance: resend plainly.
    sent = postSnapshot(body, keepalive).catch((err) => {
      if (keepalive) return postSnapshot(body, false);
      throw err;
    });
  } catch (e) {
    return Promise.resolve();
  }
  return sent.then((res) => {
    if (res && res.ok) {
      deliveredBody = body;
      deliveredSnap = snap;
      deliveredChanges = at;
    }
  }).catch(() => {});
}

function push() {
  if (pushInFlight) {
    pushAgain = true;
    return pushInFlight;
  }
  let snap;
  let body;
  const at = changes;
  try {
    snap = snapshot();
    body = JSON.stringify(snap);
  } catch (e) {
    return Promise.resolve();
  }
  inFlightBody = body;
  const sent = sendSnapshot(body, snap, at).then(() => {
    pushInFlight = null;
    inFlightBody = null;
    if (pushAgain) {
      pushAgain = false;
      return push();
    }
    return undefined;
  });
  pushInFlight = sent;
  return sent;
}

function schedulePush() {
  changes++;
  clearTimeout(pushTimer);
  pushTimer = setTimeout(() => { pushTimer = null; push(); }, PUSH_DELAY_MS);
}

export function sendPendingPush() {
  if (pushTimer === null) return false;
  clearTimeout(pushTimer);
  pushTimer = null;
  push();
  return true;
}

// Sends any change the host has not confirmed and resolves once it has
// answered; used before the host is asked to end.
export async function flushPushes() {
  sendPendingPush();
  for (;;) {
    while (pushInFlight) await pushInFlight;
    let body;
    try { body = JSON.stringify(snapshot()); } catch (e) { return; }
    if (body === deliveredBody) return;
    const before = deliveredBody;
    await push();
    if (deliveredBody === before) return; // the host refused it: nothing more to wait for
  }
}

// A digest of a snapshot (object or Map) that does not depend on key order.
export function snapshotDigest(snap) {
  const entries = snap instanceof Map ? [...snap] : Object.entries(snap);
  entries.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  let h1 = 0x811c9dc5;
  let h2 = 0x01000193;
  let n = 0;
  for (const [k, v] of entries) {
    for (const text of [k, String(v)]) {
      for (let i = 0; i < text.length; i++) {
        const c = text.charCodeAt(i);
        h1 = Math.imul(h1 ^ c, 0x01000193);
        h2 = Math.imul(h2 ^ c, 0x5bd1e995) ^ (h2 >>> 15);
      }
      h1 = Math.imul(h1 ^ 0xffff, 0x01000193);
      h2 = Math.imul(h2 ^ 0xffff, 0x5bd1e995) ^ (h2 >>> 15);
      n += text.length + 1;
    }
  }
  return (h1 >>> 0).toString(36) + '.' + (h2 >>> 0).toString(36) + '.' + n;
}

// A change the host has not confirmed when the page goes may still be on its
// way, or be cut off with the page. This tab remembers which file it came from
// and what it led to, so that a reload whose data file is still that one takes
// the newer books from local storage instead. Any other file (another browser
// changed it since) wins as always, and so does a local copy that is not whole.
const RELOAD_MARK = 'ferrowick_reload_check';

function markUndelivered(snap) {
  if (!deliveredSnap) return;
  try {
    sessionStorage.setItem(RELOAD_MARK, JSON.stringify({ base: snapshotDigest(deliveredSnap), head: snapshotDigest(snap) }));
  } catch (e) { /* a reload then takes the file */ }
}

function takeReloadMark() {
  try {
    const mark = JSON.parse(sessionStorage.getItem(RELOAD_MARK) || 'null');
    sessionStorage.removeItem(RELOAD_MARK);
    return mark && typeof mark.base === 'string' && typeof mark.head === 'string' ? mark : null;
  } catch (e) {
    return null;
  }
}

// The last chance before the page goes: a beacon while the snapshot fits one,
// otherwise an ordinary request, sent only when the host lacks this snapshot.
export function sendUnloadSnapshot() {
  clearTimeout(pushTimer);
  pushTimer = null;
  // Nothing changed since the host confirmed a snapshot too large for a
  // beacon: spare building it again while the page goes.
  if (deliveredChanges === changes && deliveredBody !== null && !fitsKeepalive(deliveredBody)) return;
  let snap;
  let body;
  try {
    snap = snapshot();
    body = JSON.stringify(snap);
  } catch (e) {
    return;
  }
  if (body !== deliveredBody) markUndelivered(snap);
  if (fitsKeepalive(body)) {
    let queued = false;
    try {
      queued = navigator.sendBeacon('/api/data', new Blob([body], { type: 'application/json' }));
    } catch (e) { queued = false; }
    if (queued) return;
  } else if (body === deliveredBody || body === inFlightBody) {
    return;
  }
  try { postSnapshot(body, false).catch(() => {}); } catch (e) { /* the page is going away */ }
}

// Texts up to this many characters are copied into local storage at once.
const SMALL_TEXT = 65536;

function afterFirstDrawing(fn) {
  let done = false;
  const once = () => { if (!done) { done = true; fn(); } };
  try { requestAnimationFrame(() => setTimeout(once, 0)); } catch (e) { /* no frames: the timer below */ }
  setTimeout(once, 1000);
}

// Copies memory's current texts of these keys into local storage, smallest
// first, until one does not fit; keys written meanwhile are left as they are.
function copyToLocal(keys) {
  for (const k of keys) {
    if (!storedTexts.has(k) || localStorage.getItem(k) !== null) continue;
    if (!storeSet(k, storedTexts.get(k))) {
      onLocalFull();
      break;
    }
  }
}

function setUpBridge(served) {
  // Memory starts as local storage, so that a failure below leaves the page
  // with the books the browser holds.
  try {
    for (const k of localPrefixedKeys()) storedTexts.set(k, localStorage.getItem(k));
  } catch (e) { /* no local storage: memory only */ }
  if (!served) return false;
  hostBacked = true;
  const xhr = new XMLHttpRequest();
  xhr.open('GET', '/api/data', false);
  xhr.send();
  if (xhr.status === 200) {
    const file = JSON.parse(xhr.responseText || '{}');
    const names = Object.keys(file).filter((k) => k.startsWith(PREFIX));
    const mark = takeReloadMark();
    deliveredSnap = file;
    if (names.length > 0 && mark && snapshotDigest(file) === mark.base && snapshotDigest(storedTexts) === mark.head) {
      // A reload after a change the file never got: local storage holds it whole.
      push();
    } else if (names.length > 0) {
      // The file wins, whole, in memory. Local storage keeps the texts it
      // already holds alike and loses every other; the small keys (the display
      // language, the book list) are written now, the large ones after the
      // first drawing, as far as they fit.
      storedTexts.clear();
      for (const k of names) storedTexts.set(k, String(file[k]));
      for (const k of localPrefixedKeys()) {
        if (localStorage.getItem(k) !== storedTexts.get(k)) localStorage.removeItem(k);
      }
      const missing = names.filter((k) => localStorage.getItem(k) === null)
        .sort((a, b) => storedTexts.get(a).length - storedTexts.get(b).length);
      const small = missing.filter((k) => storedTexts.get(k).length <= SMALL_TEXT);
      const large = missing.slice(small.length);
      for (const k of small) {
        if (!storeSet(k, storedTexts.get(k))) break;
      }
      if (large.length && small.every((k) => localStorage.getItem(k) !== null)) afterFirstDrawing(() => copyToLocal(large));
    } else if (storedTexts.size > 0) {
      push();
    }
  }
  return true;
}

// Fills memory before anything reads it: from local storage and, served by the
// host, from the data file. `localFull` is told when local storage later turns
// out too small for the file. Answers true once the host's answer, whatever
// its status, has been taken in; only then does the page push when it is
// hidden or goes (sendPendingPush, sendUnloadSnapshot).
export function startBridge(served, localFull) {
  if (localFull) onLocalFull = localFull;
  try {
    return setUpBridge(served);
  } catch (e) {
    return false; // the page goes on with what memory holds
  }
}
