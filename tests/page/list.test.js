// The summary (tiles, expense bars, total-budget box), the automatic
// analysis, and the transaction list with its filters, order, rows and bulk
// actions.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const NOW = '2024-05-20T10:00:00';

let seq = 0;
function rec(date, amount, type, cat, extra = {}) {
  seq++;
  return { id: extra.id || 'id' + String(seq).padStart(3, '0'), key: 'k' + seq, date, desc: extra.desc || cat, amount, type, cat,
    source: '手动', accountId: 'cash', tags: [], note: '', reimburse: false, ...extra };
}

function boot(state = {}, opts = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(state), ...(opts.storage || {}) };
  const p = loadPage({ now: NOW, storage, confirm: opts.confirm });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  const tiles = (id = 'stats') => [...$(id).querySelectorAll('.stat')].map((s) => [s.querySelector('.label').textContent, s.querySelector('.value').textContent]);
  const tips = () => [...$('insights').querySelectorAll('li')].map((li) => li.textContent);
  const rowIds = () => [...$('tbody').querySelectorAll('.selTx')].map((b) => b.getAttribute('data-id'));
  const set = (id, value) => {
    const el = $(id);
    if (el.type === 'checkbox') el.checked = value; else el.value = value;
    el.dispatchEvent(new w.Event('input', { bubbles: true }));
  };
  const stored = () => JSON.parse(w.localStorage.getItem('ferrowick_v2_default'));
  // Every message the toast line shows, in order (a message that comes while
  // another is fresh waits its turn).
  const toasts = [];
  new w.MutationObserver(() => { if (toasts.at(-1) !== $('toast').textContent) toasts.push($('toast').textContent); })
    .observe($('toast'), { childList: true, characterData: true, subtree: true });
  const toasted = async (text) => {
    for (let i = 0; i < 60 && !toasts.includes(text); i++) await new Promise((r) => w.setTimeout(r, 50));
    assert.ok(toasts.includes(text), 'toast ' + text + ' in ' + JSON.stringify(toasts));
    toasts.length = 0;
  };
  return { ...p, w, $, tiles, tips, rowIds, set, stored, toasted, render: () => p.fw['ui/render'].render(), allMonths: () => p.fw['ui/render'].viewMonth() === '', toastText: () => $('toast').textContent };
}

test('an empty book: zero tiles, hints, placeholder analysis, the empty block', () => {
  const { tiles, tips, $ } = boot();
  assert.deepEqual(tiles(), [['收入', '¥0.00'], ['支出', '¥0.00'], ['结余', '¥0.00'], ['日均支出', '¥0.00'], ['账目笔数', '0 笔'], ['待报销合计', '¥0.00']]);
  assert.equal($('cats').textContent, '这个月还没有支出记录。');
  assert.deepEqual(tips(), ['记几笔账后，这里会自动生成分析。']);
  assert.equal($('empty').hidden, false);
  assert.equal($('budgetBox').innerHTML, '');
});

test('tiles count only income and expense; reimbursements over the whole book', () => {
  const txs = [
    rec('2024-05-01', 1000, 'in', '工资'),
    rec('2024-05-01', 300, 'out', '餐饮', { reimburse: true }),
    rec('2024-05-03', 100.5, 'out', '交通'),
    rec('2024-05-04', 5000, 'out', '转账还款'),
    rec('2024-05-05', 700, 'transfer', '转账', { toAccountId: 'bank' }),
    rec('2024-04-30', 50, 'out', '餐饮', { reimburse: true }),
    rec('2024-05-06', 20, 'in', '退款', { reimburse: true }),
  ];
  const { tiles, $, render } = boot({ txs });
  $('month').value = '2024-05';
  render();
  // The daily average spreads the month's expense over its days so far (today is the 20th).
  assert.deepEqual(tiles(), [['收入', '¥1,020.00'], ['支出', '¥400.50'], ['结余', '¥619.50'], ['日均支出', '¥20.03'], ['账目笔数', '6 笔'], ['待报销合计', '¥350.00']]);
  assert.equal($('stats').querySelectorAll('.value')[2].className, 'value in');
  assert.equal($('empty').hidden, true);
});

