// Host synchronisation and the data snapshot in memory.
//
// The page keeps every persisted key in `storedTexts`, a map in memory that the
// storage module reads and writes. Local storage gets a copy of each write on a
// best-effort basis: a browser whose storage is full still works, because
// served by the host the durable copy is the data file, and every push sends
// the complete snapshot from memory. Opened from disk, local storage is the
// only durable copy, so a refused write there is reported to the caller.

import { PREFIX } from './keys.js';
import { mergeSnapshots } from './merge.js';
import { dropPending, putPending, readPending } from './pending.js';

// Browsers refuse keepalive requests and beacons whose bodies (with others
// still in flight) pass 64 KiB; larger snapshots go as ordinary requests.
export const KEEPALIVE_MAX_BYTES = 65536;
export const PUSH_DELAY_MS = 300;
// How often a quiet page asks whether the host is still there.
export const WATCH_MS = 2000;
// Waits before a failed push is tried again by itself.
export const RETRY_MS = [1000, 2000, 4000, 8000, 15000];
// The host takes snapshots up to 1 GiB (at least 512 MiB is promised); the
// page warns from here, while there is still room to act.
export const SIZE_WARN_BYTES = 256 * 1048576;
export const SIZE_LIMIT_MIB = 512;
const CHANNEL_NAME = 'ferrowick_writer';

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
let dataVersion = null;    // the data file's version this window last saw confirmed
let baseText = null;       // and its text: where a merge of this window's changes starts
// The text of the file at dataVersion, where a merge with a newer file starts;
// baseText may be ahead of it (what the writer took from this window but the
// host never got), and those changes must not read as already in the file.
let fileText = null;
let problem = null;        // why the last push failed (null: it did not)
let retryTimer = null;
let retryStep = 0;
let watchTimer = null;
let writer = true;         // only the window holding the book pushes
let handing = false;       // the last writer is still sending what it holds
let handTimer = null;
let claiming = false;      // "在这里用" asked; the newest book is not in yet
let claimStamp = 0;        // when this window last asked for the book
let claims = 0;
let waiting = false;       // a push was asked for while this window did not write
let elsewhere = false;     // the host refused a push: another browser writes the file too
let tookLocal = false;     // start-up took the browser's newer copy (reload check)
let snapshotBytes = 0;
let channel = null;
// Every window says so when it starts (it asks for the book): until one has,
// no other window hears the book, and a large one is not copied for nobody.
let othersHeard = false;
let hands = 0;             // changes this window handed to the writer, counted
let awaitingHand = null;   // the last of them the writer took and the host has not confirmed
let tookWaiting = [];      // the writer's: {to, hand} taken from other windows, not in the file yet
const windowId = Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
let onStatus = () => {};
let onReplaced = () => {};
// Told when local storage cannot take the data file's texts after the first
// drawing; given by start-up, so the bridge needs nothing of storage's notices.
let onLocalFull = () => {};

// Asks for the stored texts to reach the data file; opened from disk they are
// in local storage already.
export function persistData() {
  if (hostBacked) schedulePush();
}

// Served by the host a large book's texts are made after the frame that shows
// the change, not inside it. Until then every reader of the texts (a push, a
// snapshot, leaving, a merge) makes them first, and the change already counts
// as unconfirmed.
let queuedWrite = null;
let flushing = false; // making them keeps the push the change asked for

export function queueWrite(write) {
  const first = queuedWrite === null;
  queuedWrite = write;
  schedulePush();
  if (first) afterFrame(flushQueued);
}

export function flushQueued() {
  const write = queuedWrite;
  if (write === null) return;
  queuedWrite = null;
  flushing = true;
  try { write(); } catch (e) { setTimeout(() => { throw e; }, 0); } finally { flushing = false; }
}

