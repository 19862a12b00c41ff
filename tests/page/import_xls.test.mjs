// Legacy Excel (.xls): workbooks written by xlwt, and record streams built
// here in compound files built here, so that each record kind, each number
// encoding and each damaged structure can be shown on its own; then the HTML
// and XML files that banks also name .xls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { formatKind, isCompoundFile, numberText, parseXLS } from '../../page/js/import/xls.js';
import { RefusedFile } from '../../page/js/import/limits.js';
import { readStatement } from '../../page/js/import/statements.js';
import { htmlTableRows, markupKind, spreadsheetXmlRows } from '../../page/js/import/html_table.js';

const OWN = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'import');
const brief = (entries) => entries.map((e) => [e.date, e.type, e.amount, e.desc]);

// ---- a compound file writer ------------------------------------------------------

// streams: [{ name, data }]. Streams under 4096 bytes go to the mini stream,
// as real writers put them. opts.fat(fat) may bend the FAT before it is
// written; opts.v4 writes sectors of 4096 bytes (version 4) instead of 512.
function compound(streams, opts = {}) {
  const SEC = opts.v4 ? 4096 : 512;
  const sectors = []; // Buffers of 512
  const fat = [];
  const chainOf = (buf) => {
    const n = Math.max(1, Math.ceil(buf.length / SEC));
    const first = sectors.length;
    for (let i = 0; i < n; i++) {
      const s = Buffer.alloc(SEC);
      buf.copy(s, 0, i * SEC, Math.min(buf.length, (i + 1) * SEC));
      sectors.push(s);
      fat.push(i === n - 1 ? 0xfffffffe : first + i + 1);
    }
    return first;
  };
  const mini = [];
  const miniFat = [];
  const entries = [];
  for (const st of streams) {
    const data = Buffer.from(st.data);
    if (data.length < 4096) {
      const n = Math.max(1, Math.ceil(data.length / 64));
      const first = mini.length;
      for (let i = 0; i < n; i++) {
        const m = Buffer.alloc(64);
        data.copy(m, 0, i * 64, Math.min(data.length, (i + 1) * 64));
        mini.push(m);
        miniFat.push(i === n - 1 ? 0xfffffffe : first + i + 1);
      }
      entries.push({ name: st.name, start: first, size: data.length });
    } else {
      entries.push({ name: st.name, start: chainOf(data), size: data.length });
    }
  }
  const miniBuf = Buffer.concat(mini);
  const miniStart = mini.length ? chainOf(miniBuf) : 0xfffffffe;
  const u32s = (list) => { const b = Buffer.alloc(Math.max(SEC, Math.ceil(list.length * 4 / SEC) * SEC), 0xff); list.forEach((v, i) => b.writeUInt32LE(v >>> 0, i * 4)); return b; };
  const miniFatStart = miniFat.length ? chainOf(u32s(miniFat)) : 0xfffffffe;
  const dirEntry = (name, type, start, size, child) => {
    const e = Buffer.alloc(128);
    const n = Buffer.from(name + '\0', 'utf16le');
    n.copy(e, 0);
    e.writeUInt16LE(n.length, 0x40);
    e[0x42] = type;
    e.writeUInt32LE(0xffffffff, 0x44);
    e.writeUInt32LE(0xffffffff, 0x48);
    e.writeUInt32LE(child, 0x4c);
    e.writeUInt32LE(start >>> 0, 0x74);
    e.writeUInt32LE(size, 0x78);
    return e;
  };
  // Siblings are left unlinked: readers that walk the list, as the page does,
  // find every entry; the tree is no part of what is tested here.
  const dir = Buffer.concat([dirEntry('Root Entry', 5, miniStart, miniBuf.length, entries.length ? 1 : 0xffffffff),
    ...entries.map((e) => dirEntry(e.name, 2, e.start, e.size, 0xffffffff))]);
  const dirStart = chainOf(dir);
  // The FAT itself: enough sectors to map every sector, its own included.
  let fatSecs = 1;
  while ((sectors.length + fatSecs) > fatSecs * (SEC / 4)) fatSecs++;
  const fatFirst = sectors.length;
  for (let i = 0; i < fatSecs; i++) { sectors.push(Buffer.alloc(SEC)); fat.push(0xfffffffd); }
  if (opts.fat) opts.fat(fat, entries);
  const fatBuf = u32s(fat);
  for (let i = 0; i < fatSecs; i++) fatBuf.copy(sectors[fatFirst + i], 0, i * SEC, (i + 1) * SEC);
  const h = Buffer.alloc(SEC);
  Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]).copy(h, 0);
  h.writeUInt16LE(0x3e, 0x18);
  h.writeUInt16LE(opts.v4 ? 4 : 3, 0x1a);
  h.writeUInt16LE(0xfffe, 0x1c);
  h.writeUInt16LE(opts.v4 ? 12 : 9, 0x1e);
  h.writeUInt16LE(6, 0x20);
  h.writeUInt32LE(fatSecs, 0x2c);
  h.writeUInt32LE(dirStart, 0x30);
  h.writeUInt32LE(4096, 0x38);
  h.writeUInt32LE(miniFatStart >>> 0, 0x3c);
  h.writeUInt32LE(miniFat.length ? Math.ceil(miniFat.length * 4 / SEC) : 0, 0x40);
  h.writeUInt32LE(0xfffffffe, 0x44);
  for (let i = 0; i < 109; i++) h.writeUInt32LE(i < fatSecs ? fatFirst + i : 0xffffffff, 0x4c + i * 4);
  return Buffer.concat([h, ...sectors]);
}

