// The one step from read entries to a book: each entry is deduped, classified
// (by the file's own category, else the book's rules and habits) and added
// through addTx, in the order the file lists them, so a row repeated later in
// the same file finds the first one taken. Saving and drawing are the
// caller's.

import { addTx } from '../ledger/transactions.js';
import { customCats } from '../ledger/categories.js';
import { categoryLists, importCategory } from './categories_map.js';

// The category a new record gets, from the book's lists of its type; a
// platform category without a built-in counterpart joins the book's custom
// categories.
function bookCategory(book, e, type, cat, lists) {
  const got = importCategory(book, { type, cat, desc: e.desc, refund: e.refund }, lists);
  if (got.custom) {
    customCats(book)[type].push(got.cat);
    lists[type].add(got.cat);
    lists.added++;
  }
  return got.cat;
}

// Returns { added, dup, skip }: entries added, entries already in the book
// (by dedupe key, or an invoice by its number), entries addTx refused (no
// usable amount). With opts.results, also `results`, one per entry:
// { status: 'added', tx } | { status: 'dup' } | { status: 'dupInvoiceNo' } |
// { status: 'refused' }.
export function ingestEntries(book, entries, opts) {
  const o = opts || {};
  const results = o.results ? [] : null;
  let added = 0;
  let dup = 0;
  let skip = 0;
  const cats = categoryLists(book);
  for (const e of entries || []) {
    let status;
    if (e.invoiceNo && book.txs.some((t) => t.invoiceNo === e.invoiceNo)) {
      status = 'dupInvoiceNo';
      dup++;
    } else {
      const extra = {};
      const cat = bookCategory(book, e, e.type, e.cat, cats);
      if (cat) extra.cat = cat;
      if (e.invoiceNo) extra.invoiceNo = e.invoiceNo;
      if (e.tax !== undefined && e.tax !== null) extra.tax = e.tax;
      const res = addTx(book, e.date, e.desc, e.amount, e.type, e.source, extra);
      if (res === true) {
        added++;
        if (results) results.push({ status: 'added', tx: book.txs[book.txs.length - 1] });
        continue;
      }
      if (res === 'dup') {
        status = 'dup';
        dup++;
      } else {
        status = 'refused';
        skip++;
      }
    }
    if (results) results.push({ status });
  }
  return results ? { added, dup, skip, results } : { added, dup, skip };
}