// Once the frame is drawn and the input that follows it is answered; at the
// latest after a quarter of a second (a slow frame must not be followed at
// once by the work it was spared; hidden pages get no frames).
function afterFrame(fn) {
  try {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(fn, { timeout: 250 });
    else requestAnimationFrame(() => setTimeout(fn, 0));
  } catch (e) { setTimeout(fn, 0); }
  setTimeout(fn, 250);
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
  flushQueued();
  return storedTexts.has(key) ? storedTexts.get(key) : null;
}

export function storeKeys() {
  flushQueued();
  return [...storedTexts.keys()];
}

// Sets a key in memory and, unless `local` is false, in local storage. Answers
// whether local storage took it. Served by the host a refused write also drops
// the older copy, so local storage never holds a text older than memory's.
// A write waiting for its frame is made first, so texts change in the order
// the changes were made.
export function storeSet(key, text, local = true) {
  flushQueued();
  if (storedTexts.get(key) !== text) changes++;
  storedTexts.set(key, text);
  if (!local) return false;
  // Local storage is shared by the windows: only the one writing the book uses it.
  if (!writer) return true;
  try {
    // Served, a text as long as one local storage refused is not offered
    // again: refusing megabytes takes it tens of milliseconds at every save.
    if (hostBacked && text.length >= refusedFrom) throw new Error('refused before');
    localStorage.setItem(key, text);
    return true;
  } catch (e) {
    if (hostBacked) {
      if (e && e.name === 'QuotaExceededError') refusedFrom = Math.min(refusedFrom, text.length);
      try { localStorage.removeItem(key); } catch (e2) { /* nothing stored to drop */ }
    }
    localRefusals++;
    return false;
  }
}

// The shortest text local storage refused for want of room; room made by a
// removal is offered again.
let refusedFrom = Infinity;

export function storeRemove(key) {
  flushQueued();
  if (storedTexts.has(key)) changes++;
  storedTexts.delete(key);
  if (!writer) return;
  refusedFrom = Infinity;
  try { localStorage.removeItem(key); } catch (e) { /* gone or unreachable */ }
}

// Other parts of the page (the display language, the open panels) write their
// keys into local storage directly; those writes are taken into memory. The
// books' own keys come only from this window's memory: local storage is shared
// with the other windows and may hold another window's older texts. A key local
// storage lacks keeps memory's text: a refused write or a cleared browser never
// takes anything out of the snapshot.
const BOOK_KEYS = /^(v2_|books$|current_book$|settings$|txs$|learned$|budget$|unreadable_)/;

function takeLocalWrites() {
  try {
    for (const k of localPrefixedKeys()) {
      if (BOOK_KEYS.test(k.slice(PREFIX.length))) continue;
      const v = localStorage.getItem(k);
      if (v !== null && storedTexts.get(k) !== v) storedTexts.set(k, v);
    }
  } catch (e) { /* memory stays as it is */ }
}

// The JSON of a snapshot. A key whose text is the one of the last body is
// copied from that body as it was escaped there, so a push escapes only the
// books that changed; no other copy of the texts is kept (the last body is
// the one the bridge holds anyway).
let lastBody = '';
let lastSpans = new Map();

function snapshotBody(snap) {
  const parts = [];
  const spans = new Map();
  let at = 1;
  for (const k of Object.keys(snap)) {
    const v = snap[k];
    if (v === undefined) continue;
    const was = lastSpans.get(k);
    const json = was && was.text === v ? lastBody.slice(was.start, was.end) : JSON.stringify(v);
    const head = JSON.stringify(k) + ':';
    if (parts.length) at++;
    at += head.length;
    spans.set(k, { text: v, start: at, end: at + json.length });
    at += json.length;
    parts.push(head + json);
  }
  const body = '{' + parts.join(',') + '}';
  lastBody = body;
  lastSpans = spans;
  return body;
}

export function snapshot() {
  flushQueued();
  if (hostBacked && writer) takeLocalWrites();
  const snap = {};
  for (const [k, v] of storedTexts) snap[k] = v;
  return snap;
}

