// Statements from banks abroad: one table per language of rows shaped like
// the exports of real banks (written here, not copied), each file read and
// imported twice (the second time adds nothing), and the accounts in other
// currencies that they go to.
import { mock, test } from 'node:test';
import assert from 'node:assert/strict';
import { ingestEntries } from '../../page/js/import/ingest.js';
import { NEW_ACCOUNT, routeByCurrency } from '../../page/js/import/currency_route.js';
import { columnDateOrder, columnDecimal, readCSV, readStatement } from '../../page/js/import/statements.js';
import { localHeading } from '../../page/js/import/locale_columns.js';

mock.timers.enable({ apis: ['Date'], now: new Date('2026-06-15T10:00:00').getTime() });

const book = (extra = []) => ({
  txs: [], learned: {}, rules: [], customCats: { in: [], out: [] },
  accounts: [{ id: 'cash', name: '现金', type: '现金', initial: 0 }, ...extra],
});

// Reads a file as the import card does, then books it twice into b: the
// account picked ('' for the default one), per currency.
async function importTwice(b, name, text, picked) {
  const counts = [];
  let read;
  for (let k = 0; k < 2; k++) {
    read = await readStatement(name, new TextEncoder().encode(text));
    assert.ok(read, name + ' is recognised');
    const groups = routeByCurrency(b, read.entries, picked || 'cash', read.kind);
    counts.push(groups.reduce((n, g) => n + ingestEntries(b, g.entries, { accountId: g.accountId }).added, 0));
  }
  return { read, counts };
}

const brief = (entries) => entries.map((e) => [e.date, e.type, e.amount, e.desc]);

// Each case: file name, text, the records wanted [date, type, amount, desc],
// the currency the file is in ('' when it names none), reasons skipped.
async function runTable(cases) {
  for (const c of cases) {
    const b = book(c.accounts || []);
    const { read, counts } = await importTwice(b, c.name, c.text, c.picked);
    // What the book holds, the account's sign rules applied.
    const got = b.txs.map((t) => [t.date, t.type, t.amount, t.desc]);
    assert.deepEqual(c.all === false ? got.slice(0, c.want.length) : got, c.want, c.name);
    assert.deepEqual(read.entries.map((e) => e.currency || '').filter((x, i, a) => a.indexOf(x) === i), [c.currency], c.name + ': currency');
    assert.deepEqual(read.skipped.map((s) => s.reason), c.skipped || [], c.name + ': skipped');
    assert.deepEqual(counts, [read.entries.length, 0], c.name + ': the second import adds nothing');
    // Every record sits in an account of its own currency.
    for (const t of b.txs) {
      const acc = b.accounts.find((a) => a.id === t.accountId);
      assert.equal(acc.currency || 'CNY', c.currency || 'CNY', c.name + ': account currency');
      assert.equal(t.currency, c.currency && c.currency !== 'CNY' ? c.currency : undefined, c.name + ': record currency');
    }
    if (c.columns) assert.deepEqual(read.columns, c.columns, c.name + ': columns taken');
  }
}

