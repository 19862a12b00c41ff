// The quick-entry box: a sentence is added, saved and told; refusals leave the
// box and the book alone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

const NOW = '2024-05-01T10:00:00';

function boot(opts = {}) {
  const p = loadPage({ now: NOW, storage: { ferrowick_lang: 'zh', ferrowick_v2_default: '{}', ...(opts.storage || {}) } });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const w = p.window;
  const $ = (id) => w.document.getElementById(id);
  const stored = () => JSON.parse(w.localStorage.getItem('ferrowick_v2_default'));
  const enter = (text) => {
    $('quick').value = text;
    $('quickBtn').click();
    return $('toast').textContent;
  };
  return { ...p, w, $, stored, enter };
}

test('a sentence is recorded, saved and drawn; the message shows sign, amount and category', () => {
  const { enter, stored, $ } = boot();
  assert.equal(enter('昨天打车 28'), '已记：打车 -¥28.00（交通）');
  const [t] = stored().txs;
  assert.deepEqual([t.date, t.desc, t.amount, t.type, t.cat, t.source, t.accountId], ['2024-04-30', '打车', 28, 'out', '交通', '一句话', 'cash']);
  assert.equal($('quick').value, '', 'the box is cleared');
  assert.equal(enter('工资到账 12345.5'), '已记：工资到账 +¥12,345.50（工资）');
  assert.equal(stored().txs.length, 2);
  const hidden = boot({ storage: { ferrowick_settings: '{"hideAmounts":true}' } });
  assert.equal(hidden.enter('午饭 35'), '已记：午饭 -¥•••（餐饮）');
});

test('refusals leave the box and the book untouched', () => {
  const { enter, stored, $, w } = boot();
  enter('午饭 35');
  const before = w.localStorage.getItem('ferrowick_v2_default');
  const cases = [
    ['午饭 0', '没记上，检查一下金额'],
    ['午饭 ３５', '没找到金额，试试这样写：午饭 35'],
    ['午饭', '没找到金额，试试这样写：午饭 35'],
  ];
  for (const [sentence, msg] of cases) {
    assert.equal(enter(sentence), msg, sentence);
    assert.equal($('quick').value, sentence);
    assert.equal(w.localStorage.getItem('ferrowick_v2_default'), before, sentence);
  }
  assert.equal(stored().txs.length, 1);
  // An empty box does nothing at all, not even a message.
  $('toast').textContent = '';
  assert.equal(enter('   '), '');
});

test('Enter in the box adds, except while an input method is composing', () => {
  const { $, w, stored } = boot();
  $('quick').value = '午饭 35';
  $('quick').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }));
  assert.equal($('quick').value, '午饭 35');
  $('quick').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  assert.equal($('quick').value, '');
  assert.equal(stored().txs.length, 1);
  assert.equal($('tbody').rows.length, 1, 'the list is redrawn');
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function type(app, text) {
  app.$('quick').value = text;
  app.$('quick').dispatchEvent(new app.w.Event('input', { bubbles: true }));
  const line = app.$('quickPreview');
  return line.hidden ? null : line.textContent;
}

