// The charts card: month windows, trend bar geometry, donut segments and
// legend, the spending calendar, the yearly table and the account bars.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain, tx } = require('./lib.js');

const NOW = '2024-06-15T10:00:00';

function boot(state = {}, opts = {}) {
  const storage = { ferrowick_lang: 'zh', ferrowick_v2_default: JSON.stringify(state), ...(opts.storage || {}) };
  const p = loadPage({ now: opts.now || NOW, storage });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  return { ...p, w: p.window, charts: p.fw['ui/charts'], book: () => p.fw.state.state.book };
}

function svgOf(w, markup) {
  const box = w.document.createElement('div');
  box.innerHTML = markup;
  return box;
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-6, `${what}: ${a} ≠ ${b}`);
const attr = (el, name) => Number(el.getAttribute(name));

test('monthKeysBack ends with the current month and crosses years', () => {
  const { charts } = boot({}, { now: '2024-02-29T23:30:00' });
  assert.deepEqual(plain(charts.monthKeysBack(4)), ['2023-11', '2023-12', '2024-01', '2024-02']);
  assert.equal(charts.monthKeysBack(12).length, 12);
  assert.equal(charts.monthKeysBack(12)[0], '2023-03');
});

test('trendData sums counted records per month of the window only', () => {
  const { charts } = boot({
    txs: [
      tx('2024-06-01', 100, 'in', '工资'),
      tx('2024-06-02', 40, 'out', '餐饮'),
      tx('2024-06-03', 60.5, 'out', '交通'),
      tx('2024-06-04', 500, 'out', '转账还款'),
      tx('2024-06-05', 700, 'transfer', '转账'),
      tx('2024-04-09', 30, 'out', '餐饮'),
      tx('2023-12-31', 999, 'in', '工资'), // outside six months
    ],
  });
  const data = plain(charts.trendData(6));
  assert.deepEqual(data, [
    { month: '2024-01', income: 0, expense: 0 },
    { month: '2024-02', income: 0, expense: 0 },
    { month: '2024-03', income: 0, expense: 0 },
    { month: '2024-04', income: 0, expense: 30 },
    { month: '2024-05', income: 0, expense: 0 },
    { month: '2024-06', income: 100, expense: 100.5 },
  ]);
});

test('trendSVG geometry, labels, base line and tooltips', () => {
  const { w, charts } = boot({}, { storage: { ferrowick_settings: JSON.stringify({ hideAmounts: true }) } });
  const data = [
    { month: '2024-03', income: 3000, expense: 1500 },
    { month: '2024-04', income: 0, expense: 0 },
    { month: '2024-05', income: 750, expense: 1234.5 },
    { month: '2024-06', income: 0, expense: 300 },
  ];
  const box = svgOf(w, charts.trendSVG(data));
  const svg = box.querySelector('svg');
  assert.equal(svg.getAttribute('viewBox'), '0 0 720 220');
  assert.equal(svg.getAttribute('role'), 'img');
  assert.equal(svg.getAttribute('aria-label'), '收支趋势图');
  assert.equal(svg.getAttribute('width'), '100%');
  const rects = [...svg.querySelectorAll('rect')];
  assert.equal(rects.length, 8);
  const slot = (720 - 68) / 4; // 163
  data.forEach((d, i) => {
    const [inc, exp] = [rects[2 * i], rects[2 * i + 1]];
    near(attr(inc, 'x'), 34 + i * slot + 0.18 * slot, `income x ${i}`);
    near(attr(exp, 'x'), 34 + i * slot + 0.52 * slot, `expense x ${i}`);
    near(attr(inc, 'width'), 0.28 * slot, 'width');
    near(attr(inc, 'height'), d.income / 3000 * 150, `income h ${i}`);
    near(attr(exp, 'height'), d.expense / 3000 * 150, `expense h ${i}`);
    near(attr(inc, 'y') + attr(inc, 'height'), 180, 'bars stand on the base line');
    near(attr(exp, 'y') + attr(exp, 'height'), 180, 'bars stand on the base line');
    assert.equal(inc.getAttribute('fill'), '#0e9f6e');
    assert.equal(exp.getAttribute('fill'), '#e05252');
    assert.equal(inc.getAttribute('rx'), '3');
  });
  assert.equal(attr(rects[0], 'height'), 150, 'the tallest bar is 150 high');
  assert.equal(attr(rects[0], 'y'), 30);
  // amounts are hidden, the tooltips still show figures
  assert.equal(rects[4].querySelector('title').textContent, '2024-05 收入 ¥750.00');
  assert.equal(rects[5].querySelector('title').textContent, '2024-05 支出 ¥1,234.50');

  const labels = [...svg.querySelectorAll('text')];
  assert.deepEqual(labels.map((t) => t.textContent), ['24-03', '24-04', '24-05', '24-06']);
  labels.forEach((t, i) => {
    near(attr(t, 'x'), 34 + i * slot + slot / 2, 'label centred');
    assert.equal(attr(t, 'y'), 202);
    assert.equal(t.getAttribute('text-anchor'), 'middle');
    assert.equal(t.getAttribute('font-size'), '11');
    assert.equal(t.getAttribute('fill'), 'currentColor');
  });
  const line = svg.querySelector('line');
  assert.deepEqual(['x1', 'y1', 'x2', 'y2'].map((a) => attr(line, a)), [34, 180, 686, 180]);
  assert.equal(line.getAttribute('stroke'), 'currentColor');
  assert.equal(line.getAttribute('stroke-opacity'), '0.25');

  // all zero: scale 1, every bar flat on the base line
  const flat = svgOf(w, charts.trendSVG([{ month: '2024-06', income: 0, expense: 0 }]));
  for (const r of flat.querySelectorAll('rect')) {
    assert.equal(attr(r, 'height'), 0);
    assert.equal(attr(r, 'y'), 180);
  }
  // a scale below 1 stays 1
  const tiny = svgOf(w, charts.trendSVG([{ month: '2024-06', income: 0.5, expense: 0 }]));
  near(attr(tiny.querySelector('rect'), 'height'), 75, 'half a yuan on a scale of 1');
});

