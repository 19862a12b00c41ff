// The book's own CSV and Excel exports read back: in every display language
// they give the records they were made from, transfers and accounts
// included; the same file twice adds nothing; days the calendar lacks and
// crafted date cells are skipped and counted; files of the previous version
// still import.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buildCSV } from '../../page/js/export/csv_print.js';
import { buildXLSX } from '../../page/js/export/workbook.js';
import { readStatement } from '../../page/js/import/statements.js';
import { readOwnCSV, readOwnRows } from '../../page/js/import/own_export.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { accountName, addTransfer, addTx, copyTx, freeKey, isCounted, txKey } from '../../page/js/ledger/transactions.js';
import { allCats } from '../../page/js/ledger/categories.js';
import { emptyState } from '../../page/js/storage.js';
import { LOCALES, setLang } from '../../page/js/i18n.js';

const LANGS = Object.keys(LOCALES);

// Every kind of record a book holds: income and expense with tags, notes of
// several lines, quotes and commas, to be reimbursed, invoice and tax (0
// too); a transfer into an account of the user's own; repayments in 转账还款
// both ways; custom categories (one named like a platform's, 房租); two
// identical entries on one day; texts a spreadsheet would run; an entry whose
// account was deleted; a statement's entry with its id and a copy, whose keys
// the export does not carry.
function fullBook() {
  const b = emptyState();
  b.accounts.push({ id: 'card', name: '招行信用卡', type: '信用卡', initial: -300, creditLimit: 5000, repayDay: 8 });
  b.accounts.push({ id: 'odd', name: '=HYPERLINK("x")', type: '其他', initial: 0 });
  b.customCats = { in: ['奖学金'], out: ['房租'] };
  addTx(b, '2024-05-01', '工资到账', 8500, 'in', '手动', { cat: '工资', accountId: 'bank', tags: ['月薪', '固定'], note: '第一行\n第二行 "引号", 逗号' });
  addTx(b, '2024-05-02', '午饭', 36.5, 'out', '一句话', { cat: '餐饮', accountId: 'card', reimburse: true, invoiceNo: '0012', tax: 0 });
  addTx(b, '2024-05-02', '咖啡', 15.9, 'out', '手动', { cat: '餐饮', accountId: 'wechat' });
  addTx(b, '2024-05-02', '咖啡', 15.9, 'out', '手动', { cat: '餐饮', accountId: 'wechat', key: freeKey(b, '2024-05-02', '咖啡', 15.9, 'out').key });
  addTransfer(b, '2024-05-03', 500, 'bank', 'card');
  addTx(b, '2024-05-04', '还信用卡', 3000, 'out', '手动', { cat: '转账还款', accountId: 'bank' });
  addTx(b, '2024-05-04', '信用卡还款', 3000, 'in', '手动', { cat: '转账还款', accountId: 'card' });
  addTx(b, '2024-05-05', '五月房租', 2500, 'out', '手动', { cat: '房租', accountId: 'bank', tax: 1.5, note: '@房东' });
  addTx(b, '2024-05-06', '奖学金', 1000, 'in', '手动', { cat: '奖学金', accountId: 'alipay', tags: ['-学校'] });
  addTx(b, '2024-05-07', '=1+1', 1, 'out', '手动', { cat: '其他支出', accountId: 'odd', note: "'=保持" });
  addTx(b, '2024-05-08', '退款', 20, 'in', '手动', { cat: '退款', accountId: 'gone' });
  addTx(b, '2024-05-09', '美团 · 外卖', 25, 'out', '微信账单', { cat: '餐饮', accountId: 'wechat', sourceId: '4200000001' });
  copyTx(b, b.txs[1].id);
  return b;
}

const name = (b, id) => (id === undefined ? '' : accountName(b, id));
function records(b) {
  return b.txs.map((t) => [t.date, t.desc, t.amount, t.type, t.cat, name(b, t.accountId), name(b, t.toAccountId),
    t.tags.join('|'), t.note, t.reimburse, t.invoiceNo, t.tax, isCounted(t), t.currency]).sort((x, y) => JSON.stringify(x).localeCompare(JSON.stringify(y)));
}

async function exported(b, lang, kind) {
  setLang(lang);
  try {
    if (kind === 'csv') return { file: '青杉-账本.csv', bytes: new TextEncoder().encode(buildCSV(b)) };
    return { file: '青杉-账本.xlsx', bytes: new Uint8Array(await (await buildXLSX(b, '2024-05')).arrayBuffer()) };
  } finally {
    setLang('zh');
  }
}