function fitsKeepalive(body) {
  if (body.length > KEEPALIVE_MAX_BYTES) return false;   // at least one byte per UTF-16 unit
  if (body.length * 3 <= KEEPALIVE_MAX_BYTES) return true; // at most three
  return new TextEncoder().encode(body).length <= KEEPALIVE_MAX_BYTES;
}

function postHeaders() {
  const headers = { 'Content-Type': 'application/json' };
  // The host refuses (409) a push made on a version it no longer holds.
  if (dataVersion) headers['X-Base-Version'] = dataVersion;
  return headers;
}

// A large body goes as a Blob: handing the browser a string costs the page
// several times as long (half a second for a 100k-entry book).
const BLOB_FROM_CHARS = 1 << 20;
let blobText = null;
let blob = null;

function bodyToSend(body) {
  if (body.length < BLOB_FROM_CHARS || typeof Blob === 'undefined') return body;
  if (blobText !== body) {
    blob = new Blob([body], { type: 'application/json' });
    blobText = body;
  }
  return blob;
}

// IndexedDB keeps a large text as a Blob, by reference: a string would be
// copied on the page's thread at every push. The file's text is usually the
// body the host confirmed last, whose Blob is kept.
let fileBlobText = null;
let fileBlob = null;

function keptText(text) {
  if (text === null || text === undefined || text.length < BLOB_FROM_CHARS || typeof Blob === 'undefined') return text;
  if (text === blobText) return blob;
  // The snapshot being pushed: the same Blob goes to the host.
  if (text !== fileText) return bodyToSend(text);
  if (text !== fileBlobText) {
    fileBlob = new Blob([text], { type: 'application/json' });
    fileBlobText = text;
  }
  return fileBlob;
}

function postSnapshot(body, keepalive) {
  return fetch('/api/data', {
    method: 'POST',
    headers: postHeaders(),
    body: bodyToSend(body),
    keepalive,
  });
}

function versionOf(res) {
  try {
    return res && res.headers && typeof res.headers.get === 'function' ? res.headers.get('X-Data-Version') : null;
  } catch (e) {
    return null;
  }
}

// Sends one snapshot; resolves when the host has answered (or the request failed).
function sendSnapshot(body, snap, at, carried) {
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
  return sent.then(async (res) => {
    if (res && res.ok) return confirmed(body, snap, at, versionOf(res), carried);
    if (res && res.status === 409) return refused(versionOf(res));
    let text = '';
    try { text = res && typeof res.text === 'function' ? String(await res.text()).trim() : ''; } catch (e) { /* no reason given */ }
    return failed({ kind: 'status', status: res ? res.status : 0, text });
  }, () => failed({ kind: 'unreachable' })).catch(() => {});
}

function confirmed(body, snap, at, version, carried = []) {
  // The other windows whose changes this body carried: now they are in the file.
  if (carried.length) {
    tookWaiting = tookWaiting.filter((c) => !carried.includes(c));
    for (const c of carried) post({ type: 'saved', to: c.to, hand: c.hand });
  }
  deliveredBody = body;
  deliveredSnap = snap;
  deliveredChanges = at;
  baseText = body;
  fileText = body;
  if (body === blobText) { fileBlobText = body; fileBlob = blob; }
  if (version) dataVersion = version;
  if (changes === at) dropPending();
  recovered();
}

// ---- a failed push: told, kept, tried again ---------------------------------

function notify() {
  try { onStatus(saveStatus()); } catch (e) { /* the bar is not ours to break */ }
}

// What the page should show about saving: `problem` is null or
// {kind: 'unreachable'} or {kind: 'status', status, text}.
export function saveStatus() {
  return {
    problem,
    // Changes the writer took from this window count until the host has them.
    unconfirmed: hasUnconfirmed() || (!writer && awaitingHand !== null),
    // Taking the book over shows this window as the writer once it holds the newest book.
    writer: writer && !elsewhere && !claiming && !handing,
    // The changes not confirmed are in IndexedDB as they stand now.
    kept: keptAt === changes,
    bytes: snapshotBytes,
    large: snapshotBytes >= SIZE_WARN_BYTES,
  };
}

