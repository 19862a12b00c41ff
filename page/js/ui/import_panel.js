// The statement import card: files dropped or chosen are read one after
// another and each file's entries go into an account of the current book;
// one save, one redraw and one summary end the batch.

import { state } from '../state.js';
import { fileAccount, importAccountFor, ingestEntries, rememberImportAccount } from '../import/ingest.js';
import { readStatement } from '../import/statements.js';
import { NEW_ACCOUNT, routeByCurrency } from '../import/currency_route.js';
import { accountCurrency, fmtIn } from '../ledger/accounts.js';
import { LIMITS, RefusedFile } from '../import/limits.js';
import { accountName } from '../ledger/transactions.js';
import { save } from '../storage.js';
import { $, bindDropArea, toast } from './dom.js';
import { render } from './render.js';
import { refreshSelects } from './selects.js';
import { beginUndoBatch } from './undo_bar.js';

// Why rows were passed over, as the summary names them, in its order.
const SKIP_REASONS = [
  ['closed', '已关闭或失败'],
  ['neutral', '不计收支'],
  ['no-amount', '没有金额'],
  ['no-date', '没有日期'],
  ['bad-date', '日期无效'],
  ['other-currency', '其他币种'],
];

function skipClause(reasons) {
  let total = 0;
  for (const n of reasons.values()) total += n;
  if (!total) return '';
  const parts = [];
  for (const [reason, label] of SKIP_REASONS) {
    if (reasons.get(reason)) parts.push(label + ' ' + reasons.get(reason));
  }
  let other = 0;
  for (const [reason, n] of reasons) if (!SKIP_REASONS.some(([r]) => r === reason)) other += n;
  if (other) parts.push('其他原因 ' + other);
  return '，跳过 ' + total + ' 行（' + parts.join('、') + '）';
}

function balanceClause(checks) {
  return checks.map((c) => {
    const acc = (state.book.accounts || []).find((a) => String(a.id) === String(c.accountId));
    // fmtIn writes the figure without its sign: an overdrawn account or card shows it here.
    const f = (n) => (n < 0 ? '-' : '') + fmtIn(n, accountCurrency(acc));
    return c.agrees
      ? '；' + c.account + ' 余额与账单一致：' + f(c.file)
      : '；' + c.account + ' 余额与账单不符：账上 ' + f(c.book) + '，账单 ' + f(c.file);
  }).join('');
}

const MB = (n) => Math.round(n / 1048576);

// A file refused by the limits of import/limits.js, with the limit it passed.
function refusedText(r) {
  if (r.kind === 'rows') return r.name + '（超过 ' + r.limit + ' 行）';
  if (r.kind === 'cells') return r.name + '（超过 ' + r.limit + ' 个单元格）';
  if (r.kind === 'inflate') return r.name + '（解压后超过 ' + MB(r.limit) + ' MB）';
  if (r.kind === 'encrypted') return r.name + '（文件有密码保护）';
  return r.name + '（文件超过 ' + MB(r.limit) + ' MB）';
}

// What a file that takes more than a second is doing, under the drop area.
// Reading gives way to the page now and then, so the line appears on time;
// booking does not, so the line goes up before it when the file has taken a
// second already or brings enough entries to take one.
const SLOW_MS = 1000;
const SLOW_ENTRIES = 20000;
const clock = () => (window.performance ? performance.now() : Date.now());

function progressLine(name) {
  const el = $('importProgress');
  const start = clock();
  let text = '正在读取 ' + name + '…';
  let shown = false;
  const show = () => {
    shown = true;
    if (el) { el.textContent = text; el.hidden = false; }
  };
  const timer = setTimeout(show, SLOW_MS);
  return {
    reading(f) {
      text = '正在读取 ' + name + '：' + Math.floor(f * 100) + '%';
      if (shown || clock() - start >= SLOW_MS) show();
    },
    async booking(entries) {
      text = '正在入账 ' + name + '…';
      if (!shown && clock() - start < SLOW_MS && entries < SLOW_ENTRIES) return;
      show();
      // A frame, so that the line is drawn before the work that holds the page.
      await new Promise((r) => (window.requestAnimationFrame ? requestAnimationFrame(() => setTimeout(r, 0)) : setTimeout(r, 0)));
    },
    done() {
      clearTimeout(timer);
      if (el && shown) { el.hidden = true; el.textContent = ''; }
    },
  };
}

// A file read without a header row: which column was taken for what.
const COLUMN_AS = { date: '日期', desc: '说明', expense: '支出', income: '收入', amount: '金额', balance: '余额' };
function columnsClause(c) {
  return '；' + c.name + ' 没有标题行，按列读取：' + c.columns.map((x) => COLUMN_AS[x.as] + '（第 ' + (x.col + 1) + ' 列）').join('、');
}