test('the trend follows trendRange and always ends with the current month', () => {
  const { w } = boot({ txs: [tx('2023-07-02', 80, 'out', '餐饮')] });
  const doc = w.document;
  doc.getElementById('month').value = '2023-01';
  doc.getElementById('trendRange').value = '12';
  doc.getElementById('trendRange').dispatchEvent(new w.Event('change'));
  const labels = [...doc.querySelectorAll('#trendChart svg text')].map((t) => t.textContent);
  assert.equal(labels.length, 12);
  assert.equal(labels[0], '23-07');
  assert.equal(labels[11], '24-06');
  assert.ok(attr(doc.querySelectorAll('#trendChart rect')[1], 'height') > 0, 'July 2023 expense drawn');
  doc.getElementById('trendRange').value = '6';
  doc.getElementById('trendRange').dispatchEvent(new w.Event('change'));
  assert.equal(doc.querySelectorAll('#trendChart svg text').length, 6);
});

test('donutSVG: segments with 2-unit gaps, centre and legend', () => {
  const { w, charts } = boot();
  const C = 2 * Math.PI * 70;
  const entries = [['餐饮', 300], ['<b>交通</b>', 100], ['零头', 0.01]];
  const box = svgOf(w, charts.donutSVG(entries));
  const svg = box.querySelector('svg');
  assert.equal(svg.getAttribute('viewBox'), '0 0 180 180');
  assert.deepEqual([svg.getAttribute('width'), svg.getAttribute('height')], ['170', '170']);
  assert.equal(svg.getAttribute('aria-label'), '支出分类占比图');
  const total = 400.01;
  const circles = [...svg.querySelectorAll('circle')];
  assert.equal(circles.length, 3);
  let offset = 0;
  entries.forEach(([, v], i) => {
    const c = circles[i];
    const len = v / total * C;
    const [dash, gap] = c.getAttribute('stroke-dasharray').split(' ').map(Number);
    near(dash, Math.max(0, len - 2), `dash ${i}`);
    near(gap, C - len + 2, `gap ${i}`);
    near(-attr(c, 'stroke-dashoffset'), offset, `offset ${i}`);
    assert.equal(c.getAttribute('stroke'), ['#2563eb', '#0e9f6e', '#f59e0b'][i]);
    assert.equal(c.getAttribute('stroke-width'), '26');
    assert.equal(c.getAttribute('fill'), 'none');
    assert.equal(c.getAttribute('transform'), 'rotate(-90 90 90)');
    assert.deepEqual([attr(c, 'cx'), attr(c, 'cy'), attr(c, 'r')], [90, 90, 70]);
    offset += len;
  });
  assert.equal(Number(circles[2].getAttribute('stroke-dasharray').split(' ')[0]), 0, 'a share below 2 units vanishes');
  assert.equal(circles[1].querySelector('title').textContent, '<b>交通</b> ¥100.00');

  const [label, sum] = svg.querySelectorAll('text');
  assert.deepEqual([label.textContent, attr(label, 'x'), attr(label, 'y'), label.getAttribute('font-size')],
    ['总支出', 90, 86, '12']);
  assert.deepEqual([sum.textContent, attr(sum, 'y'), sum.getAttribute('font-size'), sum.getAttribute('font-weight')],
    ['¥400.01', 106, '15', '700']);

  const legend = [...box.querySelectorAll('.legend > div')];
  assert.deepEqual(legend.map((e) => e.textContent), ['餐饮 ¥300.00（75%）', '<b>交通</b> ¥100.00（25%）', '零头 ¥0.01（0%）']);
  assert.equal(legend[1].querySelector('i').style.background, 'rgb(14, 159, 110)');

  assert.equal(charts.donutSVG([]), '<p class="hint">这个月还没有支出。</p>');
  assert.equal(charts.donutSVG([['餐饮', 0]]), '<p class="hint">这个月还没有支出。</p>');
});