test('an own export in every language and both formats comes back equal, and adds nothing the second time', async (t) => {
  const src = fullBook();
  const want = records(src);
  for (const [i, lang] of LANGS.entries()) {
    for (const kind of ['csv', 'xlsx']) {
      await t.test(lang + ' ' + kind, async () => {
        const { file, bytes } = await exported(src, lang, kind);
        // Read while another language is shown: the file says which it is in.
        setLang(LANGS[(i + 1) % LANGS.length]);
        let read;
        try { read = await readStatement(file, bytes); } finally { setLang('zh'); }
        assert.equal(read.kind, 'own');
        assert.deepEqual(read.skipped, []);
        const b = emptyState();
        const first = ingestEntries(b, read.entries, { accountId: 'cash', ownAccounts: read.accounts });
        assert.equal(first.added, src.txs.length);
        assert.deepEqual(first.newAccounts, ['招行信用卡', '=HYPERLINK("x")']);
        assert.deepEqual(records(b), want);
        // The workbook's 账户 sheet gives the card back whole; a CSV has none.
        const card = b.accounts.find((a) => a.name === '招行信用卡');
        assert.deepEqual([card.type, card.initial, card.creditLimit, card.repayDay], kind === 'xlsx' ? ['信用卡', -300, 5000, 8] : ['信用卡', 0, 0, 0]);
        assert.ok(allCats(b).includes('房租') && allCats(b).includes('奖学金'), 'custom categories join the book');
        const second = ingestEntries(b, read.entries, { accountId: 'cash' });
        assert.deepEqual([second.added, second.dup, second.newAccounts], [0, src.txs.length, []]);
        // Into the book it came from: every record is already there.
        const back = ingestEntries(src, read.entries, { accountId: 'cash' });
        assert.deepEqual([back.added, back.newAccounts], [0, []]);
        assert.equal(src.txs.length, want.length);
      });
    }
  }
});

test('dates the calendar lacks and crafted date cells are never stored, each row counted as bad-date', async (t) => {
  const b = emptyState();
  addTx(b, '2024-05-01', '好的一笔', 10, 'out', '手动', { cat: '餐饮' });
  for (const d of ['=1+1', '2026-02-30', '2026-13-01', '0000-00-00', '2025-02-29']) addTx(b, d, '日期 ' + d, 1, 'out', '手动', { cat: '餐饮' });
  const csv = buildCSV(b);
  assert.match(csv, /\r\n"'=1\+1","日期 =1\+1"/, 'the date cell is guarded like any text');
  for (const kind of ['csv', 'xlsx']) {
    await t.test(kind, async () => {
      const { file, bytes } = await exported(b, 'en', kind);
      const read = await readStatement(file, bytes);
      assert.deepEqual(read.entries.map((e) => e.date), ['2024-05-01']);
      assert.deepEqual(read.skipped.map((s) => s.reason), ['bad-date', 'bad-date', 'bad-date', 'bad-date', 'bad-date']);
    });
  }
});

test('the guard comes off every column, and a text that began with an apostrophe keeps it', () => {
  const text = '\uFEFF"日期","说明","分类","收入","支出","账户","标签","备注","待报销","来源","发票号码","税额","转账额","转出账户","转入账户"\r\n' +
    '"2024-05-01","\'=SUM(A1)","\'+cat","12.00","","\'@acc","\'-a,b","\'\'=kept","","\'=src","\'=9","","","",""';
  const [e] = readOwnCSV(text, 's').entries;
  assert.deepEqual([e.date, e.desc, e.cat, e.account, e.tags, e.note, e.invoiceNo], ['2024-05-01', '=SUM(A1)', '+cat', '@acc', ['-a', 'b'], "'=kept", '=9']);
});

