// Books, settings and the current book's state in local storage: read once at
// start, written back whole by save, moved between books, backed up and restored.
// The owner of `state`: only this module replaces its members. It draws
// nothing; what the user should know is handed to the callback start-up gives
// (startNotices), and the callers redraw.

import { state } from './state.js';
import { PREFIX } from './keys.js';
import { flushQueued, hostBacked, localRefusals, persistData, queueWrite, storeGet, storeKeys, storeRemove, storeSet } from './bridge.js';

const BOOKS_KEY = PREFIX + 'books';
const CURRENT_BOOK_KEY = PREFIX + 'current_book';
const SETTINGS_KEY = PREFIX + 'settings';
const STATE_KEY_PREFIX = PREFIX + 'v2_';
// Keys of the first version of the page, which kept one book.
const V1_TXS_KEY = PREFIX + 'txs';
const V1_LEARNED_KEY = PREFIX + 'learned';
const V1_BUDGET_KEY = PREFIX + 'budget';
// A stored text that cannot be parsed is kept under a key of its own before the
// page falls back, so the next save never destroys it.
const UNREADABLE_PREFIX = PREFIX + 'unreadable_';

const DEFAULT_BOOK_NAME = '个人账本';
const MSG_STORAGE_FULL_HOST = '浏览器存储已满，账本完整保存在数据文件里，可以照常使用';
const MSG_STORAGE_FULL_DISK = '浏览器存储已满，刚才的改动没能存下；请马上「备份账本」，备份里有这次改动';
export const MSG_RESTORE_NO_ROOM = '浏览器存储已满，备份没能恢复，账本保持原样';
const MSG_STORAGE_UNREADABLE = '有存储的数据读不了，原文已另存（ferrowick_unreadable_ 开头），其余照常打开';

let startUpNotices = [];   // gathered until the page is drawn
let showNotice = null;     // then each notice goes here
let showFullNotice = null; // and the storage-full notice here, where given
let fullNoticeGiven = false;
let noticesQueued = [];
// Keys whose unreadable text could not be set aside: opened from disk their
// original stays in local storage untouched.
const keepLocalOriginal = new Set();

export function uid() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
}

function defaultAccounts() {
  return [
    { id: 'cash', name: '现金', type: '现金', initial: 0 },
    { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 },
    { id: 'alipay', name: '支付宝', type: '支付宝', initial: 0 },
    { id: 'wechat', name: '微信', type: '微信', initial: 0 },
  ];
}

export function emptyState() {
  return {
    txs: [],
    learned: {},
    budget: 0,
    accounts: defaultAccounts(),
    catBudgets: {},
    recurring: [],
    goals: [],
    loans: [],
    customCats: { in: [], out: [] },
    rules: [],
  };
}

function defaultBookList() {
  return [{ id: 'default', name: DEFAULT_BOOK_NAME }];
}

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

// A notice about storage: kept for start-up's message until the page is drawn;
// afterwards told once the running action has shown its own message, so it is
// the one that stays.
function storageNotice(message) {
  if (!showNotice) {
    if (!startUpNotices.includes(message)) startUpNotices.push(message);
    return;
  }
  if (noticesQueued.includes(message)) return;
  noticesQueued.push(message);
  if (noticesQueued.length === 1) {
    setTimeout(() => {
      const text = noticesQueued.join(' ');
      noticesQueued = [];
      showNotice(text);
    }, 0);
  }
}

export function storageFull() {
  const tell = (message) => (showFullNotice ? showFullNotice(message) : storageNotice(message));
  if (hostBacked) {
    if (fullNoticeGiven) return;
    fullNoticeGiven = true;
    tell(MSG_STORAGE_FULL_HOST);
  } else {
    tell(MSG_STORAGE_FULL_DISK);
  }
}

function storageRefusedError() {
  const e = new Error('local storage refused the write');
  e.name = 'QuotaExceededError';
  e.storageWrite = true;
  return e;
}