// ---- BIFF records ------------------------------------------------------------------

const rec = (type, ...parts) => {
  const body = Buffer.concat(parts.map((p) => (Buffer.isBuffer(p) ? p : Buffer.from(p))));
  const h = Buffer.alloc(4);
  h.writeUInt16LE(type, 0);
  h.writeUInt16LE(body.length, 2);
  return Buffer.concat([h, body]);
};
const u16 = (...v) => { const b = Buffer.alloc(2 * v.length); v.forEach((x, i) => b.writeUInt16LE(x, 2 * i)); return b; };
const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v >>> 0); return b; };
const f64 = (v) => { const b = Buffer.alloc(8); b.writeDoubleLE(v); return b; };
// BIFF8 strings: Latin-1 when every character fits, else UTF-16.
const str8 = (s) => {
  const wide = /[^\x00-\xff]/.test(s);
  return Buffer.concat([u16(s.length), Buffer.from([wide ? 1 : 0]), Buffer.from(s, wide ? 'utf16le' : 'latin1')]);
};
const bof = (dt, version = 0x0600) => rec(0x0809, u16(version, dt), Buffer.alloc(12));
const EOF = rec(0x000a);
const cell = (type, row, col, xf, ...rest) => rec(type, u16(row, col, xf), ...rest);
// RK encodings: integers shifted by 2 with bit 1 set, or a double's high 32 bits; bit 0 divides by 100.
const rkInt = (n, div100) => u32(((n << 2) | 2 | (div100 ? 1 : 0)) >>> 0);
const rkFloat = (v, div100) => { const b = f64(v); return u32((b.readUInt32LE(4) & 0xfffffffc) | (div100 ? 1 : 0)); };

// A workbook stream: globals (with `globals` records after the formats and
// XFs), sheet records, and the sheet's position filled into BOUNDSHEET.
function workbook({ globals = [], sheets = [[]], formats = [[164, 'yyyy"年"m"月"d"日"'], [165, '[$-804]h:mm;@'], [166, '#,##0.00_);[Red](#,##0.00)']], xfs = [0, 14, 22, 164, 165, 166, 20], version = 0x0600, boundsheetKinds } = {}) {
  const head = [bof(0x0005, version), ...globals,
    ...formats.map(([id, code]) => rec(0x041e, u16(id), version === 0x0600 ? str8(code) : Buffer.concat([Buffer.from([code.length]), Buffer.from(code, 'latin1')]))),
    ...xfs.map((fmt) => rec(0x00e0, u16(0, fmt), Buffer.alloc(16)))];
  const kinds = boundsheetKinds || sheets.map(() => 0);
  const bs = (pos, kind) => rec(0x0085, u32(pos), Buffer.from([0, kind]), Buffer.from([1, 0]), Buffer.from('S'));
  let size = Buffer.concat(head).length + kinds.length * bs(0, 0).length + EOF.length;
  const bodies = sheets.map((records) => Buffer.concat([bof(kinds.length ? 0x0010 : 0x0010, version), ...records, EOF]));
  const positions = [];
  for (const b of bodies) { positions.push(size); size += b.length; }
  return Buffer.concat([...head, ...kinds.map((k, i) => bs(positions[i] === undefined ? 0 : positions[i], k)), EOF, ...bodies]);
}

