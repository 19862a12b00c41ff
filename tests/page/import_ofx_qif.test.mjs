// OFX and QIF: signed records from both formats become entries; real exports
// of banks and finance programs, and what a second import of the same file does.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import fixtures from '../support/fixtures.js';
import { importAccountFor, ingestEntries } from '../../page/js/import/ingest.js';
import { routeByCurrency } from '../../page/js/import/currency_route.js';
import { decodeOFX, readOFX, readQIF } from '../../page/js/import/ofx_qif.js';
import { readStatement } from '../../page/js/import/statements.js';
import { setLang } from '../../page/js/i18n.js';

mock.timers.enable({ apis: ['Date'], now: new Date('2024-03-15T10:00:00').getTime() });

const { fixture, fixtureTest } = fixtures;
const brief = (entries) => entries.map((e) => [e.date, e.type, e.amount, e.desc]);
const book = () => ({ txs: [], learned: {}, rules: [], accounts: [{ id: 'cash', name: '现金' }] });

const sgml = `OFXHEADER:100
DATA:OFXSGML
<OFX><BANKTRANLIST>
<STMTTRN>
<TRNTYPE>DEBIT
<DTPOSTED>20240105120000.000[-8:CST]
<TRNAMT>-1,234.56
<FITID>A-1
<NAME>超市
<MEMO>日用品
<STMTTRN>
<DTPOSTED>20240106
<TRNAMT>50.00
<NAME>退款
<STMTTRN>
<DTPOSTED>20240107
<TRNAMT>0.00
<MEMO>零
</BANKTRANLIST></OFX>`;

const xml = `<?xml version="1.0" encoding="UTF-8"?>
<OFX><BANKTRANLIST>
<stmttrn><trntype>DEBIT</trntype><dtposted>20240105120000.000[-8:CST]</dtposted><trnamt>-1,234.56</trnamt><fitid>A-1</fitid><name>超市</name><memo>日用品</memo></stmttrn>
<StmtTrn><DtPosted>20240106</DtPosted><TrnAmt>50.00</TrnAmt><Name>退款</Name><Memo></Memo></StmtTrn>
<STMTTRN><DTPOSTED>20240107</DTPOSTED><TRNAMT>0.00</TRNAMT><MEMO>零</MEMO></STMTTRN>
</BANKTRANLIST></OFX>`;

test('readOFX: SGML blocks without end tags read like XML with them', () => {
  for (const [name, text] of [['sgml', sgml], ['xml, mixed case', xml]]) {
    const { entries, skipped } = readOFX(text, 'bank');
    assert.deepEqual(entries, [
      { date: '2024-01-05', desc: '超市 · 日用品', amount: 1234.56, type: 'out', source: 'bank', sourceId: 'A-1' },
      { date: '2024-01-06', desc: '退款', amount: 50, type: 'in', source: 'bank' },
    ], name);
    assert.deepEqual(skipped, [{ row: 2, reason: 'no-amount' }], name);
  }
});

test('readOFX: descriptions, missing values and files without entries', () => {
  const text = '<STMTTRN><TRNAMT>-3<MEMO>  只有备注  </STMTTRN>'
    + '<STMTTRN><TRNAMT>-4</STMTTRN>'
    + '<STMTTRN><NAME>没有金额</STMTTRN>'
    + '<STMTTRN><TRNAMT>$120<NAME>坏金额</STMTTRN>';
  const { entries, skipped } = readOFX(text, 's');
  assert.deepEqual(brief(entries), [['2024-03-15', 'out', 3, '只有备注'], ['2024-03-15', 'out', 4, '导入账目']]);
  assert.deepEqual(skipped.map((s) => s.reason), ['no-amount', 'no-amount']);
  assert.equal(readOFX('<OFX><BANKTRANLIST></BANKTRANLIST></OFX>', 's'), null);
});