test('English: HSBC Hong Kong, TD, BMO, PayPal', async () => {
  await runTable([
    {
      name: 'hsbc_hk_savings.csv',
      text: 'Date,Transaction Details,Deposit,Withdrawal,Balance\n'
        + '02/01/2024,OPENING BALANCE,,,"10,000.00"\n'
        + '03/01/2024,PAYROLL ACME LTD,"25,000.00",,"35,000.00"\n'
        + '15/01/2024,OCTOPUS AAVS,,500.00,"34,500.00"\n'
        + '20/01/2024,HKT LIMITED,,"1,234.50","33,265.50"\n',
      want: [['2024-01-03', 'in', 25000, 'PAYROLL ACME LTD'], ['2024-01-15', 'out', 500, 'OCTOPUS AAVS'], ['2024-01-20', 'out', 1234.5, 'HKT LIMITED']],
      // The balance line without an amount is no entry.
      skipped: ['no-amount'],
      currency: '',
    },
    {
      // A card statement: spending plus, credits marked CR or in brackets;
      // the purchase's own date before the posting date.
      name: 'hsbc_hk_card.csv',
      picked: 'card',
      accounts: [{ id: 'card', name: 'HSBC Visa', type: '信用卡', initial: 0, currency: 'HKD' }],
      text: 'Post Date,Transaction Date,Description,Amount (HKD)\n'
        + '05-Jan-2024,03-Jan-2024,PARKNSHOP HONG KONG,"1,088.00"\n'
        + '10-Jan-2024,10-Jan-2024,PAYMENT - THANK YOU,"5,000.00 CR"\n'
        + '12-Jan-2024,11-Jan-2024,MTR CORPORATION,20.00\n'
        + '14-Jan-2024,13-Jan-2024,PARKNSHOP REFUND,(15.00)\n',
      want: [['2024-01-03', 'out', 1088, 'PARKNSHOP HONG KONG'], ['2024-01-10', 'in', 5000, 'PAYMENT - THANK YOU'],
        ['2024-01-11', 'out', 20, 'MTR CORPORATION'], ['2024-01-13', 'in', 15, 'PARKNSHOP REFUND']],
      currency: 'HKD',
    },
    {
      name: 'accountactivity.csv',
      // TD: no header row, month first
      text: '01/05/2024,STARBUCKS #4521,4.75,,1245.25\n'
        + '01/08/2024,PAYROLL DEP ACME,,1500.00,2745.25\n'
        + '01/13/2024,HYDRO ONE,120.30,,2624.95\n',
      want: [['2024-01-05', 'out', 4.75, 'STARBUCKS #4521'], ['2024-01-08', 'in', 1500, 'PAYROLL DEP ACME'], ['2024-01-13', 'out', 120.3, 'HYDRO ONE']],
      currency: '',
      columns: [{ col: 0, as: 'date' }, { col: 1, as: 'desc' }, { col: 2, as: 'expense' }, { col: 3, as: 'income' }, { col: 4, as: 'balance' }],
    },
    {
      name: 'bmo_chequing.csv',
      text: 'Following data is valid as of 20240131104512 (Year/Month/Day/Hour/Minute/Second)\n\n'
        + 'First Bank Card,Transaction Type,Date Posted, Transaction Amount,Description\n'
        + " '5191230045678901',DEBIT,20240105,-12.34,[DN]TIM HORTONS #2231          \n"
        + " '5191230045678901',CREDIT,20240115,2100.00,[DS]PAYROLL ACME             \n"
        + " '5191230045678901',DEBIT,20240115,-12.34,[DN]TIM HORTONS #2231          \n",
      want: [['2024-01-05', 'out', 12.34, '[DN]TIM HORTONS #2231'], ['2024-01-15', 'in', 2100, '[DS]PAYROLL ACME'], ['2024-01-15', 'out', 12.34, '[DN]TIM HORTONS #2231']],
      currency: '',
    },
  ]);
});

test('English: a card statement in its own account lowers the debt by its credits', async () => {
  const b = book([{ id: 'card', name: 'BMO Mastercard', type: '信用卡', initial: 0, currency: 'CAD' }]);
  const text = 'Item #,Card #,Transaction Date,Posting Date,Transaction Amount,Description\n'
    + "1,'5191********1234',20240103,20240105,45.67,AMAZON.CA    \n"
    + "2,'5191********1234',20240110,20240110,-200.00,PAYMENT RECEIVED - THANK YOU\n";
  const { counts } = await importTwice(b, 'bmo_mastercard.csv', text, 'card');
  assert.deepEqual(counts, [2, 0]);
  assert.deepEqual(b.txs.map((t) => [t.type, t.amount, t.currency, t.accountId]), [['out', 45.67, 'CAD', 'card'], ['in', 200, 'CAD', 'card']]);
});

