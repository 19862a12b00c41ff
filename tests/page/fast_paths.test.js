// The shortcuts that keep large books fast give the same answers as the plain
// way: the dedupe-key index through every change of the book, the one pass a
// redraw makes over the book, and the keyword table walked as a trie.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const NOW = '2024-05-20T10:00:00';

let seq = 0;
function rec(date, amount, type, cat, extra = {}) {
  seq++;
  const desc = extra.desc || cat;
  return { id: 'id' + String(seq).padStart(3, '0'), key: date + '|' + Number(amount).toFixed(2) + '|' + desc + '|' + type,
    date, desc, amount, type, cat, source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...extra };
}

function boot(state = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(state) };
  const p = loadPage({ now: NOW, storage });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  return { ...p, w, $: (id) => w.document.getElementById(id), run: (s) => w.eval(s) };
}

test('duplicate keys are refused through every change of the book', () => {
  const lunch = rec('2024-05-03', 36, 'out', '餐饮', { desc: '午饭' });
  const { run, $ } = boot({ txs: [lunch] });
  const add = (amount = 36, extra = '') => run(`addTx('2024-05-03', '午饭', ${amount}, 'out', '', {${extra}})`);

  assert.equal(add(), 'dup', 'first look-up of a loaded book');
  assert.equal(add(), 'dup', 'again, from the index');
  assert.equal(run(`(() => { let n = 0; for (let i = 0; i < 50; i++) if (addTx('2024-05-04', 'x' + i, 1, 'out') === true) n++; return n; })()`), 50);
  assert.equal(run(`addTx('2024-05-04', 'x7', 1, 'out')`), 'dup', 'an entry of the same batch');
  assert.equal(add(), 'dup');

  run(`txs.push(Object.assign({}, txs[0], { id: 'pushed', key: 'pushed-key' }))`);
  assert.equal(add(1, "key: 'pushed-key'"), 'dup', 'an entry appended without addTx');
  run(`copyTx(${JSON.stringify(lunch.id)})`);
  assert.equal(add(1, 'key: txs[txs.length - 1].key'), 'dup', 'a copy\'s key');

  run(`deleteTx(${JSON.stringify(lunch.id)})`);
  assert.equal(add(), true, 'free again after the delete');
  assert.equal(add(), 'dup');

  // Editing rewrites the key in place: the old values are free, the new taken.
  run(`editTx(txs[txs.length - 1].id)`);
  $('fAmount').value = '40';
  $('formBtn').click();
  assert.equal(run('txs[txs.length - 1].key'), '2024-05-03|40.00|午饭|out');
  assert.equal(add(40), 'dup');
  assert.equal(add(36), true);
  assert.equal(add(36), 'dup');
  // Keys rewritten and entries dropped without a redraw are noticed as well.
  run(`txs[txs.length - 1].key = 'rewritten'`);
  assert.equal(add(36), true);
  assert.equal(add(1, "key: 'rewritten'"), 'dup');
  run('txs.splice(-1)');
  assert.equal(add(36), true, 'dropped in place');
  assert.equal(add(36), 'dup');
  run(`txs = txs.slice(0, -1).concat([Object.assign({}, txs[0], { id: 'other', key: 'other' })])`);
  assert.equal(add(36), true, 'the list replaced by one as long');

  $('clearBtn').click();
  assert.equal(add(), true, 'an emptied book');

  const other = run(`createBook('小店').id`);
  run(`switchBook(${JSON.stringify(other)})`);
  assert.equal(add(), true, 'another book has its own keys');
  run(`switchBook('default')`);
  assert.equal(add(), 'dup', 'and back');

  run(`restoreBackup({ txs: [${JSON.stringify(rec('2024-05-09', 5, 'out', '交通', { desc: '地铁' }))}] })`);
  assert.equal(run(`addTx('2024-05-09', '地铁', 5, 'out')`), 'dup', 'a restored book');
  assert.equal(add(), true);
});