test('a negative balance and hidden amounts', () => {
  const txs = [rec('2024-05-01', 100, 'in', '工资'), rec('2024-05-02', 250, 'out', '餐饮')];
  const shown = boot({ txs });
  assert.deepEqual(shown.tiles()[2], ['结余', '-¥150.00']);
  assert.equal(shown.$('stats').querySelectorAll('.value')[2].className, 'value out');
  assert.ok(shown.tips().includes('储蓄率 -150%，低于 20% 时建议看看大额支出。'));

  const hidden = boot({ txs }, { storage: { ferrowick_settings: '{"hideAmounts":true}' } });
  assert.deepEqual(hidden.tiles().map((t) => t[1]), ['¥•••', '¥•••', '-¥•••', '¥•••', '2 笔', '¥•••']);
  assert.deepEqual([...hidden.$('tbody').querySelectorAll('td.amt')].map((c) => c.textContent), ['-¥•••', '+¥•••']);
  assert.equal(hidden.$('cats').querySelector('.amt').textContent, '¥••• · 100%');
});

test('expense bars: largest first, ties in first-seen order, width at least 3%', () => {
  const txs = [
    rec('2024-05-01', 10, 'out', '交通'), rec('2024-05-01', 1000, 'out', '住房'),
    rec('2024-05-02', 10, 'out', '餐饮'), rec('2024-05-02', 0.5, 'out', '<b>宠物</b>'),
    rec('2024-05-03', 9999, 'out', '转账还款'), rec('2024-05-03', 500, 'in', '工资'),
  ];
  const { $ } = boot({ txs });
  const rows = [...$('cats').querySelectorAll('.bar-row')].map((r) => [r.firstChild.textContent, r.querySelector('i').style.width, r.querySelector('.amt').textContent]);
  assert.deepEqual(rows, [
    ['住房', '100%', '¥1,000.00 · 98%'],
    ['交通', '3%', '¥10.00 · 1%'],
    ['餐饮', '3%', '¥10.00 · 1%'],
    ['<b>宠物</b>', '3%', '¥0.50 · 0%'],
  ]);
});

test('total-budget box: remainder, overrun, hidden in the all-months view, shown with no month', () => {
  const txs = [rec('2024-05-01', 600, 'out', '餐饮'), rec('2024-04-01', 900, 'out', '餐饮')];
  const { $, render, allMonths, w } = boot({ txs, budget: 1000 });
  assert.equal($('budgetBox').querySelector('p').textContent, '本月总预算 ¥1,000.00，已用 ¥600.00（60%），还剩 ¥400.00');
  assert.equal($('budgetBox').querySelector('.progress i').style.width, '60%');
  $('month').value = '';
  render();
  assert.equal($('budgetBox').querySelector('p').textContent, '本月总预算 ¥1,000.00，已用 ¥1,500.00（150%），已超支 ¥500.00');
  assert.equal($('budgetBox').querySelector('b.out').textContent, '已超支 ¥500.00');
  const fill = $('budgetBox').querySelector('.progress i');
  assert.equal(fill.style.width, '100%');
  assert.match(fill.getAttribute('style'), /var\(--red\)/);
  $('allMonthBtn').click();
  assert.equal($('budgetBox').innerHTML, '');
  $('month').value = '2024-05';
  $('month').dispatchEvent(new w.Event('change'));
  assert.equal(allMonths(), false);
  assert.notEqual($('budgetBox').innerHTML, '');
});

