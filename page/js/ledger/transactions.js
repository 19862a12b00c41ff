// Transaction records: the one way records enter a book (addTx), transfers,
// which records count as income or expense, copy and delete, and the sample
// and clear buttons.

function defaultAccountId() {
  const accs = (S && S.accounts) || [];
  return accs.length ? accs[0].id : null;
}

function accountName(id) {
  if (id === null || id === undefined) return '未分配';
  const acc = ((S && S.accounts) || []).find((a) => String(a.id) === String(id));
  return acc ? acc.name : '未分配';
}

function isCounted(t) {
  return (t.type === 'in' || t.type === 'out') && t.cat !== '转账还款';
}

function txKey(date, amount, desc, type) {
  return date + '|' + fix2(amount) + '|' + desc + '|' + type;
}

function addTx(date, desc, amount, type, source, opts) {
  opts = opts || {};
  const amt = Math.abs(Number(amount));
  // Infinity would be stored as null and break every sum after it.
  if (!amt || !Number.isFinite(amt)) return false;
  let d = desc === null || desc === undefined || desc === '' ? '未命名' : String(desc);
  d = d.trim() || '未命名';
  const key = opts.key ? String(opts.key) : txKey(date, amt, d, type);
  if (!opts.allowDup && txs.some((t) => t.key === key)) return 'dup';
  const t = {
    id: uid(),
    key,
    date,
    desc: d,
    amount: amt,
    type,
    cat: opts.cat ? opts.cat : type === 'transfer' ? '转账' : classify(d, type),
    source: source || '手动',
    accountId: opts.accountId ? opts.accountId : defaultAccountId(),
    tags: Array.isArray(opts.tags) ? opts.tags.slice() : [],
    note: opts.note ? String(opts.note) : '',
    reimburse: !!opts.reimburse,
  };
  if (opts.toAccountId) t.toAccountId = opts.toAccountId;
  if (opts.invoiceNo) t.invoiceNo = opts.invoiceNo;
  if (opts.tax !== undefined && opts.tax !== null) t.tax = opts.tax;
  txs.push(t);
  return true;
}

function addTransfer(date, amount, fromId, toId, desc, opts) {
  const d = desc && String(desc).trim() ? desc : '转账：' + accountName(fromId) + ' → ' + accountName(toId);
  return addTx(date, d, amount, 'transfer', '转账',
    Object.assign({}, opts || {}, { accountId: fromId, toAccountId: toId, cat: '转账' }));
}

function cmpText(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function sortedTxs() {
  return txs.slice().sort((a, b) => cmpText(String(a.date), String(b.date)) || cmpText(String(a.id), String(b.id)));
}

function findTx(id) {
  const key = String(id);
  return txs.find((t) => String(t.id) === key);
}

function copyTx(id) {
  const src = findTx(id);
  if (!src) return;
  const t = Object.assign({}, src);
  t.id = uid();
  t.date = today();
  t.key = 'copy:' + uid();
  t.tags = Array.isArray(src.tags) ? src.tags.slice() : [];
  delete t.invoiceNo;
  txs.push(t);
  save();
  render();
  toast('已复制一笔到今天');
}

function deleteTx(id) {
  const key = String(id);
  const before = txs.length;
  txs = txs.filter((t) => String(t.id) !== key);
  if (txs.length === before) return;
  save();
  render();
  toast('已删除');
}

const SAMPLE_ROWS = [
  [1, '工资到账', 8500, 'in'],
  [2, '房租', 2500, 'out'],
  [3, '美团外卖 午饭', 36, 'out'],
  [3, '地铁充值', 50, 'out'],
  [5, '淘宝购物 日用品', 129, 'out'],
  [6, '电费', 86, 'out'],
  [8, '兼职稿费', 600, 'in'],
  [9, '滴滴打车', 28, 'out'],
  [10, '超市买菜', 95, 'out'],
  [12, '视频会员', 25, 'out'],
  [13, '话费充值', 50, 'out'],
  [14, '咖啡', 22, 'out'],
];

function loadSampleData() {
  const ym = today().slice(0, 7);
  let count = 0;
  for (const [day, desc, amount, type] of SAMPLE_ROWS) {
    if (addTx(ym + '-' + pad2(day), desc, amount, type, '示例') === true) count++;
  }
  save();
  $('month').value = ym;
  showAll = false;
  render();
  toast(count ? '已载入 ' + count + ' 笔示例数据' : '示例数据已经载入过了');
}

function clearBook() {
  if (!confirm('确定清空全部账目吗？建议先备份。')) return;
  txs = [];
  save();
  render();
  toast('账本已清空');
}

$('sampleBtn').onclick = loadSampleData;
$('clearBtn').onclick = clearBook;
