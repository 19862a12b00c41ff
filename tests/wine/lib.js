// The Windows executable under wine, as scripts/test-wine.sh prepares it: a
// fresh prefix (WINEPREFIX), the wrapper as FERROWICK_BIN, a stand-in
// program that logs how it was started, and the Linux build beside it.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { canConnect, startHost, waitFor } = require('../support/host');

const PREFIX = process.env.WINEPREFIX;
const STAND_IN = process.env.FERROWICK_WIN_STAND_IN;
const LINUX_BIN = process.env.FERROWICK_LINUX_BIN;
if (!PREFIX || !STAND_IN || !LINUX_BIN) throw new Error('run through scripts/test-wine.sh');

// The prefix's one user profile (wine names it after the Unix user).
const USER = fs.readdirSync(path.join(PREFIX, 'drive_c', 'users')).filter((u) => u !== 'Public')[0];

/** The file of this machine behind a Windows path of the prefix (C: or Z:). */
function unixPath(winPath) {
  const rest = winPath.slice(3).split('\\');
  if (/^z:/i.test(winPath)) return path.join('/', ...rest);
  if (/^c:/i.test(winPath)) return path.join(PREFIX, 'drive_c', ...rest);
  throw new Error(`no drive for ${winPath}`);
}

/** This machine's path as the executable sees it, through drive Z:. */
const winPath = (p) => 'Z:' + path.resolve(p).split('/').join('\\');

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-wine-'));
}

/** Reads the stand-in log: one line per started program. */
function readLog(file) {
  try { return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean); } catch { return []; }
}

/**
 * Starts the executable under wine with the Windows environment the prefix
 * gives (AppData, ProgramFiles, LOCALAPPDATA); `env` adds to it, an
 * undefined value leaves a variable out. The stand-ins log to host.standInLog.
 */
async function startExe(env = {}) {
  // A host stopped just before can go on listening for a moment (wine's
  // server lets go of the socket after the process is gone): the next one
  // starts once the port is free, or it would be taken for that one.
  await waitFor(async () => !(await canConnect()), 10000);
  const dir = tempDir();
  const standInLog = path.join(dir, 'stand-in.log');
  const host = await startHost({
    dataDir: dir,
    env: { FERROWICK_DATA: undefined, FERROWICK_BROWSER: undefined, STAND_IN_LOG: winPath(standInLog), ...env },
  });
  host.standInLog = () => readLog(standInLog);
  // The greeting is written once the port listens: it may come a moment later.
  await waitFor(async () => host.stdout().split('\n').length > 2, 10000);
  return host;
}

module.exports = { PREFIX, STAND_IN, LINUX_BIN, USER, unixPath, winPath, tempDir, readLog, startExe };
