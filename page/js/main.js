// Start-up: fill the defaults, post due recurring bills, draw, translate, lock.

import { state } from './state.js';
import { afterFirstDrawing, resumePending, startBridge, startWriter } from './bridge.js';
import { bindTranslate } from './ui/translate.js';
import { loadStorage } from './storage.js';
import { bindLedgerActions } from './ui/ledger_actions.js';
import { bindQuick } from './ui/quick_entry.js';
import { bindImportPanel } from './ui/import_panel.js';
import { bindInvoicePanel } from './ui/invoice_panel.js';
import { bindExportPanel } from './ui/export_panel.js';
import { bindBooks } from './ui/books.js';
import { bindRulesPanel } from './ui/rules_panel.js';
import { bindRender } from './ui/render.js';
import { bindCharts } from './ui/charts.js';
import { bindPanels } from './ui/panels.js';
import { bindForm } from './ui/form.js';
import { bindBudgetPanels } from './ui/budget_panels.js';
import { bindBudgets } from './ui/budget_actions.js';
import { bindLock, showLock } from './ui/lock.js';
import { bindSaveBar, choosePending, showStorageNotice } from './ui/save_bar.js';
import { downloadBackup, showRestored } from './ui/books.js';
import { bindHost } from './ui/host.js';
import { bindUndoBar } from './ui/undo_bar.js';
import { bindPairsPanel, refreshPairs } from './ui/pairs_panel.js';
import { today } from './format.js';
import { LANG } from './i18n.js';
import { applyLang } from './ui/translate.js';
import { generateRecurring } from './ledger/budgets.js';
import { save, startNotices, storageFull } from './storage.js';
import { $, toast } from './ui/dom.js';
import { applySettings } from './ui/panels.js';
import { render } from './ui/render.js';
import { refreshSelects } from './ui/selects.js';

function servedByHost() {
  return /^http/.test(location.protocol);
}

function sessionUnlocked() {
  try { return sessionStorage.getItem('ferrowick_unlocked') === '1'; } catch (e) { return false; }
}

function init() {
  $('month').value = today().slice(0, 7);
  if (state.book.budget) $('budget').value = state.book.budget;
  for (const id of ['fDate', 'rNext', 'lDate']) $(id).value = today();
  refreshSelects();
  applySettings();
  const posted = generateRecurring(state.book, today()).length;
  if (posted) {
    try {
      save();
    } catch (e) {
      // Opened from disk with a full local storage: the entries stay in memory
      // and the storage notice below says so.
      if (!(e && e.storageWrite)) throw e;
    }
  }
  // Looked for after the first drawing is painted: a large book takes a moment.
  afterFirstDrawing(refreshPairs);
  render();
  applyLang(LANG, false);
  if (posted) toast('周期账单到期，已自动生成 ' + posted + ' 笔账目');
  // Storage's notices from start-up now, later ones as they come.
  const warning = startNotices(toast, showStorageNotice);
  if (warning) toast(warning);
  if (state.settings.pinHash && !sessionUnlocked()) showLock();
}

// Books the bridge put in memory wholesale are read and drawn again.
function booksReplaced() {
  loadStorage();
  showRestored();
}

// Bindings and start-up reading run in this order: the bridge fills memory
// from the data file before anything reads it, the language is chosen after.
// Served by the host, the file was asked for as the page began loading: the
// page starts once it is in.
function start() {
  const served = servedByHost();
  const early = served ? window.ferrowickEarly : null;
  if (early && typeof early.then === 'function') {
    early.then((answer) => begin(served, answer || null), () => begin(served, null));
  } else {
    begin(served, undefined);
  }
}

function begin(served, answered) {
  try {
    run(served, answered);
  } catch (e) {
    if (answered === undefined) throw e;
    // After the answer: reported as the page's error, not as a refused promise.
    if (typeof reportError === 'function') reportError(e);
    else setTimeout(() => { throw e; }, 0);
  } finally {
    // The book's parts are shown from here on (hidden until drawn, so that
    // no empty totals are seen while the file is read).
    document.documentElement.setAttribute('data-started', '');
  }
}

function run(served, answered) {
  const synced = startBridge(served, storageFull, answered);
  bindTranslate();
  loadStorage();
  bindLedgerActions();
  bindQuick();
  bindBudgets();
  bindImportPanel();
  bindInvoicePanel();
  bindExportPanel();
  bindBooks();
  bindRulesPanel();
  bindRender();
  bindUndoBar();
  bindPairsPanel();
  bindCharts();
  bindPanels();
  bindForm();
  bindBudgetPanels();
  bindLock();
  bindHost(served, synced);
  bindSaveBar(served, downloadBackup, booksReplaced);
  init();
  if (synced) {
    startWriter().then(() => resumePending(choosePending)).then((what) => {
      if (what === 'resumed' || what === 'merged') toast('上次没存进数据文件的改动已补上');
    }).catch(() => {});
  }
}

start();