// The page's bars follow these; `replaced` is told when the books in memory
// were replaced by newer ones (another window's, a refused push's merge).
export function onSaveStatus(status, replaced) {
  if (status) onStatus = status;
  if (replaced) onReplaced = replaced;
}

// Changes made that the host has not confirmed yet.
export function hasUnconfirmed() {
  return hostBacked && changes !== deliveredChanges;
}

function failed(why) {
  problem = why;
  clearTimeout(retryTimer);
  const wait = RETRY_MS[Math.min(retryStep, RETRY_MS.length - 1)];
  retryStep++;
  retryTimer = setTimeout(() => { retryTimer = null; tryAgain(); }, wait);
  notify();
}

function recovered() {
  clearTimeout(retryTimer);
  retryTimer = null;
  retryStep = 0;
  problem = null;
  notify();
}

function tryAgain() {
  if (hasUnconfirmed() && writer) return push();
  return probe();
}

// Any answer at all means the host is there.
function probe() {
  let asked;
  try {
    asked = fetch('/api/history', { cache: 'no-store' });
  } catch (e) {
    return Promise.resolve(failed({ kind: 'unreachable' }));
  }
  return asked.then(() => {
    if (problem && problem.kind === 'unreachable') {
      if (hasUnconfirmed() && writer) return push();
      // What the writer took from this window is not in the file until it says so.
      if (!writer && awaitingHand !== null) return undefined;
      recovered();
    }
    return undefined;
  }, () => {
    if (!pushInFlight) failed({ kind: 'unreachable' });
  });
}

// The "重试" button: at once, and the waits start over.
export function retryNow() {
  clearTimeout(retryTimer);
  retryTimer = null;
  retryStep = 0;
  clearTimeout(pushTimer);
  pushTimer = null;
  return tryAgain();
}

// Asks every few seconds while nothing else is on its way, so that a host
// that went away is noticed before the next change is lost to it.
export function watchHost() {
  if (!hostBacked || watchTimer !== null) return;
  const tick = () => {
    watchTimer = setTimeout(tick, WATCH_MS);
    if (!problem && !pushInFlight && pushTimer === null) probe();
  };
  watchTimer = setTimeout(tick, WATCH_MS);
}

// ---- newer books from the host: this window's changes carried over ----------

function parseSnapshot(text) {
  try {
    const v = JSON.parse(text || '{}');
    if (v === null || typeof v !== 'object' || Array.isArray(v)) return null;
    const out = {};
    for (const k of Object.keys(v)) if (k.startsWith(PREFIX)) out[k] = String(v[k]);
    return out;
  } catch (e) {
    return null;
  }
}

function syncLocal() {
  flushQueued();
  try {
    for (const k of localPrefixedKeys()) if (!storedTexts.has(k)) localStorage.removeItem(k);
    for (const [k, v] of storedTexts) {
      if (localStorage.getItem(k) === v) continue;
      try { localStorage.setItem(k, v); } catch (e) { localStorage.removeItem(k); }
    }
  } catch (e) { /* no local storage */ }
}

// Memory (and, for the writing window, local storage) becomes `texts`.
function replaceTexts(texts) {
  flushQueued();
  for (const k of [...storedTexts.keys()]) if (!(k in texts)) storeRemove(k);
  for (const [k, v] of Object.entries(texts)) storeSet(k, v);
}

