// The changes the host has not confirmed, kept in IndexedDB (local storage is
// far too small for a large book, and start-up rewrites it): one record with
// the data-file version they were made on, that version's text and the
// snapshot that followed. Every call is best effort: without IndexedDB (or
// with it refusing) the page works as before, only without this safety net.

const DB_NAME = 'ferrowick';
const STORE = 'pending';
const KEY = 'unconfirmed';

let opened = null;

function openDb() {
  if (opened) return opened;
  opened = new Promise((resolve) => {
    let req;
    try {
      if (typeof indexedDB === 'undefined' || !indexedDB) { resolve(null); return; }
      req = indexedDB.open(DB_NAME, 1);
    } catch (e) { resolve(null); return; }
    req.onupgradeneeded = () => { req.result.createObjectStore(STORE); };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => resolve(null);
    req.onblocked = () => resolve(null);
  });
  return opened;
}

// Transactions on the one store run in the order they were created, so each
// is created at once: one asked for while the page goes must not wait for the
// completion of an earlier one, which the page may not live to see.
function run(mode, fn) {
  return openDb().then((db) => new Promise((resolve) => {
    if (!db) { resolve(null); return; }
    try {
      const tx = db.transaction(STORE, mode);
      const req = fn(tx.objectStore(STORE));
      tx.oncomplete = () => resolve(req && 'result' in req ? req.result : null);
      tx.onerror = () => resolve(null);
      tx.onabort = () => resolve(null);
    } catch (e) { resolve(null); }
  }));
}

// { version, base, head, at }: version and text of the file the changes were
// made on (base may be null when unknown) and the snapshot text they led to;
// either text may be a Blob.
// Answers whether the record is stored (its transaction committed).
export function putPending(record) {
  return run('readwrite', (s) => s.put(record, KEY)).then((key) => key === KEY);
}

export function dropPending() {
  return run('readwrite', (s) => s.delete(KEY));
}

// Large texts are stored as Blobs; the record read back holds strings.
async function asText(v) {
  return typeof Blob !== 'undefined' && v instanceof Blob ? v.text() : v;
}

export function readPending() {
  return run('readonly', (s) => s.get(KEY)).then(async (r) => {
    if (!r) return null;
    try {
      const head = await asText(r.head);
      const base = await asText(r.base);
      return typeof head === 'string' ? { ...r, head, base: typeof base === 'string' ? base : null } : null;
    } catch (e) {
      return null;
    }
  });
}
