// Quick entry: one short sentence such as "昨天打车 28" becomes one record.

import { fmtDate, today } from '../format.js';
import { guessType } from './categories.js';

const QUICK_SOURCE = '一句话';

function shiftedDate(days) {
  const d = new Date();
  d.setDate(d.getDate() - days);
  return fmtDate(d);
}

// What the sentence would add: { date, desc, amount, type, source }, the
// arguments of addTx; null when it holds no amount. The first number is the
// amount, whatever its sign; 昨天 and 前天 move the date back and, like 今天
// and the currency words, leave the description.
export function parseQuick(text) {
  const s = String(text || '').trim();
  const m = /-?\d+(?:\.\d+)?/.exec(s);
  if (!m) return null;
  const amount = Math.abs(parseFloat(m[0]));
  let desc = (s.slice(0, m.index) + s.slice(m.index + m[0].length))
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
  return { date, desc, amount, type: guessType(desc, amount), source: QUICK_SOURCE };
}
