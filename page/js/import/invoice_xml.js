// 数电 (all-electronic) invoices issued as XML, and the small XML reading the
// OFD invoice reader shares: elements found by their local name, whatever
// namespace prefix the issuer wrote.

const ENTITY = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

export function xmlText(raw) {
  return String(raw)
    .replace(/<!\[CDATA\[([\s\S]*?)\]\]>/g, (m, c) => c.replace(/&/g, '&amp;'))
    .replace(/<[^>]*>/g, '')
    .replace(/&(?:#[xX]([0-9a-fA-F]{1,6})|#(\d{1,7})|(lt|gt|amp|quot|apos));/g, (m, hex, dec, name) => {
      if (name) return ENTITY[name];
      const cp = hex !== undefined ? parseInt(hex, 16) : parseInt(dec, 10);
      return cp <= 0x10ffff ? String.fromCodePoint(cp) : '\ufffd';
    })
    .trim();
}

const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\-]/g, '\\$&');

// The texts of every element named `name` (any prefix), in document order.
export function xmlAll(xml, name) {
  const n = escapeRe(name);
  const re = new RegExp('<(?:[\\w.-]+:)?' + n + '(?:\\s[^>]*)?>([\\s\\S]*?)</(?:[\\w.-]+:)?' + n + '\\s*>', 'g');
  return Array.from(String(xml).matchAll(re), (m) => m[1]);
}

// The text of the first element carrying one of `names` (tried in order), or null.
export function xmlFirst(xml, names) {
  for (const name of names) {
    for (const raw of xmlAll(xml, name)) {
      const t = xmlText(raw);
      if (t) return t;
    }
  }
  return null;
}

export function invoiceAmount(s) {
  if (s === null || s === undefined) return null;
  const m = String(s).replace(/[,，\s¥￥]/g, '').match(/^-?\d+(?:\.\d+)?/);
  return m ? parseFloat(m[0]) : null;
}

export function invoiceDate(s) {
  const m = s && String(s).match(/((?:19|20)\d{2})\s*[-/年.]?\s*(\d{1,2})\s*[-/月.]?\s*(\d{1,2})/);
  return m ? m[1] + '-' + m[2].padStart(2, '0') + '-' + m[3].padStart(2, '0') : null;
}

// Tag names by field, as the 数电 invoice XML writes them, then the forms of
// the OFD invoice tags, which the same reading serves.
const TAGS = {
  invoiceNo: ['InvoiceNumber', 'InvoiceNo', 'EIid'],
  date: ['IssueTime', 'IssueDate', 'RequestTime', 'InvoiceDate'],
  total: ['TotalTax-includedAmount', 'TaxInclusiveTotalAmount', 'TotalTaxIncludedAmount', 'TotalAmountWithTax'],
  beforeTax: ['TotalAmWithoutTax', 'TaxExclusiveTotalAmount', 'TotalAmountWithoutTax'],
  tax: ['TotalTaxAm', 'TaxTotalAmount', 'TotalTaxAmount'],
  seller: ['SellerName'],
  item: ['ItemName', 'Item'],
};

// The invoice fields of an XML invoice (those of parseInvoiceText); null
// when the text is not such an invoice (no number and no amount).
export function parseInvoiceXml(xml) {
  const text = String(xml || '');
  const pick = (field) => xmlFirst(text, TAGS[field]);
  // The seller's name within the seller's block, where there is one.
  const sellerBlock = xmlAll(text, 'SellerInformation')[0] || xmlAll(text, 'Seller')[0] || text;
  let invoiceNo = pick('invoiceNo');
  invoiceNo = invoiceNo && /^\d{8,20}$/.test(invoiceNo) ? invoiceNo : null;
  let total = invoiceAmount(pick('total'));
  const tax = invoiceAmount(pick('tax'));
  const beforeTax = invoiceAmount(pick('beforeTax'));
  if (total === null && beforeTax !== null && tax !== null) total = (Math.round(beforeTax * 100) + Math.round(tax * 100)) / 100;
  let seller = xmlFirst(sellerBlock, TAGS.seller) || xmlFirst(sellerBlock, ['Name']);
  seller = seller ? seller.replace(/\s+/g, '').slice(0, 40) || null : null;
  let item = pick('item');
  item = item ? item.replace(/^\*/, '').slice(0, 30) : null;
  if (item && item.length < 2) item = null;
  if (invoiceNo === null && total === null) return null;
  return { invoiceNo, date: invoiceDate(pick('date')), total, tax, seller, item };
}
