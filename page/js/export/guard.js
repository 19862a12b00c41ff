// Spreadsheet programs run a text cell that starts with = + - @ (or a tab or
// carriage return) as a formula; a crafted description or date could carry
// one. A leading apostrophe keeps it text, and the book's own importer takes
// it off again. A text that already starts with apostrophes before such a
// character gets one more, so that taking one off gives it back as it was.

const FORMULA_START = /^'*[=+\-@\t\r]/;
const GUARDED = /^'+[=+\-@\t\r]/;

export function guardFormula(s) {
  return FORMULA_START.test(s) ? "'" + s : s;
}

// For cells that are never run (a workbook's inline strings): only the
// texts that would lose an apostrophe on the way back in get one.
export function guardApostrophe(s) {
  return GUARDED.test(s) ? "'" + s : s;
}

export function unguardFormula(s) {
  return GUARDED.test(s) ? s.slice(1) : s;
}