test('while typing, the line under the box shows the record that Enter then adds', () => {
  const app = boot();
  assert.equal(app.$('quickPreview').hidden, true, 'nothing typed, no line');
  assert.equal(type(app, '昨天 支付宝 午'), null, 'no amount, no line');
  assert.equal(type(app, '昨天 支付宝 午饭 35'), '2024-04-30 · 午饭 · 支出 ¥35.00 · 餐饮 · 支付宝');
  app.$('quick').dispatchEvent(new app.w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const [t] = app.stored().txs;
  assert.deepEqual([t.date, t.desc, t.amount, t.type, t.cat, t.accountId], ['2024-04-30', '午饭', 35, 'out', '餐饮', 'alipay']);
  assert.equal(app.$('quickPreview').hidden, true, 'the box is empty again, and so is the line');
  // The sentences of the old reader that it misread.
  for (const [sentence, line] of [
    ['3号 房租 2500', '2024-04-03 · 房租 · 支出 ¥2,500.00 · 住房 · 现金'],
    ['房租 ¥1,200', '2024-05-01 · 房租 · 支出 ¥1,200.00 · 住房 · 现金'],
    ['午饭三十', '2024-05-01 · 午饭 · 支出 ¥30.00 · 餐饮 · 现金'],
  ]) assert.equal(type(app, sentence), line, sentence);
});

test('a day no calendar has: the line and the message say so, nothing is added', () => {
  const app = boot();
  assert.equal(type(app, '3月32日 午饭 30'), '没有这个日期：3月32日');
  const before = app.w.localStorage.getItem('ferrowick_v2_default');
  assert.equal(app.enter('3月32日 午饭 30'), '没有这个日期：3月32日');
  assert.equal(app.$('quick').value, '3月32日 午饭 30');
  assert.equal(app.w.localStorage.getItem('ferrowick_v2_default'), before);
});

test('hidden amounts stay hidden in the line, which follows the hide button', () => {
  const app = boot({ storage: { ferrowick_settings: '{"hideAmounts":true}' } });
  assert.equal(type(app, '午饭 35'), '2024-05-01 · 午饭 · 支出 ¥••• · 餐饮 · 现金');
  app.$('hideBtn').click();
  assert.equal(app.$('quickPreview').textContent, '2024-05-01 · 午饭 · 支出 ¥35.00 · 餐饮 · 现金');
});

test('in another display language the line reads in it and the sentence in its words', async () => {
  const app = boot({ storage: { ferrowick_lang: 'en' } });
  type(app, 'taxi yesterday 28');
  await settle();
  assert.equal(app.$('quickPreview').textContent, 'Apr 30, 2024 · taxi · expense ¥28.00 · Transport · Cash');
  app.enter('salary received 8000');
  await settle();
  assert.equal(app.$('toast').textContent.trim(), 'Recorded: salary received +¥8,000.00 (Salary)');
  const [t] = app.stored().txs;
  assert.deepEqual([t.desc, t.type, t.cat], ['salary received', 'in', '工资']);
});

test('money lent or borrowed is booked as a loan with its account, never as spending', async () => {
  const app = boot();
  const accounts = app.fw['ledger/accounts'];
  const balance = (id) => accounts.accountBalance(app.fw.state.state.book, app.fw.state.state.book.accounts.find((a) => a.id === id));
  assert.equal(type(app, '借给小王 500'), '2024-05-01 · 小王 · 借出 ¥500.00 · 现金');
  assert.equal(app.enter('借给小王 500'), '已记为借出：小王 ¥500.00（不计入收支）');
  assert.equal(app.$('quick').value, '', 'the box is cleared');
  assert.equal(app.enter('支付宝 向小李借 1000'), '已记为借入：小李 ¥1,000.00（不计入收支）');
  const { txs, loans } = app.stored();
  assert.equal(txs.length, 0, 'no income or expense');
  assert.deepEqual(loans.map((l) => [l.person, l.dir, l.amount, l.date, l.accountId, l.settled]),
    [['小王', 'out', 500, '2024-05-01', 'cash', false], ['小李', 'in', 1000, '2024-05-01', 'alipay', false]]);
  assert.deepEqual([balance('cash'), balance('alipay')], [-500, 1000]);
  const en = boot({ storage: { ferrowick_lang: 'en' } });
  en.enter('lent Tom 50');
  await settle();
  assert.equal(en.$('toast').textContent.trim(), 'Recorded as money lent: Tom ¥50.00 (not counted as income or expense)');
});

test('a loan paid back in full is settled into the account; another amount is sent to the loans card', async () => {
  const app = boot();
  const accounts = app.fw['ledger/accounts'];
  const balance = (id) => accounts.accountBalance(app.fw.state.state.book, app.fw.state.state.book.accounts.find((a) => a.id === id));
  app.enter('支付宝 借给小王 500');
  app.enter('向小李借 1000');
  assert.equal(type(app, '小王还我 300'), '借贷里记的金额和这笔不一样：请在「借贷往来」里处理');
  assert.equal(app.enter('小王还我 300'), '借贷里记的金额和这笔不一样：请在「借贷往来」里处理');
  assert.equal(app.$('quick').value, '小王还我 300', 'the box keeps what was typed');
  assert.equal(type(app, '小王还我 500'), '2024-05-01 · 小王 · 收回借出 ¥500.00 · 支付宝');
  assert.equal(app.enter('小王还我 500'), '已标记还清：小王 ¥500.00（不计入收支）');
  assert.equal(app.enter('还给小李 1000'), '已标记还清：小李 ¥1,000.00（不计入收支）');
  const { txs, loans } = app.stored();
  assert.equal(txs.length, 0, 'no income or expense');
  assert.deepEqual(loans.map((l) => [l.person, l.settled, l.settledAccountId, l.settledDate]),
    [['小王', true, 'alipay', '2024-05-01'], ['小李', true, 'cash', '2024-05-01']]);
  assert.deepEqual([balance('cash'), balance('alipay')], [0, 0]);
  // Settled: the same words again are money back from someone the book has no open loan with.
  app.enter('小王还我 500');
  assert.deepEqual(app.stored().txs.map((t) => [t.desc, t.type, t.cat]), [['小王还我', 'in', '转账还款']]);
});

test('a claim and tags typed in the sentence are kept on the entry and counted among the claims', () => {
  const app = boot();
  assert.equal(app.enter('出差打车 50 待报销 #出差'), '已记：出差打车 -¥50.00（交通）');
  const [t] = app.stored().txs;
  assert.deepEqual([t.desc, t.type, t.reimburse, t.tags], ['出差打车', 'out', true, ['出差']]);
  assert.match(app.$('stats').textContent.replace(/\s+/g, ''), /待报销合计¥50\.00/);
});

test('amounts finer than a cent are recorded to the cent', () => {
  const app = boot();
  assert.equal(app.enter('午饭 10.005'), '已记：午饭 -¥10.01（餐饮）');
  assert.equal(app.stored().txs[0].amount, 10.01);
});

test('an amount in another currency: booked in an account of it and shown in it, or refused in words, the box kept', async () => {
  const book = { txs: [], accounts: [
    { id: 'cash', name: '现金', type: '现金', initial: 0 },
    { id: 'n26', name: 'N26', type: '银行卡', initial: 0, currency: 'EUR' },
  ] };
  const app = boot({ storage: { ferrowick_v2_default: JSON.stringify(book) } });
  assert.equal(type(app, 'café 3,50 €'), '2024-05-01 · café · 支出 €3.50 · 餐饮 · N26');
  assert.equal(app.enter('café 3,50 €'), '已记：café -€3.50（餐饮）');
  const [t] = app.stored().txs;
  assert.deepEqual([t.desc, t.amount, t.accountId, t.currency], ['café', 3.5, 'n26', 'EUR']);
  const before = app.w.localStorage.getItem('ferrowick_v2_default');
  for (const sentence of ['kopi RM5', 'コンビニ 500円', 'taxi $12']) {
    const line = type(app, sentence);
    assert.match(line, /^没有币种为 (MYR|JPY|USD) 的账户：先添加一个再记这笔$/, sentence);
    assert.equal(app.enter(sentence), line, sentence);
    assert.equal(app.$('quick').value, sentence, 'the box keeps the sentence');
  }
  assert.equal(app.w.localStorage.getItem('ferrowick_v2_default'), before, 'nothing booked');
  const en = boot({ storage: { ferrowick_lang: 'en', ferrowick_v2_default: JSON.stringify(book) } });
  type(en, 'kopi RM5');
  await settle();
  assert.equal(en.$('quickPreview').textContent, 'No account in MYR: add one first to record this');
});