test('a cheque that names nothing else is described by its number and its payee, the same in every display language', () => {
  const cases = [
    // [what the record holds, display language, description]
    ['<TRNTYPE>CHECK<TRNAMT>-200.00<CHECKNUM>1234', 'zh', '支票 1234'],
    ['<trntype>CHECK</trntype><trnamt>-200.00</trnamt><checknum>1234</checknum><name></name><memo></memo>', 'zh', '支票 1234'],
    ['<TRNAMT>-200.00<CHECKNUM>1234<PAYEE>Acme Roofing', 'zh', '支票 1234 · Acme Roofing'],
    ['<TRNAMT>-200.00<CHECKNUM>1234', 'en', '支票 1234'],
    ['<TRNAMT>-200.00<CHECKNUM>0042', 'fr', '支票 0042'],
    ['<TRNAMT>-200.00<CHECKNUM>1234', 'ja', '支票 1234'],
    ['<TRNAMT>-200.00<CHECKNUM>1234<PAYEE>\n<NAME>Acme Roofing\n<ADDR1>1 Main St\n</PAYEE>', 'zh', '支票 1234 · Acme Roofing'],
    ['<TRNAMT>-200.00<PAYEE><NAME>Acme Roofing</NAME><ADDR1>1 Main St</ADDR1></PAYEE>', 'zh', 'Acme Roofing'],
    // What names the cheque already stays as it was.
    ['<TRNAMT>-25.00<CHECKNUM>319<NAME>RETURNED CHECK FEE', 'zh', 'RETURNED CHECK FEE'],
    ['<TRNAMT>-836.30<CHECKNUM>850076<MEMO>CHEQUE COMPENSADO', 'zh', 'CHEQUE COMPENSADO'],
    ['<TRNAMT>-300.00<TRNTYPE>ATM', 'zh', 'ATM 取现'],
  ];
  for (const [block, lang, want] of cases) {
    setLang(lang);
    try {
      assert.equal(readOFX('<OFX><STMTTRN>' + block + '</STMTTRN></OFX>', 's').entries[0].desc, want, block);
    } finally {
      setLang('zh');
    }
  }
  // QIF writes a cheque's number in N, where other records have words.
  const qifCheques = readQIF('!Type:Bank\nD1/5/24\nT-50\nN1001\n^\nD1/6/24\nT-60\nNATM\n^\nD1/7/24\nT-70\nN1002\nPPlumber\n^\n', 'q');
  assert.deepEqual(qifCheques.entries.map((e) => e.desc), ['支票 1001', 'ATM 取现', 'Plumber']);
});

test('a record with only its type is described by the type, in Chinese in every display language; its earlier description stays known', () => {
  // [type, amount, description]
  const cases = [
    ['ATM', '-300.00', 'ATM 取现'], ['ATM', '200.00', 'ATM 存款'], ['FEE', '-2.50', '手续费'], ['SRVCHG', '-5', '服务费'],
    ['INT', '0.12', '利息'], ['DIV', '8.40', '股息'], ['DEP', '500', '存款'], ['DIRECTDEP', '1500', '直接入账'],
    ['DIRECTDEBIT', '-60', '自动扣款'], ['XFER', '-100', '转账'], ['POS', '-12', '刷卡消费'], ['CASH', '-40', '取现'],
    ['PAYMENT', '-80', '付款'], ['REPEATPMT', '-9.99', '定期付款'], ['DEBIT', '-7', '支出'], ['CREDIT', '7', '入账'],
    ['atm', '-20', 'ATM 取现'], ['OTHER', '-3', '导入账目'], ['NOSUCH', '-3', '导入账目'],
  ];
  for (const lang of ['zh', 'en', 'ja']) {
    setLang(lang);
    try {
      for (const [type, amount, want] of cases) {
        const [e] = readOFX('<OFX><STMTTRN><TRNTYPE>' + type + '<DTPOSTED>20240105<TRNAMT>' + amount + '<FITID>F1</STMTTRN></OFX>', 's').entries;
        assert.equal(e.desc, want, lang + ' ' + type);
        // What the earlier version stored it as, to be found by.
        assert.equal(e.formerDesc, want === '导入账目' ? undefined : '导入账目', type);
      }
    } finally {
      setLang('zh');
    }
  }
  // A name or memo says more than the type.
  assert.equal(readOFX('<OFX><STMTTRN><TRNTYPE>FEE<TRNAMT>-2<MEMO>Wire fee</STMTTRN></OFX>', 's').entries[0].desc, 'Wire fee');
  // QIF: the words of N (and an investment account's actions), any case.
  const q = readQIF('!Type:Bank\nD1/5/24\nT-50\nNATM\n^\nD1/6/24\nT600\nNDEP\n^\nD1/7/24\nT-70\nNTransfer\n^\nD1/8/24\nT3\nNIntInc\n^\nD1/9/24\nT-9\nNPrint\n^\n', 'q');
  assert.deepEqual(q.entries.map((e) => [e.desc, e.formerDesc]), [['ATM 取现', '导入账目'], ['存款', '导入账目'], ['转账', '导入账目'], ['利息', '导入账目'], ['导入账目', undefined]]);
});