// Writes texts in order. Memory takes every one. Served by the host local
// storage takes what it can; opened from disk it stops at the first refusal,
// and the keys after it keep their texts. Answers false when, opened from
// disk, something did not reach local storage.
function writeStored(entries, tell = true) {
  let refused = false;
  for (const [key, text] of entries) {
    const local = hostBacked || (!refused && !keepLocalOriginal.has(key));
    if (!storeSet(key, text, local)) refused = true;
  }
  if (refused && tell) storageFull();
  return hostBacked || !refused;
}

// Parses a stored JSON text. Absent or empty gives undefined; a text that does
// not parse, or fails `accept`, is set aside and also gives undefined.
function readStored(key, accept) {
  const text = storeGet(key);
  if (text === null || text === '') return undefined;
  let value;
  try {
    value = JSON.parse(text);
    if (accept && !accept(value)) throw new Error('unexpected shape');
  } catch (e) {
    setAsideUnreadable(key, text);
    return undefined;
  }
  return value;
}

function setAsideUnreadable(key, text) {
  storageNotice(MSG_STORAGE_UNREADABLE);
  const prefix = UNREADABLE_PREFIX + key + '_';
  for (const k of storeKeys()) {
    if (k.startsWith(prefix) && storeGet(k) === text) return; // set aside already
  }
  let time = Date.now();
  while (storeGet(prefix + time) !== null) time++;
  if (!storeSet(prefix + time, text) && !hostBacked) keepLocalOriginal.add(key);
}

// Called once the page is drawn: answers the notices gathered during start-up
// as one message ('' for none); later notices go to `show`.
// `showFull`, when given, takes the storage-full notice (a bar that stays),
// start-up's included.
export function startNotices(show, showFull) {
  showNotice = show;
  showFullNotice = showFull || null;
  const full = [MSG_STORAGE_FULL_HOST, MSG_STORAGE_FULL_DISK];
  if (showFullNotice) startUpNotices.filter((m) => full.includes(m)).forEach(showFullNotice);
  const w = startUpNotices.filter((m) => !showFullNotice || !full.includes(m)).join(' ');
  startUpNotices = [];
  return w;
}

function isBookList(v) {
  return v === null || (Array.isArray(v) && v.every((b) => isPlainObject(b) && typeof b.id === 'string' && b.id !== ''));
}

const isBookEntry = (b) => isPlainObject(b) && typeof b.id === 'string' && b.id !== '';

// Absent, empty, null, an empty array or unreadable: the one default book.
// Entries of the wrong shape are dropped from the list, the original text kept aside.
function readBookList() {
  const text = storeGet(BOOKS_KEY);
  const stored = readStored(BOOKS_KEY, (v) => v === null || Array.isArray(v));
  if (Array.isArray(stored) && !stored.every(isBookEntry)) {
    setAsideUnreadable(BOOKS_KEY, text);
    stored.splice(0, stored.length, ...stored.filter(isBookEntry));
  }
  if (Array.isArray(stored) && stored.length > 0) {
    return stored.map((b) => ({ ...b, name: b.name === undefined || b.name === null ? '新账本' : String(b.name) }));
  }
  return defaultBookList();
}

function budgetNumber(v) {
  const n = Number(v);
  return Number.isFinite(n) && v !== '' && v !== null ? n : 0;
}

// A member of the wrong shape: a list keeps its records, anything else
// becomes empty. Answers whether something was changed.
function repairState(st) {
  let repaired = false;
  for (const [k, ok] of Object.entries(STATE_SHAPES)) {
    if (!(k in st) || ok(st[k])) continue;
    repaired = true;
    if (Array.isArray(st[k]) && ok(st[k].filter(isPlainObject))) st[k] = st[k].filter(isPlainObject);
    else if (k === 'customCats' && isPlainObject(st[k])) st[k] = { in: Array.isArray(st[k].in) ? st[k].in : [], out: Array.isArray(st[k].out) ? st[k].out : [] };
    else delete st[k];
  }
  return repaired;
}

