// How much of a statement file the page is willing to read, and the pacing of
// long reads. A file past a limit is refused whole rather than cut short: a
// statement imported in part would look complete and be wrong.

const MiB = 1024 * 1024;

export const LIMITS = {
  // A statement file as chosen (any kind). A year of a busy WeChat account is
  // a few MB; 100 MB is far beyond any real export.
  fileBytes: 100 * MiB,
  // Table rows (lines of a text file, rows of a sheet, OFX or QIF records).
  rows: 200000,
  // Cells of a sheet, counting the empty ones before each row's last: a
  // sheet of a few rows each written far to the right would fill memory.
  cells: 10000000,
  // One archive member inflated, and all members of one workbook together.
  entryBytes: 64 * MiB,
  totalBytes: 128 * MiB,
  // Members of one workbook archive; real workbooks have a few dozen.
  entries: 4096,
};

// A file the page will not read, and why. kind: 'file' (fileBytes), 'rows',
// 'cells', 'inflate' (entryBytes or totalBytes), 'encrypted' (a workbook
// behind a password). `limit` is the number that was passed, where there is one.
export class RefusedFile extends Error {
  constructor(kind, limit) {
    super('refused: ' + kind);
    this.kind = kind;
    this.limit = limit;
  }
}

// Non-empty lines of a text, counted on its bytes so that a huge file is
// refused before it is decoded; counting stops once `stop` is passed.
export function countLines(bytes, stop) {
  let n = 0;
  let start = 0;
  const len = bytes.length;
  while (start < len && n <= stop) {
    let end = bytes.indexOf(10, start);
    if (end < 0) end = len;
    let last = end - 1;
    if (last >= start && bytes[last] === 13) last--;
    if (last >= start) n++;
    start = end + 1;
  }
  return n;
}

// Occurrences of one byte, counted until `stop` is passed.
function countByte(bytes, byte, stop) {
  let n = 0;
  for (let at = bytes.indexOf(byte); at >= 0 && n <= stop; at = bytes.indexOf(byte, at + 1)) n++;
  return n;
}

// A text that a reader splits into lines (and, for a table, cells) is
// refused before it is decoded when the splitting alone would pass the
// limits: blank lines count here too, since they are split before they are
// dropped. Records of OFX-like texts span several lines, tables' rows one.
export function checkText(bytes, table) {
  const lines = (table ? 4 : 10) * LIMITS.rows;
  if (countByte(bytes, 10, lines) > lines) throw new RefusedFile('rows', LIMITS.rows);
  if (!table) return;
  if (countLines(bytes, LIMITS.rows) > LIMITS.rows) throw new RefusedFile('rows', LIMITS.rows);
  // Commas, tabs and semicolons in one pass: a search per delimiter costs
  // more than the pass once there are millions.
  let cells = 0;
  for (let i = 0, len = bytes.length; i < len; i++) {
    const b = bytes[i];
    if ((b === 0x2c || b === 0x09 || b === 0x3b) && ++cells > LIMITS.cells) throw new RefusedFile('cells', LIMITS.cells);
  }
}

const now = () => (globalThis.performance ? globalThis.performance.now() : Date.now());
// Work between two returns to the event loop: short enough for the page to
// stay responsive, long enough that the returns cost little.
const SLICE_MS = 40;

// A message to itself comes back as a task of its own, after whatever else
// waits (input, drawing, timers), without the delay browsers add to nested
// timers. (scheduler.yield would come back ahead of timers.)
function nextTask() {
  if (typeof MessageChannel === 'function' && typeof document !== 'undefined') {
    return new Promise((resolve) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { ch.port1.close(); resolve(); };
      ch.port2.postMessage(0);
    });
  }
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// A reader's pace: `await pace(fraction)` in its loop returns to the event
// loop once a slice of work is done, and reports how far the reading is
// (0…1) to opts.onProgress. Cheap enough to call every few hundred items.
export function pacer(opts) {
  const report = opts && typeof opts.onProgress === 'function' ? opts.onProgress : null;
  let last = now();
  return async function pace(fraction) {
    if (now() - last < SLICE_MS) return;
    if (report && fraction !== undefined) report(Math.max(0, Math.min(1, fraction)));
    await nextTask();
    last = now();
  };
}