test('analysis tips', () => {
  const five = (big) => [10, 10, 10, 10, big].map((a, i) => rec('2024-05-0' + (i + 1), a, 'out', '餐饮', { desc: i < 2 ? '小店 · ' + i : '店' + i }));
  const cases = [
    {
      name: 'largest category, savings, outlier, merchant, month over month, uncategorised',
      txs: [...five(100), rec('2024-05-09', 1000, 'in', '工资'), rec('2024-04-09', 200, 'out', '餐饮'), rec('2024-05-10', 1, 'in', '其他收入', { desc: 'x' })],
      want: [
        '最大支出是「餐饮」，共 ¥140.00，占支出的 100%。',
        '储蓄率 86%，不错，继续保持。',
        '有一笔明显偏大的支出：2024-05-05「店4」¥100.00，是平均每笔的 4 倍。',
        '花钱最多的地方是「店4」，共 ¥100.00。',
        '和上月比，支出少了 ¥60.00（上月 ¥200.00）。',
        '有 1 笔还没分准类，在下面改一次分类，软件以后会自动记住。',
      ],
    },
    {
      // 10, 10, 10, 10, 60: the average is 20, and 60 is exactly three times it.
      name: 'exactly three times the average is no outlier',
      txs: five(60),
      want: ['最大支出是「餐饮」，共 ¥100.00，占支出的 100%。', '花钱最多的地方是「店4」，共 ¥60.00。'],
    },
    {
      name: 'four expenses give no outlier; merchants are joined by the part before "·"',
      txs: [200, 200, 200, 5000].map((a, i) => rec('2024-05-0' + (i + 1), a, 'out', '餐饮', { desc: i < 3 ? '小店 · ' + i : '大店' })),
      want: ['最大支出是「餐饮」，共 ¥5,600.00，占支出的 100%。', '花钱最多的地方是「大店」，共 ¥5,000.00。'],
    },
    {
      name: 'equal merchant sums: the first seen wins',
      txs: [300, 100, 100, 100].map((a, i) => rec('2024-05-0' + (i + 1), a, 'out', '餐饮', { desc: i === 0 ? '甲' : '乙 · ' + i })),
      want: ['最大支出是「餐饮」，共 ¥600.00，占支出的 100%。', '花钱最多的地方是「甲」，共 ¥300.00。'],
    },
    {
      name: 'two expenses: no merchant tip; January compares with December; an increase',
      month: '2024-01',
      txs: [rec('2024-01-03', 30, 'out', '交通'), rec('2024-01-04', 30, 'out', '交通'), rec('2023-12-31', 40, 'out', '交通')],
      want: ['最大支出是「交通」，共 ¥60.00，占支出的 100%。', '和上月比，支出多了 ¥20.00（上月 ¥40.00）。'],
    },
  ];
  for (const c of cases) {
    const { tips, $, render } = boot({ txs: c.txs });
    if (c.month) { $('month').value = c.month; render(); }
    assert.deepEqual(tips(), c.want, c.name);
  }
});

test('analysis tips: month over month needs a month; budgets and credit cards', () => {
  const txs = [rec('2024-05-01', 300, 'out', '餐饮'), rec('2024-04-01', 100, 'out', '餐饮'), rec('2024-05-02', 50, 'out', '交通', { accountId: 'cc' })];
  const accounts = [
    { id: 'cash', name: '现金', type: '现金', initial: 0 },
    { id: 'cc', name: '<b>招行</b>', type: '信用卡', initial: -1000, creditLimit: 0, repayDay: 8 },
    { id: 'cc2', name: '无还款日', type: '信用卡', initial: -1000, creditLimit: 0, repayDay: 0 },
  ];
  const { tips, $, render, document } = boot({ txs, accounts, catBudgets: { 餐饮: 200, 交通: 100 } });
  const list = tips();
  assert.ok(list.includes('⚠️「餐饮」分类预算超支 ¥100.00（预算 ¥200.00，已用 ¥300.00）。'), list.join('\n'));
  assert.ok(!list.some((t) => t.includes('「交通」分类预算')));
  assert.ok(list.includes('💳「<b>招行</b>」欠款 ¥1,050.00，每月 8 号还款，别忘了。'));
  assert.ok(!list.some((t) => t.includes('无还款日')));
  assert.ok(list.some((t) => t.startsWith('和上月比')));
  assert.equal(document.querySelector('#insights b'), null, 'names are escaped');
  $('month').value = '';
  render();
  assert.ok(!tips().some((t) => t.startsWith('和上月比')));
  // Without a month the budgets are those of today's month, not of the whole book.
  assert.ok(tips().includes('⚠️「餐饮」分类预算超支 ¥100.00（预算 ¥200.00，已用 ¥300.00）。'));
});

