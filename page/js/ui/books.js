// The book controls (choose, create, delete) and the backup buttons: they ask
// storage to change the books and redraw what changed.

import { state } from '../state.js';
import { trExact } from '../i18n.js';
import { MSG_RESTORE_NO_ROOM, backupFromSnapshot, createBook, deleteCurrentBook, findBook, makeBackup, restoreBackup, switchBook } from '../storage.js';
import { $, toast } from './dom.js';
import { download } from './download.js';
import { applySettings } from './panels.js';
import { render } from './render.js';
import { refreshSelects } from './selects.js';
import { refreshPairs } from './pairs_panel.js';
import { beginRestore } from './undo_bar.js';

// The total-budget field follows the book on show, so a figure typed for one
// book is never saved into another.
function showBookBudget() {
  $('budget').value = state.book.budget ? state.book.budget : '';
}

// Draws the book storage has just put in place.
function showBook() {
  refreshSelects();
  render();
  showBookBudget();
  refreshPairs();
}

// Built from memory, so it works exactly when the data file cannot be written.
export function downloadBackup() {
  const data = makeBackup();
  download(trExact('青杉-备份') + '.json', JSON.stringify(data, null, 2), 'application/json');
  toast('备份已下载（含全部账本、账户、预算、目标等），换电脑时用「恢复备份」导入');
}

// Draws books storage has put in place wholesale (a restore, a newer book
// from another window).
export function showRestored() {
  refreshSelects();
  applySettings();
  render();
  showBookBudget();
  refreshPairs();
}

// Wires this part's controls; called once at start.
export function bindBooks() {
  $('bookSelect').onchange = () => {
    const id = $('bookSelect').value;
    if (!switchBook(id)) return;
    showBook();
    const book = findBook(state.currentBookId);
    toast('已切换到「' + book.name + '」，共 ' + state.book.txs.length + ' 笔');
  };
  $('newBookBtn').onclick = () => {
    const answer = prompt('新账本叫什么？比如：小店账本 / 公司账本', '小店账本');
    if (answer === null || answer.trim() === '') return;
    const name = answer.trim();
    const book = createBook(name);
    switchBook(book.id);
    showBook();
    toast('账本「' + name + '」已建好，数据和别的账本互不干扰');
  };
  $('delBookBtn').onclick = () => {
    if (state.books.length <= 1) {
      toast('至少保留一个账本');
      return;
    }
    const book = findBook(state.currentBookId);
    if (!confirm('删除账本「' + book.name + '」和它里面的全部数据？建议先备份。')) return;
    deleteCurrentBook();
    showBook();
    toast('账本已删除');
  };
  $('backupBtn').onclick = downloadBackup;
  $('restoreBtn').onclick = chooseRestore;
  $('historyFileBtn').onclick = () => { closeHistory(); $('restoreFile').click(); };
  $('historyCancelBtn').onclick = closeHistory;
  $('historyUseBtn').onclick = restoreVersion;
  $('restoreFile').onchange = async () => {
    const input = $('restoreFile');
    const file = input.files && input.files[0];
    if (!file) return;
    input.value = '';
    if (file.size > RESTORE_MAX_BYTES) {
      toast(MSG_RESTORE_TOO_BIG);
      return;
    }
    let data;
    const done = showProgress('正在读备份文件…');
    try {
      await nextTurn();
      const text = await file.text();
      await nextTurn();
      data = JSON.parse(text);
    } catch (e) {
      done();
      toast('这个备份文件读不了');
      return;
    }
    done();
    await restoreShown(data);
  };
}

// Backups larger than this are not read: the tab would run out of memory.
export const RESTORE_MAX_BYTES = 512 * 1048576;
const MSG_RESTORE_TOO_BIG = '备份文件超过 512 MiB，太大了，没有恢复；账本保持原样';

// Lets the page draw (and the progress show) before the next long step.
function nextTurn() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The restore button says what a long restore is doing (a toast would queue
// before the outcome) and takes no second click meanwhile.
function showProgress(text) {
  const btn = $('restoreBtn');
  btn.disabled = true;
  btn.textContent = text;
  return () => {
    btn.disabled = false;
    btn.textContent = '恢复备份';
  };
}

async function restoreShown(data) {
  const done = showProgress('正在恢复…');
  try {
    await nextTurn();
    const step = beginRestore();
    const count = restoreBackup(data);
    step.done('已恢复备份');
    showRestored();
    done();
    toast('恢复成功，当前账本共 ' + count + ' 笔');
  } catch (e) {
    done();
    // A restore local storage could not hold has been put back; the file itself was fine.
    toast(e && e.restore ? MSG_RESTORE_NO_ROOM : '这个备份文件读不了');
  }
}

// Served by the host, "恢复备份" offers the versions of the data file it keeps
// as well as a backup file.
async function chooseRestore() {
  let versions = [];
  if (/^http/.test(location.protocol)) {
    try {
      const res = await fetch('/api/history', { cache: 'no-store' });
      if (res.ok) versions = JSON.parse(await res.text());
    } catch (e) { versions = []; }
  }
  if (!Array.isArray(versions) || versions.length === 0) {
    $('restoreFile').click();
    return;
  }
  const sel = $('historySelect');
  sel.textContent = '';
  for (const v of versions) {
    if (!v || typeof v.name !== 'string') continue;
    const o = document.createElement('option');
    o.value = v.name;
    o.textContent = String(v.time || '').replace('T', ' ').slice(0, 19) + ' · ' + Math.max(1, Math.round((Number(v.bytes) || 0) / 1024)) + ' KB';
    sel.appendChild(o);
  }
  sel.selectedIndex = 0;
  $('historyBox').hidden = false;
}

function closeHistory() {
  $('historyBox').hidden = true;
}

async function restoreVersion() {
  const name = $('historySelect').value;
  if (!name) return;
  closeHistory();
  let snap;
  try {
    const res = await fetch('/api/history?name=' + encodeURIComponent(name), { cache: 'no-store' });
    if (!res.ok) throw new Error('no version');
    snap = JSON.parse(await res.text());
  } catch (e) {
    toast('这个版本读不了');
    return;
  }
  await restoreShown(backupFromSnapshot(snap));
}
