// The book controls (choose, create, delete) and the backup buttons: they ask
// storage to change the books and redraw what changed.

import { state } from '../state.js';
import { trExact } from '../i18n.js';
import { MSG_RESTORE_NO_ROOM, createBook, deleteCurrentBook, findBook, makeBackup, restoreBackup, switchBook } from '../storage.js';
import { $, toast } from './dom.js';
import { download } from './download.js';
import { applySettings } from './panels.js';
import { render } from './render.js';
import { refreshSelects } from './selects.js';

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
  $('backupBtn').onclick = () => {
    const data = makeBackup();
    download(trExact('青杉-备份') + '.json', JSON.stringify(data, null, 2), 'application/json');
    toast('备份已下载（含全部账本、账户、预算、目标等），换电脑时用「恢复备份」导入');
  };
  $('restoreBtn').onclick = () => $('restoreFile').click();
  $('restoreFile').onchange = async () => {
    const input = $('restoreFile');
    const file = input.files && input.files[0];
    if (!file) return;
    try {
      const count = restoreBackup(JSON.parse(await file.text()));
      refreshSelects();
      applySettings();
      render();
      showBookBudget();
      toast('恢复成功，当前账本共 ' + count + ' 笔');
    } catch (e) {
      // A restore local storage could not hold has been put back; the file itself was fine.
      toast(e && e.restore ? MSG_RESTORE_NO_ROOM : '这个备份文件读不了');
    }
    input.value = '';
  };
}
