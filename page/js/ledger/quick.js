// Quick entry: one short sentence such as "昨天打车 28" becomes one record.

import { state } from '../state.js';
import { fmt, fmtDate, today } from '../format.js';
import { guessType } from './categories.js';
import { addTx } from './transactions.js';
import { save } from '../storage.js';
import { $, toast } from '../ui/dom.js';
import { render } from '../ui/render.js';

export function shiftedDate(days) {
  const d = new Date();
  d.setDate(d.getDate() - days);
  return fmtDate(d);
}

export function quickAdd() {
  const box = $('quick');
  const text = box.value.trim();
  if (!text) return;
  const m = /-?\d+(?:\.\d+)?/.exec(text);
  if (!m) {
    toast('没找到金额，试试这样写：午饭 35');
    return;
  }
  const amount = Math.abs(parseFloat(m[0]));
  let desc = (text.slice(0, m.index) + text.slice(m.index + m[0].length))
    .replace(/[¥￥元块钱]/g, '').trim() || '记账';
  let date = today();
  if (desc.includes('昨天')) {
    date = shiftedDate(1);
    desc = desc.replace('昨天', '').trim();
  }
  if (desc.includes('前天')) {
    date = shiftedDate(2);
    desc = desc.replace('前天', '').trim();
  }
  desc = desc.replace('今天', '').trim() || '记账';
  const type = guessType(desc, amount);
  const r = addTx(date, desc, amount, type, '一句话');
  if (r === 'dup') {
    toast('这笔好像已经记过了，没有重复添加');
    return;
  }
  if (r !== true) {
    toast('没记上，检查一下金额');
    return;
  }
  const t = state.book.txs[state.book.txs.length - 1];
  save();
  box.value = '';
  render();
  toast('已记：' + t.desc + ' ' + (t.type === 'in' ? '+' : '-') + fmt(t.amount) + '（' + t.cat + '）');
}

// Wires this part's controls; called once by init.
export function bindQuick() {
  $('quickBtn').onclick = quickAdd;
  $('quick').addEventListener('keydown', (e) => {
    // Enter that confirms an input-method candidate is not a submit.
    if (e.key === 'Enter' && !e.isComposing) quickAdd();
  });
}