// Reads the data file now; when it is newer than the version this window
// knows, it becomes memory with this window's unconfirmed changes applied to
// it record by record. Answers whether something of this window's is left to send.
async function adoptNewer() {
  let res;
  let text;
  try {
    res = await fetch('/api/data', { cache: 'no-store' });
    text = await res.text();
  } catch (e) {
    failed({ kind: 'unreachable' });
    return false;
  }
  if (!res.ok) {
    failed({ kind: 'status', status: res.status, text: String(text || '').trim() });
    return false;
  }
  const version = versionOf(res);
  const theirs = parseSnapshot(text);
  if (!theirs) return false;
  const mine = snapshot();
  if (version && version === dataVersion) return hasUnconfirmed() || snapshotDigest(mine) !== snapshotDigest(theirs);
  // Memory equal to the file it came from gives the newer file as it is.
  const merged = mergeSnapshots(parseSnapshot(fileText) || {}, mine, theirs);
  const own = snapshotDigest(merged) !== snapshotDigest(theirs);
  replaceTexts(merged);
  dataVersion = version;
  baseText = text;
  fileText = text;
  deliveredSnap = theirs;
  deliveredBody = null;
  if (!own) deliveredChanges = changes;
  try { onReplaced(); } catch (e) { setTimeout(() => { throw e; }, 0); }
  // With changes of its own the writer pushes next, and that shares the book.
  if (writer && !own) shareBook(text);
  return own;
}

// The host refused a push made on an older version: a window of another
// browser (or profile) wrote the file. This window says so, takes the newer
// book with its own changes applied record by record, and sends that; it
// goes on writing its own changes the same way, so neither side loses any.
async function refused(version) {
  elsewhere = true;
  notify();
  if (await adoptNewer()) pushAgain = true;
  recovered();
}

// ---- one writer per book: the windows hand it over -------------------------

function post(message) {
  try { channel.postMessage({ ...message, from: windowId }); } catch (e) { /* no other window hears */ }
}

// A window asking for the book becomes its writer at once; the window that
// wrote it until then answers "yield", sends what it still holds and says
// "released" with the version it left. Between the two the new writer holds
// its pushes, so none is made on a file about to change. The newer claim wins.
function onWriterMessage(m) {
  if (!m || m.from === windowId) return;
  othersHeard = true;
  if (m.type === 'claim') {
    if (!writer) return;
    if (claimStamp && (claimStamp > m.stamp || (claimStamp === m.stamp && windowId > m.from))) return;
    post({ type: 'yield', to: m.from });
    const hand = () => {
      writer = false;
      clearTimeout(pushTimer);
      pushTimer = null;
      post({ type: 'released', to: m.from, version: dataVersion });
      // What the host did not take (it may be gone) goes to the new writer.
      if (hasUnconfirmed()) forwardChanges();
      notify();
    };
    flushPushes().then(hand, hand);
    return;
  }
  if (m.type === 'book') {
    if (!writer) followBook(m);
    return;
  }
  if (m.type === 'changes') {
    if (!writer) return;
    takeChanges(m);
    return;
  }
  if (m.type === 'leaving') {
    if (!writer) claim(false);
    return;
  }
  if (m.to !== windowId) return;
  if (m.type === 'took') {
    if (m.at === changes) { deliveredChanges = m.at; baseText = m.head; }
    awaitingHand = typeof m.hand === 'number' ? m.hand : null;
    notify();
    return;
  }
  if (m.type === 'saved') {
    if (awaitingHand !== null && m.hand >= awaitingHand) {
      awaitingHand = null;
      if (problem) recovered(); else notify();
    }
    return;
  }
  if (m.type === 'yield') {
    handing = true;
    clearTimeout(handTimer);
    // A writer that said it would hand over and never did.
    handTimer = setTimeout(() => released(dataVersion), 30000);
  }
  if (m.type === 'released') released(m.version);
}

// A window that does not write hands its own changes to the one that does,
// which applies them record by record and sends them on; without a writer
// they stay here (and leaving asks first).
function forwardChanges() {
  waiting = true;
  if (!channel) return;
  let head;
  try { head = JSON.stringify(snapshot()); } catch (e) { return; }
  // A window that wrote until now passes on whose changes it still owed the file.
  post({ type: 'changes', base: baseText, head, at: changes, hand: ++hands, carry: tookWaiting });
  tookWaiting = [];
}

