// The page's side of the host: the exit button and its farewell, and the
// pushes sent when the page is hidden or goes.

import { KEEPALIVE_MAX_BYTES, flushPushes, hasUnconfirmed, keepPending, saveStatus, sendPendingPush, sendUnloadSnapshot } from '../bridge.js';
import { $ } from './dom.js';

const FAREWELL = '青杉已退出，可以关闭这个页面了。';

async function exitApp() {
  // A change still waiting for its push would miss the data file once the host is gone.
  try { await flushPushes(); } catch (e) { /* exit anyway */ }
  try { await fetch('/api/exit', { method: 'POST' }); } catch (e) { /* exit anyway */ }
  document.body.innerHTML =
    '<p style="text-align:center;padding:60px;font-family:sans-serif">' + FAREWELL + '</p>';
}

// `served`: the page came from the host; `synced`: the bridge took in the
// host's answer at start (startBridge), so pushes on hiding and leaving apply.
export function bindHost(served, synced) {
  if (synced) {
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') sendPendingPush();
    });
    window.addEventListener('pagehide', sendUnloadSnapshot);
    // Changes that cannot go now (the host failed them, another window
    // writes the book, or the book is too large for a request that outlives
    // the page) would be left behind: the browser asks first. So it does
    // while they are not yet in IndexedDB: the last request can still be
    // refused (another browser wrote the file) when no page is left to merge.
    window.addEventListener('beforeunload', (e) => {
      const s = saveStatus();
      if (!hasUnconfirmed() || (!s.problem && s.writer && s.kept && s.bytes <= KEEPALIVE_MAX_BYTES)) return;
      keepPending();
      e.preventDefault();
      e.returnValue = '';
    });
  }
  if (served) {
    $('exitBtn').hidden = false;
    $('exitBtn').onclick = exitApp;
  }
}
