// Invoices beyond the PDF's text: the VAT QR payload and how it completes or
// disagrees with the text, 数电 XML invoices, and OFD files built from the
// published structure (OFD.xml, Document.xml, pages, custom tags, attachments).
import test from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import { parseInvoiceQr, readInvoice, readInvoiceFields, invoicePackageName } from '../../page/js/import/invoice.js';
import { parseInvoiceXml } from '../../page/js/import/invoice_xml.js';
import { parseOfd } from '../../page/js/import/ofd.js';

// 数电 codes carry the total with tax; the older kinds the amount before tax
// (as the real invoices in the shared fixtures show: 50.00 with tax 2.83 on a
// 数电 one, 184.65 + 5.54 = 190.19 on a 通行费 one).
const DIGITAL = '01,32,,24442000000012345678,300.00,20240315,,B2A1';
const ORDINARY = '01,10,044031900111,12345678,100.00,20240105,12345678901234567890,A1B2,';

test('parseInvoiceQr reads each kind\'s layout and nothing else', () => {
  const cases = [
    [DIGITAL, { kind: '32', kindName: '电子发票（普通发票）', code: null, invoiceNo: '24442000000012345678',
      amount: 300, withTax: true, date: '2024-03-15', checkCode: null }],
    [ORDINARY, { kind: '10', kindName: '增值税电子普通发票', code: '044031900111', invoiceNo: '12345678',
      amount: 100, withTax: false, date: '2024-01-05', checkCode: '12345678901234567890' }],
    // A special invoice: ten-digit code, no check code.
    ['01,01,3200191130,02345678,1000,20191231,,C3D4', { kind: '01', kindName: '增值税专用发票', code: '3200191130',
      invoiceNo: '02345678', amount: 1000, withTax: false, date: '2019-12-31', checkCode: null }],
    ['01,31,,24312000000081234567,9.43,20240701,,', { kind: '31', kindName: '电子发票（增值税专用发票）', code: null,
      invoiceNo: '24312000000081234567', amount: 9.43, withTax: true, date: '2024-07-01', checkCode: null }],
    ['https://inv-veri.chinatax.gov.cn/', null],
    ['02,10,044031900111,12345678,100.00,20240105', null], // another version
    ['01,99,044031900111,12345678,100.00,20240105', null], // unknown kind
    ['01,10,044031900111,1234567,100.00,20240105', null],  // seven digits
    ['01,10,044031900111,12345678,-100.00,20240105', null], // a red-letter invoice's negative amount
    ['01,10,044031900111,12345678,100.00,20241305', null],  // month 13
    ['01,10,044031900111,12345678', null],
  ];
  for (const [payload, want] of cases) assert.deepEqual(parseInvoiceQr(payload), want, payload);
});

test('the QR fills what the text lacks; where both speak, the text wins and it is noted', () => {
  const cases = [
    ['a 数电 scan: everything from the QR, its amount the total', '', [DIGITAL],
      { invoiceNo: '24442000000012345678', date: '2024-03-15', total: 300 }, ['qrTotal']],
    ['an older kind\'s scan: the amount before tax', '', [ORDINARY],
      { invoiceNo: '12345678', date: '2024-01-05', total: 100 }, ['qrAmount']],
    ['数电 text that agrees', '发票号码：24442000000012345678\n开票日期：2024年03月15日\n价税合计（小写）¥300.00\n合计税额 ¥16.98',
      [DIGITAL], { invoiceNo: '24442000000012345678', date: '2024-03-15', total: 300 }, []],
    ['number, date and 数电 total differ', '发票号码：24442000000099999999\n开票日期：2024年03月16日\n价税合计（小写）¥301.00',
      [DIGITAL], { invoiceNo: '24442000000099999999', date: '2024-03-16', total: 301 },
      ['differs:invoiceNo', 'differs:date', 'differs:amount']],
    ['older kind: total less tax is the QR amount', '价税合计（小写）¥106.00\n合计税额 ¥6.00', [ORDINARY],
      { invoiceNo: '12345678', date: '2024-01-05', total: 106 }, []],
    ['older kind: total less tax is not', '价税合计（小写）¥106.00\n合计税额 ¥5.00', [ORDINARY],
      { invoiceNo: '12345678', date: '2024-01-05', total: 106 }, ['differs:amount']],
    ['older kind: a total without tax is not compared with the amount before tax', '价税合计（小写）¥300.00', [ORDINARY],
      { invoiceNo: '12345678', date: '2024-01-05', total: 300 }, []],
    ['the first VAT payload counts; others pass', '', ['hello', ORDINARY, DIGITAL],
      { invoiceNo: '12345678', date: '2024-01-05', total: 100 }, ['qrAmount']],
    ['no payload: the text alone', '价税合计 ¥9.90', [], { invoiceNo: null, date: null, total: 9.9 }, []],
  ];
  for (const [what, text, qr, want, notes] of cases) {
    const read = readInvoice(text, qr);
    assert.deepEqual({ invoiceNo: read.fields.invoiceNo, date: read.fields.date, total: read.fields.total }, want, what);
    assert.deepEqual(read.notes, notes, what);
    assert.equal(read.entries[0].amount, want.total, what);
    if (want.invoiceNo) assert.equal(read.entries[0].invoiceNo, want.invoiceNo, what);
  }
  assert.deepEqual(readInvoice('', ['not a vat code']).skipped, [{ row: 0, reason: 'no-amount' }]);
  assert.equal(invoicePackageName('2024-03-15', { seller: null, total: 283.02, invoiceNo: '1' }, '.jpg'),
    '2024-03-15_发票_283.02_1.jpg');
});

