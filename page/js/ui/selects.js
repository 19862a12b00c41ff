// Keeps every selector in step with the book. A refill keeps the chosen value
// whenever the new options still offer it.

import { state } from '../state.js';
import { allCats, expenseCats } from '../ledger/categories.js';
import { updateRecurringCats } from './budget_panels.js';
import { $ } from './dom.js';
import { optionHTML } from './names.js';
import { isBuiltinAccount, isBuiltinBook, isBuiltinCat } from '../i18n.js';
import { updateFormCats } from './form.js';

// Each entry: [value, text, builtin]; only the page's own names are translated.
function optionsHtml(list) {
  return list.map(([value, text, builtin]) => optionHTML(value, text, builtin !== false)).join('');
}

function refillSelect(id, list) {
  const sel = $(id);
  if (!sel) return;
  const keep = sel.value;
  sel.innerHTML = optionsHtml(list);
  if (list.some(([value]) => String(value) === keep)) sel.value = keep;
}

export function refreshSelects() {
  const bookSel = $('bookSelect');
  bookSel.innerHTML = optionsHtml(state.books.map((b) => [b.id, b.name, isBuiltinBook(b.id, b.name)]));
  bookSel.value = state.currentBookId;

  const accs = (state.book.accounts || []).map((a) => [a.id, a.name, isBuiltinAccount(a.id, a.name)]);
  refillSelect('fAccount', accs);
  refillSelect('fToAccount', accs);
  refillSelect('rAccount', accs);
  refillSelect('accountFilter', [['', '全部账户']].concat(accs));
  // An account in another currency shows it; the last choice makes an
  // account in each currency of the file.
  const importAccs = (state.book.accounts || []).map((a, k) => (a.currency && a.currency !== 'CNY' ? [a.id, a.name + ' · ' + a.currency, false] : accs[k]));
  refillSelect('importAccount', [['', '按文件自动选择']].concat(importAccs, [['__new__', '新建账户（按账单币种）']]));

  const pair = (c) => [c, c, isBuiltinCat(c)];
  const all = allCats(state.book).map(pair);
  refillSelect('cbCat', expenseCats(state.book).map(pair));
  refillSelect('ruleCat', all);
  refillSelect('catFilter', [['', '全部分类']].concat(all));

  updateFormCats();
  updateRecurringCats();
}