// The writer's book, whenever it sends one to the host (its own changes and
// those it took from the others): the windows that do not write show it and
// act on it, so none works on an older book than the writer's.
function shareBook(head) {
  if (channel && writer && othersHeard) post({ type: 'book', head });
}

// The writer's book in a window that does not write: it becomes memory, with
// this window's changes the writer has not taken yet applied on top, record
// by record, and those are handed over again on the newer book.
function followBook(m) {
  const theirs = parseSnapshot(m.head);
  if (!theirs) return;
  const own = hasUnconfirmed();
  replaceTexts(own ? mergeSnapshots(parseSnapshot(baseText) || {}, snapshot(), theirs) : theirs);
  baseText = m.head;
  if (!own) deliveredChanges = changes;
  try { onReplaced(); } catch (e) { setTimeout(() => { throw e; }, 0); }
  if (own) forwardChanges();
}

function takeChanges(m) {
  const head = parseSnapshot(m.head);
  if (!head) return;
  replaceTexts(mergeSnapshots(parseSnapshot(m.base) || {}, head, snapshot()));
  try { onReplaced(); } catch (e) { setTimeout(() => { throw e; }, 0); }
  schedulePush();
  tookWaiting.push({ to: m.from, hand: m.hand }, ...(Array.isArray(m.carry) ? m.carry : []));
  post({ type: 'took', to: m.from, at: m.at, head: m.head, hand: m.hand });
}

// The writing window goes: one of the others takes the book.
export function leaveWriter() {
  if (channel && writer) post({ type: 'leaving', to: '*' });
}

async function released(version) {
  if (!handing || handTimer === null) return;
  clearTimeout(handTimer);
  handTimer = null;
  try {
    if (version !== dataVersion) await adoptNewer();
  } finally {
    handing = false;
  }
  notify();
  if (waiting || hasUnconfirmed()) { waiting = false; push(); }
}

// Makes this window the writer. Taken back later (atStart false) the book is
// read again, as a window in another browser may have written it meanwhile.
async function claim(atStart) {
  const was = writer;
  writer = true;
  // This window's own pushes tell from now on.
  awaitingHand = null;
  claimStamp = Date.now() + ++claims / 1000;
  // Local storage holds the last writer's texts: this window's take over,
  // so that they are not read back as changes made elsewhere.
  if (!was) syncLocal();
  if (!atStart) claiming = true;
  notify();
  if (channel) post({ type: 'claim', stamp: claimStamp });
  let own = false;
  try {
    if (!atStart) own = await adoptNewer();
  } finally {
    if (!atStart) { claiming = false; notify(); }
  }
  if (!handing && (waiting || own)) { waiting = false; push(); }
  return true;
}

// Served by the host: this window asks for the book at start.
export function startWriter() {
  if (!hostBacked) return Promise.resolve(true);
  if (typeof BroadcastChannel !== 'undefined') {
    try {
      channel = new BroadcastChannel(CHANNEL_NAME);
      channel.onmessage = (e) => onWriterMessage(e.data);
    } catch (e) {
      channel = null;
    }
  }
  return claim(true);
}

// "在这里用": this window takes the book, the newest one, with its own changes on top.
export function takeOver() {
  elsewhere = false;
  return claim(false);
}

// ---- changes the host never confirmed, across a restart -----------------------

// Read before anything of this page's life is written over it.
let startRecord = null;
let pendingHeld = false;   // until start-up has dealt with the record it found
let keptAt = -1;           // the change count the record in IndexedDB was taken at

function notePending(body) {
  // One record for the browser: only the writing window keeps it.
  if (!hostBacked || pendingHeld || !writer) return;
  const at = changes;
  putPending({ version: dataVersion, base: keptText(fileText), head: keptText(body), at: Date.now() }).then((stored) => {
    if (stored && at > keptAt) { keptAt = at; notify(); }
  }, () => {});
}