const xls = (opts, streamName = 'Workbook') => compound([{ name: streamName, data: workbook(opts) }]);

// ---- tests ------------------------------------------------------------------------

test('xlwt workbooks: first sheet, strings, numbers, and dates by their cell formats', async () => {
  const want = [
    ['中国建设银行个人活期账户交易明细'],
    ['账号：6217 **** 1234'],
    ['交易日期', '交易时间', '记账时间', '摘要', '对方户名', '收入金额', '支出金额', '余额', '备注'],
    ['2024-01-05', '12:30:15', '2024-01-05 12:30:15', '消费', '美团 & 点评', '', '36.5', '963.5', '外卖'],
    ['2024-01-06', '09:00:00', '2024-01-06 09:00:00', '工资', 'ABC公司', '8000', '', '8963.5'],
    ['2024-01-07', '23:59:59', '2024-01-07 23:59:59', '转账', 'Zoë Müller', '', '0.3', '8963.2', 'UTF-16 and Latin-1 side by side'],
    // A whole number under General stays a number, not a date.
    ['合计', '', '', '', '', '', '20240108'],
  ];
  // The 1904 date system stores other serial numbers for the same days.
  for (const name of ['xlwt_bank.xls', 'xlwt_bank_1904.xls']) {
    assert.deepEqual(await parseXLS(fs.readFileSync(path.join(OWN, name))), want, name);
  }
  const read = await readStatement('建行明细.XLS', fs.readFileSync(path.join(OWN, 'xlwt_bank.xls')));
  assert.deepEqual(brief(read.entries), [
    ['2024-01-05', 'out', 36.5, '美团 & 点评 · 消费'],
    ['2024-01-06', 'in', 8000, 'ABC公司 · 工资'],
    ['2024-01-07', 'out', 0.3, 'Zoë Müller · 转账'],
  ]);
  assert.ok(read.entries.every((e) => e.source === '建行明细'));
});

// Debian's python, where python3-xlwt lives (scripts/deps.sh --test).
const PYTHON = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const xlwtMissing = (() => {
  try { execFileSync(PYTHON, ['-c', 'import xlwt'], { stdio: 'ignore' }); return null; } catch { return 'python3-xlwt is not installed (scripts/deps.sh --test)'; }
})();

test('an xlwt bill of 3000 rows: shared strings over many CONTINUE records, split strings included', { skip: xlwtMissing && process.env.CI !== 'true' ? xlwtMissing : false }, async () => {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'xls-')), 'many.xls');
  execFileSync(PYTHON, [path.join(OWN, 'make_xls.py'), 'many', file, '3000']);
  const bytes = fs.readFileSync(file);
  const rows = await parseXLS(bytes);
  assert.equal(rows.length, 3001);
  const wrong = [];
  for (let i = 0; i < 3000; i++) {
    const r = rows[i + 1];
    const want = [`商户${i}号店铺名称比较长一点`, `order ${i} with a longer ascii description`, i % 7 ? '支出' : '收入', 'T' + String(i).padStart(12, '0')];
    if (JSON.stringify([r[1], r[2], r[3], r[5]]) !== JSON.stringify(want)) wrong.push(i);
  }
  assert.deepEqual(wrong, []);
  assert.deepEqual(rows[2], ['2024-01-01 00:37:00', '商户1号店铺名称比较长一点', 'order 1 with a longer ascii description', '支出', '1.14', 'T000000000001']);
  const read = await readStatement('many.xls', bytes);
  assert.equal(read.entries.length, 3000);
  assert.equal(new Set(read.entries.map((e) => e.sourceId)).size, 3000);
});

