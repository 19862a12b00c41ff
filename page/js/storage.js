// Books, settings and the current book's state in local storage: read once at
// start, written back whole by save, moved between books, backed up and restored.

const BOOKS_KEY = PREFIX + 'books';
const CURRENT_BOOK_KEY = PREFIX + 'current_book';
const SETTINGS_KEY = PREFIX + 'settings';
const STATE_KEY_PREFIX = PREFIX + 'v2_';
// Keys of the first version of the page, which kept one book.
const V1_TXS_KEY = PREFIX + 'txs';
const V1_LEARNED_KEY = PREFIX + 'learned';
const V1_BUDGET_KEY = PREFIX + 'budget';
// A stored text that cannot be parsed is kept under this prefix before the
// page falls back, so the next save never destroys it.
const UNREADABLE_PREFIX = PREFIX + 'unreadable_';

const DEFAULT_BOOK_NAME = '个人账本';
const MSG_STORAGE_WRITE_FAILED = '浏览器存储写不进去（可能已满），刚才的改动没有保存';
const MSG_STORAGE_UNREADABLE = '有存储的数据读不了，原文已另存（ferrowick_unreadable_ 开头），其余照常打开';

let storageWarning = '';

function uid() {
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

function emptyState() {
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

function readText(key) {
  try { return localStorage.getItem(key); } catch (e) { return null; }
}

// Writes one key; a refusal (quota full, storage disabled) is told to the user
// and passed on, so the caller stops as it would without the message.
function storeItem(key, text) {
  try {
    localStorage.setItem(key, text);
  } catch (e) {
    toast(MSG_STORAGE_WRITE_FAILED);
    e.storageWrite = true;
    throw e;
  }
}

// Parses a stored JSON text. Absent or empty gives undefined; a text that does
// not parse, or fails `accept`, is set aside and also gives undefined.
function readStored(key, accept) {
  const text = readText(key);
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
  storageWarning = MSG_STORAGE_UNREADABLE;
  try { localStorage.setItem(UNREADABLE_PREFIX + key.slice(PREFIX.length), text); } catch (e) { /* warned already */ }
}

// The pending warning about unreadable stored data, once.
function takeStorageWarning() {
  const w = storageWarning;
  storageWarning = '';
  return w;
}

function isBookList(v) {
  return v === null || (Array.isArray(v) && v.every((b) => isPlainObject(b) && typeof b.id === 'string' && b.id !== ''));
}

// An unreadable book list is rebuilt from the state keys, so no book becomes unreachable.
function bookListFromStateKeys() {
  const list = [];
  for (let i = 0; i < localStorage.length; i++) {
    const k = localStorage.key(i);
    if (k && k.startsWith(STATE_KEY_PREFIX) && k.length > STATE_KEY_PREFIX.length) {
      const id = k.slice(STATE_KEY_PREFIX.length);
      list.push({ id, name: id === 'default' ? DEFAULT_BOOK_NAME : '恢复的账本' });
    }
  }
  list.sort((a, b) => (a.id === 'default' ? -1 : b.id === 'default' ? 1 : 0));
  return list.length ? list : defaultBookList();
}

function readBookList() {
  const hadText = !!readText(BOOKS_KEY);
  const stored = readStored(BOOKS_KEY, isBookList);
  if (Array.isArray(stored) && stored.length > 0) {
    return stored.map((b) => ({ ...b, name: b.name === undefined || b.name === null ? '新账本' : String(b.name) }));
  }
  if (stored === undefined && hadText) return bookListFromStateKeys();
  return defaultBookList();
}

function budgetNumber(v) {
  const n = Number(v);
  return Number.isFinite(n) && v !== '' && v !== null ? n : 0;
}

function loadState(bookId) {
  const stored = readStored(STATE_KEY_PREFIX + bookId, (v) => v === null || isPlainObject(v));
  if (isPlainObject(stored)) return Object.assign(emptyState(), stored);
  const state = emptyState();
  // The first version's keys also rescue a default book whose own state is unreadable.
  if (bookId === 'default' && stored === undefined) {
    state.txs = readStored(V1_TXS_KEY, Array.isArray) || [];
    state.learned = readStored(V1_LEARNED_KEY, isPlainObject) || {};
    state.budget = budgetNumber(readText(V1_BUDGET_KEY));
    for (const t of state.txs) {
      if (isPlainObject(t) && !t.accountId) t.accountId = 'cash';
    }
  }
  return state;
}

function useState(state) {
  S = state;
  txs = S.txs;
  learned = S.learned;
  budget = budgetNumber(S.budget);
}

function save() {
  S.txs = txs;
  S.learned = learned;
  S.budget = budget;
  storeItem(STATE_KEY_PREFIX + currentBookId, JSON.stringify(S));
  storeItem(BOOKS_KEY, JSON.stringify(books));
  storeItem(CURRENT_BOOK_KEY, currentBookId);
  storeItem(SETTINGS_KEY, JSON.stringify(settings));
  if (currentBookId === 'default') {
    storeItem(V1_TXS_KEY, JSON.stringify(txs));
    storeItem(V1_LEARNED_KEY, JSON.stringify(learned));
    storeItem(V1_BUDGET_KEY, String(budget));
  }
  persistData();
}

function findBook(id) {
  return books.find((b) => b.id === id);
}

function createBook(name) {
  const book = { id: 'b' + uid(), name: name || '新账本' };
  books.push(book);
  try {
    storeItem(STATE_KEY_PREFIX + book.id, JSON.stringify(emptyState()));
  } catch (e) {
    books.pop();
    throw e;
  }
  save();
  return book;
}

function switchBook(id) {
  if (!findBook(id)) return false;
  save();
  currentBookId = id;
  useState(loadState(id));
  save();
  refreshSelects();
  render();
  return true;
}

// Removes the current book and its state; refused (false) when it is the only one.
function deleteCurrentBook() {
  if (books.length <= 1) return false;
  try { localStorage.removeItem(STATE_KEY_PREFIX + currentBookId); } catch (e) { /* gone or unreachable */ }
  books = books.filter((b) => b.id !== currentBookId);
  currentBookId = books[0].id;
  useState(loadState(currentBookId));
  save();
  refreshSelects();
  render();
  return true;
}

// ---- backup and restore ----------------------------------------------------

function makeBackup() {
  save();
  const data = {};
  for (const b of books) {
    const stored = readStored(STATE_KEY_PREFIX + b.id, (v) => v === null || isPlainObject(v));
    data[b.id] = stored ? stored : b.id === currentBookId ? S : emptyState();
  }
  return {
    version: 2,
    exportedAt: new Date().toISOString(),
    books,
    currentBookId,
    data,
    settings: { hideAmounts: !!settings.hideAmounts, dark: !!settings.dark },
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
  recurring: Array.isArray,
  goals: Array.isArray,
  loans: Array.isArray,
  customCats: isPlainObject,
  rules: Array.isArray,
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

function restoreBackup(data) {
  const isV2 = isPlainObject(data) && data.version === 2 && data.data !== undefined;
  const isV1 = !isV2 && isPlainObject(data) && (data.txs !== undefined || data.learned !== undefined);
  if (!isV2 && !isV1) throw badBackup();
  if (isV2) checkBackupV2(data); else checkBackupV1(data);

  // All or nothing: a refused write puts back the keys and the model.
  const before = { books, currentBookId, settings: { ...settings }, S, txs, learned, budget };
  const written = new Map();
  const write = (key, text) => {
    if (!written.has(key)) written.set(key, readText(key));
    storeItem(key, text);
  };
  try {
    if (isV2) restoreV2(data, write); else restoreV1(data);
    for (const key of [STATE_KEY_PREFIX + currentBookId, BOOKS_KEY, CURRENT_BOOK_KEY, SETTINGS_KEY, V1_TXS_KEY, V1_LEARNED_KEY, V1_BUDGET_KEY]) {
      if (!written.has(key)) written.set(key, readText(key));
    }
    save();
  } catch (e) {
    for (const [key, old] of written) {
      try { if (old === null) localStorage.removeItem(key); else localStorage.setItem(key, old); } catch (e2) { /* keep going */ }
    }
    ({ books, currentBookId, S, txs, learned, budget } = before);
    settings = before.settings;
    throw e;
  }
  refreshSelects();
  applySettings();
  render();
  return txs.length;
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
  books = list;
  currentBookId = current;
  if (isPlainObject(data.settings)) {
    settings = { ...settings, hideAmounts: !!data.settings.hideAmounts, dark: !!data.settings.dark };
  }
  useState(loadState(currentBookId));
}

function restoreV1(data) {
  S = { ...S };
  txs = Array.isArray(data.txs) ? data.txs : [];
  learned = isPlainObject(data.learned) ? data.learned : {};
  budget = budgetNumber(data.budget || 0);
  const acc = defaultAccountId();
  for (const t of txs) {
    if (!t.accountId) t.accountId = acc;
  }
}

// ---- start-up reading ------------------------------------------------------

var books = readBookList();
var currentBookId = readText(CURRENT_BOOK_KEY) || 'default';
if (!findBook(currentBookId)) currentBookId = books[0].id;
var settings = readStored(SETTINGS_KEY, (v) => v === null || isPlainObject(v)) || {};
var S, txs, learned, budget;
useState(loadState(currentBookId));