test('a redraw from its one pass over the book draws what scanning for each figure draws', () => {
  const accounts = [
    { id: 'cash', name: '现金', type: '现金', initial: 0.1 },
    { id: 'card', name: '信用卡', type: '信用卡', initial: 0, creditLimit: 5000, repayDay: 9 },
    { id: 'card', name: '同号的卡', type: '信用卡', initial: 3, repayDay: 1 },
    { id: 'bank', name: '银行卡', type: '银行卡' },
  ];
  const txs = [
    rec('2024-05-01', 0.1, 'in', '工资', { accountId: 'bank' }),
    rec('2024-05-02', 0.2, 'out', '餐饮', { reimburse: true }),
    rec('2024-05-02', 0.7, 'out', '餐饮', { accountId: 'card', desc: '店 · 午饭' }),
    rec('2024-05-31', 1e-9, 'out', '购物', { accountId: 'card' }),
    rec('2024-05-09', 300, 'out', '转账还款', { accountId: 'bank' }),
    rec('2024-05-10', 300, 'transfer', '转账', { accountId: 'bank', toAccountId: 'card' }),
    rec('2024-05-10', 7, 'transfer', '转账', { accountId: 'card', toAccountId: 'card' }),
    rec('2024-04-30', 123.45, 'out', '餐饮', { accountId: 'gone', reimburse: true }),
    rec('2024-04-03', 0.3, 'in', '退款', { source: '周期账单' }),
    rec('2024-03-15', 88.8, 'out', '住房'),
    rec('2024-02-29', 1000, 'in', '工资', { accountId: 'bank' }),
    rec('2023-12-31', 0.15, 'out', '其他支出', { accountId: null }),
    rec('2023-01-01', 5, 'in', '其他收入'),
    rec('2024-05', 9, 'out', '餐饮'),
    rec('2024-05-3', 4, 'out', '交通'),
    rec('2024-05-07', '12.5', 'out', '娱乐'),
    rec('2024-05-08', 'abc', 'out', '餐饮'),
    rec('2024-05-00', 5000, 'out', '餐饮', { accountId: 'gone' }),
    rec('2022-03-01', 50, 'transfer', '转账', { accountId: 'bank', toAccountId: 'cash' }),
  ];
  const state = { txs, accounts, catBudgets: { 餐饮: 1, 转账还款: 100, 交通: 0 }, budget: 500,
    recurring: [{ id: 'r1', name: '房租', amount: 10, type: 'out', cat: '住房', accountId: 'bank', freq: 'monthly', nextDate: '2099-01-01' }] };
  const { run, $ } = boot(state);
  run(`window.passSeen = []; const draw = renderAccounts; renderAccounts = function () { passSeen.push(!!livePass()); return draw(); }`);
  const views = [['2024-05', false], ['2024-04', false], ['', false], ['2024-05', true], ['2022-07', false]];
  for (const [month, all] of views) {
    $('month').value = month;
    run(`showAll = ${all}; $('trendRange').value = '12'`);
    run('render()');
    const withPass = $('stats').ownerDocument.body.innerHTML;
    run('const scan = scanBook; scanBook = () => null; try { render(); } finally { scanBook = scan; }');
    const scanning = $('stats').ownerDocument.body.innerHTML;
    assert.equal(withPass, scanning, `month "${month}", all months ${all}`);
  }
  assert.deepEqual([...run('passSeen')], [true, false, true, false, true, false, true, false, true, false],
    'the first redraw of each view used the pass, the second did not');
  // The figures drawn are the real ones, not two equal blanks.
  $('month').value = '2024-05';
  run('showAll = false; render()');
  assert.match($('stats').textContent, /待报销合计¥123\.65/);
  assert.match($('accountsList').textContent, /现金.*-¥59\.10/);
});

test('the keyword table finds the first rule with a word in the text', () => {
  const { run } = boot();
  // Each text against a plain scan of the table, rule by rule and word by word.
  const texts = ['超市买菜', '京东快递 寄件', '美团外卖 午饭', '信用卡还款', '滴滴打车 加油', '工资到账', 'KTV 门票', 'ktv',
    '退货退款', '房租 电费', '转账给老王', '京东', '红包', '', '完全无关', '打印 咖啡', '充电桩停车', '办公软件 服务器'];
  const words = run('JSON.stringify(RULE_WORDS.flatMap(([w]) => w))');
  texts.push(...JSON.parse(words).map((w, i, all) => 'x' + w + all[(i * 7) % all.length]));
  const mismatches = run(`(${JSON.stringify(texts)}).filter((d) => {
    const plain = RULE_WORDS.findIndex(([words]) => words.some((w) => d.includes(w)));
    const want = plain < 0 ? '其他支出' : RULE_WORDS[plain][1];
    return classify(d, 'out') !== want;
  })`);
  assert.deepEqual([...mismatches], []);
  assert.equal(run(`classify('超市买菜', 'out')`), '餐饮', 'an earlier rule wins over a shorter word of a later one');
  assert.equal(run(`classify('京东快递', 'out')`), '购物');
  assert.equal(run(`classify('没有关键词', 'in')`), '其他收入');
});
