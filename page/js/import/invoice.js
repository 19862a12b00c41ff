// Electronic invoice PDFs: the text comes from the host when it serves the
// page, else from a small reader of our own; fixed patterns find the fields,
// each new invoice becomes an expense, and its file is kept under a tidy name
// for the invoice package.

// Recognised invoices for the package, {name, data}, for this page's lifetime.
let invoiceFiles = [];

const INVOICE_NAME_RE = /(?<!项目)名称[:：]\s*([^\n\r]{2,50}?)(?=\s*(?:统一社会信用代码|纳税人识别号|地址|电话|开户行|账号|项目名称|金额|价税合计|$))/gm;

function parseInvoiceText(text) {
  const t = String(text === null || text === undefined ? '' : text).replace(/[ \t]+/g, ' ');
  const pick = (re) => {
    const m = t.match(re);
    return m ? m[1].trim() : null;
  };
  const amount = (s) => (s === null ? null : parseFloat(s.replace(/,/g, '')));

  const invoiceNo = pick(/发票号码[:：]?\s*(\d{8,20})/) || pick(/发票号[:：]?\s*(\d{8,20})/);

  let date = null;
  const dm = t.match(/开票日期[:：]?\s*(\d{4})\s*[年\-/]\s*(\d{1,2})\s*[月\-/]\s*(\d{1,2})/) ||
    t.match(/(\d{4})\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日/);
  if (dm) date = dm[1] + '-' + dm[2].padStart(2, '0') + '-' + dm[3].padStart(2, '0');

  const totalPick = pick(/价税合计[^0-9¥￥]{0,40}[¥￥]?\s*([\d,]+\.\d{2})/) ||
    pick(/[（(]小写[）)][^0-9¥￥]{0,10}[¥￥]?\s*([\d,]+\.\d{2})/) ||
    pick(/合计金额[^0-9¥￥]{0,20}[¥￥]?\s*([\d,]+\.\d{2})/) ||
    pick(/总金额[^0-9¥￥]{0,20}[¥￥]?\s*([\d,]+\.\d{2})/);
  const total = amount(totalPick);

  let taxPick = pick(/合计税额[^0-9¥￥]{0,20}[¥￥]?\s*([\d,]+\.\d{2})/);
  if (taxPick === null) taxPick = pick(/税额[:：]?\s*[¥￥]?\s*([\d,]+\.\d{2})/);
  const tax = amount(taxPick);

  const names = Array.from(t.matchAll(INVOICE_NAME_RE), (m) => m[1].trim());
  let seller = pick(/销售方(?:信息)?\s*名称[:：]\s*([^\n\r]{2,50})/) ||
    pick(/销方名称[:：]\s*([^\n\r]{2,50})/) ||
    (names.length >= 2 ? names[names.length - 1] : names.length === 1 ? names[0] : null);
  if (seller) seller = seller.replace(/\s+/g, '').slice(0, 40);
  if (!seller) seller = null;

  const item = pick(/项目名称[:：]?\s*\*?([^\n\r]{2,30})/);

  return { invoiceNo, date, total, tax, seller, item };
}

// ---- the page's own reader ---------------------------------------------------------

// One character per byte, in slices so no call gets more than 8192 values.
function latin1Text(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 8192) {
    s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
  }
  return s;
}

function latin1Bytes(text) {
  const out = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i) & 0xff;
  return out;
}

// The decompressed bytes, or null when the data is not in that format.
async function inflatePdfStream(data, format) {
  try {
    const ds = new DecompressionStream(format);
    const writer = ds.writable.getWriter();
    writer.write(data).catch(() => {});
    writer.close().catch(() => {});
    const reader = ds.readable.getReader();
    const chunks = [];
    let size = 0;
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      chunks.push(value);
      size += value.length;
    }
    const out = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  } catch (e) {
    return null;
  }
}

function collectShownTexts(content, texts) {
  for (const m of content.matchAll(/\((?:\\.|[^()\\])*\)\s*Tj/g)) {
    texts.push(m[0].slice(1, m[0].lastIndexOf(')')));
  }
  for (const m of content.matchAll(/<([0-9A-Fa-f\s]{4,})>\s*Tj/g)) {
    const hex = m[1].replace(/\s/g, '');
    let s = '';
    for (let i = 0; i + 4 <= hex.length; i += 4) s += String.fromCharCode(parseInt(hex.slice(i, i + 4), 16));
    if (s) texts.push(s);
  }
  for (const m of content.matchAll(/\[([\s\S]*?)\]\s*TJ/g)) {
    for (const part of m[1].matchAll(/\((?:\\.|[^()\\])*\)/g)) texts.push(part[0].slice(1, -1));
  }
}

async function extractPdfTextLocal(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const file = latin1Text(view);
  const texts = [];
  const utf8 = new TextDecoder('utf-8');
  for (const m of file.matchAll(/stream\r?\n([\s\S]*?)\r?\nendstream/g)) {
    const raw = m[1];
    const data = latin1Bytes(raw);
    const inflated = (await inflatePdfStream(data, 'deflate')) || (await inflatePdfStream(data, 'deflate-raw'));
    const decoded = inflated ? utf8.decode(inflated) : '';
    collectShownTexts(decoded || raw, texts);
  }
  return texts.join('\n');
}