test('PayPal: 38 columns with their currency per row, and the 9-column layout with spaces before its headings', async () => {
  const head = 'Date,Time,TimeZone,Name,Type,Status,Currency,Gross,Fee,Net,From Email Address,To Email Address,Transaction ID,'
    + 'Shipping Address,Address Status,Item Title,Item ID,Shipping and Handling Amount,Insurance Amount,Sales Tax,Option 1 Name,'
    + 'Option 1 Value,Option 2 Name,Option 2 Value,Reference Txn ID,Invoice Number,Custom Number,Quantity,Receipt ID,Balance,'
    + 'Address Line 1,Address Line 2/District/Neighborhood,Town/City,State/Province/Region/County/Territory/Prefecture/Republic,'
    + 'Zip/Postal Code,Country,Contact Phone Number,Subject,Note,Balance Impact';
  const row = (date, name, type, status, cur, gross, fee, net, id, title, bal, impact) => [
    date, '10:22:33', 'PST', name, type, status, cur, gross, fee, net, 'me@example.com', 'shop@example.com', id,
    '', '', title, '', '0.00', '0.00', '0.00', '', '', '', '', '', '', '', '1', '', bal, '', '', '', '', '', '', '', '', '', impact,
  ].map((v) => (/[",]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v)).join(',');
  const text = head + '\n'
    + row('1/5/2024', 'Acme Games', 'Express Checkout Payment', 'Completed', 'USD', '-1,234.56', '0.00', '-1,234.56', '7AB12345CD678901E', 'Console', '-1,234.56', 'Debit') + '\n'
    + row('1/13/2024', 'Jane Roe', 'General Payment', 'Completed', 'USD', '100.00', '-3.20', '96.80', '8AB12345CD678901F', '', '-1,137.76', 'Credit') + '\n'
    + row('1/14/2024', 'Jane Roe', 'General Payment', 'Denied', 'USD', '50.00', '0.00', '50.00', '9AB12345CD678901G', '', '-1,137.76', 'Credit') + '\n'
    + row('1/20/2024', 'Boulangerie', 'Express Checkout Payment', 'Completed', 'EUR', '-12.50', '0.00', '-12.50', '1AB12345CD678901H', 'Pain', '-12.50', 'Debit') + '\n';
  const b = book();
  const { read, counts } = await importTwice(b, 'Download.CSV', text);
  assert.deepEqual(brief(read.entries), [
    ['2024-01-05', 'out', 1234.56, 'Acme Games · Console'],
    ['2024-01-13', 'in', 96.8, 'Jane Roe'],
    ['2024-01-20', 'out', 12.5, 'Boulangerie · Pain'],
  ]);
  assert.deepEqual(read.entries.map((e) => [e.currency, e.sourceId]), [['USD', '7AB12345CD678901E'], ['USD', '8AB12345CD678901F'], ['EUR', '1AB12345CD678901H']]);
  assert.deepEqual(read.skipped.map((s) => s.reason), ['closed']);
  assert.deepEqual(counts, [3, 0]);
  // One account per currency, made for the file; nothing in the yuan one.
  assert.deepEqual(b.accounts.map((a) => [a.name, a.currency || 'CNY']), [['现金', 'CNY'], ['USD', 'USD'], ['EUR', 'EUR']]);
  assert.deepEqual(b.txs.map((t) => b.accounts.find((a) => a.id === t.accountId).currency), ['USD', 'USD', 'EUR']);

  const nine = ' Date, Time, Time Zone, Description, Currency, Gross , Fee , Net, Balance\n'
    + '"12/3/2023","09:15:00","PST","Payment to Acme","USD","-2,500.00","0.00","-2,500.00","1,500.00"\n'
    + '"12/28/2023","11:00:00","PST","Refund from Acme","USD","30.00","0.00","30.00","1,530.00"\n';
  const b9 = book([{ id: 'pp', name: 'PayPal', type: '其他', initial: 0, currency: 'USD' }]);
  const r9 = await importTwice(b9, 'paypal9.csv', nine);
  assert.deepEqual(brief(r9.read.entries), [['2023-12-03', 'out', 2500, 'Payment to Acme'], ['2023-12-28', 'in', 30, 'Refund from Acme']]);
  assert.deepEqual(r9.counts, [2, 0]);
  // The book's own dollar account takes them; none is made.
  assert.deepEqual([b9.accounts.length, b9.txs.map((t) => t.accountId)], [2, ['pp', 'pp']]);
});

test('French: N26 with its currency only in a heading, a bank with decimal commas and semicolons', async () => {
  await runTable([
    {
      name: 'n26-csv-transactions.csv',
      text: '"Date","Payee","Account number","Transaction type","Payment reference","Amount (EUR)","Amount (Foreign Currency)","Type Foreign Currency","Exchange Rate"\n'
        + '"2024-01-03","Boulangerie Paul","","Paiement MasterCard","","-4.5","","",""\n'
        + '"2024-01-05","SARL Exemple","FR7630006000011234567890189","Virement entrant","Salaire janvier","2150.0","","",""\n'
        + '"2024-01-09","Amazon","","Paiement MasterCard","","-20.0","-22.0","USD","1.1"\n',
      want: [['2024-01-03', 'out', 4.5, 'Boulangerie Paul'], ['2024-01-05', 'in', 2150, 'SARL Exemple · Salaire janvier'], ['2024-01-09', 'out', 20, 'Amazon']],
      currency: 'EUR',
    },
    {
      name: 'n26_fr.csv',
      text: '"Date","Bénéficiaire","Numéro de compte","Type de transaction","Référence de paiement","Montant (EUR)","Montant (devise étrangère)","Type de devise étrangère","Taux de conversion"\n'
        + '"2024-01-03","Boulangerie Paul","","Paiement MasterCard","","-4.5","","",""\n',
      want: [['2024-01-03', 'out', 4.5, 'Boulangerie Paul']],
      currency: 'EUR',
    },
    {
      name: 'releve_compte.csv',
      text: 'Compte courant n° 12345678901\n'
        + 'Date opération;Date valeur;Libellé;Débit euros;Crédit euros\n'
        + '05/01/2024;05/01/2024;CB CARREFOUR   ;1 234,56;\n'
        + '06/01/2024;08/01/2024;VIR SALAIRE ;;2.500,00\n'
        + '09/01/2024;09/01/2024;PRLV EDF;45,10;\n'
        + '09/01/2024;09/01/2024;PRLV EDF;45,10;\n',
      want: [['2024-01-05', 'out', 1234.56, 'CB CARREFOUR'], ['2024-01-06', 'in', 2500, 'VIR SALAIRE'],
        ['2024-01-09', 'out', 45.1, 'PRLV EDF'], ['2024-01-09', 'out', 45.1, 'PRLV EDF']],
      // "euros" in the headings
      currency: 'EUR',
    },
  ]);
});

test('Vietnamese, Malay and Japanese banks: their currency from the language when the file names none', async () => {
  await runTable([
    {
      name: 'sao_ke_tai_khoan.csv',
      text: 'SAO KÊ TÀI KHOẢN\nNgày giao dịch,Số tham chiếu,Số tiền ghi nợ,Số tiền ghi có,Số dư,Mô tả giao dịch\n'
        + '05/01/2024,FT2400512345,"1.500.000",,"8.500.000",Thanh toán hóa đơn điện\n'
        + '13/01/2024,FT2401312345,,"15.000.000","23.500.000",Lương tháng 1\n'
        + '20/01/2024,FT2402012345,"50.000",,"23.450.000",Phí SMS\n',
      want: [['2024-01-05', 'out', 1500000, 'Thanh toán hóa đơn điện'], ['2024-01-13', 'in', 15000000, 'Lương tháng 1'], ['2024-01-20', 'out', 50000, 'Phí SMS']],
      currency: 'VND',
    },
    {
      name: 'penyata_maybank.csv',
      text: 'Tarikh Transaksi,Keterangan,Amaun Debit,Amaun Kredit,Baki\n'
        + '05/01/2024,PEMBAYARAN TNB   ,RM 123.45,,"RM 4,876.55"\n'
        + '15/01/2024,GAJI JANUARI,,"RM 5,000.00","RM 9,876.55"\n'
        + '3 Februari 2024,GRAB,12.00,,"9,864.55"\n',
      want: [['2024-01-05', 'out', 123.45, 'PEMBAYARAN TNB'], ['2024-01-15', 'in', 5000, 'GAJI JANUARI'], ['2024-02-03', 'out', 12, 'GRAB']],
      currency: 'MYR',
    },
    {
      name: 'meisai.csv',
      text: '日付,摘要,お支払金額,お預り金額,差引残高\n'
        + '2024/01/05,カード　ｺﾝﾋﾞﾆ,"1,500",,"98,500"\n'
        + '2024/01/25,給与　ＡＣＭＥ,,"250,000","348,500"\n'
        + '2024/01/31,振込手数料,¥330,,"348,170"\n',
      want: [['2024-01-05', 'out', 1500, 'カード　ｺﾝﾋﾞﾆ'], ['2024-01-25', 'in', 250000, '給与　ＡＣＭＥ'], ['2024-01-31', 'out', 330, '振込手数料']],
      currency: 'JPY',
    },
  ]);
});

test('headings are matched trimmed, in any case, with or without accents', () => {
  const cases = [
    [' Date', '交易日期'], ['DATE OPERATION', '交易日期'], ['Libelle', '摘要'], ['  Libellé  ', '摘要'], ['MONTANT (EUR)', '交易金额(EUR)'],
    ['Ngay giao dich', '交易日期'], ['SỐ DƯ', '余额'], ['tarikh', '交易日期'], ['Withdrawals ($)', '支出($)'], ['Paid out', '支出'],
    ['Paid in', '收入'], ['Posting Date', '记账日期'], ['Value date', '起息日期'], ['Memo', '备注'], ['Reference', '用途'],
    ['Category', '分类'], ['Status', '交易状态'], ['Transaction ID', '交易单号'], ['Currency', '币种'], ['Balance', '余额'],
    ['お預り金額', '收入'], ['残高', '余额'], ['Random heading', null],
  ];
  for (const [cell, want] of cases) assert.equal(localHeading(cell) ? localHeading(cell).zh : null, want, cell);
});

test('a column decides its day/month order and its decimal separator as a whole, never row by row', () => {
  // The 13th settles the order for every row, the first ones too.
  assert.equal(columnDateOrder(['01/02/2024', '03/04/2024', '13/04/2024'], 'mdy'), 'dmy');
  assert.equal(columnDateOrder(['01/02/2024', '04/13/2024'], 'dmy'), 'mdy');
  assert.equal(columnDateOrder(['01/02/2024'], 'mdy'), 'mdy');
  assert.equal(columnDateOrder(['01/02/2024'], ''), 'dmy');
  const t = (rows) => readCSV('Date,Description,Amount\n' + rows, 's').entries.map((e) => [e.date, e.amount]);
  assert.deepEqual(t('01/02/2024,a,"1.234"\n13/02/2024,b,"2,50"\n'), [['2024-02-01', 1234], ['2024-02-13', 2.5]]);
  assert.deepEqual(t('01/02/2024,a,"1,234"\n02/13/2024,b,"2.50"\n'), [['2024-01-02', 1234], ['2024-02-13', 2.5]]);
  // In USD the month comes first when nothing in the column says.
  assert.deepEqual(readCSV('Date,Description,Amount,Currency\n01/02/2024,a,5,USD\n', 's').entries.map((e) => e.date), ['2024-01-02']);
  assert.deepEqual(readCSV('Date,Description,Amount,Currency\n01/02/2024,a,5,EUR\n', 's').entries.map((e) => e.date), ['2024-02-01']);
  assert.equal(columnDecimal(['1.234', '1,234'], ','), ',');
  assert.equal(columnDecimal(['1.234', '12,5'], '.'), ',');
  assert.equal(columnDecimal(["1'234.50"], ','), '.');
  const n = (cells) => readCSV('Datum,Date,Description,Amount\n' + cells.map((c) => 'x,2024-01-02,a,"' + c + '"').join('\n'), 's').entries.map((e) => (e.type === 'out' ? -e.amount : e.amount));
  assert.deepEqual(n(['1 234,50', '-12,00', '12,00-', '(7,25)', '€ 3,10', '4,00 €']), [1234.5, -12, -12, -7.25, 3.1, 4]);
  assert.deepEqual(n(["1'234.50", '$-12.00', '-$3.00', 'USD 1,000.00', '2.50-']), [1234.5, -12, -3, 1000, -2.5]);
  // Dates in words, as each language writes them.
  const d = (cells) => readCSV('Date,Amount\n' + cells.map((c) => '"' + c + '",-1').join('\n'), 's').entries.map((e) => e.date);
  assert.deepEqual(d(['05-Jan-2024', 'Jan 6, 2024', '7 janv. 2024', '8 février 2024', '9 Ogos 2024', '10 tháng 3 năm 2024', '11 Disember 2024', '12.03.2024']),
    ['2024-01-05', '2024-01-06', '2024-01-07', '2024-02-08', '2024-08-09', '2024-03-10', '2024-12-11', '2024-03-12']);
});

test('the import picker\'s new account: one per currency of the file, named by its code', () => {
  const b = book([{ id: 'eur', name: 'EUR', type: '银行卡', initial: 0, currency: 'EUR' }]);
  const entries = [{ date: '2024-01-02', desc: 'a', amount: 1, type: 'out', source: 's', currency: 'EUR' },
    { date: '2024-01-02', desc: 'b', amount: 2, type: 'out', source: 's' }];
  const groups = routeByCurrency(b, entries, NEW_ACCOUNT, 'bank');
  // An entry naming no currency is in the file's.
  assert.deepEqual(groups.map((g) => [g.currency, g.made, g.entries.length]), [['EUR', 'EUR 2', 2]]);
  // Without the choice, the book's account of that currency takes them.
  const again = routeByCurrency(book([{ id: 'eur', name: 'Compte', type: '银行卡', initial: 0, currency: 'EUR' }]), entries.slice(0, 1), 'cash', 'bank');
  assert.deepEqual(again.map((g) => [g.accountId, g.made]), [['eur', null]]);
});

test('what a file says of itself: an American time zone puts the month first, a card column makes it a card statement', async () => {
  // PayPal in euros, every day under 13: PST still says month first.
  const pp = readCSV('Date,Time,TimeZone,Name,Currency,Gross,Net\n"1/5/2024","10:00:00","PST","Shop","EUR","-3.00","-3.00"\n', 'pp');
  assert.deepEqual(pp.entries.map((e) => [e.date, e.currency]), [['2024-01-05', 'EUR']]);
  const noZone = readCSV('Date,Name,Currency,Net\n"1/5/2024","Shop","EUR","-3.00"\n', 'pp');
  assert.deepEqual(noZone.entries.map((e) => e.date), ['2024-05-01']);
  // BMO's card export: the card number names the book's card by its last four digits.
  const b = book([{ id: 'visa', name: 'Visa 9999', type: '信用卡', initial: 0 }, { id: 'mc', name: 'Mastercard 1234', type: '信用卡', initial: 0 }]);
  const text = 'Item #,Card #,Transaction Date,Posting Date,Transaction Amount,Description\n'
    + "1,'5191********1234',20240103,20240105,45.67,AMAZON.CA\n2,'5191********1234',20240110,20240110,-200.00,PAYMENT RECEIVED - THANK YOU\n";
  const read = await readStatement('statement.csv', new TextEncoder().encode(text));
  assert.equal(read.kind, 'card');
  const sum = ingestEntries(b, read.entries, { accountId: 'visa' });
  assert.deepEqual(sum.accounts, ['mc']);
  assert.deepEqual(b.txs.map((t) => [t.type, t.amount, t.accountId]), [['out', 45.67, 'mc'], ['in', 200, 'mc']]);
});

test('files without a header row: a signed amount, a reference number beside it; dong and yen signs', () => {
  const bare = readCSV('05/01/2024,TESCO STORES 2231,-12.34,20240105001\n06/01/2024,SALARY ACME,"1,500.00",20240106001\n', 's');
  assert.deepEqual(brief(bare.entries), [['2024-01-05', 'out', 12.34, 'TESCO STORES 2231'], ['2024-01-06', 'in', 1500, 'SALARY ACME']]);
  assert.deepEqual(bare.columns, [{ col: 0, as: 'date' }, { col: 1, as: 'desc' }, { col: 2, as: 'amount' }]);
  // Not plainly a statement: no text column.
  assert.equal(readCSV('05/01/2024,12.34,1\n06/01/2024,15.00,2\n', 's'), null);
  const signs = readCSV('Ngày giao dịch,Mô tả,Số tiền\n05/01/2024,a,-1.500.000đ\n06/01/2024,b,"2.000 VNĐ"\n', 's');
  assert.deepEqual(signs.entries.map((e) => [e.amount, e.currency, e.type]), [[1500000, 'VND', 'out'], [2000, 'VND', 'in']]);
  const yen = readCSV('取引日,内容,金額\n2024/01/05,コンビニ,"-1,500円"\n2024/01/06,返金,¥300\n', 's');
  assert.deepEqual(yen.entries.map((e) => [e.amount, e.currency, e.type]), [[1500, 'JPY', 'out'], [300, 'JPY', 'in']]);
});

test('into a card account, the file shows which sign is spending', () => {
  const card = () => book([{ id: 'card', name: 'Visa', type: '信用卡', initial: 0 }]);
  const types = (text) => {
    const b = card();
    ingestEntries(b, readCSV(text, 's').entries, { accountId: 'card' });
    return b.txs.map((t) => [t.desc, t.type]);
  };
  // Spending written as plus (BMO, CMB), and as minus (a payment written plus says so).
  assert.deepEqual(types('Date,Description,Amount\n2024-01-03,SHOP,45.67\n2024-01-10,PAYMENT THANK YOU,-200\n'),
    [['SHOP', 'out'], ['PAYMENT THANK YOU', 'in']]);
  assert.deepEqual(types('Date,Description,Amount\n2024-01-03,SHOP,-45.67\n2024-01-10,PAYMENT THANK YOU,200\n'),
    [['SHOP', 'out'], ['PAYMENT THANK YOU', 'in']]);
  // No payment: most rows are spending.
  assert.deepEqual(types('Date,Description,Amount\n2024-01-03,A,-5\n2024-01-04,B,-6\n2024-01-05,REFUND C,2\n'),
    [['A', 'out'], ['B', 'out'], ['REFUND C', 'in']]);
});