test('renderCharts: nine largest categories and one 其他 slice; the centre is the whole expense', () => {
  const { w, charts } = boot({}, { storage: { ferrowick_settings: JSON.stringify({ hideAmounts: true }) } });
  const cats = Array.from({ length: 12 }, (_, i) => ['c' + i, 120 - i * 10]);
  const total = cats.reduce((s, c) => s + c[1], 0); // 780
  charts.renderCharts('2024-06', cats, total);
  const doc = w.document;
  const circles = doc.querySelectorAll('#donutChart circle');
  assert.equal(circles.length, 10);
  assert.equal(circles[9].getAttribute('stroke'), '#64748b');
  assert.equal(circles[0].querySelector('title').textContent, 'c0 ¥120.00');
  assert.equal(circles[9].querySelector('title').textContent, '其他 ¥60.00', 'c9 + c10 + c11');
  const legend = [...doc.querySelectorAll('#donutChart .legend > div')].map((e) => e.textContent);
  assert.equal(legend.length, 10);
  assert.equal(legend[0], 'c0 ¥•••（15%）', 'shares of the whole expense');
  assert.equal(legend[9], '其他 ¥•••（8%）');
  assert.equal(doc.querySelectorAll('#donutChart text')[1].textContent, '¥•••');
  // The ring closes: the segments' lengths add up to the circumference.
  const C = 2 * Math.PI * 70;
  const drawn = [...circles].reduce((s, c) => s + Number(c.getAttribute('stroke-dasharray').split(' ')[0]) + 2, 0);
  assert.ok(Math.abs(drawn - C) < 1e-6, String(drawn));

  // Ten categories or fewer: all of them, no 其他 slice.
  charts.renderCharts('2024-06', cats.slice(0, 10), 750);
  const titles = [...doc.querySelectorAll('#donutChart circle title')].map((t) => t.textContent);
  assert.equal(titles.length, 10);
  assert.equal(titles[9], 'c9 ¥30.00');
});