async function invoiceText(file) {
  if (/^http/.test(location.protocol)) {
    try {
      const res = await fetch('/api/parse-invoice', {
        method: 'POST',
        headers: { 'Content-Type': 'application/pdf' },
        body: file,
      });
      if (res.ok) {
        const data = await res.json();
        if (data && typeof data.text === 'string' && data.text) return data.text;
      }
    } catch (e) {
      // no host, or no usable answer: read it ourselves
    }
  }
  return extractPdfTextLocal(new Uint8Array(await file.arrayBuffer()));
}

// ---- booking a batch ----------------------------------------------------------------

function invoicePackageName(date, fields) {
  const name = date + '_' + (fields.seller || '发票') + '_' + fix2(fields.total) +
    (fields.invoiceNo ? '_' + fields.invoiceNo : '') + '.pdf';
  return name.replace(/[\\/:*?"<>|]/g, '_');
}

async function handleInvoices(fileList) {
  const files = Array.from(fileList || []).filter((f) =>
    /\.pdf$/i.test(String(f.name || '')) || f.type === 'application/pdf');
  if (!files.length) {
    toast('请选择 PDF 发票文件');
    return;
  }
  let added = 0;
  let dup = 0;
  let failed = 0;
  const lines = [];
  for (const file of files) {
    const name = file.name;
    try {
      // The bytes go into the package; read them before anything is booked.
      const data = new Uint8Array(await file.arrayBuffer());
      const f = parseInvoiceText(await invoiceText(file));
      // A run of digits too long for a number gives no usable total either.
      if (!f.total || !Number.isFinite(f.total)) {
        failed++;
        lines.push('⚠️ ' + name + '：没识别出金额（可能是扫描件图片发票，需要 OCR 版）');
        continue;
      }
      if (f.invoiceNo && txs.some((t) => t.invoiceNo === f.invoiceNo)) {
        dup++;
        lines.push('↩️ ' + name + '：发票号 ' + f.invoiceNo + ' 已入账，跳过');
        continue;
      }
      let desc = '发票';
      if (f.seller) desc += ' · ' + f.seller;
      if (f.item) desc += ' · ' + f.item;
      const date = f.date || today();
      const r = addTx(date, desc, f.total, 'out', '发票PDF');
      if (r === 'dup') {
        dup++;
        lines.push('↩️ ' + name + '：已入账，跳过');
        continue;
      }
      if (r !== true) throw new Error('not added');
      const t = txs[txs.length - 1];
      if (f.invoiceNo) t.invoiceNo = f.invoiceNo;
      if (f.tax !== null) t.tax = f.tax;
      added++;
      invoiceFiles.push({ name: invoicePackageName(date, f), data });
      lines.push('✅ ' + name + ' → ' + (f.date || '') + ' ' + (f.seller || '') + ' ' + fmt(f.total) +
        (f.tax !== null ? '（税额 ' + fmt(f.tax) + '）' : '') +
        (f.invoiceNo ? ' 发票号 ' + f.invoiceNo : '') + '，已入账（' + t.cat + '）');
    } catch (e) {
      failed++;
      lines.push('⚠️ ' + name + '：读取失败');
    }
  }
  try { save(); } catch (e) { /* the storage layer has told the user */ }
  render();
  $('invoiceResult').innerHTML = lines.map(esc).join('<br>');
  $('invoiceZipBtn').hidden = invoiceFiles.length === 0;
  let msg = '发票识别完成：入账 ' + added + ' 张';
  if (dup) msg += '，重复跳过 ' + dup + ' 张';
  if (failed) msg += '，未识别 ' + failed + ' 张';
  toast(msg);
}

function downloadInvoicePackage() {
  if (!invoiceFiles.length) return;
  const zip = zipStore(invoiceFiles.map((f) => [f.name, f.data]));
  download(trExact('整理后的发票包') + '-' + today() + '.zip', zip, 'application/zip');
  toast('发票包已下载，文件名已按日期_销售方_金额整理');
}

// ---- drop area, chooser and package button ---------------------------------------------

function bindInvoiceControls() {
  const area = $('invoiceDrop');
  const input = $('invoiceFile');
  area.onclick = () => input.click();
  const over = (e) => { e.preventDefault(); area.classList.add('over'); };
  const leave = (e) => { e.preventDefault(); area.classList.remove('over'); };
  area.addEventListener('dragenter', over);
  area.addEventListener('dragover', over);
  area.addEventListener('dragleave', leave);
  area.addEventListener('drop', (e) => {
    leave(e);
    handleInvoices(e.dataTransfer ? e.dataTransfer.files : []);
  });
  input.addEventListener('change', () => {
    handleInvoices(input.files);
    input.value = '';
  });
  $('invoiceZipBtn').onclick = downloadInvoicePackage;
}

bindInvoiceControls();