const qif = `!Type:Bank
D01/05/2024
T-36.00
P超市
M买菜
L[现金]
^
D1-5-24
U1,000.00
T2,000.00
M先写备注
P工资
^
D2024-01-07
T-5
M
Pnothing appended
^
NNo amount line
^
D1/ 8'24
T-7
`;

test('readQIF: codes, dates and records', () => {
  const { entries, skipped } = readQIF(qif, 'q');
  assert.deepEqual(brief(entries), [
    ['2024-01-05', 'out', 36, '超市 · 买菜 · 现金'],
    ['2024-01-05', 'in', 2000, '工资'],
    ['2024-01-07', 'out', 5, 'nothing appended'],
    ['2024-01-08', 'out', 7, '导入账目'],
  ]);
  assert.ok(entries.every((e) => e.source === 'q' && !('sourceId' in e)));
  assert.deepEqual(skipped, []);
  assert.equal(readQIF('!Type:Bank\n', 'q'), null);
  // An amount line that reads no number still makes a record, which is skipped.
  const bad = readQIF('Tabc\n^\nPx\n', 'q');
  assert.deepEqual([bad.entries, bad.skipped], [[], [{ row: 0, reason: 'no-amount' }]]);
});

test('QIF dates: the numeric form, Quicken\'s apostrophe years, and normDate for the rest', () => {
  const cases = [
    ['D1-5-24', '2024-01-05'],
    ['D01/05/2024', '2024-01-05'],
    ['D12/31/99', '2099-12-31'],
    ["D1/5'24", '2024-01-05'],
    ["D1/ 1'01", '2001-01-01'],
    ['D2024-01-05', '2024-01-05'],
    ['D20240105', '2024-01-05'],
    ['Dyesterday', '2024-03-15'],
  ];
  for (const [line, want] of cases) assert.equal(readQIF(line + '\nT-1\n^\n', 'q').entries[0].date, want, line);
});

test('decodeOFX: UTF-8, else the code page the header declares, else GBK', () => {
  const latin = Buffer.from('OFXHEADER:100\nCHARSET:1252\n<NAME>CART\xc3O', 'latin1');
  assert.ok(decodeOFX(latin).endsWith('CARTÃO'));
  const xmlLatin = Buffer.from('<?xml version="1.0" encoding="ISO-8859-1"?><NAME>D\xc9B', 'latin1');
  assert.ok(decodeOFX(xmlLatin).endsWith('DÉB'));
  assert.ok(decodeOFX(Buffer.concat([Buffer.from('<NAME>'), Buffer.from([0xc4, 0xe3])])).endsWith('你'));
  assert.ok(decodeOFX(Buffer.from('<NAME>超市')).endsWith('超市'));
  // No header, and no GBK either: windows-1252.
  assert.ok(decodeOFX(Buffer.from([0x3c, 0x4e, 0x3e, 0xa3, 0x24, 0x80, 0x20, 0x44, 0xc9, 0x42])).endsWith('£$€ DÉB'));
  assert.ok(decodeOFX(Buffer.from('OFXHEADER:100\nCHARSET:1252\n<NAME>\x80\x99', 'latin1')).endsWith('€™'));
});

// Every real OFX here (USD, BRL, CAD) reads with its currency, and a yuan
// account refuses it; with yuan set as its currency, its entries are added.
async function importFixture(b, rel, asYuan) {
  let bytes = fs.readFileSync(fixture(rel));
  if (asYuan) bytes = Buffer.from(bytes.toString('latin1').replace(/<CURDEF>\w+/gi, '<CURDEF>CNY'), 'latin1');
  const read = await readStatement(path.basename(rel), bytes);
  const { added, dup, skip, otherCurrency } = ingestEntries(b, read ? read.entries : []);
  return { read, sum: { added, dup, skip }, otherCurrency };
}

