// OFD invoices (the 数电 invoice's layout file): a ZIP of XML. OFD.xml names
// the document (DocRoot) and may carry the invoice's fields as CustomData;
// the document lists its pages, its custom tags (which point from field
// names to text objects on the pages) and its attachments (often the
// invoice's own XML). Fields are taken from the most structured of these
// that has them, else from the pages' text.

import { parseInvoiceText } from './invoice.js';
import { invoiceAmount, invoiceDate, parseInvoiceXml, xmlAll, xmlFirst, xmlText } from './invoice_xml.js';
import { unzipEntries } from './xlsx.js';

const FIELDS = ['invoiceNo', 'date', 'total', 'tax', 'seller', 'item'];

// A path inside the archive, from `ref` as written in a file in `dir`.
function resolvePath(dir, ref) {
  const parts = (String(ref).trim().startsWith('/') ? [] : dir.split('/').filter(Boolean));
  for (const seg of String(ref).trim().split('/')) {
    if (!seg || seg === '.') continue;
    if (seg === '..') parts.pop();
    else parts.push(seg);
  }
  return parts.join('/');
}

const dirOf = (path) => path.slice(0, path.lastIndexOf('/') + 1);

function attr(tag, name) {
  const m = tag.match(new RegExp('\\s' + name + '\\s*=\\s*"([^"]*)"'));
  return m ? m[1] : null;
}

// Text objects of a page content or template file: [{id, text}] in order.
function textObjects(xml) {
  const out = [];
  const re = /<(?:[\w.-]+:)?TextObject\b([^>]*)>([\s\S]*?)<\/(?:[\w.-]+:)?TextObject\s*>/g;
  for (const m of String(xml).matchAll(re)) {
    const text = xmlAll(m[2], 'TextCode').map(xmlText).join('');
    out.push({ id: attr(m[1], 'ID'), text });
  }
  return out;
}

// The OFD's invoice fields, or null when no invoice is found in it.
export async function parseOfd(bytes) {
  const raw = await unzipEntries(bytes);
  const entries = new Map();
  for (const [name, data] of raw) entries.set(name.replace(/^\/+/, ''), data);
  const utf8 = new TextDecoder('utf-8');
  const read = (path) => (entries.has(path) ? utf8.decode(entries.get(path)) : null);
  const ofd = read('OFD.xml');
  if (ofd === null) throw new Error('not ofd');

  const docPath = resolvePath('', xmlFirst(ofd, ['DocRoot']) || 'Doc_0/Document.xml');
  const doc = read(docPath) || '';
  const docDir = dirOf(docPath);

  // Pages, each with its templates first (they hold the printed labels).
  const objects = [];
  const pageTags = Array.from(doc.matchAll(/<(?:[\w.-]+:)?Page\b([^>]*?)\/?>/g), (m) => attr(m[1], 'BaseLoc')).filter(Boolean);
  const tpls = new Map();
  for (const m of doc.matchAll(/<(?:[\w.-]+:)?TemplatePage\b([^>]*?)\/?>/g)) {
    if (attr(m[1], 'ID') && attr(m[1], 'BaseLoc')) tpls.set(attr(m[1], 'ID'), resolvePath(docDir, attr(m[1], 'BaseLoc')));
  }
  const lines = [];
  for (const loc of pageTags) {
    const pagePath = resolvePath(docDir, loc);
    const page = read(pagePath) || '';
    for (const m of page.matchAll(/<(?:[\w.-]+:)?Template\b([^>]*?)\/?>/g)) {
      const tpl = read(tpls.get(attr(m[1], 'TemplateID')) || '');
      if (tpl) for (const o of textObjects(tpl)) lines.push(o.text);
    }
    for (const o of textObjects(page)) {
      objects.push(o);
      lines.push(o.text);
    }
  }
  const byId = new Map(objects.filter((o) => o.id).map((o) => [o.id, o.text]));
  const sources = [];

  // Attachments: the invoice's XML, when it came along.
  const attachList = xmlFirst(doc, ['Attachments']);
  const attachPaths = [];
  if (attachList) {
    const listPath = resolvePath(docDir, attachList);
    const list = read(listPath) || '';
    for (const loc of xmlAll(list, 'FileLoc')) attachPaths.push(resolvePath(dirOf(listPath), xmlText(loc)));
  }
  for (const name of entries.keys()) if (/\/Attachs\/[^/]+\.xml$/i.test('/' + name) && !attachPaths.includes(name)) attachPaths.push(name);
  for (const path of attachPaths) {
    if (!/\.xml$/i.test(path)) continue;
    const fields = parseInvoiceXml(read(path) || '');
    if (fields) sources.push(fields);
  }

  // Custom tags: each names a field and the text objects that show it.
  const tagList = xmlFirst(doc, ['CustomTags']);
  if (tagList) {
    const listPath = resolvePath(docDir, tagList);
    const list = read(listPath) || '';
    for (const loc of xmlAll(list, 'FileLoc')) {
      const tagXml = read(resolvePath(dirOf(listPath), xmlText(loc)));
      if (!tagXml) continue;
      const resolved = tagXml.replace(/<(?:[\w.-]+:)?ObjectRef\b[^>]*>([\s\S]*?)<\/(?:[\w.-]+:)?ObjectRef\s*>/g,
        (m, id) => (byId.get(xmlText(id)) || '').replace(/&/g, '&amp;').replace(/</g, '&lt;'));
      const fields = parseInvoiceXml(resolved);
      if (fields) sources.push(fields);
    }
  }

  // CustomData of OFD.xml, by their Chinese names.
  const data = {};
  for (const m of ofd.matchAll(/<(?:[\w.-]+:)?CustomData\b([^>]*)>([\s\S]*?)<\/(?:[\w.-]+:)?CustomData\s*>/g)) {
    const name = attr(m[1], 'Name');
    if (name) data[name.trim()] = xmlText(m[2]);
  }
  if (Object.keys(data).length) {
    const no = data['发票号码'] || data['InvoiceNo'] || null;
    const tax = invoiceAmount(data['合计税额']);
    let total = invoiceAmount(data['价税合计']);
    const before = invoiceAmount(data['合计金额']);
    if (total === null && before !== null && tax !== null) total = (Math.round(before * 100) + Math.round(tax * 100)) / 100;
    sources.push({
      invoiceNo: no && /^\d{8,20}$/.test(no) ? no : null, date: invoiceDate(data['开票日期']), total, tax,
      seller: data['销售方名称'] ? data['销售方名称'].replace(/\s+/g, '').slice(0, 40) : null, item: null,
    });
  }

  sources.push(parseInvoiceText('\n' + lines.join('\n')));
  const out = {};
  for (const f of FIELDS) {
    const from = sources.find((s) => s[f] !== null && s[f] !== undefined);
    out[f] = from ? from[f] : null;
  }
  return out;
}
