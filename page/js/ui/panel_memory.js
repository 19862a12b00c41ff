// The collapsible cards open as the user left them: which are open is kept
// under the storage prefix (so it travels with the data file like the
// language) and applied at start; cards never touched keep the page's own
// initial state.

import { persistData } from '../bridge.js';
import { PREFIX } from '../keys.js';

const PANELS_KEY = PREFIX + 'panels';

function readOpen() {
  try {
    const v = JSON.parse(localStorage.getItem(PANELS_KEY) || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch (e) {
    return {};
  }
}

export function bindPanelMemory() {
  const open = readOpen();
  for (const el of document.querySelectorAll('details[data-panel]')) {
    const name = el.getAttribute('data-panel');
    const initial = el.open;
    if (typeof open[name] === 'boolean') el.open = open[name];
    // The browser also reports cards that open as the page loads: only a
    // state the card did not start in (or was not saved in) is news.
    el.addEventListener('toggle', () => {
      const now = readOpen();
      if (typeof now[name] === 'boolean' ? now[name] === el.open : el.open === initial) return;
      now[name] = el.open;
      try {
        localStorage.setItem(PANELS_KEY, JSON.stringify(now));
        persistData();
      } catch (e) { /* stays as it is for this visit */ }
    });
  }
}
