// Host synchronisation: local storage is the working copy, the host's data file
// the durable one. At start the file wins; after every change the whole
// snapshot goes back. Opened from disk none of this is active.

const PREFIX = 'ferrowick_';
// Browsers refuse keepalive requests and beacons once the bodies in flight
// pass 64 KiB; snapshots above this size go as ordinary requests instead.
const KEEPALIVE_MAX_BYTES = 60000;
const PUSH_DELAY_MS = 300;
// Session flag: this tab holds changes the host has not confirmed. A reload
// that finds it keeps the browser's copy and sends it, instead of taking the
// older file (an undelivered large snapshot would otherwise be lost).
const UNSYNCED_FLAG = 'ferrowick_unsynced';

const MSG_FILE_TOO_LARGE = '数据文件太大，浏览器存不下：这次打开用的是浏览器里的账本，改动不会写进数据文件';

var persistData = function () {};
let bridgeWarning = '';
let pushTimer = null;
let pushSeq = 0;     // numbers the pushes, so a retry never overtakes a newer one
let changeSeq = 0;   // numbers the changes, so only the latest one's delivery clears the flag
const pushesInFlight = new Set();

function prefixedKeys() {
  const keys = [];
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    if (k !== null && k.startsWith(PREFIX)) keys.push(k);
  }
  return keys;
}

function snapshot() {
  const snap = {};
  for (const k of prefixedKeys()) snap[k] = localStorage.getItem(k);
  return snap;
}

// Once a snapshot has carried the book list, one without it means local
// storage was cleared under the open page: sending that would empty the data
// file, so it is held back and the file keeps the books for the next start.
let snapshotHadBooks = false;
function deliverable(snap) {
  if (PREFIX + 'books' in snap) snapshotHadBooks = true;
  return snapshotHadBooks ? PREFIX + 'books' in snap : true;
}

function setUnsynced(on) {
  try {
    if (on) sessionStorage.setItem(UNSYNCED_FLAG, '1');
    else sessionStorage.removeItem(UNSYNCED_FLAG);
  } catch (e) { /* without session storage a reload simply takes the file */ }
}

function utf8Length(text) {
  // Cheap bound first: no UTF-16 unit takes more than 3 bytes.
  if (text.length * 3 <= KEEPALIVE_MAX_BYTES) return text.length;
  return new TextEncoder().encode(text).length;
}

function postSnapshot(body, keepalive) {
  return fetch('/api/data', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
    keepalive,
  });
}

function push() {
  let body;
  try {
    const snap = snapshot();
    if (!deliverable(snap)) return Promise.resolve();
    body = JSON.stringify(snap);
  } catch (e) {
    return Promise.resolve();
  }
  const seq = ++pushSeq;
  const change = changeSeq;
  const keepalive = utf8Length(body) <= KEEPALIVE_MAX_BYTES;
  let sent;
  try {
    sent = postSnapshot(body, keepalive).catch((err) => {
      // A keepalive refused because other requests hold the budget: resend
      // plainly, unless a newer snapshot is already on its way.
      if (keepalive && seq === pushSeq) return postSnapshot(body, false);
      throw err;
    }).then((res) => {
      if (res && res.ok && change === changeSeq && pushTimer === null) setUnsynced(false);
    }).catch(() => {});
  } catch (e) {
    return Promise.resolve();
  }
  pushesInFlight.add(sent);
  sent.finally(() => pushesInFlight.delete(sent));
  return sent;
}

function schedulePush() {
  changeSeq++;
  setUnsynced(true);
  clearTimeout(pushTimer);
  pushTimer = setTimeout(() => { pushTimer = null; push(); }, PUSH_DELAY_MS);
}

// Sends a waiting push at once and resolves when every push sent so far has
// been answered; used before the host is asked to end.
function flushPushes() {
  if (pushTimer !== null) {
    clearTimeout(pushTimer);
    pushTimer = null;
    push();
  }
  return Promise.allSettled([...pushesInFlight]);
}

function sendUnloadBeacon() {
  let body;
  try {
    const snap = snapshot();
    if (!deliverable(snap)) return;
    body = JSON.stringify(snap);
  } catch (e) {
    return;
  }
  let queued = false;
  try {
    queued = navigator.sendBeacon('/api/data', new Blob([body], { type: 'application/json' }));
  } catch (e) { queued = false; }
  if (queued) {
    setUnsynced(false);   // the browser delivers a queued beacon after the page has gone
    return;
  }
  // Too large for a beacon: an ordinary request is the last chance to deliver
  // it; should it be cut off, the flag makes the reload keep this copy.
  try { postSnapshot(body, false).catch(() => {}); } catch (e) { /* page is going away */ }
}

function readUnsynced() {
  try { return sessionStorage.getItem(UNSYNCED_FLAG) === '1'; } catch (e) { return false; }
}

function setUpBridge() {
  if (!/^http/.test(location.protocol)) return;
  persistData = schedulePush;
  const xhr = new XMLHttpRequest();
  xhr.open('GET', '/api/data', false);
  xhr.send();
  if (xhr.status === 200) {
    const file = JSON.parse(xhr.responseText || '{}');
    const names = Object.keys(file).filter((k) => k.startsWith(PREFIX));
    const local = prefixedKeys();
    if (names.length > 0 && !(readUnsynced() && local.length > 0)) {
      const previous = local.map((k) => [k, localStorage.getItem(k)]);
      for (const [k] of previous) localStorage.removeItem(k);
      try {
        for (const k of names) localStorage.setItem(k, String(file[k]));
      } catch (e) {
        // The browser cannot hold the file: go on with what it had, and never
        // let this page's smaller snapshot replace the file.
        for (const k of prefixedKeys()) localStorage.removeItem(k);
        for (const [k, v] of previous) localStorage.setItem(k, v);
        persistData = function () {};
        bridgeWarning = MSG_FILE_TOO_LARGE;
        return;
      }
    } else if (local.length > 0) {
      push();
    }
  }
  window.addEventListener('pagehide', sendUnloadBeacon);
}

try { setUpBridge(); } catch (e) { /* the page goes on with local storage */ }
