// The controls that change entries outside the forms: a row's copy and delete
// buttons and its category picker, the sample data and the clear buttons.
// Each change is saved, redrawn and told.

import { state } from '../state.js';
import { today } from '../format.js';
import { learnCategory } from '../ledger/categories.js';
import { clearBook, copyTx, deleteTx, findTx, loadSampleData } from '../ledger/transactions.js';
import { save } from '../storage.js';
import { $, toast } from './dom.js';
import { render, setShowAll } from './render.js';
import { beginUndo } from './undo_bar.js';

export function copyRow(id) {
  if (!copyTx(state.book, id)) return;
  save();
  render();
  toast('已复制一笔到今天');
}

export function deleteRow(id) {
  const step = beginUndo([]);
  if (!deleteTx(state.book, id)) return;
  step.done('已删除一笔');
  save();
  render();
  toast('已删除');
}

// A row's picker changed: the entry is gone when the book changed under it.
export function chooseCategory(id, cat) {
  const t = findTx(state.book, id);
  if (!t) return;
  const step = beginUndo(['cat']);
  const { keyword, count } = learnCategory(state.book, t, cat);
  step.done('已改分类');
  save();
  render();
  if (keyword) toast('已记住：「' + keyword + '」以后都算「' + cat + '」（本次更新 ' + count + ' 笔）');
}

function loadSample() {
  const ym = today().slice(0, 7);
  const count = loadSampleData(state.book, ym);
  save();
  $('month').value = ym;
  setShowAll(false);
  render();
  toast(count ? '已载入 ' + count + ' 笔示例数据' : '示例数据已经载入过了');
}

function clearAll() {
  if (!confirm('确定清空全部账目吗？建议先备份。')) return;
  const step = beginUndo([]);
  clearBook(state.book);
  step.done('已清空账本');
  save();
  render();
  toast('账本已清空');
}

// Wires this part's controls; called once by init.
export function bindLedgerActions() {
  $('sampleBtn').onclick = loadSample;
  $('clearBtn').onclick = clearAll;
}