test('calendarHTML: weeks from Monday, heat from the busiest day, today outlined', () => {
  const { w, charts } = boot({
    txs: [
      tx('2024-06-03', 200, 'out', '餐饮'),
      tx('2024-06-05', 50, 'out', '餐饮'),
      tx('2024-06-05', 30, 'out', '交通', { id: 'second' }),
      tx('2024-06-07', 300, 'in', '工资'),
      tx('2024-06-08', 999, 'out', '转账还款'),
      tx('2024-06-09', 999, 'transfer', '转账'),
      tx('2024-05-31', 999, 'out', '餐饮'),
    ],
  });
  const box = svgOf(w, charts.calendarHTML('2024-06'));
  const cal = box.querySelector('.cal');
  const cells = [...cal.children];
  assert.deepEqual(cells.slice(0, 7).map((c) => [c.className, c.textContent]),
    ['周一', '周二', '周三', '周四', '周五', '周六', '周日'].map((d) => ['dow', d]));
  // 1 June 2024 is a Saturday
  assert.deepEqual(cells.slice(7, 12).map((c) => c.className), ['', '', '', '', '']);
  const days = cells.slice(12);
  assert.equal(days.length, 30);
  assert.ok(days.every((c) => c.classList.contains('day')));
  const bg = (d) => days[d - 1].getAttribute('style');
  assert.equal(bg(3), 'background:rgba(224,82,82,0.62)');
  assert.equal(bg(5), 'background:rgba(224,82,82,0.32)');
  for (const d of [1, 7, 8, 9, 30]) assert.equal(bg(d), 'background:rgba(224,82,82,0.00)', `day ${d}`);
  assert.equal(days[4].querySelector('b').textContent, '5');
  assert.equal(days[4].querySelector('.amt-full').textContent, '¥80.00');
  // A phone shows the short form instead.
  assert.equal(days[4].querySelector('.amt-short').textContent, '¥80');
  assert.equal(days[6].querySelector('.amt'), null);
  assert.deepEqual(days.filter((c) => c.classList.contains('today')).map((c) => c.querySelector('b').textContent), ['15']);

  const leapFeb = svgOf(w, charts.calendarHTML('2024-02'));
  assert.equal(leapFeb.querySelectorAll('.day').length, 29);
  assert.equal(leapFeb.querySelectorAll('.today').length, 0);
  // September 2024 begins on a Sunday; with no spending the scale is 1
  const sept = svgOf(w, charts.calendarHTML('2024-09'));
  const sc = [...sept.querySelector('.cal').children].slice(7);
  assert.equal(sc.findIndex((c) => c.classList.contains('day')), 6);
  assert.equal(sept.querySelectorAll('.day').length, 30);
});

test('yearly table: newest year first, negative balance, counts of every record; empty hint', () => {
  const { w, charts, book } = boot({
    txs: [
      tx('2023-03-01', 1000, 'in', '工资'),
      tx('2023-04-01', 1500.25, 'out', '餐饮'),
      tx('2024-01-01', 5000, 'in', '工资'),
      tx('2024-02-01', 200, 'out', '餐饮'),
      tx('2024-03-01', 100, 'out', '交通'),
      tx('2024-03-02', 800, 'out', '转账还款'),
      tx('2022-03-02', 800, 'transfer', '转账'),
    ],
  });
  const doc = w.document;
  const table = doc.querySelector('#yearlySummary table');
  assert.deepEqual([...table.querySelectorAll('th')].map((t) => [t.textContent, t.className]),
    [['年份', ''], ['收入', 'amt'], ['支出', 'amt'], ['结余', 'amt'], ['笔数', 'amt']]);
  const rows = [...table.querySelectorAll('tbody tr')].map((r) => [...r.cells].map((c) => c.textContent));
  assert.deepEqual(rows, [
    ['2024', '¥5,000.00', '¥300.00', '¥4,700.00', '4'],
    ['2023', '¥1,000.00', '¥1,500.25', '-¥500.25', '2'],
    ['2022', '¥0.00', '¥0.00', '¥0.00', '1'],
  ]);
  const first = table.querySelector('tbody tr').cells;
  assert.equal(first[1].className, 'amt in');
  assert.equal(first[2].className, 'amt out');

  book().txs.length = 0;
  charts.renderCharts('2024-06', []);
  assert.equal(doc.getElementById('yearlySummary').innerHTML, '<p class="hint">还没有数据。</p>');
});

test('account distribution: non-zero balances, red for debt, bars at least 3%', () => {
  const { w, charts, book } = boot({
    accounts: [
      { id: 'cash', name: '现金', type: '现金', initial: 0 },
      { id: 'bank', name: '银行卡', type: '银行卡', initial: 1000 },
      { id: 'card', name: '<信用卡>', type: '信用卡', initial: -250 },
      { id: 'wx', name: '微信', type: '微信', initial: 5 },
    ],
    txs: [tx('2024-06-01', 500, 'out', '餐饮', { accountId: 'bank' })],
  });
  const rows = [...w.document.querySelectorAll('#accountDist .bar-row')];
  assert.deepEqual(rows.map((r) => [r.children[0].textContent, r.querySelector('.bar i').style.width,
    r.querySelector('.bar i').style.background, r.querySelector('.amt').textContent]), [
    ['银行卡', '100%', 'var(--green)', '¥500.00'],
    ['<信用卡>', '50%', 'var(--red)', '-¥250.00'],
    ['微信', '3%', 'var(--green)', '¥5.00'],
  ]);

  book().accounts = [{ id: 'cash', name: '现金', type: '现金', initial: 0 }];
  book().txs.length = 0;
  charts.renderAccountDist();
  assert.equal(w.document.getElementById('accountDist').innerHTML, '<p class="hint">账户还没有余额。</p>');
});