function loadState(bookId) {
  const key = STATE_KEY_PREFIX + bookId;
  const stored = readStored(key, (v) => v === null || isPlainObject(v));
  lastBookChars = (storeGet(key) || '').length;
  if (isPlainObject(stored)) {
    // The original is kept aside word for word before the repaired state is used.
    if (repairState(stored)) setAsideUnreadable(key, storeGet(key));
    if (bookId === 'default') dropMirror();
    return Object.assign(emptyState(), stored);
  }
  const fresh = emptyState();
  // The first version's keys also rescue a default book whose own state is unreadable.
  if (bookId === 'default' && stored === undefined) {
    fresh.txs = readStored(V1_TXS_KEY, Array.isArray) || [];
    fresh.learned = readStored(V1_LEARNED_KEY, isPlainObject) || {};
    fresh.budget = budgetNumber(storeGet(V1_BUDGET_KEY));
    for (const t of fresh.txs) {
      if (isPlainObject(t) && !t.accountId) t.accountId = 'cash';
    }
  }
  return fresh;
}

function useState(book) {
  book.budget = budgetNumber(book.budget);
  state.book = book;
}

// The texts the model is stored as. The first version's keys are no longer
// written: they are read only to rescue a default book whose own state is
// unreadable.
function modelEntries() {
  const bookText = JSON.stringify(state.book);
  lastBookChars = bookText.length;
  return [
    [STATE_KEY_PREFIX + state.currentBookId, bookText],
    [BOOKS_KEY, JSON.stringify(state.books)],
    [CURRENT_BOOK_KEY, state.currentBookId],
    [SETTINGS_KEY, JSON.stringify(state.settings)],
  ];
}

// Once the default book's own state is stored, the first version's copy of it
// is stale (and the largest text after it).
function dropMirror() {
  let dropped = false;
  for (const k of [V1_TXS_KEY, V1_LEARNED_KEY, V1_BUDGET_KEY]) {
    if (storeGet(k) === null) continue;
    storeRemove(k);
    dropped = true;
  }
  if (dropped) persistData();
}

// Stores the whole model. Answers false when, opened from disk, local storage
// refused part of it (the user has been told, unless `tell` is false); the
// change is kept in memory either way, so a backup or the next save has it.
function saveModel(tell = true) {
  saveQueued = false;
  if (!writeStored(modelEntries(), tell)) return false;
  if (state.currentBookId === 'default') dropMirror();
  persistData();
  return true;
}

// Opened from disk a full local storage fails the action that saves: it ends
// without claiming success, and the storage notice says what to do. Served by
// the host the data file is the durable copy and local storage only a cache:
// the texts are made once the change is drawn (a large book's take longer
// than the frame).
let saveQueued = false;
// A small book is written at once, as opened from disk: it costs little, and
// a browser quit right after the change then still finds it in local storage
// and IndexedDB. Only a large book waits for its frame.
const QUEUE_FROM_CHARS = 256 * 1024;
let lastBookChars = 0;

export function save() {
  if (hostBacked && lastBookChars >= QUEUE_FROM_CHARS) {
    saveQueued = true;
    queueWrite(() => { if (saveQueued) saveModel(); });
    return;
  }
  if (!saveModel()) throw storageRefusedError();
}

export function findBook(id) {
  return state.books.find((b) => b.id === id);
}

// The book operations finish what they started even when local storage is
// full: the model in memory stays whole and the storage notice is shown.
export function createBook(name) {
  flushQueued();
  const book = { id: 'b' + uid(), name: name || '新账本' };
  state.books.push(book);
  writeStored([[STATE_KEY_PREFIX + book.id, JSON.stringify(emptyState())]]);
  saveModel();
  return book;
}

// Answers false (and changes nothing) for an unknown id.
export function switchBook(id) {
  if (!findBook(id)) return false;
  flushQueued();
  saveModel();
  state.currentBookId = id;
  useState(loadState(id));
  saveModel();
  return true;
}

// Removes the current book and its state; refused (false) when it is the only one.
export function deleteCurrentBook() {
  if (state.books.length <= 1) return false;
  // A change still waiting for its texts belongs to this book: made now,
  // before the book goes, never later into the one that follows.
  flushQueued();
  storeRemove(STATE_KEY_PREFIX + state.currentBookId);
  state.books = state.books.filter((b) => b.id !== state.currentBookId);
  state.currentBookId = state.books[0].id;
  useState(loadState(state.currentBookId));
  saveModel();
  return true;
}