export function importSummary(s) {
  let msg = '导入完成：新增 ' + s.added + ' 笔';
  if (s.accounts.length) msg += '，记入 ' + s.accounts.join('、');
  if (s.newAccounts && s.newAccounts.length) msg += '，新建账户 ' + s.newAccounts.join('、');
  if (s.fixed) msg += '，更正 ' + s.fixed + ' 笔';
  if (s.dup) msg += '，跳过重复 ' + s.dup + ' 笔';
  msg += skipClause(s.reasons);
  msg += balanceClause(s.balances);
  for (const c of s.columns || []) msg += columnsClause(c);
  if (s.refused.length) msg += '；未导入：' + s.refused.map(refusedText).join('、');
  if (s.unknown.length) msg += '；没认出：' + s.unknown.join('、') + '（需要有「日期」和「金额」两列）';
  return msg;
}

function count(map, key, n) {
  map.set(key, (map.get(key) || 0) + n);
}

export async function handleFiles(fileList) {
  const files = Array.from(fileList || []);
  if (!files.length) return;
  const picker = $('importAccount');
  const picked = picker ? picker.value : '';
  const s = { added: 0, dup: 0, fixed: 0, reasons: new Map(), accounts: [], newAccounts: [], balances: [], unknown: [], refused: [], columns: [] };
  // One undo for the batch: what it added and what it corrected.
  const step = beginUndoBatch(['date', 'type', 'cat', 'accountId', 'key', 'sourceId']);
  for (const file of files) {
    const name = String(file.name || '');
    const progress = progressLine(name);
    try {
      // A file past the size limit is refused before it is read.
      if (file.size > LIMITS.fileBytes) throw new RefusedFile('file', LIMITS.fileBytes);
      const read = await readStatement(name, new Uint8Array(await file.arrayBuffer()), { onProgress: progress.reading });
      if (!read) {
        s.unknown.push(name);
        continue;
      }
      await progress.booking(read.entries.length);
      step.before();
      const book = state.book;
      const chosen = picked && (book.accounts || []).some((a) => String(a.id) === picked);
      let accountId;
      if (chosen) accountId = book.accounts.find((a) => String(a.id) === picked).id;
      else if (picked === NEW_ACCOUNT) accountId = NEW_ACCOUNT;
      else if (!read.entries.length) accountId = importAccountFor(book, read.kind, read.tail, read.bank);
      else {
        // A card statement into a book without a card: an account for the card.
        const cur = (read.entries.find((e) => e.currency) || {}).currency;
        const auto = fileAccount(book, read.kind, read.tail, cur, read.bank);
        accountId = auto.accountId;
        if (auto.made && !s.newAccounts.includes(auto.made)) s.newAccounts.push(auto.made);
      }
      if (chosen) rememberImportAccount(book, read.kind, accountId);
      for (const r of read.skipped) count(s.reasons, r.reason, 1);
      if (read.columns) s.columns.push({ name, columns: read.columns });
      // Each currency of the file into an account kept in it.
      const groups = read.kind === 'own' ? [{ accountId, entries: read.entries, made: null }] : routeByCurrency(book, read.entries, accountId, read.kind, read.tail, read.bank);
      for (const g of groups) {
        const sum = ingestEntries(book, g.entries, { accountId: g.accountId, repair: true, ownAccounts: read.accounts });
        s.added += sum.added;
        s.dup += sum.dup;
        s.fixed += sum.fixed;
        if (sum.skip) count(s.reasons, 'no-amount', sum.skip);
        if (sum.otherCurrency) count(s.reasons, 'other-currency', sum.otherCurrency);
        // The book's own export names the account of every row itself.
        for (const id of read.kind === 'own' ? [] : sum.accounts) {
          const accName = accountName(book, id);
          if (!s.accounts.includes(accName)) s.accounts.push(accName);
        }
        if (g.made && !s.newAccounts.includes(g.made)) s.newAccounts.push(g.made);
        for (const n of sum.newAccounts || []) if (!s.newAccounts.includes(n)) s.newAccounts.push(n);
        if (sum.balance) s.balances.push(sum.balance);
      }
    } catch (e) {
      if (e instanceof RefusedFile) s.refused.push({ name, kind: e.kind, limit: e.limit });
      else s.unknown.push(name);
    } finally {
      step.after();
      progress.done();
    }
  }
  step.done('已导入账单');
  // The next file's kind chooses again, from what was picked for it.
  if (picker) picker.value = '';
  let saved = true;
  try { save(); } catch (e) { saved = false; } // the storage layer has told the user
  // The file's own categories (and accounts) have joined the book's lists.
  refreshSelects();
  render();
  if (saved) toast(importSummary(s));
}

// Wires this part's controls; called once at start.
export function bindImportPanel() {
  bindDropArea('drop', 'file', (files) => handleFiles(files));
}
