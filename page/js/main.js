// Start-up: fill the defaults, post due recurring bills, draw, translate, lock.

const FAREWELL = '青杉已退出，可以关闭这个页面了。';

function servedByHost() {
  return /^http/.test(location.protocol);
}

async function exitApp() {
  // A change still waiting for its push would miss the data file once the host is gone.
  try { await flushPushes(); } catch (e) { /* exit anyway */ }
  try { await fetch('/api/exit', { method: 'POST' }); } catch (e) { /* exit anyway */ }
  document.body.innerHTML =
    '<p style="text-align:center;padding:60px;font-family:sans-serif">' + FAREWELL + '</p>';
}

function sessionUnlocked() {
  try { return sessionStorage.getItem('ferrowick_unlocked') === '1'; } catch (e) { return false; }
}

function init() {
  $('month').value = today().slice(0, 7);
  if (budget) $('budget').value = budget;
  for (const id of ['fDate', 'rNext', 'lDate']) $(id).value = today();
  refreshSelects();
  applySettings();
  const before = txs.length;
  let posted = 0;
  try {
    posted = generateRecurring();
  } catch (e) {
    // Opened from disk with a full local storage: the entries stay in memory
    // and the storage notice below says so.
    if (!(e && e.storageWrite)) throw e;
    posted = txs.length - before;
  }
  if (servedByHost()) {
    $('exitBtn').hidden = false;
    $('exitBtn').onclick = exitApp;
  }
  render();
  applyLang(LANG, false);
  if (posted) toast('周期账单到期，已自动生成 ' + posted + ' 笔账目');
  storageStarted = true;
  const warning = takeStorageWarning();
  if (warning) toast(warning);
  if (settings.pinHash && !sessionUnlocked()) $('lockOverlay').hidden = false;
}

init();