test('files of the previous version import as they did, and in any language now', async (t) => {
  // As the previous version wrote them: twelve columns, transfers with no amount anywhere.
  const zh = '\uFEFF"日期","说明","分类","收入","支出","账户","标签","备注","待报销","来源","发票号码","税额"\r\n' +
    '"2024-05-01","工资到账","工资","8500.00","","银行卡","","月薪","","手动","",""\r\n' +
    '"2024-05-03","转账：现金 → 银行卡","转账","","","现金 → 银行卡","","","","转账","",""';
  await t.test('Chinese CSV: the same keys as before, its transfer skipped for want of an amount', async () => {
    const read = await readStatement('old.csv', new TextEncoder().encode(zh));
    assert.deepEqual(read.entries.map((e) => txKey(e.date, e.amount, e.desc, e.type)), ['2024-05-01|8500.00|工资到账|in']);
    assert.deepEqual(read.skipped.map((s) => s.reason), ['no-amount']);
    const b = emptyState();
    addTx(b, '2024-05-01', '工资到账', 8500, 'in', 'old', { cat: '工资' });
    assert.equal(ingestEntries(b, read.entries).dup, 1, 'an earlier import of it dedupes');
  });
  await t.test('English CSV, once not recognised', async () => {
    const en = zh.replace('"日期","说明","分类","收入","支出","账户","标签","备注","待报销","来源","发票号码","税额"',
      '"Date","Description","Category","Income","Expense","Account","Tag","Note","To be reimbursed","Source","Invoice number","Tax"')
      .replace('"工资","8500.00","","银行卡"', '"Salary","8500.00","","Bank card"');
    const read = await readStatement('old-en.csv', new TextEncoder().encode(en));
    assert.equal(read.kind, 'own');
    assert.deepEqual(read.entries.map((e) => [e.desc, e.cat, e.account, e.note]), [['工资到账', '工资', 'Bank card', '月薪']]);
    const b = emptyState();
    ingestEntries(b, read.entries, { accountId: 'cash' });
    assert.equal(accountName(b, b.txs[0].accountId), '银行卡');
  });
  await t.test('CSV of the version before 不计收支: repayments in 收入 and 支出 come back as the same uncounted records', async () => {
    const src = emptyState();
    addTx(src, '2024-05-01', '工资到账', 8500, 'in', '手动', { cat: '工资', accountId: 'bank' });
    addTx(src, '2024-05-04', '还信用卡', 3000, 'out', '手动', { cat: '转账还款', accountId: 'bank' });
    addTx(src, '2024-05-04', '信用卡还款', 3000, 'in', '手动', { cat: '转账还款', accountId: 'cash' });
    addTransfer(src, '2024-05-05', 20, 'cash', 'bank');
    const old = '\uFEFF"日期","说明","分类","收入","支出","账户","标签","备注","待报销","来源","发票号码","税额","转账额","转出账户","转入账户"\r\n' +
      '"2024-05-01","工资到账","工资","8500.00","","银行卡","","","","手动","","","","",""\r\n' +
      '"2024-05-04","还信用卡","转账还款","","3000.00","银行卡","","","","手动","","","","",""\r\n' +
      '"2024-05-04","信用卡还款","转账还款","3000.00","","现金","","","","手动","","","","",""\r\n' +
      '"2024-05-05","转账：现金 → 银行卡","转账","","","现金 → 银行卡","","","","转账","","","20.00","现金","银行卡"';
    const read = await readStatement('old.csv', new TextEncoder().encode(old));
    const b = emptyState();
    assert.equal(ingestEntries(b, read.entries, { accountId: 'cash' }).added, 4);
    assert.deepEqual(records(b), records(src));
  });
  await t.test('workbook with 不计收支 and no transfer columns; its totals row is no entry', () => {
    const rows = [
      ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额', '不计收支'],
      ['45413', '还信用卡', '转账还款', '', '', '银行卡', '', '', '', '手动', '', '', '-3000'],
      ['45414', '午饭', '餐饮', '', '1.111', '现金', '', '', '', '手动', '', '', ''],
      ['合计', '', '', '0', '1.11', '', '', '', '', '', '', '0', '-3000'],
    ];
    const read = readOwnRows(rows, 'x');
    assert.deepEqual(read.entries.map((e) => [e.date, e.amount, e.type, e.cat]),
      [['2024-05-01', 3000, 'out', '转账还款'], ['2024-05-02', 1.111, 'out', '餐饮']]);
    assert.deepEqual(read.skipped, []);
  });
});

