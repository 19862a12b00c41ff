// A record in another currency comes back from the book's own export in that
// currency, also when its account has been deleted since (the export names
// it 未分配) or the book importing it has no account of that name in it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buildCSV } from '../../page/js/export/csv_print.js';
import { buildXLSX } from '../../page/js/export/workbook.js';
import { readStatement } from '../../page/js/import/statements.js';
import { readOwnRows } from '../../page/js/import/own_export.js';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { accountName, addTx, isCounted } from '../../page/js/ledger/transactions.js';
import { accountCurrency, removeAccount } from '../../page/js/ledger/accounts.js';
import { emptyState } from '../../page/js/storage.js';
import { setLang } from '../../page/js/i18n.js';

const CHASE = { id: 'chase', name: 'Chase', type: '银行卡', initial: 0, currency: 'USD' };

function source() {
  const b = emptyState();
  b.accounts.push({ ...CHASE });
  addTx(b, '2024-05-02', 'Coffee', 4.5, 'out', '手动', { cat: '餐饮', accountId: 'chase' });
  addTx(b, '2024-05-03', '午饭', 20, 'out', '手动', { cat: '餐饮', accountId: 'cash' });
  return b;
}

async function exported(b, lang, kind) {
  setLang(lang);
  try {
    if (kind === 'csv') return readStatement('青杉-账本.csv', new TextEncoder().encode(buildCSV(b)));
    return readStatement('青杉-账本.xlsx', new Uint8Array(await (await buildXLSX(b, '2024-05')).arrayBuffer()));
  } finally {
    setLang('zh');
  }
}

// How the Coffee record came back: its account's name and currency, its own
// currency, whether the yuan totals count it.
function coffee(b) {
  const t = b.txs.find((x) => x.desc === 'Coffee');
  const acc = b.accounts.find((a) => a.id === t.accountId) || null;
  return [acc ? acc.name : accountName(b, t.accountId), acc ? accountCurrency(acc) : null, t.currency, isCounted(t)];
}

test('a dollar record keeps its dollars on the way back, whatever became of its account', async () => {
  const deleted = source();
  removeAccount(deleted, 'chase');
  const yuanChase = () => { const b = emptyState(); b.accounts.push({ id: 'c2', name: 'Chase', type: '银行卡', initial: 0 }); return b; };
  const withDollars = () => { const b = emptyState(); b.accounts.push({ ...CHASE }); return b; };
  // [exported from, imported into, how Coffee comes back]
  const cases = [
    ['account deleted, into the same book emptied', deleted, () => { const b = source(); removeAccount(b, 'chase'); b.txs = []; return b; }, ['未分配', null, 'USD', false]],
    ['account deleted, into a new book', deleted, emptyState, ['未分配', null, 'USD', false]],
    ['account kept, into a book that has it', source(), withDollars, ['Chase', 'USD', 'USD', false]],
    ['account kept, into a book without it', source(), emptyState, ['Chase', 'USD', 'USD', false]],
    ['account kept, into a book whose Chase is kept in yuan', source(), yuanChase, ['Chase USD', 'USD', 'USD', false]],
  ];
  for (const kind of ['csv', 'xlsx']) {
    for (const lang of ['zh', 'en']) {
      for (const [name, from, into, want] of cases) {
        const read = await exported(from, lang, kind);
        const b = into();
        const sum = ingestEntries(b, read.entries, { ownAccounts: read.accounts });
        assert.equal(sum.added, 2, name);
        assert.deepEqual(coffee(b), want, `${kind} ${lang}: ${name}`);
        // The yuan record stays yuan, and the same file again adds nothing.
        assert.equal(b.txs.find((x) => x.desc === '午饭').currency, undefined, name);
        assert.equal(ingestEntries(b, (await exported(from, lang, kind)).entries, { ownAccounts: read.accounts }).added, 0, name);
      }
    }
  }
});

test('a row with an empty account cell goes to an account in its currency, or stays unassigned in it', () => {
  const head = ['日期', '说明', '分类', '收入', '支出', '账户', '标签', '备注', '待报销', '来源', '发票号码', '税额', '不计收支', '转账额', '转出账户', '转入账户', '币种'];
  const rows = [head, ['2024-05-02', 'Coffee', '餐饮', '', '', '', '', '', '', '手动', '', '', '-4.50', '', '', '', 'USD']];
  const withDollars = emptyState();
  withDollars.accounts.push({ ...CHASE });
  ingestEntries(withDollars, readOwnRows(rows, 'x').entries, { accountId: 'cash' });
  assert.deepEqual(coffee(withDollars), ['Chase', 'USD', 'USD', false]);
  const none = emptyState();
  ingestEntries(none, readOwnRows(rows, 'x').entries, { accountId: 'cash' });
  assert.deepEqual(coffee(none), ['未分配', null, 'USD', false]);
});