fixtureTest('real OFX exports', async () => {
  const usd = await importFixture(book(), 'statements/ofxparse_checking_sgml102.ofx');
  assert.deepEqual([usd.sum.added, usd.otherCurrency, usd.read.skipped], [0, 3, []]);
  assert.deepEqual(usd.read.entries.map((e) => e.currency), Array(3).fill('USD'));

  const b = book();
  const { read, sum } = await importFixture(b, 'statements/ofxparse_checking_sgml102.ofx', true);
  assert.deepEqual([sum, read.skipped], [{ added: 3, dup: 0, skip: 0 }, []]);
  assert.deepEqual(brief(read.entries).map((e) => e.slice(0, 3)), [['2011-03-31', 'in', 0.01], ['2011-04-05', 'out', 34.51], ['2011-04-07', 'out', 25]]);
  assert.equal(read.entries[1].desc, 'AUTOMATIC WITHDRAWAL, ELECTRIC BILL · AUTOMATIC WITHDRAWAL, ELECTRIC BILL WEB(S )');
  assert.ok(read.entries.every((e) => e.sourceId), 'each entry carries its FITID');

  const xmlRead = (await importFixture(book(), 'statements/ofxtools_stmtrs_xml200.ofx', true)).read;
  assert.deepEqual(brief(xmlRead.entries), [['2005-10-04', 'out', 200, '支票 1000'], ['2005-10-20', 'out', 300, 'ATM 取现']]);

  const bad = await importFixture(book(), 'statements/bad_ofxparse_decimal_error.ofx', true);
  assert.deepEqual([bad.read.entries, bad.read.skipped.map((s) => s.reason)], [[], ['no-amount']]);
});

fixtureTest('an OFX file declaring code page 1252 keeps its accents', async () => {
  const b = book();
  const rel = 'statements/rubyofx_bancodobrasil_cp1252.ofx';
  assert.deepEqual(new Set((await importFixture(b, rel)).read.entries.map((e) => e.currency)), new Set(['BRL']));
  assert.equal(b.txs.length, 0);
  // 81 entries; the two identical deposits of one day have FITIDs of their own.
  assert.deepEqual((await importFixture(b, rel, true)).sum, { added: 81, dup: 0, skip: 0 });
  const descs = b.txs.map((t) => t.desc);
  assert.ok(descs.includes('COMPRA COM CARTÃO'));
  assert.ok(descs.includes('COBRANÇA DE I.O.F.'));
  assert.ok(!descs.some((d) => d.includes('\ufffd')));
  // A second pass over the same file adds nothing.
  assert.deepEqual((await importFixture(b, rel, true)).sum, { added: 0, dup: 81, skip: 0 });
});

fixtureTest('real QIF exports', async () => {
  const b = book();
  const rel = 'statements/qif2json_windows1252_no_trailing_caret.qif';
  // cp1252 bytes without a declaration, which GBK cannot read: windows-1252.
  assert.deepEqual((await importFixture(b, rel)).sum, { added: 1, dup: 0, skip: 0 });
  const [t] = b.txs;
  assert.deepEqual([t.date, t.type, t.amount, t.desc], ['2010-03-03', 'out', 379, 'SOME £$™€ CHARACTERS']);
  assert.deepEqual((await importFixture(b, rel)).sum, { added: 0, dup: 1, skip: 0 });

  // Account definitions carry T lines that are types, not amounts; the one
  // transaction has no amount.
  const q = await importFixture(book(), 'statements/quiffen_quicken_export_autoswitch.qif');
  assert.deepEqual([q.read.entries, q.read.skipped.length], [[], 2]);
});

// Two dollar statements of two bank accounts (ACCTIDs …6877 and …9988): each
// into an account of its own, and each again into that same account.
fixtureTest('real OFX statements of two accounts in one currency stay in two accounts', async () => {
  const b = { txs: [], learned: {}, rules: [], accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }, { id: 'bank', name: '银行卡', type: '银行卡', initial: 0 }] };
  const files = ['ofxparse_checking_sgml102.ofx', 'ofxtools_stmtrs_xml200.ofx'];
  const into = async (name) => {
    const read = await readStatement(name, fs.readFileSync(fixture('statements', name)));
    const groups = routeByCurrency(b, read.entries, importAccountFor(b, read.kind, read.tail), read.kind, read.tail);
    for (const g of groups) ingestEntries(b, g.entries, { accountId: g.accountId });
    return groups.map((g) => [g.currency, g.accountId, g.made]);
  };
  const [[one], [two]] = [await into(files[0]), await into(files[1])];
  assert.deepEqual([one[0], one[2], two[0], two[2]], ['USD', 'USD', 'USD', 'USD 2']);
  assert.notEqual(one[1], two[1]);
  assert.deepEqual(await into(files[1]), [['USD', two[1], null]]);
  assert.deepEqual(await into(files[0]), [['USD', one[1], null]]);
  assert.equal(b.accounts.length, 4);
  assert.deepEqual(b.txs.map((t) => t.accountId), [one[1], one[1], one[1], two[1], two[1]]);
});