test('a re-saved file (semicolons, no quotes, slashed dates) is still the book\'s own; other tables are not', () => {
  const resaved = 'Date;Description;Catégorie;Revenu;Dépense\n';
  assert.equal(readOwnCSV(resaved, 'x'), null, 'a few matching headings are not enough');
  const fr = 'Date;Description;Catégorie;Revenu;Dépense;Compte;Étiquette;Note;Note de frais;Source;Numéro de facture;Taxe;Montant du virement;Compte débité;Compte crédité\n' +
    '2024/5/3;Virement;Virement;;;Espèces → Carte bancaire;;;;Virement;;;1 234,00;Espèces;Carte bancaire\n';
  // 1 234,00 is no number the export writes: that row has no amount, nothing is guessed.
  const read = readOwnCSV(fr, 'x');
  assert.deepEqual(read.skipped.map((s) => s.reason), ['no-amount']);
  const ok = readOwnCSV(fr.replace('1 234,00', '1234.00'), 'x').entries[0];
  assert.deepEqual([ok.date, ok.type, ok.amount, ok.cat, ok.account, ok.toAccount], ['2024-05-03', 'transfer', 1234, '转账', 'Espèces', 'Carte bancaire']);
  const wechat = '交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号\n2024-05-01 12:00:00,商户消费,店,饭,支出,¥12.00,零钱,支付成功,1\n';
  assert.equal(readOwnCSV(wechat, 'x'), null);
});

test('accounts the Excel export describes come back with their type, opening balance, limit, repayment day and currency', async (t) => {
  const src = emptyState();
  src.accounts.push({ id: 'd', name: '日常', type: '银行卡', initial: 1200.5, creditLimit: 0, repayDay: 0 });
  src.accounts.push({ id: 'w', name: '白条', type: '信用卡', initial: -50, creditLimit: 3000, repayDay: 10 });
  src.accounts.push({ id: 'u', name: 'Chase', type: '银行卡', initial: 100, currency: 'USD' });
  addTx(src, '2024-05-01', '工资', 8000, 'in', '手动', { accountId: 'd' });
  addTx(src, '2024-05-02', '京东', 99, 'out', '手动', { accountId: 'w' });
  addTx(src, '2024-05-03', 'Coffee', 4.5, 'out', '手动', { accountId: 'u', currency: 'USD' });
  addTx(src, '2024-05-04', '午饭', 20, 'out', '手动', { accountId: 'cash' });
  const made = (b) => b.accounts.slice(4).map((a) => [a.name, a.type, a.initial, a.creditLimit, a.repayDay, a.currency]);
  for (const lang of ['zh', 'en', 'ja']) {
    for (const kind of ['xlsx', 'csv']) {
      await t.test(lang + ' ' + kind, async () => {
        const { file, bytes } = await exported(src, lang, kind);
        const read = await readStatement(file, bytes);
        const b = emptyState();
        const sum = ingestEntries(b, read.entries, { accountId: 'cash', ownAccounts: read.accounts });
        assert.equal(sum.added, 4);
        assert.deepEqual(made(b), kind === 'xlsx'
          ? [['日常', '银行卡', 1200.5, 0, 0, 'CNY'], ['白条', '信用卡', -50, 3000, 10, 'CNY'], ['Chase', '银行卡', 100, 0, 0, 'USD']]
          // Without the sheet: the type the name says, from zero, in the currency of its rows.
          : [['日常', '其他', 0, 0, 0, 'CNY'], ['白条', '其他', 0, 0, 0, 'CNY'], ['Chase', '其他', 0, 0, 0, 'USD']]);
        // The dollar record is in dollars again, and so counts in no yuan total.
        assert.deepEqual(records(b), records(src));
      });
    }
  }
});

test('account names the book lacks become accounts of that name, translated names back in Chinese', () => {
  const text = '"Date","Description","Category","Income","Expense","Account","Tag","Note","To be reimbursed","Source","Invoice number","Tax","Transfer amount","From account","To account"\r\n' +
    '"2024-05-01","a","Food & dining","","5.00","Credit card","","","","Manual","","","","",""\r\n' +
    '"2024-05-02","b","Food & dining","","6.00","Savings pot","","","","Manual","","","","",""\r\n' +
    '"2024-05-03","c","Food & dining","","7.00","","","","","Manual","","","","",""\r\n' +
    '"2024-05-04","d","Transfer","","","x","","","","Transfer","","","8.00","Cash","Savings pot"\r\n' +
    // "Transfer" is how the table writes 转账, but no account of the page's own is called so: a name as written.
    '"2024-05-05","e","Salary","9.00","","Transfer","","","","Manual","","","","",""';
  const b = emptyState();
  const sum = ingestEntries(b, readOwnCSV(text, 'x').entries, { accountId: 'alipay' });
  assert.deepEqual(sum.newAccounts, ['信用卡', 'Savings pot', 'Transfer']);
  assert.deepEqual(b.accounts.slice(-3).map((a) => [a.name, a.type]), [['信用卡', '信用卡'], ['Savings pot', '其他'], ['Transfer', '其他']]);
  assert.deepEqual(b.txs.map((t) => [t.desc, t.cat, name(b, t.accountId), name(b, t.toAccountId)]),
    [['a', '餐饮', '信用卡', ''], ['b', '餐饮', 'Savings pot', ''], ['c', '餐饮', '支付宝', ''], ['d', '转账', '现金', 'Savings pot'], ['e', '工资', 'Transfer', '']]);
});

