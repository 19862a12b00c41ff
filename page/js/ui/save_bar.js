// The bars that stay while saving is in trouble: a push the host did not take
// (why, "重试", "备份账本"), the book held by another window ("在这里用"), and a
// book growing towards the data file's size limit. They follow the bridge's
// status and go when the trouble is over; a toast would be gone too soon.

import { SIZE_LIMIT_MIB, onSaveStatus, retryNow, saveStatus, takeOver, watchHost } from '../bridge.js';
import { trExact } from '../i18n.js';
import { backupFromSnapshot } from '../storage.js';
import { $, toast } from './dom.js';
import { download } from './download.js';

const MSG_UNSAVED = '改动还没存进数据文件';
const MSG_CANNOT_SAVE = '现在存不进数据文件';
const MSG_RETRYING = '会自动重试，也可以先「备份账本」';
const REASON_GONE = '连不上青杉，程序可能已经退出';
const REASON_DISK = '青杉写不进数据文件（磁盘满了，或文件夹不让写）';
const REASON_SIZE = '账本超过了数据文件能收的大小';
const REASON_OTHER = '青杉没有收下这次保存';
const MSG_LARGE = '账本快到数据文件的大小上限了';
const MSG_LARGE_WHAT = '请先「备份账本」，再把往年的账目放进另一个账本，或删掉不用的账本';

export function reasonText(problem) {
  if (!problem) return '';
  if (problem.kind === 'unreachable') return REASON_GONE;
  if (problem.status === 413) return REASON_SIZE;
  if (problem.status === 500 || problem.status === 507) return REASON_DISK;
  return REASON_OTHER;
}

// Only what changed is written: each write would wake the translation pass.
function setHidden(id, hidden) {
  const el = $(id);
  if (el && el.hidden !== hidden) el.hidden = hidden;
}

export function showSaveStatus(status) {
  const bar = $('saveBar');
  if (!bar) return; // the body is gone after the user quit
  if (status.problem) {
    const msg = (status.unconfirmed ? MSG_UNSAVED : MSG_CANNOT_SAVE) + '：' + reasonText(status.problem) + '。' + MSG_RETRYING + '。';
    if ($('saveBarMsg').textContent !== msg) $('saveBarMsg').textContent = msg;
    if ($('saveBarMsg').title !== (status.problem.text || '')) $('saveBarMsg').title = status.problem.text || '';
  }
  setHidden('saveBar', !status.problem);
  setHidden('writerBar', status.writer);
  const mib = Math.round(status.bytes / 1048576);
  if (status.large) {
    const msg = MSG_LARGE + '（' + mib + ' / ' + SIZE_LIMIT_MIB + ' MiB）：' + MSG_LARGE_WHAT + '。';
    if ($('sizeBarMsg').textContent !== msg) $('sizeBarMsg').textContent = msg;
  }
  setHidden('sizeBar', !status.large);
}

// `backup` builds and offers the backup from memory (the book controls' own).
// `redraw` draws books the bridge has replaced.
export function bindSaveBar(served, backup, redraw) {
  $('saveBackupBtn').onclick = backup;
  $('storageBackupBtn').onclick = backup;
  $('storageOkBtn').onclick = () => { $('storageBar').hidden = true; };
  $('saveRetryBtn').onclick = () => { retryNow(); };
  $('writerTakeBtn').onclick = async () => {
    $('writerTakeBtn').disabled = true;
    try {
      await takeOver();
      toast('账本已在这个窗口打开，是最新的');
    } finally {
      $('writerTakeBtn').disabled = false;
    }
  };
  onSaveStatus(showSaveStatus, redraw);
  if (!served) return;
  showSaveStatus(saveStatus());
  watchHost();
}

// Local storage refused the book: a bar of its own that stays until the
// user has read it, with the backup at hand (a toast would be gone, or hide
// the message of what was just done).
export function showStorageNotice(message) {
  const bar = $('storageBar');
  if (!bar) return; // the body is gone after the user quit
  $('storageBarMsg').textContent = message;
  bar.hidden = false;
}

const ASK_PENDING = '这个浏览器里有上次没存进数据文件的改动，可数据文件后来也改过了。点「确定」把这些改动逐笔合进数据文件里的账本；点「取消」只用数据文件，这些改动会下载成一个备份文件，随时可以「恢复备份」。';

// Changes the data file never got, found at start while the file changed
// too: the user chooses, and the side not taken is kept as a backup file.
export function choosePending(record) {
  if (confirm(ASK_PENDING)) return 'merge';
  try {
    download(trExact('青杉-备份') + '.json', JSON.stringify(backupFromSnapshot(JSON.parse(record.head)), null, 2), 'application/json');
  } catch (e) { /* nothing to offer */ }
  return 'file';
}