// Called when the page is about to ask whether to leave: the changes are put
// in IndexedDB while the question is on screen.
export function keepPending() {
  if (!hasUnconfirmed()) return;
  try { notePending(JSON.stringify(snapshot())); } catch (e) { /* kept as far as it went */ }
}

// At start, once this window writes: changes a window made that the data
// file never got. When the file is still the version they were made on they
// win and are sent; when it changed too, `choose(record)` decides
// ('merge': applied record by record; anything else: the file stays, and
// `choose` has offered the changes as a backup). Answers what happened.
export async function resumePending(choose) {
  try {
    return await resumeRecord(choose);
  } finally {
    pendingHeld = false;
  }
}

async function resumeRecord(choose) {
  if (!hostBacked || !writer || tookLocal || !startRecord) return 'none';
  const record = await startRecord;
  if (!record) return 'none';
  const head = parseSnapshot(record.head);
  if (!head) { dropPending(); return 'none'; }
  if (snapshotDigest(head) === snapshotDigest(snapshot())) {
    if (!hasUnconfirmed()) dropPending();
    return 'none';
  }
  // The file is still the one the changes were made on, or it moved on only
  // by changes the record holds too (this window's own push landed, its
  // answer did not): the changes win and nothing of the file is lost.
  const base = parseSnapshot(record.base);
  const onlyOwn = () => base && snapshotDigest(mergeSnapshots(base, head, snapshot())) === snapshotDigest(head);
  if ((dataVersion && record.version === dataVersion) || onlyOwn()) {
    replaceTexts(head);
    try { onReplaced(); } catch (e) { /* drawn later */ }
    push();
    return 'resumed';
  }
  const pick = await choose(record);
  if (pick === 'merge') {
    replaceTexts(mergeSnapshots(parseSnapshot(record.base) || {}, head, snapshot()));
    try { onReplaced(); } catch (e) { /* drawn later */ }
    push();
    return 'merged';
  }
  dropPending();
  return 'file';
}

// Bytes of a snapshot's text in UTF-8, counted exactly only near the warning.
function utf8Bytes(body) {
  if (body.length * 3 < SIZE_WARN_BYTES) return body.length;
  return new TextEncoder().encode(body).length;
}

