// The statement import card in the page: the batch behind the drop area and
// the chooser (one save, one redraw, one summary), real files chosen as a user
// would, and the book's own CSV and Excel exports dropped back in.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadPage, makeFile } = require('./lib.js');
const { fixture, fixtureTest } = require('../support/fixtures.js');

const BOOK_KEY = 'ferrowick_v2_default';
// The page's arrays belong to its own realm; strict deep equality wants ours.
const plain = (v) => JSON.parse(JSON.stringify(v));

async function until(check) {
  for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 10));
  assert.ok(check(), 'timed out waiting');
}

// A page at a fixed clock whose downloads are kept and whose writes of the
// book to local storage are counted.
function open() {
  const downloads = [];
  const p = loadPage({
    now: '2024-03-15T10:00:00',
    storage: { ferrowick_lang: 'zh' },
    beforeRun(window) {
      const blobs = new Map();
      window.URL.createObjectURL = (blob) => { const u = 'blob:test/' + blobs.size; blobs.set(u, blob); return u; };
      window.URL.revokeObjectURL = () => {};
      window.HTMLAnchorElement.prototype.click = function () { downloads.push({ name: this.download, blob: blobs.get(this.href) }); };
    },
  });
  assert.deepEqual(p.errors.map((e) => e.message), []);
  const w = p.window;
  const doc = p.document;
  const store = w.localStorage;
  const writes = { book: 0 };
  const setItem = store.setItem;
  store.setItem = (k, v) => { if (k === BOOK_KEY) writes.book++; return setItem(k, v); };
  const book = () => p.fw.state.state.book;
  assert.equal(book().txs.length, 0);
  return {
    w,
    doc,
    fw: p.fw,
    book,
    writes,
    downloads,
    brief: () => plain(book().txs).map((t) => [t.date, t.type, t.amount, t.desc]),
    toast: () => doc.getElementById('toast').textContent,
    rows: () => doc.querySelectorAll('#tbody tr').length,
    file: (content, name) => makeFile(w, content, name),
    // Files handed to the chooser as a user picks them.
    async choose(files) {
      const input = doc.getElementById('file');
      Object.defineProperty(input, 'files', { configurable: true, value: files });
      doc.getElementById('toast').textContent = '';
      input.dispatchEvent(new w.Event('change'));
      await until(() => doc.getElementById('toast').textContent !== '');
      return doc.getElementById('toast').textContent;
    },
  };
}

test('one batch: every file in turn, one save, one redraw, one summary', async () => {
  const app = open();
  const csv = '日期,说明,金额\n2024-01-01,午饭,-30\n2024-01-02,午饭,-30\n2024-01-02,午饭,-30\n2024-01-03,坏,abc\n';
  const broken = { name: 'gone.csv', arrayBuffer: () => Promise.reject(new Error('unreadable')) };
  // The view shows every month, so the redraw shows what was added.
  app.doc.getElementById('month').value = '';
  assert.equal(app.rows(), 0);
  const toast = await app.choose([
    app.file(csv, 'a.b.TXT'),
    app.file('随便写点什么\n没有表头\n', '笔记.csv'),
    broken,
    app.file('!Type:Bank\nD1/2/24\nT-5\nPx\n^\n', 'q.QIF'),
    app.file('not a zip', 'x.XLSX'),
  ]);
  // The two identical rows are two entries; the QIF says it is a bank account's.
  assert.equal(toast, '导入完成：新增 4 笔，记入 现金、银行卡，跳过 1 行（没有金额 1）；没认出：笔记.csv、gone.csv、x.XLSX（需要有「日期」和「金额」两列）');
  assert.deepEqual(plain(app.book().txs).map((t) => [t.source, t.accountId]), [['a.b', 'cash'], ['a.b', 'cash'], ['a.b', 'cash'], ['q', 'bank']]);
  assert.equal(app.writes.book, 1);
  assert.equal(JSON.parse(app.w.localStorage.getItem(BOOK_KEY)).txs.length, 4);
  assert.equal(app.rows(), 4);
});

test('nothing recognised leaves the book as it was; an empty drop does nothing', async () => {
  const app = open();
  const toast = await app.choose([app.file(Buffer.from([0, 1, 2, 255, 254, 0]), 'binary.csv'), app.file('', 'empty.csv'), app.file('', 'e.ofx')]);
  assert.equal(app.book().txs.length, 0);
  assert.equal(toast, '导入完成：新增 0 笔；没认出：binary.csv、empty.csv、e.ofx（需要有「日期」和「金额」两列）');
  assert.equal(app.writes.book, 1);
  await app.fw['ui/import_panel'].handleFiles([]);
  await app.fw['ui/import_panel'].handleFiles(null);
  assert.equal(app.writes.book, 1);
});

