// Markup for texts that came from the user or a file: marked translate="no",
// so the translation pass (and any browser translator) shows them as written.
// The page's own names (default accounts, built-in categories, its sources)
// stay plain text and are translated like every other text of the page.

import { isBuiltinAccount, isBuiltinCat, isBuiltinSource } from '../i18n.js';
import { esc } from './dom.js';

export function keep(s) {
  return '<span translate="no">' + esc(s) + '</span>';
}

export function catHTML(name) {
  return isBuiltinCat(name) ? esc(name) : keep(name);
}

export function accHTML(id, name) {
  return isBuiltinAccount(id, name) || name === '未分配' ? esc(name) : keep(name);
}

export function sourceHTML(name) {
  return isBuiltinSource(name) ? esc(name) : keep(name);
}

// An option whose text is the user's.
export function optionHTML(value, text, builtin, selected) {
  return '<option value="' + esc(value) + '"' + (builtin ? '' : ' translate="no"') + (selected ? ' selected' : '') + '>' + esc(text) + '</option>';
}