function push() {
  // The texts waiting for their frame are made now; the push their making
  // asks for is this one.
  flushQueued();
  clearTimeout(pushTimer);
  pushTimer = null;
  if (!writer) {
    forwardChanges();
    return Promise.resolve();
  }
  if (handing) {
    waiting = true;
    return Promise.resolve();
  }
  if (pushInFlight) {
    pushAgain = true;
    return pushInFlight;
  }
  let snap;
  let body;
  const at = changes;
  try {
    snap = snapshot();
    body = snapshotBody(snap);
  } catch (e) {
    return Promise.resolve();
  }
  inFlightBody = body;
  shareBook(body);
  notePending(body);
  const large = snapshotBytes >= SIZE_WARN_BYTES;
  snapshotBytes = utf8Bytes(body);
  if (large !== (snapshotBytes >= SIZE_WARN_BYTES)) notify();
  const sent = sendSnapshot(body, snap, at, tookWaiting.slice()).then(() => {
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

// The snapshot's length in characters, at most its size in bytes.
function textsLength() {
  let n = 0;
  for (const [k, v] of storedTexts) n += k.length + v.length;
  return n;
}

function schedulePush() {
  changes++;
  if (!flushing || pushTimer === null) {
    clearTimeout(pushTimer);
    pushTimer = setTimeout(() => { pushTimer = null; push(); }, PUSH_DELAY_MS);
  }
  // Kept now rather than when the push goes: a window closed in between (or
  // whose last push is refused as it goes) still has the change at its next
  // start. A large book is kept when the push goes; leaving asks first. A
  // change whose texts are not made yet is kept once they are.
  if (queuedWrite === null && textsLength() <= KEEPALIVE_MAX_BYTES) keepPending();
}

export function sendPendingPush() {
  flushQueued();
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
    try { body = snapshotBody(snapshot()); } catch (e) { return; }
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
  flushQueued();
  clearTimeout(pushTimer);
  pushTimer = null;
  // Nothing changed since the host last had these books (confirmed, or the
  // file they were read from): nothing to send or keep, which spares a large
  // book its snapshot while the page goes. Another window may take the book.
  if (!hasUnconfirmed()) {
    leaveWriter();
    return;
  }
  let snap;
  let body;
  try {
    snap = snapshot();
    body = snapshotBody(snap);
  } catch (e) {
    return;
  }
  if (body !== deliveredBody) {
    markUndelivered(snap);
    notePending(body);
  }
  // A window that does not write sends nothing; its changes went to the
  // writer (or, without one, the page warned before it went).
  if (!writer) return;
  leaveWriter();
  if (fitsKeepalive(body)) {
    // A keepalive request outlives the page like a beacon and carries the
    // base version, so it never overwrites another window's newer file.
    try {
      postSnapshot(body, true).catch(() => postSnapshot(body, false)).catch(() => {});
      return;
    } catch (e) { /* an ordinary request below */ }
  } else if (body === deliveredBody || body === inFlightBody) {
    return;
  }
  try { postSnapshot(body, false).catch(() => {}); } catch (e) { /* the page is going away */ }
}

// Texts up to this many characters are copied into local storage at once.
const SMALL_TEXT = 65536;

// Once the first drawing is painted (a second at most, for a page without frames).
export function afterFirstDrawing(fn) {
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

// The data file read here and now: its status, version and text.
function readFile() {
  const xhr = new XMLHttpRequest();
  xhr.open('GET', '/api/data', false);
  xhr.send();
  let version = null;
  try { version = xhr.getResponseHeader ? xhr.getResponseHeader('X-Data-Version') : null; } catch (e) { version = null; }
  return { status: xhr.status, version, text: xhr.responseText };
}

function setUpBridge(served, answered) {
  // Memory starts as local storage, so that a failure below leaves the page
  // with the books the browser holds.
  try {
    for (const k of localPrefixedKeys()) storedTexts.set(k, localStorage.getItem(k));
  } catch (e) { /* no local storage: memory only */ }
  if (!served) return false;
  hostBacked = true;
  const answer = answered || readFile();
  if (answer.status === 200) {
    const file = JSON.parse(answer.text || '{}');
    const names = Object.keys(file).filter((k) => k.startsWith(PREFIX));
    const mark = takeReloadMark();
    deliveredSnap = file;
    dataVersion = answer.version;
    baseText = answer.text || '{}';
    fileText = baseText;
    snapshotBytes = baseText.length;
    deliveredChanges = changes;
    // What an earlier page left unconfirmed, read before this one writes.
    startRecord = readPending();
    pendingHeld = true;
    if (names.length > 0 && mark && snapshotDigest(file) === mark.base && snapshotDigest(storedTexts) === mark.head) {
      // A reload after a change the file never got: local storage holds it whole.
      tookLocal = true;
      changes++;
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
      deliveredChanges = changes;
    } else if (storedTexts.size > 0) {
      changes++;
      push();
    }
  }
  return true;
}

// Fills memory before anything reads it: from local storage and, served by the
// host, from the data file. `localFull` is told when local storage later turns
// out too small for the file. Answers true once the host's answer, whatever
// its status, has been taken in; only then does the page push when it is
// hidden or goes (sendPendingPush, sendUnloadSnapshot). `answered` is the
// host's answer to the request the page sent as it began loading ({ status,
// version, text }; null when none came); without it the file is read here.
export function startBridge(served, localFull, answered) {
  if (localFull) onLocalFull = localFull;
  try {
    if (answered === null) return false; // the host did not answer
    return setUpBridge(served, answered);
  } catch (e) {
    return false; // the page goes on with what memory holds
  }
}