test('drop area and chooser', async () => {
  const app = open();
  const { w, doc } = app;
  const drop = doc.getElementById('drop');
  const input = doc.getElementById('file');
  doc.getElementById('toast').textContent = '';
  const fire = (type, files) => {
    const e = new w.Event(type, { bubbles: true, cancelable: true });
    if (files) Object.defineProperty(e, 'dataTransfer', { value: { files } });
    drop.dispatchEvent(e);
    return e;
  };
  assert.ok(fire('dragenter').defaultPrevented);
  assert.ok(drop.classList.contains('over'));
  fire('dragleave');
  assert.ok(!drop.classList.contains('over'));
  fire('dragover');
  assert.ok(drop.classList.contains('over'));
  const dropped = fire('drop', [app.file('日期,金额\n2024-01-01,-3\n', 'd.csv')]);
  assert.ok(dropped.defaultPrevented);
  assert.ok(!drop.classList.contains('over'));
  await until(() => app.toast() !== '');
  assert.equal(app.toast(), '导入完成：新增 1 笔，记入 现金');

  let opened = 0;
  input.click = () => { opened++; };
  drop.dispatchEvent(new w.MouseEvent('click', { bubbles: true }));
  assert.equal(opened, 1);

  // The chooser's list is taken before the input is cleared.
  const values = [];
  Object.defineProperty(input, 'files', { configurable: true, value: [app.file('日期,金额\n2024-01-02,-4\n', 'c.csv')] });
  Object.defineProperty(input, 'value', { configurable: true, get: () => '', set: (v) => values.push(v) });
  input.dispatchEvent(new w.Event('change'));
  assert.deepEqual(values, ['']);
  await until(() => app.book().txs.length === 2);
  assert.deepEqual(app.brief().map((b) => b[0]), ['2024-01-01', '2024-01-02']);
});

const shared = (app, rel, name = path.basename(rel)) => app.file(fs.readFileSync(fixture(rel)), name);

