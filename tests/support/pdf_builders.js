// Small PDF-like files for the invoice readers: just the objects and streams
// the page's own text reader looks at.
'use strict';

/** A file of PDF-like objects, each stream's data followed by a line break. */
function pdfOf(streams) {
  const parts = [Buffer.from('%PDF-1.4\n')];
  streams.forEach((data, i) => {
    const d = Buffer.isBuffer(data) ? data : Buffer.from(data, 'latin1');
    parts.push(Buffer.from(`${i + 1} 0 obj\n<< /Length ${d.length} >>\nstream\n`, 'latin1'), d,
      Buffer.from('\nendstream\nendobj\n'));
  });
  parts.push(Buffer.from('%%EOF\n'));
  return Buffer.concat(parts);
}

/** Content showing each line as a UTF-16 hex string, as the page reader reads it. */
function hexLines(lines) {
  return lines.map((l) => `BT <${Buffer.from(l, 'utf16le').swap16().toString('hex')}> Tj ET`).join('\n');
}

module.exports = { pdfOf, hexLines };