// A 数电 invoice XML in the published element names.
const XML = `<?xml version="1.0" encoding="UTF-8"?>
<EInvoice>
  <Header><EIid>24442000000012345678</EIid></Header>
  <EInvoiceData>
    <SellerInformation><SellerIdNum>91440300MA5XXXXX1X</SellerIdNum><SellerName>深圳 市小店&amp;餐饮有限公司</SellerName></SellerInformation>
    <BuyerInformation><BuyerIdNum>91110000XXXXXXXX2Y</BuyerIdNum><BuyerName>北京买方有限公司</BuyerName></BuyerInformation>
    <BasicInformation><TotalAmWithoutTax>283.02</TotalAmWithoutTax><TotalTaxAm>16.98</TotalTaxAm>
      <TotalTax-includedAmount>300.00</TotalTax-includedAmount><RequestTime>2024-03-15 10:11:12</RequestTime></BasicInformation>
    <IssuItemInformation><ItemName>*餐饮服务*餐费</ItemName><Amount>283.02</Amount></IssuItemInformation>
  </EInvoiceData>
  <TaxSupervisionInfo><InvoiceNumber>24442000000012345678</InvoiceNumber><IssueTime>2024-03-15</IssueTime></TaxSupervisionInfo>
</EInvoice>`;
const XML_FIELDS = { invoiceNo: '24442000000012345678', date: '2024-03-15', total: 300, tax: 16.98,
  seller: '深圳市小店&餐饮有限公司', item: '餐饮服务*餐费' };

test('parseInvoiceXml: the 数电 invoice\'s elements, whatever their prefix', () => {
  assert.deepEqual(parseInvoiceXml(XML), XML_FIELDS);
  const prefixed = XML.replace(/<(\/?)(\w[\w-]*)/g, '<$1fp:$2').replace('<fp:?xml', '<?xml');
  assert.deepEqual(parseInvoiceXml(prefixed), XML_FIELDS);
  // Without the total, the amount before tax and the tax add up.
  assert.equal(parseInvoiceXml(XML.replace(/<TotalTax-includedAmount>.*?<\/TotalTax-includedAmount>/, '')).total, 300);
  assert.equal(parseInvoiceXml('<note><to>x</to></note>'), null);
  const read = readInvoiceFields(parseInvoiceXml(XML), []);
  assert.deepEqual(read.entries, [{ date: '2024-03-15', desc: '发票 · 深圳市小店&餐饮有限公司 · 餐饮服务*餐费', amount: 300,
    type: 'out', source: '发票PDF', sourceId: '24442000000012345678', invoiceNo: '24442000000012345678', tax: 16.98 }]);
});

// A stored ZIP of [name, text] pairs.
function zip(files) {
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of files) {
    const n = Buffer.from(name);
    const data = Buffer.from(text);
    const crc = zlib.crc32 ? zlib.crc32(data) : 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14); local.writeUInt32LE(data.length, 18); local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(n.length, 26);
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0); c.writeUInt16LE(20, 4); c.writeUInt16LE(20, 6);
    c.writeUInt32LE(crc, 16); c.writeUInt32LE(data.length, 20); c.writeUInt32LE(data.length, 24);
    c.writeUInt16LE(n.length, 28); c.writeUInt32LE(offset, 42);
    parts.push(local, n, data);
    central.push(c, n);
    offset += 30 + n.length + data.length;
  }
  const cd = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0); end.writeUInt16LE(files.length, 8); end.writeUInt16LE(files.length, 10);
  end.writeUInt32LE(cd.length, 12); end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...parts, cd, end]));
}

const NS = 'xmlns:ofd="http://www.ofdspec.org/2016"';
const text = (id, s) => `<ofd:TextObject ID="${id}" Boundary="0 0 50 5" Font="3" Size="3"><ofd:TextCode X="0" Y="3">${s}</ofd:TextCode></ofd:TextObject>`;
const ofdXml = (customData = '') => `<?xml version="1.0" encoding="UTF-8"?><ofd:OFD ${NS} Version="1.1" DocType="OFD"><ofd:DocBody>
  <ofd:DocInfo><ofd:DocID>x</ofd:DocID>${customData}</ofd:DocInfo><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>`;