test('cell records: RK and MULRK encodings, labels, booleans, errors, formulas and their string results', async () => {
  const sheet = [
    cell(0x0204, 0, 0, 0, str8('日期')), cell(0x0204, 0, 1, 0, str8('金额')), cell(0x00d6, 0, 2, 0, str8('说明'), u16(0)),
    // MULRK: row 1, columns 0…3, each with its own XF; then the last column.
    rec(0x00bd, u16(1, 0), u16(1), rkInt(45292), u16(0), rkInt(-12345, true), u16(0), rkFloat(2.5), u16(0), rkFloat(1234.5, true), u16(3)),
    cell(0x027e, 2, 0, 2, rkFloat(45292.75)),
    cell(0x0203, 2, 1, 5, f64(-0.1 - 0.2)),
    cell(0x0205, 2, 2, 0, Buffer.from([1, 0])),
    cell(0x0205, 2, 3, 0, Buffer.from([0x07, 1])),
    // FORMULA with a number result under a custom date format, then one whose
    // string result follows in a STRING record.
    cell(0x0006, 3, 0, 3, f64(45300), u16(0), u32(0), u16(0)),
    cell(0x0006, 3, 1, 0, Buffer.from([0, 0, 0, 0, 0, 0, 0xff, 0xff]), u16(0), u32(0), u16(0)),
    rec(0x0207, str8('公式文本')),
    cell(0x0006, 3, 2, 0, Buffer.from([1, 0, 1, 0, 0, 0, 0xff, 0xff]), u16(0), u32(0), u16(0)),
    cell(0x0006, 3, 3, 6, f64(0.5), u16(0), u32(0), u16(0)),
    // Blank cells write nothing; a later cell replaces an earlier one.
    cell(0x0201, 4, 5, 0), rec(0x00be, u16(4, 6), u16(0, 0), u16(7)),
    cell(0x0204, 4, 1, 0, str8('先')), cell(0x0204, 4, 1, 0, str8('后')),
    cell(0x0203, 5, 0, 4, f64(0.75)),
  ];
  assert.deepEqual(await parseXLS(xls({ sheets: [sheet] })), [
    ['日期', '金额', '说明'],
    ['2024-01-01', '-123.45', '2.5', '12.345'],
    ['2024-01-01 18:00:00', '-0.3', '1', '#DIV/0!'],
    ['2024-01-09', '公式文本', '1', '12:00:00'],
    ['', '后'],
    ['18:00:00'],
  ]);
});

test('number formats: which show dates, which times, and which neither', () => {
  const cases = [
    ['General', ''], ['0.00', ''], ['#,##0.00_);[Red](#,##0.00)', ''], ['"¥"#,##0.00', ''], ['[$CNY] #,##0.00', ''],
    ['0.00E+00', ''], ['@', ''], ['"日期"0', ''], ['\\d0', ''], ['[DBNum1]General', ''], ['0%', ''],
    ['yyyy-mm-dd', 'date'], ['yyyy"年"m"月"d"日"', 'date'], ['[$-804]yyyy/m/d;@', 'date'], ['mmm-yy', 'date'], ['m/d/yy', 'date'],
    ['yyyy-mm-dd hh:mm:ss', 'datetime'], ['m/d/yy h:mm', 'datetime'],
    ['h:mm AM/PM', 'time'], ['[h]:mm:ss', 'time'], ['mm:ss', 'time'], ['[$-804]h"时"mm"分"', 'time'],
  ];
  for (const [code, want] of cases) assert.equal(formatKind(code), want, code);
  assert.deepEqual([numberText(0.1 + 0.2), numberText(-12.5), numberText(1e21), numberText(8000)], ['0.3', '-12.5', '1e+21', '8000']);
});

test('workbook globals: the first worksheet after a chart, the 1904 system, built-in date formats, BIFF5 text in its code page', async () => {
  const dateCell = (xf) => [cell(0x0203, 0, 0, xf, f64(45292))];
  // The first BOUNDSHEET is a chart; the worksheet after it is read.
  assert.deepEqual(await parseXLS(xls({ sheets: [[cell(0x0204, 0, 0, 0, str8('chart'))], [cell(0x0204, 0, 0, 0, str8('sheet'))]], boundsheetKinds: [2, 0] })), [['sheet']]);
  // DATEMODE 1: serial 45292 is four years and a day later.
  assert.deepEqual(await parseXLS(xls({ globals: [rec(0x0022, u16(1))], sheets: [dateCell(1)] })), [['2028-01-02']]);
  // Serial 1 is 1900-01-01 in the 1900 system (which counts a 29 February 1900).
  assert.deepEqual(await parseXLS(xls({ sheets: [[cell(0x0203, 0, 0, 1, f64(1)), cell(0x0203, 0, 1, 1, f64(61))]] })), [['1900-01-01', '1900-03-01']]);
  // An XF naming a format beyond the table and the built-ins reads as General.
  assert.deepEqual(await parseXLS(xls({ xfs: [0, 14, 199], sheets: [[cell(0x0203, 0, 0, 2, f64(45292))]] })), [['45292']]);
  // BIFF5 (Excel 95) in a "Book" stream: byte strings in the workbook's code page.
  const gbk = Buffer.from([0xbd, 0xbb, 0xd2, 0xd7]); // 交易
  const biff5 = xls({ version: 0x0500, globals: [rec(0x0042, u16(936))], formats: [[164, 'yyyy-mm-dd']], xfs: [0, 164],
    sheets: [[cell(0x0204, 0, 0, 0, u16(gbk.length), gbk), cell(0x0203, 0, 1, 1, f64(45292))]] }, 'Book');
  assert.deepEqual(await parseXLS(biff5), [['交易', '2024-01-01']]);
});

