// Host synchronisation and the data snapshot in memory.
//
// The page keeps every persisted key in `storedTexts`, a map in memory that the
// storage layer reads and writes. Local storage gets a copy of each write on a
// best-effort basis: a browser whose storage is full still works, because
// served by the host the durable copy is the data file, and every push sends
// the complete snapshot from memory. Opened from disk, local storage is the
// only durable copy, so a refused write there is reported to the caller.

const PREFIX = 'ferrowick_';
// Browsers refuse keepalive requests and beacons whose bodies (with others
// still in flight) pass 64 KiB; larger snapshots go as ordinary requests.
const KEEPALIVE_MAX_BYTES = 65536;
const PUSH_DELAY_MS = 300;

var persistData = function () {};
const storedTexts = new Map();
let hostBacked = false;
let pushTimer = null;
let pushInFlight = null;   // the one push on its way; pushes never overtake each other
let pushAgain = false;     // a newer snapshot waits for the one in flight
let deliveredBody = null;  // the last snapshot the host confirmed
let inFlightBody = null;
let localRefusals = 0;     // writes local storage has refused in this page's life

function localPrefixedKeys() {
  const keys = [];
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    if (k !== null && k.startsWith(PREFIX)) keys.push(k);
  }
  return keys;
}

function storeGet(key) {
  return storedTexts.has(key) ? storedTexts.get(key) : null;
}

function storeKeys() {
  return [...storedTexts.keys()];
}

// Sets a key in memory and, unless `local` is false, in local storage. Answers
// whether local storage took it. Served by the host a refused write also drops
// the older copy, so local storage never holds a text older than memory's.
function storeSet(key, text, local = true) {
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

function storeRemove(key) {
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

function snapshot() {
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
function sendSnapshot(body) {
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
    if (res && res.ok) deliveredBody = body;
  }).catch(() => {});
}

function push() {
  if (pushInFlight) {
    pushAgain = true;
    return pushInFlight;
  }
  let body;
  try {
    body = JSON.stringify(snapshot());
  } catch (e) {
    return Promise.resolve();
  }
  inFlightBody = body;
  const sent = sendSnapshot(body).then(() => {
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
  clearTimeout(pushTimer);
  pushTimer = setTimeout(() => { pushTimer = null; push(); }, PUSH_DELAY_MS);
}

function sendPendingPush() {
  if (pushTimer === null) return false;
  clearTimeout(pushTimer);
  pushTimer = null;
  push();
  return true;
}

// Sends any change the host has not confirmed and resolves once it has
// answered; used before the host is asked to end.
async function flushPushes() {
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

// The last chance before the page goes: a beacon while the snapshot fits one,
// otherwise an ordinary request, sent only when the host lacks this snapshot.
function sendUnloadSnapshot() {
  clearTimeout(pushTimer);
  pushTimer = null;
  let body;
  try {
    body = JSON.stringify(snapshot());
  } catch (e) {
    return;
  }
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

function setUpBridge() {
  // Memory starts as local storage, so that a failure below leaves the page
  // with the books the browser holds.
  try {
    for (const k of localPrefixedKeys()) storedTexts.set(k, localStorage.getItem(k));
  } catch (e) { /* no local storage: memory only */ }
  if (!/^http/.test(location.protocol)) return;
  hostBacked = true;
  persistData = schedulePush;
  const xhr = new XMLHttpRequest();
  xhr.open('GET', '/api/data', false);
  xhr.send();
  if (xhr.status === 200) {
    const file = JSON.parse(xhr.responseText || '{}');
    const names = Object.keys(file).filter((k) => k.startsWith(PREFIX));
    if (names.length > 0) {
      // The file wins, whole, in memory; local storage takes what fits, the
      // small keys first, so the display language and the book list are there.
      storedTexts.clear();
      for (const k of names) storedTexts.set(k, String(file[k]));
      for (const k of localPrefixedKeys()) localStorage.removeItem(k);
      const bySize = names.slice().sort((a, b) => storedTexts.get(a).length - storedTexts.get(b).length);
      for (const k of bySize) {
        if (!storeSet(k, storedTexts.get(k))) break;
      }
    } else if (storedTexts.size > 0) {
      push();
    }
  }
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') sendPendingPush();
  });
  window.addEventListener('pagehide', sendUnloadSnapshot);
}

try { setUpBridge(); } catch (e) { /* the page goes on with what memory holds */ }