test('every custom category of the book comes back, however many and however long', async () => {
  const b = emptyState();
  const names = Array.from({ length: 60 }, (_, i) => '自定分类' + i);
  names.push('一个相当长的自定义分类名称用来记录家里宠物的日常开销');
  b.customCats = { in: [], out: names };
  names.forEach((cat, i) => addTx(b, '2024-05-01', '花销 ' + i, 1 + i, 'out', '手动', { cat, accountId: 'cash' }));
  const { file, bytes } = await exported(b, 'ms', 'csv');
  const into = emptyState();
  ingestEntries(into, (await readStatement(file, bytes)).entries);
  assert.deepEqual(records(into), records(b));
  assert.deepEqual(into.customCats.out.slice().sort(), names.slice().sort());
});

test('a workbook with amounts in three currencies reads back exactly, its totals rows left out; so does one of the version before 币种', async () => {
  const src = emptyState();
  src.accounts.push({ id: 'usd', name: 'Chase', type: '银行卡', initial: 0, currency: 'USD' });
  src.accounts.push({ id: 'brl', name: 'Nubank', type: '银行卡', initial: 0, currency: 'BRL' });
  addTx(src, '2024-05-01', '还信用卡', 3012.22, 'out', '手动', { cat: '转账还款', accountId: 'bank' });
  addTx(src, '2024-05-02', 'Rent', 559.5, 'out', '手动', { cat: '住房', accountId: 'usd' });
  addTx(src, '2024-05-03', 'Salário', 6592.75, 'in', '手动', { cat: '工资', accountId: 'brl' });
  addTx(src, '2024-05-04', '午饭', 20, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
  for (const lang of ['zh', 'fr']) {
    const { file, bytes } = await exported(src, lang, 'xlsx');
    const read = await readStatement(file, bytes);
    assert.deepEqual([read.kind, read.skipped, read.entries.map((e) => e.currency)], ['own', [], [undefined, 'USD', 'BRL', undefined]], lang);
    const b = emptyState();
    assert.equal(ingestEntries(b, read.entries, { accountId: 'cash', ownAccounts: read.accounts }).added, 4);
    assert.deepEqual(records(b), records(src), lang);
  }
  // The detail sheet as the version before wrote it: no 币种, one 合计 adding all currencies.
  const old = [
    ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额', '不计收支', '转账额', '转出账户', '转入账户'],
    [45413, '还信用卡', '转账还款', null, null, '银行卡', null, null, null, '手动', null, null, -3012.22, null, null, null],
    [45414, 'Rent', '住房', null, null, 'Chase', null, null, null, '手动', null, null, -559.5, null, null, null],
    [45415, 'Salário', '工资', null, null, 'Nubank', null, null, null, '手动', null, null, 6592.75, null, null, null],
    [45416, '午饭', '餐饮', null, 20, '现金', null, null, null, '手动', null, null, null, null, null, null],
    ['合计', null, null, 0, 20, null, null, null, null, null, null, 0, 3021.03, 0, null, null],
  ];
  const back = readOwnRows(old, 'old');
  assert.deepEqual(back.skipped, []);
  assert.deepEqual(back.entries.map((e) => [e.date, e.desc, e.type, e.amount, e.account, e.currency]), [
    ['2024-05-01', '还信用卡', 'out', 3012.22, '银行卡', undefined], ['2024-05-02', 'Rent', 'out', 559.5, 'Chase', undefined],
    ['2024-05-03', 'Salário', 'in', 6592.75, 'Nubank', undefined], ['2024-05-04', '午饭', 'out', 20, '现金', undefined]]);
});