test('compound files: the mini stream, big streams through the FAT, and damage', async () => {
  const sheet = [cell(0x0204, 0, 0, 0, str8('日期')), cell(0x0204, 0, 1, 0, str8('金额')), cell(0x0203, 1, 0, 1, f64(45292)), cell(0x0203, 1, 1, 0, f64(-9.9))];
  const small = xls({ sheets: [sheet] });
  // A stream of 4096 bytes and more lives in regular sectors.
  const pad = Array.from({ length: 400 }, (_, i) => cell(0x0203, 10 + i, 5, 0, f64(i)));
  const big = xls({ sheets: [[...sheet, ...pad]] });
  assert.ok(small.length < 4096 && big.length > 8192);
  assert.deepEqual((await parseXLS(small)), [['日期', '金额'], ['2024-01-01', '-9.9']]);
  assert.deepEqual((await parseXLS(big)).slice(0, 2), [['日期', '金额'], ['2024-01-01', '-9.9']]);
  // Version 4 files: sectors of 4096 bytes, the mini stream as before.
  for (const data of [workbook({ sheets: [sheet] }), workbook({ sheets: [[...sheet, ...pad]] })]) {
    assert.deepEqual((await parseXLS(compound([{ name: 'Workbook', data }], { v4: true }))).slice(0, 2), [['日期', '金额'], ['2024-01-01', '-9.9']]);
  }
  const bigData = workbook({ sheets: [[...sheet, ...pad]] });
  const loop = compound([{ name: 'Workbook', data: bigData }], { fat: (fat, entries) => { fat[entries[0].start + 2] = entries[0].start; } });
  const cases = {
    'not a compound file': Buffer.from('日期,金额\n'),
    'cut short': big.subarray(0, 1536),
    'a FAT chain that loops': loop,
    'no workbook stream': compound([{ name: 'Other', data: bigData }]),
    'no worksheet': compound([{ name: 'Workbook', data: Buffer.concat([bof(5), EOF]) }]),
    'sector size neither 512 nor 4096': Buffer.concat([small.subarray(0, 0x1e), Buffer.from([7, 0]), small.subarray(0x20)]),
  };
  for (const [name, bytes] of Object.entries(cases)) {
    await assert.rejects(parseXLS(bytes), (e) => !(e instanceof RefusedFile), name);
  }
  assert.ok(isCompoundFile(small) && !isCompoundFile(Buffer.from('PK\x03\x04')));
  // Password-protected workbooks are refused with their own reason: an .xls
  // with FILEPASS, and an .xlsx, which is then a compound file with the package encrypted inside.
  const locked = (e) => e instanceof RefusedFile && e.kind === 'encrypted';
  await assert.rejects(parseXLS(xls({ globals: [rec(0x002f, u16(1), Buffer.alloc(52))] })), locked);
  await assert.rejects(readStatement('locked.xlsx', compound([{ name: 'EncryptionInfo', data: Buffer.alloc(200) }, { name: 'EncryptedPackage', data: Buffer.alloc(5000) }])), locked);
});

test('a sheet written at its last column in every row is refused by its cells, not read into memory', async () => {
  const wide = Array.from({ length: 65536 }, (_, r) => cell(0x0203, r, 255, 0, f64(r)));
  await assert.rejects(parseXLS(xls({ sheets: [wide] })), (e) => e instanceof RefusedFile && e.kind === 'cells');
  // Columns past BIFF8's last (IV) are damage and left out.
  assert.deepEqual(await parseXLS(xls({ sheets: [[cell(0x0203, 0, 0, 0, f64(1)), cell(0x0203, 0, 300, 0, f64(2))]] })), [['1']]);
});

