// Entries that the full form makes in several pieces: one payment split over
// categories, and a shared bill whose others' shares become money lent.

import { fmtRaw } from '../format.js';
import { addLoan, roundCents } from './accounts.js';
import { addTx, defaultAccountId } from './transactions.js';
import { uid } from '../storage.js';

// One part per line "category amount"; \s also takes the ideographic space.
const SPLIT_LINE = /^(.+?)\s+([\d.]+)$/;

export function parseSplitLines(text) {
  const parts = [];
  for (const raw of String(text || '').split('\n')) {
    const line = raw.trim();
    if (!line) continue;
    const m = SPLIT_LINE.exec(line);
    if (!m) continue;
    parts.push({ cat: m[1].trim(), amount: Number(m[2]) });
  }
  return parts;
}

// Tags are typed with either comma, the ASCII one or the full-width one.
export function parseTags(text) {
  return String(text || '').split(/[,，]/).map((s) => s.trim()).filter(Boolean);
}

// One entry per part when the parts add up to the total within a cent:
// { ok: true, count }, else { ok: false, msg } and nothing added.
export function addSplitTx(book, date, desc, total, type, parts, opts) {
  const sum = parts.reduce((acc, p) => acc + p.amount, 0);
  if (!(Math.abs(sum - total) <= 0.01)) {
    return { ok: false, msg: '拆分合计 ' + fmtRaw(sum) + ' 不等于总金额 ' + fmtRaw(total) };
  }
  let count = 0;
  for (const p of parts) {
    const r = addTx(book, date, desc + '（拆分）', p.amount, type, '拆分', {
      ...opts, cat: p.cat, allowDup: true, key: 'split:' + uid(),
    });
    if (r === true) count++;
  }
  return { ok: true, count };
}

function aaPeople(people) {
  const n = Math.floor(Number(people));
  return Math.max(2, n || 2);
}

// The paying account pays the whole bill: the own share is the expense, and
// the others' shares are one receivable lent from that account, which comes
// back into an account when it is settled. Without a receivable the others
// are taken to have paid their part themselves, so only the own share leaves
// the account. Returns { ok, own, loan }.
export function addAATx(book, date, desc, total, people, opts, recordReceivable) {
  const n = aaPeople(people);
  const own = roundCents(total / n);
  const r = addTx(book, date, desc + '（AA ' + n + ' 人，自己那份）', own, 'out', 'AA分摊', {
    ...opts, allowDup: true, key: 'aa:' + uid(),
  });
  let loan = null;
  if (recordReceivable && total - own > 0) {
    const payer = (opts && opts.accountId) || defaultAccountId(book);
    loan = addLoan(book, desc || 'AA同伴', 'out', roundCents(total - own), date, '', payer);
  }
  return { ok: r === true, own, loan };
}