fixtureTest('real files chosen: the summary counts what each reader and the dedupe found', async () => {
  const app = open();
  const cases = [
    // USD and BRL statements: never added as yuan, each into an account of its currency, made for it
    ['statements/ofxparse_checking_sgml102.ofx', '导入完成：新增 3 笔，记入 USD，新建账户 USD；USD 余额与账单不符：账上 -$59.50，账单 $100.99'],
    // Another dollar account (its own ACCTID): an account of its own
    ['statements/ofxtools_stmtrs_xml200.ofx', '导入完成：新增 2 笔，记入 USD 2，新建账户 USD 2；USD 2 余额与账单不符：账上 -$500.00，账单 $200.29'],
    ['statements/ofxparse_checking_sgml102.ofx', '导入完成：新增 0 笔，记入 USD，跳过重复 3 笔；USD 余额与账单不符：账上 -$59.50，账单 $100.99'],
    ['statements/rubyofx_bancodobrasil_cp1252.ofx', '导入完成：新增 81 笔，记入 BRL，新建账户 BRL；BRL 余额与账单不符：账上 R$6,592.75，账单 R$6,529.19'],
    ['statements/quiffen_quicken_export_autoswitch.qif', '导入完成：新增 0 笔，跳过 2 行（没有金额 2）'],
    // Rows a bank card paid go to the book's 银行卡, one a credit card the book lacks paid to an account for it
    ['statements/trim21_微信支付账单(20200830-20200906).csv', '导入完成：新增 7 笔，记入 微信、银行卡'],
    ['statements/trim21_微信支付账单(20200830-20200906).csv', '导入完成：新增 0 笔，记入 微信、银行卡，跳过重复 7 笔'],
    // A card statement into a book without a card: a card account made for it
    ['statements/deg_cmb_credit.csv', '导入完成：新增 6 笔，记入 招商银行信用卡 1234，新建账户 招商银行信用卡 1234'],
    ['statements/deg_cmb_credit.csv', '导入完成：新增 0 笔，记入 招商银行信用卡 1234，跳过重复 6 笔'],
    ['statements/deg_alipay_gbk_records.csv', '导入完成：新增 5 笔，记入 支付宝、交通银行信用卡(7449)，新建账户 交通银行信用卡(7449)，跳过 5 行（已关闭或失败 2、不计收支 3）'],
    ['statements/deg_icbc_debit_v2.csv', '导入完成：新增 11 笔，记入 银行卡，跳过 1 行（没有日期 1）'],
    ['statements/deg_icbc_debit_v2.csv', '导入完成：新增 0 笔，记入 银行卡，跳过重复 11 笔，跳过 1 行（没有日期 1）'],
  ];
  for (const [rel, want] of cases) assert.equal(await app.choose([shared(app, rel)]), want, rel);
  const bad = await app.choose([shared(app, 'statements/bad_ofxparse_decimal_error.ofx')]);
  assert.match(bad, /^导入完成：新增 0 笔，跳过 1 行（(其他币种|没有金额) 1）$/);
  const name = 'daoru_微信支付账单流水文件(20190801-20190930).xlsx';
  assert.equal(await app.choose([shared(app, 'statements/' + name, name.toUpperCase())]), '导入完成：新增 17 笔，记入 微信、银行卡，跳过 11 行（不计收支 11）');
  assert.equal(app.book().txs.length, 3 + 2 + 81 + 7 + 6 + 5 + 11 + 17);
  // The dollars (two accounts of two banks) and reais are in their own
  // accounts, none in a yuan one; the cards have theirs.
  assert.deepEqual(Array.from(app.book().accounts.slice(4), (a) => [a.name, a.type, a.currency]), [
    ['USD', '银行卡', 'USD'], ['USD 2', '银行卡', 'USD'], ['BRL', '银行卡', 'BRL'],
    ['招商银行信用卡 1234', '信用卡', 'CNY'], ['交通银行信用卡(7449)', '信用卡', 'CNY']]);
  // Nothing went to cash; the card's repayments and credit lowered its debt.
  const bal = (name) => app.fw['ledger/accounts'].accountBalance(app.book(), app.book().accounts.find((a) => a.name === name));
  assert.equal(bal('现金'), 0);
  const card = app.book().accounts.find((a) => a.name === '招商银行信用卡 1234');
  const cmb = app.book().txs.filter((t) => t.source === 'deg_cmb_credit');
  assert.deepEqual(Array.from(cmb, (t) => [t.accountId, t.type]), ['in', 'in', 'in', 'out', 'in', 'out'].map((type) => [card.id, type]));
  // The wallet paid none of what the bank cards paid (招商银行(1111), 建设银行(2222)).
  const wx = app.book().txs.filter((t) => t.source === 'trim21_微信支付账单(20200830-20200906)');
  assert.deepEqual(Array.from(wx, (t) => t.accountId), ['bank', 'bank', 'wechat', 'bank', 'bank', 'bank', 'bank']);
  assert.ok(app.book().txs.every((t) => (t.currency || 'CNY') === (app.book().accounts.find((a) => a.id === t.accountId).currency || 'CNY')));
});

// A small book with what the exports must carry back: a hand-chosen category,
// a note, a formula-like description, markup characters, a transfer.
function fillBook(app) {
  const { addTx, addTransfer } = app.fw['ledger/transactions'];
  const b = app.book();
  addTx(b, '2024-01-05', '工资到账', 8500, 'in', '手动');
  addTx(b, '2024-01-06', '午饭', 35.5, 'out', '手动', { cat: '娱乐', note: '和同事', tags: ['公司'] });
  addTx(b, '2024-01-07', '=HYPERLINK("http://x")', 12, 'out', '手动');
  addTx(b, '2024-01-09', '-冲正', 3, 'in', '手动');
  addTx(b, '2024-01-10', 'A & B <c>', 7, 'out', '手动');
  addTransfer(b, '2024-01-08', 100, 'cash', 'bank');
}
const entries = (list) => plain(list).map((t) => [t.date, t.desc, t.amount, t.type, t.cat]).sort((a, b) => (a[0] < b[0] ? -1 : 1));

test('the book\'s own CSV and Excel exports import back into another book, transfers included, totals left out', async () => {
  // The transfer comes back from its own columns; the workbook's totals row is no entry.
  for (const [button, ext] of [['exportBtn', 'csv'], ['xlsxBtn', 'xlsx']]) {
    const from = open();
    fillBook(from);
    from.doc.getElementById(button).dispatchEvent(new from.w.MouseEvent('click', { bubbles: true }));
    await until(() => from.downloads.length > 0); // the workbook is written in slices
    assert.equal(from.downloads.length, 1, ext);
    const { name, blob } = from.downloads[0];
    assert.ok(name.endsWith('.' + ext), name);
    const to = open();
    const bytes = Buffer.from(await blob.arrayBuffer());
    assert.equal(await to.choose([to.file(bytes, name)]), '导入完成：新增 6 笔', ext);
    assert.deepEqual(entries(to.book().txs), entries(from.book().txs), ext);
  }
});
