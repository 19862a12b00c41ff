// The statement import card: files dropped or chosen are read one after
// another and each file's entries go into the current book; one save, one
// redraw and one summary end the batch.

import { state } from '../state.js';
import { ingestEntries } from '../import/ingest.js';
import { readStatement } from '../import/statements.js';
import { save } from '../storage.js';
import { bindDropArea, toast } from './dom.js';
import { render } from './render.js';

function importSummary(added, dup, skip, unknown) {
  let msg = '导入完成：新增 ' + added + ' 笔';
  if (dup) msg += '，跳过重复 ' + dup + ' 笔';
  if (skip) msg += '，跳过无法识别/已关闭 ' + skip + ' 行';
  if (unknown.length) msg += '；没认出：' + unknown.join('、') + '（需要有「日期」和「金额」两列）';
  return msg;
}

export async function handleFiles(fileList) {
  const files = Array.from(fileList || []);
  if (!files.length) return;
  let added = 0;
  let dup = 0;
  let skip = 0;
  const unknown = [];
  for (const file of files) {
    const name = String(file.name || '');
    try {
      const read = await readStatement(name, new Uint8Array(await file.arrayBuffer()));
      if (!read) {
        unknown.push(name);
        continue;
      }
      const sum = ingestEntries(state.book, read.entries);
      added += sum.added;
      dup += sum.dup;
      skip += read.skipped.length + sum.skip;
    } catch (e) {
      unknown.push(name);
    }
  }
  let saved = true;
  try { save(); } catch (e) { saved = false; } // the storage layer has told the user
  render();
  if (saved) toast(importSummary(added, dup, skip, unknown));
}

// Wires this part's controls; called once at start.
export function bindImportPanel() {
  bindDropArea('drop', 'file', (files) => handleFiles(files));
}
