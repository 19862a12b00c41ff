// The one state of the page: the current book, the book list, the current
// book's id and the settings. Storage owns it: it fills it at start and
// replaces its members when books are switched or restored; everything else
// reads it here and changes a book through the ledger's functions.
export const state = {
  book: null,
  books: [],
  currentBookId: 'default',
  settings: {},
};