function listBook() {
  return { txs: [
    rec('2024-05-02', 35, 'out', '餐饮', { id: 'a', desc: '午饭 <i>x</i>', tags: ['出差', '公司'], note: '和同事', reimburse: true }),
    rec('2024-05-02', 8000, 'in', '工资', { id: 'b', desc: '工资到账', accountId: 'bank' }),
    rec('2024-05-10', 500, 'transfer', '转账', { id: 'c', desc: '转账：银行卡 → 支付宝', accountId: 'bank', toAccountId: 'alipay', source: '转账' }),
    rec('2024-05-01', 120, 'out', '宠物', { id: 'd', desc: '猫粮', tags: ['猫'], source: '支付宝账单' }),
    rec('2024-04-28', 60, 'out', '交通', { id: 'e', desc: '打车', accountId: 'gone' }),
    rec('2024-05-02', 35, 'out', '餐饮', { id: 'aa', desc: '晚饭', note: '出差' }),
  ] };
}

test('list order and row cells', () => {
  const { $, rowIds } = boot(listBook());
  assert.deepEqual(rowIds(), ['c', 'b', 'aa', 'a', 'd']);
  const cells = (id) => [...$('tbody').querySelector(`.selTx[data-id="${id}"]`).closest('tr').cells];
  const a = cells('a');
  assert.equal(a[2].firstChild.textContent.trim(), '午饭 <i>x</i>');
  assert.deepEqual([...a[2].querySelectorAll('.tag')].map((t) => t.textContent), ['出差', '公司', '待报销']);
  assert.equal(a[2].querySelector('.hint').textContent, '和同事');
  assert.equal(a[3].querySelector('select.cat').value, '餐饮');
  assert.deepEqual([a[4].textContent, a[5].textContent, a[6].textContent, a[6].className], ['现金', '手动', '-¥35.00', 'amt out']);
  assert.deepEqual([...a[7].querySelectorAll('button[data-edit], button[data-copy], button[data-del]')].map((b) => [b.textContent, b.className]),
    [['编辑', 'ghost small'], ['复制', 'ghost small'], ['删除', 'danger small']]);
  const b = cells('b');
  assert.deepEqual([b[4].textContent, b[6].textContent, b[6].className], ['银行卡', '+¥8,000.00', 'amt in']);
  assert.equal(b[3].querySelector('select.cat').options[0].value, '工资', 'income entries offer income categories');
  const c = cells('c');
  assert.equal(c[3].innerHTML, '<span class="tag">转账</span>');
  assert.deepEqual([c[4].textContent, c[6].textContent], ['银行卡 → 支付宝', '⇄ ¥500.00']);
  // A category the picker does not offer is still shown as the entry's own.
  const d = cells('d')[3].querySelector('select.cat');
  assert.equal(d.value, '宠物');
  d.focus();
  assert.equal(d.options[1].value, '餐饮');
});

test('filters', () => {
  const cases = [
    [{}, ['c', 'b', 'aa', 'a', 'd']],
    [{ search: '出差' }, ['aa', 'a']],
    [{ search: '公司' }, ['a']],
    [{ search: '  猫粮 ' }, ['d']],
    [{ typeFilter: 'transfer' }, ['c']],
    [{ catFilter: '餐饮' }, ['aa', 'a']],
    [{ accountFilter: 'alipay' }, ['c']],
    [{ accountFilter: 'bank' }, ['c', 'b']],
    [{ dateFrom: '2024-05-02', dateTo: '2024-05-02' }, ['b', 'aa', 'a']],
    [{ minAmt: '120', maxAmt: '500' }, ['c', 'd']],
    [{ maxAmt: '0' }, ['c', 'b', 'aa', 'a', 'd']],
    [{ minAmt: 'x' }, ['c', 'b', 'aa', 'a', 'd']],
    [{ tagFilter: '差' }, ['a']],
    [{ reimburseFilter: true }, ['a']],
  ];
  const { set, rowIds, $ } = boot(listBook());
  for (const [filters, want] of cases) {
    $('clearFilterBtn').click();
    for (const [id, v] of Object.entries(filters)) set(id, v);
    assert.deepEqual(rowIds(), want, JSON.stringify(filters));
  }
  $('clearFilterBtn').click();
  for (const id of ['search', 'dateFrom', 'dateTo', 'minAmt', 'maxAmt', 'tagFilter', 'typeFilter', 'catFilter', 'accountFilter']) assert.equal($(id).value, '', id);
  assert.equal($('reimburseFilter').checked, false);
});

