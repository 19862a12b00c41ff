// Statements that banks save with an Excel name but write as text: an HTML
// page holding a table (what a spreadsheet's "save as web page" and many
// bank sites give), or an Excel 2003 XML workbook (SpreadsheetML). Both
// become rows of cell texts, first table or first worksheet only.

import { LIMITS, RefusedFile } from './limits.js';

// 'html', 'xml' (SpreadsheetML) or '' for a decoded text's beginning.
export function markupKind(text) {
  const head = String(text).slice(0, 4096).replace(/^\ufeff/, '').trimStart();
  if (!head.startsWith('<')) return '';
  if (/<\?mso-application\s+progid="Excel\.Sheet"/i.test(head) || (/^<\?xml/i.test(head) && /<(?:ss:)?Workbook[\s>]/.test(head))) return 'xml';
  if (/<(?:html|table|body|head|meta|!doctype\s+html)[\s>]/i.test(head) || /<table[\s>]/i.test(String(text).slice(0, 65536))) return 'html';
  return '';
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ', yen: '¥' };

function entityText(s) {
  return s.replace(/&(?:#[xX]([0-9a-fA-F]{1,6})|#(\d{1,7})|([a-zA-Z]+));/g, (m, hex, dec, name) => {
    const cp = hex ? parseInt(hex, 16) : dec ? parseInt(dec, 10) : -1;
    if (cp >= 0) return cp <= 0x10ffff ? String.fromCodePoint(cp) : '';
    return Object.prototype.hasOwnProperty.call(ENTITIES, name.toLowerCase()) ? ENTITIES[name.toLowerCase()] : m;
  });
}

// A cell's markup as the text a browser shows: tags gone, line breaks and
// runs of white space one space.
function cellText(markup) {
  return entityText(markup.replace(/<br\s*\/?>/gi, ' ').replace(/<[^>]*>/g, '')).replace(/\s+/g, ' ').trim();
}

function push(rows, row) {
  if (rows.length >= LIMITS.rows) throw new RefusedFile('rows', LIMITS.rows);
  rows.push(row);
}

// The rows of the first table that has any; a cell spanning columns keeps
// the columns after it empty, so that the columns below stay in line.
export function htmlTableRows(text) {
  const s = String(text).replace(/<!--[\s\S]*?-->/g, '').replace(/<(script|style)[\s>][\s\S]*?<\/\1>/gi, '');
  // Counted before the text is split into rows and cells.
  let rowTags = 0;
  let cellTags = 0;
  const tags = /<t([rdh])[\s>]/gi;
  for (let m = tags.exec(s); m; m = tags.exec(s)) {
    if (m[1] === 'r' || m[1] === 'R') {
      if (++rowTags > LIMITS.rows) throw new RefusedFile('rows', LIMITS.rows);
    } else if (++cellTags > LIMITS.cells) throw new RefusedFile('cells', LIMITS.cells);
  }
  let cells = 0;
  const tables = s.split(/<table[\s>]/i).slice(1);
  for (const table of tables) {
    const body = table.split(/<\/table>/i)[0];
    const rows = [];
    for (const tr of body.split(/<tr[\s>]/i).slice(1)) {
      const part = tr.split(/<\/tr>/i)[0];
      const row = [];
      const re = /<t[dh](\s[^>]*)?>([\s\S]*?)(?=<\/t[dh]>|<t[dh][\s>]|$)/gi;
      let m;
      while ((m = re.exec(part))) {
        row.push(cellText(m[2]));
        const span = /\scolspan\s*=\s*["']?(\d+)/i.exec(m[1] || '');
        for (let k = 1; span && k < Math.min(Number(span[1]), 256); k++) row.push('');
      }
      cells += row.length;
      if (cells > LIMITS.cells) throw new RefusedFile('cells', LIMITS.cells);
      push(rows, row);
    }
    if (rows.length) return rows;
  }
  return [];
}

// The rows of the first Worksheet: Row and Cell elements, ss:Index moving a
// row or cell to its place, the Data element's text as the value.
export function spreadsheetXmlRows(text) {
  const sheet = /<(?:ss:)?Worksheet[\s>]([\s\S]*?)<\/(?:ss:)?Worksheet>/.exec(String(text));
  if (!sheet) return [];
  const rows = [];
  let cells = 0;
  const rowRe = /<(?:ss:)?Row(\s[^>]*)?(?:\/>|>([\s\S]*?)<\/(?:ss:)?Row>)/g;
  let m;
  while ((m = rowRe.exec(sheet[1]))) {
    const index = /\sss:Index="(\d+)"/.exec(m[1] || '');
    if (index) while (rows.length < Math.min(Number(index[1]) - 1, LIMITS.rows)) push(rows, []);
    const row = [];
    const cellRe = /<(?:ss:)?Cell(\s[^>]*)?(?:\/>|>([\s\S]*?)<\/(?:ss:)?Cell>)/g;
    let c;
    while ((c = cellRe.exec(m[2] || ''))) {
      const at = /\sss:Index="(\d+)"/.exec(c[1] || '');
      if (at) while (row.length < Math.min(Number(at[1]) - 1, 16384)) row.push('');
      const data = /<(?:ss:)?Data[^>]*>([\s\S]*?)<\/(?:ss:)?Data>/.exec(c[2] || '');
      row.push(data ? cellText(data[1]) : '');
      if (cells + row.length > LIMITS.cells) throw new RefusedFile('cells', LIMITS.cells);
    }
    cells += row.length;
    push(rows, row);
  }
  return rows;
}