// ---- backup and restore ----------------------------------------------------

// Built from memory, so a change local storage could not take is in it.
export function makeBackup() {
  flushQueued();
  saveModel(false);
  const data = {};
  for (const b of state.books) {
    const stored = readStored(STATE_KEY_PREFIX + b.id, (v) => v === null || isPlainObject(v));
    data[b.id] = stored ? stored : b.id === state.currentBookId ? state.book : emptyState();
  }
  return {
    version: 2,
    exportedAt: new Date().toISOString(),
    books: state.books,
    currentBookId: state.currentBookId,
    data,
    settings: { hideAmounts: !!state.settings.hideAmounts, dark: !!state.settings.dark },
  };
}

// A data file's texts (or a version the host kept) as a backup restoreBackup takes.
export function backupFromSnapshot(snap) {
  const parse = (k) => {
    try { return JSON.parse(snap[k]); } catch (e) { return undefined; }
  };
  let books = parse(BOOKS_KEY);
  books = Array.isArray(books) ? books.filter(isBookEntry) : [];
  if (!books.length) books = defaultBookList();
  const data = {};
  for (const b of books) {
    const st = parse(STATE_KEY_PREFIX + b.id);
    if (isPlainObject(st)) {
      repairState(st);
      data[b.id] = st;
    } else if (b.id === 'default' && Array.isArray(parse(V1_TXS_KEY))) {
      data[b.id] = { txs: parse(V1_TXS_KEY).filter(isPlainObject), learned: isPlainObject(parse(V1_LEARNED_KEY)) ? parse(V1_LEARNED_KEY) : {}, budget: budgetNumber(snap[V1_BUDGET_KEY]) };
    }
  }
  const settings = parse(SETTINGS_KEY);
  const current = snap[CURRENT_BOOK_KEY];
  return {
    version: 2,
    exportedAt: new Date().toISOString(),
    books: books.map((b) => ({ ...b, name: typeof b.name === 'string' ? b.name : '新账本' })),
    currentBookId: books.some((b) => b.id === current) ? current : books[0].id,
    data,
    settings: isPlainObject(settings) ? { hideAmounts: !!settings.hideAmounts, dark: !!settings.dark } : {},
  };
}

function badBackup() {
  return new Error('bad backup');
}

// The members of a book state whose shape the page relies on.
const STATE_SHAPES = {
  txs: (v) => Array.isArray(v) && v.every(isPlainObject),
  learned: isPlainObject,
  accounts: (v) => Array.isArray(v) && v.every(isPlainObject),
  catBudgets: isPlainObject,
  recurring: (v) => Array.isArray(v) && v.every(isPlainObject),
  goals: (v) => Array.isArray(v) && v.every(isPlainObject),
  loans: (v) => Array.isArray(v) && v.every(isPlainObject),
  customCats: (v) => isPlainObject(v) && ['in', 'out'].every((k) => v[k] === undefined || Array.isArray(v[k])),
  rules: (v) => Array.isArray(v) && v.every(isPlainObject),
};

function isBookState(v) {
  return isPlainObject(v) && Object.entries(STATE_SHAPES).every(([k, ok]) => !(k in v) || ok(v[k]));
}

// Checks a version 2 backup completely before anything is changed.
function checkBackupV2(data) {
  if (!isPlainObject(data.data)) throw badBackup();
  const list = data.books;
  if (Array.isArray(list) ? list.length > 0 : list !== undefined && list !== null) {
    if (!isBookList(list) || list.some((b) => b.name !== undefined && typeof b.name !== 'string')) throw badBackup();
  }
  if (!Object.values(data.data).every(isBookState)) throw badBackup();
  if (data.settings !== undefined && data.settings !== null && !isPlainObject(data.settings)) throw badBackup();
}

