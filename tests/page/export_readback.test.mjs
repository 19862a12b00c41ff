// Deflating changes bytes, never cells: the workbook of a 10k-entry book read
// back by openpyxl and by LibreOffice equals, cell for cell, the stored-entry
// workbook built by the same code from the same book; both archives pass
// zipfile's CRC check. Real invoice PDFs come out of the package byte for byte.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import lib from './export_lib.js';
import fixtures from '../support/fixtures.js';
import { buildXLSX } from '../../page/js/export/workbook.js';
import { zipArchive } from '../../page/js/export/zip.js';
import { addTransfer, addTx } from '../../page/js/ledger/transactions.js';
import { emptyState } from '../../page/js/storage.js';

const { blobBytes, readWith, hasOpenpyxl } = lib;
const PACKED = new Date(2024, 4, 15, 9, 30, 0);

function soffice() {
  for (const bin of ['soffice', 'libreoffice']) {
    try {
      execFileSync(bin, ['--version'], { stdio: 'ignore' });
      return bin;
    } catch { /* next */ }
  }
  return null;
}

// Ten thousand records of every kind a book holds, with accounts, a loan,
// budgets and goals so that all six sheets are written.
function bigBook() {
  const b = emptyState();
  b.accounts.push({ id: 'card', name: '招行信用卡', type: '信用卡', initial: -2000, creditLimit: 10000, repayDay: 8 });
  const cats = ['餐饮', '交通', '购物', '住房', '娱乐', '转账还款', 'A|B'];
  for (let i = 0; i < 10000; i++) {
    const d = new Date(Date.UTC(2023, 0, 1) + (i % 500) * 86400000).toISOString().slice(0, 10);
    if (i % 37 === 0) { addTransfer(b, d, 100 + (i % 900), 'bank', 'card'); continue; }
    addTx(b, d, i % 97 ? '美团外卖 午饭 "订单" ' + i : '<&>"x\u0001 =1+' + i, Math.round(((i * 7919) % 100000) + 1) / 100,
      i % 20 ? 'out' : 'in', '手动', {
        cat: i % 20 ? cats[i % cats.length] : '工资', accountId: ['cash', 'bank', 'wechat', 'card'][i % 4], allowDup: true,
        tags: i % 5 ? [] : ['报销', '出差'], note: i % 7 ? '' : '备注, 第二行\n"引号"', reimburse: i % 11 === 0,
        ...(i % 50 === 0 ? { invoiceNo: String(24440000000000000000 + i), tax: i % 100 ? 1.23 : 0 } : {}),
      });
  }
  b.loans.push({ id: 'l1', person: '老王', dir: 'out', amount: 200, date: '2024-05-01', due: '', settled: false });
  b.catBudgets = { 餐饮: 1500, 购物: 200 };
  b.goals.push({ id: 'g1', name: '旅行', target: 5000, saved: 1250.5, deadline: '2024-12-31' });
  return b;
}

let deflated;
let stored;
test.before(async () => {
  const b = bigBook();
  deflated = await blobBytes(await buildXLSX(b, '2024-05', { now: PACKED }));
  stored = await blobBytes(await buildXLSX(b, '2024-05', { now: PACKED, store: true }));
});

test('both archives pass zipfile\'s check and hold the same parts; only the deflated one is small', () => {
  const [d, s] = [readWith('zip', deflated), readWith('zip', stored)];
  assert.equal(d.bad, null);
  assert.equal(s.bad, null);
  assert.deepEqual(d.entries.map((e) => [e.name, e.data_b64]), s.entries.map((e) => [e.name, e.data_b64]));
  assert.deepEqual(d.entries.map((e) => e.compress_type), d.entries.map(() => 8));
  assert.deepEqual(s.entries.map((e) => e.compress_type), s.entries.map(() => 0));
  for (const e of [...d.entries, ...s.entries]) assert.deepEqual(e.date_time, [2024, 5, 15, 9, 30, 0], e.name);
  assert.ok(deflated.length * 8 < stored.length, `${deflated.length} bytes against ${stored.length}`);
});

test('openpyxl reads every cell of the deflated workbook as in the stored one', { skip: !hasOpenpyxl() && 'python3-openpyxl missing' }, () => {
  const [d, s] = [readWith('xlsx', deflated), readWith('xlsx', stored)];
  assert.equal(d.sheets.length, 6);
  assert.equal(d.sheets[0].rows.length, 10000 + 2, 'header, records, total');
  assert.deepEqual(d.sheets, s.sheets);
});

const office = soffice();
test('LibreOffice converts both to the same sheets', { skip: !office && 'LibreOffice (libreoffice-calc-nogui) missing' }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ferrowick-lo-'));
  try {
    const sheets = {};
    for (const [name, bytes] of [['deflated', deflated], ['stored', stored]]) {
      const file = path.join(dir, name + '.xlsx');
      const out = path.join(dir, name);
      fs.writeFileSync(file, bytes);
      // Every sheet as its own UTF-8 CSV (the last filter token, -1).
      execFileSync(office, ['-env:UserInstallation=' + new URL('file://' + path.join(dir, 'profile')).href, '--headless',
        '--convert-to', 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1', '--outdir', out, file],
      { stdio: 'ignore', timeout: 120000 });
      sheets[name] = Object.fromEntries(fs.readdirSync(out).sort().map((f) => [f.replace(name, ''), fs.readFileSync(path.join(out, f), 'utf8')]));
    }
    assert.equal(Object.keys(sheets.deflated).length, 6, Object.keys(sheets.deflated).join(', '));
    assert.deepEqual(sheets.deflated, sheets.stored);
    const detail = Object.entries(sheets.deflated).find(([f]) => f.includes('账目明细'))[1];
    const lines = detail.split('\n').filter(Boolean);
    assert.match(lines[0], /^日期,说明,分类,收入,支出,账户/);
    assert.ok(lines.length >= 10000 + 2, lines.length + ' lines');
    assert.match(lines[lines.length - 1], /^合计,/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

fixtures.fixtureTest('real invoice PDFs come out of the package byte for byte', async () => {
  const dir = fixtures.fixture('invoices');
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.pdf')).sort();
  assert.ok(files.length >= 2);
  const pdfs = files.map((f) => [f, fs.readFileSync(path.join(dir, f))]);
  const view = readWith('zip', await blobBytes(await zipArchive(pdfs.map(([f, b]) => ['2024-05-01_店_' + f, new Uint8Array(b)]), { type: 'application/zip' })));
  assert.equal(view.bad, null);
  assert.deepEqual(view.entries.map((e) => e.name), files.map((f) => '2024-05-01_店_' + f));
  view.entries.forEach((e, i) => {
    assert.ok(Buffer.from(e.data_b64, 'base64').equals(pdfs[i][1]), e.name);
    assert.ok(e.compress_size <= e.size, e.name + ': never larger than the file');
  });
});