test('all months, month change, and a month without entries', () => {
  const { $, rowIds, w, render, allMonths } = boot(listBook());
  $('allMonthBtn').click();
  assert.equal(allMonths(), true);
  assert.deepEqual(rowIds(), ['c', 'b', 'aa', 'a', 'd', 'e']);
  assert.equal(rowIds().length, 6);
  assert.equal($('month').value, '2024-05', 'the month field keeps its value');
  assert.equal($('tbody').rows[5].cells[4].textContent, '未分配');
  $('month').value = '2024-03';
  $('month').dispatchEvent(new w.Event('change'));
  assert.deepEqual(rowIds(), []);
  assert.equal($('empty').hidden, true);
});

test('row buttons: delete at once, copy to today, edit loads the form', async () => {
  const { $, stored, toasted, rowIds } = boot(listBook());
  $('tbody').querySelector('[data-del="b"]').click();
  await toasted('已删除');
  assert.ok(!stored().txs.some((t) => t.id === 'b'));
  $('tbody').querySelector('[data-copy="d"]').click();
  await toasted('已复制一笔到今天');
  const copy = stored().txs.at(-1);
  assert.deepEqual([copy.desc, copy.date, rowIds()[0]], ['猫粮', '2024-05-20', copy.id]);
  $('tbody').querySelector('[data-edit="a"]').click();
  assert.equal($('fDesc').value, '午饭 <i>x</i>');
});

test('select-all and deleting the selection', async () => {
  const answers = [];
  const { $, w, rowIds, stored, toasted, dialogs, render } = boot(listBook(), { confirm: () => answers.shift() });
  $('deleteSelectedBtn').click();
  await toasted('先勾选要删除的账目');
  $('selectAll').checked = true;
  $('selectAll').dispatchEvent(new w.Event('change'));
  assert.ok([...$('tbody').querySelectorAll('.selTx')].every((b) => b.checked));
  render();
  assert.equal($('selectAll').checked, true, 'a redraw keeps the header box');
  assert.ok([...$('tbody').querySelectorAll('.selTx')].every((b) => !b.checked), 'new rows are drawn unchecked');
  $('tbody').querySelector('.selTx[data-id="a"]').click();
  $('tbody').querySelector('.selTx[data-id="d"]').click();
  answers.push(false);
  $('deleteSelectedBtn').click();
  assert.equal(dialogs.at(-1).msg, '删除选中的 2 笔账目？');
  assert.equal(rowIds().length, 5);
  answers.push(true);
  $('deleteSelectedBtn').click();
  await toasted('已删除 2 笔');
  assert.deepEqual(stored().txs.map((t) => t.id), ['b', 'c', 'e', 'aa']);
});

test('deleting the filtered rows removes only those', async () => {
  const { $, set, stored, toasted, dialogs } = boot(listBook());
  set('search', '没有这个');
  $('deleteFilteredBtn').click();
  await toasted('当前筛选结果是空的');
  set('search', '');
  set('typeFilter', 'out');
  $('deleteFilteredBtn').click();
  assert.equal(dialogs.at(-1).msg, '删除当前筛选出的全部 3 笔账目？建议先备份。');
  await toasted('已删除 3 笔');
  // The April expense was outside the view and stays.
  assert.deepEqual(stored().txs.map((t) => t.id), ['b', 'c', 'e']);
});