function checkBackupV1(data) {
  if (data.txs !== undefined && data.txs !== null && !(Array.isArray(data.txs) && data.txs.every(isPlainObject))) throw badBackup();
  if (data.learned !== undefined && data.learned !== null && !isPlainObject(data.learned)) throw badBackup();
}

export function restoreBackup(data) {
  flushQueued();
  const isV2 = isPlainObject(data) && data.version === 2 && data.data !== undefined;
  const isV1 = !isV2 && isPlainObject(data) && (data.txs !== undefined || data.learned !== undefined);
  if (!isV2 && !isV1) throw badBackup();
  if (isV2) checkBackupV2(data); else checkBackupV1(data);

  // Opened from disk, a restore that local storage cannot hold whole is put
  // back whole: half of it stored would mix two sets of books at the next start.
  const before = { books: state.books, currentBookId: state.currentBookId, settings: { ...state.settings }, book: state.book, txs: state.book.txs, learned: state.book.learned, budget: state.book.budget };
  const previous = new Map();
  const remember = (key) => { if (!previous.has(key)) previous.set(key, storeGet(key)); };
  let stored = true;
  const write = (key, text) => {
    remember(key);
    if (!writeStored([[key, text]], false)) stored = false;
  };
  if (isV2) restoreV2(data, write); else restoreV1(data);
  for (const key of [STATE_KEY_PREFIX + state.currentBookId, BOOKS_KEY, CURRENT_BOOK_KEY, SETTINGS_KEY, V1_TXS_KEY, V1_LEARNED_KEY, V1_BUDGET_KEY]) remember(key);
  if (!stored || !saveModel(false)) {
    for (const [key, old] of previous) {
      if (old === null) storeRemove(key); else storeSet(key, old);
    }
    state.books = before.books;
    state.currentBookId = before.currentBookId;
    state.book = before.book;
    Object.assign(state.book, { txs: before.txs, learned: before.learned, budget: before.budget });
    state.settings = before.settings;
    const e = storageRefusedError();
    e.restore = true;
    throw e;
  }
  return state.book.txs.length;
}

function restoreV2(data, write) {
  const list = Array.isArray(data.books) && data.books.length > 0
    ? data.books.map((b) => ({ ...b, name: b.name === undefined ? '新账本' : b.name }))
    : defaultBookList();
  const current = list.some((b) => b.id === data.currentBookId) ? data.currentBookId : list[0].id;
  for (const b of list) {
    if (Object.prototype.hasOwnProperty.call(data.data, b.id)) {
      write(STATE_KEY_PREFIX + b.id, JSON.stringify(Object.assign(emptyState(), data.data[b.id])));
    }
  }
  state.books = list;
  state.currentBookId = current;
  if (isPlainObject(data.settings)) {
    state.settings = { ...state.settings, hideAmounts: !!data.settings.hideAmounts, dark: !!data.settings.dark };
  }
  useState(loadState(state.currentBookId));
}

function restoreV1(data) {
  state.book = { ...state.book };
  state.book.txs = Array.isArray(data.txs) ? data.txs : [];
  state.book.learned = isPlainObject(data.learned) ? data.learned : {};
  state.book.budget = budgetNumber(data.budget || 0);
  // Records without an account go to the book's first one.
  const accs = state.book.accounts || [];
  const acc = accs.length ? accs[0].id : null;
  for (const t of state.book.txs) {
    if (!t.accountId) t.accountId = acc;
  }
}

// ---- start-up reading ------------------------------------------------------

// Reads the books, the settings and the current book's state; the bridge has
// filled the stored texts by then.
export function loadStorage() {
  flushQueued();
  state.books = readBookList();
  state.currentBookId = storeGet(CURRENT_BOOK_KEY) || 'default';
  if (!findBook(state.currentBookId)) state.currentBookId = state.books[0].id;
  state.settings = readStored(SETTINGS_KEY, (v) => v === null || isPlainObject(v)) || {};
  useState(loadState(state.currentBookId));
  // Local storage could not take the whole data file.
  if (hostBacked && localRefusals > 0) storageFull();
}