test('an .xls by content whatever its name, and an .xlsx named .xls', async () => {
  const sheet = [cell(0x0204, 0, 0, 0, str8('交易日期')), cell(0x0204, 0, 1, 0, str8('交易金额')), cell(0x0203, 1, 0, 1, f64(45292)), cell(0x0203, 1, 1, 0, f64(-9.9))];
  for (const name of ['a.xls', 'a.xlsx', 'a.csv', 'a']) {
    const read = await readStatement(name, xls({ sheets: [sheet] }));
    assert.deepEqual(brief(read.entries), [['2024-01-01', 'out', 9.9, '账单导入']], name);
  }
  const xlsx = fs.readFileSync(path.join(OWN, 'openpyxl_bank.xlsx'));
  assert.equal((await readStatement('bank.xls', xlsx)).entries.length, 2);
});

test('what banks also save as .xls: an HTML table, an Excel 2003 XML workbook', async () => {
  const html = `<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-8"><style>td { mso-number-format:"\\@"; }</style>
<script>var t = "<table><tr><td>not this</td></tr></table>";</script></head><body><!-- <table><tr><td>nor this</td></tr></table> -->
<table border=1><tr><td colspan="3">中国银行借记卡交易明细</td><td>第1页</td></tr>
<tr><th>交易日期</th><th>摘要</th><th>交易金额</th><th>余额</th></tr>
<tr><td>2024-01-05</td><td>消费&nbsp;&amp;<br>购物</td><td x:num>-36.50</td><td>963.50</td>
<tr><TD>2024-01-06<TD><span style="color:red">工资</span><td>8,000.00</td><td>8963.50</td></tr>
</table></body></html>`;
  assert.deepEqual(htmlTableRows(html), [
    ['中国银行借记卡交易明细', '', '', '第1页'],
    ['交易日期', '摘要', '交易金额', '余额'],
    ['2024-01-05', '消费 & 购物', '-36.50', '963.50'],
    ['2024-01-06', '工资', '8,000.00', '8963.50'],
  ]);
  const xml = `<?xml version="1.0"?>
<?mso-application progid="Excel.Sheet"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet" xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
<Worksheet ss:Name="明细"><Table>
<Row><Cell><Data ss:Type="String">交易时间</Data></Cell><Cell><Data ss:Type="String">交易金额</Data></Cell><Cell ss:Index="4"><Data ss:Type="String">摘要</Data></Cell></Row>
<Row ss:Index="3"><Cell><Data ss:Type="DateTime">2024-01-05T12:30:00.000</Data></Cell><Cell ss:StyleID="s1"><Data ss:Type="Number">-12.5</Data></Cell><Cell/><Cell><Data ss:Type="String">A &amp; B</Data></Cell></Row>
</Table></Worksheet><Worksheet ss:Name="second"><Table><Row><Cell><Data ss:Type="String">not read</Data></Cell></Row></Table></Worksheet></Workbook>`;
  assert.deepEqual(spreadsheetXmlRows(xml), [
    ['交易时间', '交易金额', '', '摘要'],
    [],
    ['2024-01-05T12:30:00.000', '-12.5', '', 'A & B'],
  ]);
  const kinds = [[html, 'html'], [xml, 'xml'], ['\ufeff  <table><tr>', 'html'], ['<?xml version="1.0"?><Workbook>', 'xml'], ['日期,金额', ''], ['<?xml version="1.0"?><other/>', '']];
  for (const [text, want] of kinds) assert.equal(markupKind(text), want, text.slice(0, 30));
  // GBK bytes, as such pages are often written, read like any text file.
  const gbk = Buffer.concat([Buffer.from('<table><tr><td>'), Buffer.from([0xbd, 0xbb, 0xd2, 0xd7, 0xc8, 0xd5, 0xc6, 0xda]), Buffer.from('</td><td>'),
    Buffer.from([0xbd, 0xf0, 0xb6, 0xee]), Buffer.from('</td></tr><tr><td>20240107</td><td>-5</td></tr></table>')]);
  for (const [name, bytes] of [['boc.xls', Buffer.from(html)], ['x.xls', Buffer.from(xml)], ['gbk.xls', gbk]]) {
    const read = await readStatement(name, bytes);
    assert.ok(read && read.entries.length > 0, name);
  }
  assert.deepEqual(brief((await readStatement('boc.xls', Buffer.from(html))).entries), [['2024-01-05', 'out', 36.5, '消费 & 购物'], ['2024-01-06', 'in', 8000, '工资']]);
  assert.deepEqual(brief((await readStatement('gbk.xls', gbk)).entries), [['2024-01-07', 'out', 5, '账单导入']]);
});