const documentXml = (extra = '') => `<?xml version="1.0" encoding="UTF-8"?><ofd:Document ${NS}><ofd:CommonData><ofd:MaxUnitID>99</ofd:MaxUnitID>
  <ofd:TemplatePage ID="2" BaseLoc="Tpls/Tpl_0/Content.xml"/></ofd:CommonData>
  <ofd:Pages><ofd:Page ID="1" BaseLoc="Pages/Page_0/Content.xml"/></ofd:Pages>${extra}</ofd:Document>`;
const template = `<ofd:Page ${NS}><ofd:Content><ofd:Layer ID="3">${text(4, '发票号码：')}${text(5, '开票日期：')}${text(6, '价税合计（小写）')}</ofd:Layer></ofd:Content></ofd:Page>`;
const page = `<ofd:Page ${NS}><ofd:Template TemplateID="2" ZOrder="Background"/><ofd:Content><ofd:Layer ID="7">
  ${text(8, '24442000000012345678')}${text(9, '2024年03月15日')}${text(10, '¥300.00')}${text(11, '16.98')}
  ${text(12, '深圳市小店餐饮有限公司')}${text(13, '*餐饮服务*餐费')}</ofd:Layer></ofd:Content></ofd:Page>`;
const tags = `<ofd:CustomTags ${NS}><ofd:CustomTag TypeID="invoice"><ofd:FileLoc>CustomTag.xml</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>`;
const tag = `<?xml version="1.0" encoding="UTF-8"?><fp:eInvoice xmlns:fp="http://www.edrm.org.cn/schema/e-invoice/2019">
  <fp:InvoiceNo><ofd:ObjectRef PageRef="1">8</ofd:ObjectRef></fp:InvoiceNo><fp:IssueDate><ofd:ObjectRef PageRef="1">9</ofd:ObjectRef></fp:IssueDate>
  <fp:TaxInclusiveTotalAmount><ofd:ObjectRef PageRef="1">10</ofd:ObjectRef></fp:TaxInclusiveTotalAmount>
  <fp:TaxTotalAmount><ofd:ObjectRef PageRef="1">11</ofd:ObjectRef></fp:TaxTotalAmount>
  <fp:SellerName><ofd:ObjectRef PageRef="1">12</ofd:ObjectRef></fp:SellerName></fp:eInvoice>`;

test('parseOfd: custom tags point at the page\'s text objects; attachments and CustomData serve too', async () => {
  const base = [['OFD.xml', ofdXml()], ['Doc_0/Tpls/Tpl_0/Content.xml', template], ['Doc_0/Pages/Page_0/Content.xml', page]];
  const tagged = await parseOfd(zip([...base, ['Doc_0/Document.xml', documentXml('<ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>')],
    ['Doc_0/Tags/CustomTags.xml', tags], ['Doc_0/Tags/CustomTag.xml', tag]]));
  assert.deepEqual(tagged, { invoiceNo: '24442000000012345678', date: '2024-03-15', total: 300, tax: 16.98,
    seller: '深圳市小店餐饮有限公司', item: '餐饮服务*餐费' });

  // The invoice's XML as an attachment: its fields, over what the page text gives.
  const attached = await parseOfd(zip([...base, ['Doc_0/Document.xml', documentXml('<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>')],
    ['Doc_0/Attachs/Attachments.xml', `<ofd:Attachments ${NS}><ofd:Attachment ID="1" Name="original"><ofd:FileLoc>original_invoice.xml</ofd:FileLoc></ofd:Attachment></ofd:Attachments>`],
    ['Doc_0/Attachs/original_invoice.xml', XML.replace('深圳 市小店&amp;餐饮有限公司', '附件里的卖方')]]));
  assert.equal(attached.seller, '附件里的卖方');
  assert.equal(attached.total, 300);

  // Only CustomData and pages: the amount before tax and the tax make the total.
  const custom = await parseOfd(zip([['OFD.xml', ofdXml('<ofd:CustomDatas><ofd:CustomData Name="发票号码">24442000000055555555</ofd:CustomData>' +
    '<ofd:CustomData Name="开票日期">2024年03月15日</ofd:CustomData><ofd:CustomData Name="合计金额">283.02</ofd:CustomData>' +
    '<ofd:CustomData Name="合计税额">16.98</ofd:CustomData></ofd:CustomDatas>')],
    ['Doc_0/Document.xml', documentXml()], ['Doc_0/Tpls/Tpl_0/Content.xml', template], ['Doc_0/Pages/Page_0/Content.xml', page]]));
  assert.equal(custom.invoiceNo, '24442000000055555555');
  assert.equal(custom.total, 300);
  assert.equal(custom.tax, 16.98);

  await assert.rejects(parseOfd(zip([['a.txt', 'x']])), /not ofd/);
  await assert.rejects(parseOfd(new Uint8Array([1, 2, 3])));
});
