// The full entry form: its checks, the five ways its save button records,
// split and shared bills as typed, and its adding and editing modes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, plain } = require('./lib.js');

function open(opts = {}) {
  const p = loadPage({
    now: '2024-05-15T10:00:00',
    ...opts,
    storage: { ferrowick_lang: 'zh', ...(opts.storage || {}) },
    beforeRun(w) { w.scrollTo = () => {}; },
  });
  assert.deepEqual(p.errors.map(String), [], 'page script runs without errors');
  const $ = (id) => p.document.getElementById(id);
  const book = () => p.fw.state.state.book;
  const app = { ...p, $, book, txs: () => plain(book().txs), toastText: () => $('toast').textContent };
  // An entry put into the book directly, then drawn.
  app.add = (...args) => {
    p.fw['ledger/transactions'].addTx(book(), ...args);
    p.fw['ui/render'].render();
    return book().txs.at(-1).id;
  };
  app.edit = (id) => $('tbody').querySelector(`[data-edit="${id}"]`).click();
  // Fills the form (type first, so its category list is in place) and saves.
  app.fill = (fields) => {
    if (fields.fType) { $('fType').value = fields.fType; $('fType').dispatchEvent(new p.window.Event('change')); }
    for (const [id, v] of Object.entries(fields)) {
      if (id === 'fType') continue;
      if (typeof v === 'boolean') {
        $(id).checked = v;
        $(id).dispatchEvent(new p.window.Event('change'));
      } else {
        $(id).value = v;
      }
    }
  };
  app.save = (fields) => { app.fill(fields); $('formBtn').click(); };
  app.stored = () => JSON.parse(p.window.localStorage.getItem('ferrowick_v2_default'));
  return app;
}

test('a plain entry keeps the chosen category, its options and a duplicate-proof key; it is saved', () => {
  const app = open();
  app.save({ fType: 'out', fAmount: '35', fDesc: ' 午饭 ', fCat: '交通', fAccount: 'alipay',
    fTags: '出差，公司, 家,, ', fNote: ' 备注 ', fReimburse: true, fDate: '2024-05-03' });
  assert.equal(app.toastText(), '已记：午饭 -¥35.00');
  app.save({ fType: 'out', fAmount: '35', fDesc: '午饭', fCat: '交通', fDate: '2024-05-03' });
  const [a, b] = app.stored().txs;
  assert.equal(app.stored().txs.length, 2, 'the same entry twice is recorded twice');
  assert.deepEqual({ ...a, id: 0, key: 0 }, {
    id: 0, key: 0, date: '2024-05-03', desc: '午饭', amount: 35, type: 'out', cat: '交通', source: '手动',
    accountId: 'alipay', tags: ['出差', '公司', '家'], note: '备注', reimburse: true,
  });
  assert.match(a.key, /^manual:/);
  assert.notEqual(a.key, b.key);
  assert.equal(app.$('tbody').rows.length, 2, 'the list is redrawn');

  // Without a description the category names it; an income shows "+"; no date means today.
  app.save({ fType: 'in', fAmount: '8000', fDesc: '', fCat: '工资', fDate: '' });
  assert.equal(app.toastText(), '已记：工资 +¥8,000.00');
  const c = app.txs()[2];
  assert.deepEqual([c.desc, c.date, c.cat], ['工资', '2024-05-15', '工资']);

  // The form is reset fully: nothing of this entry goes with the next one.
  app.fill({ fSplitText: '餐饮 10', fPeople: '5', fAAreceivable: false, fAccount: 'wechat' });
  app.save({ fType: 'in', fAmount: '1', fCat: '工资' });
  assert.deepEqual(['fAmount', 'fDesc', 'fTags', 'fNote', 'fSplitText', 'fPeople'].map((f) => app.$(f).value),
    ['', '', '', '', '', '2']);
  assert.deepEqual(['fReimburse', 'fSplitCheck', 'fAAcheck', 'fAAreceivable'].map((f) => app.$(f).checked),
    [false, false, false, true]);
  assert.deepEqual(['fType', 'fCat', 'fAccount'].map((f) => app.$(f).value), ['out', '餐饮', 'cash']);
});

test('amounts that are not above zero are refused', () => {
  const app = open();
  for (const [v, msg] of [['', '先填金额'], ['  ', '先填金额'], ['0', '金额要大于 0'], ['-5', '金额要大于 0'], ['0.004', '金额要大于 0']]) {
    app.save({ fType: 'out', fAmount: v, fDesc: '午饭' });
    assert.equal(app.toastText(), msg, JSON.stringify(v));
  }
  assert.equal(app.txs().length, 0);
});

test('typed amounts are recorded to the cent, so rows and totals agree', () => {
  const app = open();
  app.save({ fType: 'out', fAmount: '10.005', fDesc: '午饭', fCat: '餐饮' });
  app.save({ fType: 'out', fAmount: '10.005', fDesc: '午饭', fCat: '餐饮' });
  app.save({ fType: 'transfer', fAmount: '0.125', fAccount: 'cash', fToAccount: 'alipay' });
  assert.deepEqual(app.stored().txs.map((t) => t.amount), [10.01, 10.01, 0.13]);
  assert.equal([...app.$('tbody').querySelectorAll('tr')].filter((r) => r.textContent.includes('10.01')).length, 2);
  assert.equal(app.toastText(), '转账已记，不计入收支');
});

test('transfers: different accounts only, never counted', () => {
  const app = open();
  app.save({ fType: 'transfer', fAmount: '500', fAccount: 'bank', fToAccount: 'bank' });
  assert.equal(app.toastText(), '转出和转入不能是同一个账户');
  assert.equal(app.txs().length, 0);
  app.save({ fType: 'transfer', fAmount: '500', fAccount: 'bank', fToAccount: 'alipay', fDesc: '', fTags: '还款' });
  assert.equal(app.toastText(), '转账已记，不计入收支');
  const t = app.stored().txs[0];
  assert.deepEqual([t.type, t.cat, t.desc, t.accountId, t.toAccountId, t.source, t.tags],
    ['transfer', '转账', '转账：银行卡 → 支付宝', 'bank', 'alipay', '转账', ['还款']]);
  assert.match(t.key, /^transfer:/);
  const { accountBalance } = app.fw['ledger/accounts'];
  const accs = app.book().accounts;
  assert.deepEqual([accountBalance(app.book(), accs[1]), accountBalance(app.book(), accs[2])], [-500, 500]);
});

test('split entries from the form', async (t) => {
  await t.test('parts that add up are saved one per category', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '150', fDesc: '', fSplitCheck: true, fSplitText: '餐饮 120\n\n  交通 30  \n' });
    assert.equal(app.toastText(), '已拆成 2 笔记好');
    const rows = app.stored().txs.map((x) => [x.desc, x.amount, x.cat, x.source, x.key.split(':')[0]]);
    assert.deepEqual(rows, [['拆分账单（拆分）', 120, '餐饮', '拆分', 'split'], ['拆分账单（拆分）', 30, '交通', '拆分', 'split']]);
    assert.equal(app.$('fSplitCheck').checked, false);
    assert.equal(app.$('splitRow').hidden, true);
    assert.equal(app.$('tbody').rows.length, 2);
  });

  await t.test('a total that does not match is refused with both sums, and the form stays', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '151', fDesc: '聚餐', fSplitCheck: true, fSplitText: '餐饮 120\n交通 30' });
    assert.equal(app.toastText(), '拆分合计 ¥150.00 不等于总金额 ¥151.00');
    assert.equal(app.txs().length, 0);
    assert.equal(app.$('fAmount').value, '151');
    assert.equal(app.$('fSplitCheck').checked, true);
  });

  await t.test('lines that say nothing, and a part that is not a number', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '120', fSplitCheck: true, fSplitText: '餐饮120\n随便写' });
    assert.equal(app.toastText(), '拆分格式不对，每行写：分类 金额');
    app.save({ fType: 'out', fAmount: '50', fSplitCheck: true, fSplitText: '餐饮 1.2.3' });
    assert.match(app.toastText(), /^拆分合计 .* 不等于总金额 ¥50\.00$/);
    assert.equal(app.txs().length, 0);
  });

  await t.test('both boxes ticked make a split', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '30', fDesc: '午饭', fSplitCheck: true, fAAcheck: true, fSplitText: '餐饮 30\n交通 0' });
    assert.equal(app.toastText(), '已拆成 1 笔记好');
    assert.equal(app.book().loans.length, 0);
    assert.equal(app.txs()[0].desc, '午饭（拆分）');
  });
});

test('shared bills from the form', async (t) => {
  await t.test('own share as an expense, the rest as one receivable, both saved', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '100', fDesc: '', fCat: '餐饮', fAAcheck: true, fPeople: '3' });
    assert.equal(app.toastText(), 'AA 已记：自己那份 ¥33.33，待收 ¥66.67');
    const s = app.stored();
    const t0 = s.txs[0];
    assert.deepEqual([t0.desc, t0.amount, t0.cat, t0.source, t0.type], ['AA聚餐（AA 3 人，自己那份）', 33.33, '餐饮', 'AA分摊', 'out']);
    const loan = s.loans[0];
    assert.deepEqual([loan.person, loan.dir, loan.amount, loan.date, loan.due, loan.settled],
      ['AA聚餐', 'out', 66.67, '2024-05-15', '', false]);
    assert.equal(app.$('aaRow').hidden, true);
  });

  await t.test('without the receivable box only the own share is recorded', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '100', fDesc: '饭', fCat: '餐饮', fAAcheck: true, fPeople: '1', fAAreceivable: false });
    assert.equal(app.toastText(), 'AA 已记：自己那份 ¥50.00');
    assert.equal(app.txs()[0].desc, '饭（AA 2 人，自己那份）');
    assert.equal(app.book().loans.length, 0);
  });

  await t.test('an income ignores the box', () => {
    const app = open();
    app.save({ fType: 'in', fAmount: '90', fDesc: '退押金', fCat: '退款', fAAcheck: true, fPeople: '3' });
    assert.equal(app.toastText(), '已记：退押金 +¥90.00');
    assert.equal(app.book().loans.length, 0);
  });
});

test('editing: loads the entry, saves it in place with the default key', () => {
  const app = open();
  const { $ } = app;
  const id = app.add('2024-05-03', '午饭', 35, 'out', '发票PDF', { cat: '餐饮', accountId: 'alipay', tags: ['a', 'b'],
    note: 'n', reimburse: true, invoiceNo: '123', tax: 2 });
  app.edit(id);
  assert.deepEqual(['fType', 'fDate', 'fAmount', 'fDesc', 'fCat', 'fAccount', 'fTags', 'fNote'].map((f) => $(f).value),
    ['out', '2024-05-03', '35', '午饭', '餐饮', 'alipay', 'a,b', 'n']);
  assert.equal($('fReimburse').checked, true);
  assert.deepEqual([$('formTitle').textContent, $('formBtn').textContent, $('cancelEditBtn').hidden],
    ['✏️ 编辑账目', '保存修改', false]);

  app.save({ fAmount: '36', fDesc: '', fCat: '交通', fTags: '' });
  assert.equal(app.toastText(), '账目已更新');
  const t = app.stored().txs[0];
  assert.equal(app.txs().length, 1);
  assert.deepEqual([t.id, t.desc, t.amount, t.cat, t.source, t.invoiceNo, t.tax, t.key, t.tags],
    [id, '午饭', 36, '交通', '发票PDF', '123', 2, '2024-05-03|36.00|午饭|out', []]);
  assert.deepEqual([$('formTitle').textContent, $('formBtn').textContent, $('cancelEditBtn').hidden],
    ['✏️ 记一笔（完整表单）', '保存这笔', true]);
  assert.equal($('fDate').value, '2024-05-15');
  assert.equal(app.fw['ledger/transactions'].addTx(app.book(), '2024-05-03', '午饭', 36, 'out', '一句话'), 'dup',
    'the edited entry now blocks the same quick entry');
});

test('editing into a transfer accepts any receiving account; back out of it drops the target', () => {
  const app = open();
  const id = app.add('2024-05-03', '还款', 100, 'out', '手动', { cat: '转账还款', accountId: 'bank' });
  app.edit(id);
  app.save({ fType: 'transfer', fAccount: 'bank', fToAccount: 'bank' });
  assert.equal(app.toastText(), '账目已更新');
  const t = app.txs()[0];
  assert.deepEqual([t.type, t.cat, t.toAccountId], ['transfer', '转账', 'bank']);

  app.edit(id);
  assert.equal(app.$('catRow').hidden, true);
  assert.equal(app.$('toAccountRow').hidden, false);
  app.save({ fType: 'out', fCat: '餐饮' });
  const u = app.txs()[0];
  assert.deepEqual([u.type, u.cat, 'toAccountId' in u], ['out', '餐饮', false]);
});

test('an entry deleted while it is being edited comes back as the edit, under its own id; undo takes it out again', () => {
  const app = open();
  const id = app.add('2024-05-03', '午饭', 35, 'out', '手动', { cat: '餐饮' });
  app.edit(id);
  app.$('tbody').querySelector(`[data-del="${id}"]`).click();
  assert.equal(app.txs().length, 0);
  app.save({ fAmount: '40' });
  assert.equal(app.toastText(), '账目已更新');
  assert.deepEqual(app.txs().map((t) => [t.id, t.desc, t.amount]), [[id, '午饭', 40]]);
  assert.deepEqual(app.stored().txs.map((t) => t.id), [id]);
  assert.equal(app.$('formBtn').textContent, '保存这笔');
  app.$('undoBtn').click();
  assert.equal(app.txs().length, 0);
});

test('type, split and shared-bill toggles show their rows; cancel leaves editing', () => {
  const app = open();
  const { $ } = app;
  app.fill({ fType: 'transfer' });
  assert.deepEqual([$('catRow').hidden, $('toAccountRow').hidden], [true, false]);
  app.fill({ fType: 'in' });
  assert.deepEqual([...$('fCat').options].slice(0, 2).map((o) => o.value), ['工资', '兼职副业']);
  app.fill({ fType: 'out' });
  assert.deepEqual([$('catRow').hidden, $('toAccountRow').hidden, $('fCat').value], [false, true, '餐饮']);
  app.fill({ fSplitCheck: true, fAAcheck: true });
  assert.deepEqual([$('splitRow').hidden, $('aaRow').hidden], [false, false]);
  app.fill({ fSplitCheck: false });
  assert.deepEqual([$('splitRow').hidden, $('aaRow').hidden], [true, false]);
  const id = app.add('2024-05-03', '午饭', 35, 'out', '手动', { cat: '餐饮' });
  app.edit(id);
  $('cancelEditBtn').click();
  assert.equal($('formBtn').textContent, '保存这笔');
  // Saving after the cancel adds an entry instead of changing the one that was loaded.
  app.save({ fAmount: '12', fDesc: '咖啡' });
  assert.deepEqual(app.txs().map((t) => [t.desc, t.amount]), [['午饭', 35], ['咖啡', 12]]);
});

test('the category follows the description until the user picks one; an entry being edited keeps its own', () => {
  const app = open();
  const { $ } = app;
  const w = app.window;
  const typeDesc = (text) => {
    $('fDesc').value = text;
    $('fDesc').dispatchEvent(new w.Event('input', { bubbles: true }));
    return [$('fType').value, $('fCat').value];
  };
  const pick = (id, value) => {
    $(id).value = value;
    $(id).dispatchEvent(new w.Event('change', { bubbles: true }));
  };
  app.book().rules.push({ keyword: '星巴克', cat: '娱乐' });
  app.book().learned['楼下小卖部'] = '购物';
  // As quick entry classifies: the table, the words that say income, the
  // category that says income, the book's own rules and habits.
  assert.deepEqual(typeDesc('午饭'), ['out', '餐饮']);
  assert.deepEqual(typeDesc('打车'), ['out', '交通']);
  assert.deepEqual(typeDesc('工资到账'), ['in', '工资']);
  assert.deepEqual(typeDesc('退货'), ['in', '退款']);
  assert.deepEqual(typeDesc('星巴克 咖啡'), ['out', '娱乐']);
  assert.deepEqual(typeDesc('楼下小卖部 水'), ['out', '购物']);
  assert.deepEqual(typeDesc('taxi'), ['out', '交通']);
  app.save({ fAmount: '30' });
  assert.deepEqual(app.txs().map((t) => [t.desc, t.type, t.cat]), [['taxi', 'out', '交通']]);

  // A category chosen by hand stays, whatever is typed next, and is saved.
  typeDesc('午饭');
  pick('fCat', '办公经营');
  assert.deepEqual(typeDesc('午饭 工资'), ['out', '办公经营']);
  app.save({ fAmount: '40' });
  assert.deepEqual(app.txs().at(-1).cat, '办公经营');
  // After saving the form is fresh: the category follows again.
  assert.deepEqual(typeDesc('地铁'), ['out', '交通']);
  // A type chosen by hand stays; the category follows within it.
  pick('fType', 'in');
  assert.deepEqual([$('fType').value, $('fCat').value], ['in', '其他收入']);
  assert.deepEqual(typeDesc('午饭'), ['in', '其他收入']);
  assert.deepEqual(typeDesc('基金分红'), ['in', '理财收益']);
  $('cancelEditBtn').click();
  // Own money coming back is money in that no total counts.
  assert.deepEqual(typeDesc('余额宝转出到银行卡'), ['in', '转账还款']);
  app.save({ fAmount: '500' });
  assert.deepEqual([app.txs().at(-1).type, app.txs().at(-1).cat], ['in', '转账还款']);
  app.edit(app.txs().at(-1).id);
  assert.equal($('fCat').value, '转账还款', 'edited, it keeps that category');
  $('cancelEditBtn').click();

  // Editing an entry never changes its category or type by itself.
  const id = app.add('2024-05-03', '午饭', 35, 'out', '手动', { cat: '交通' });
  app.edit(id);
  assert.deepEqual(typeDesc('工资 午饭'), ['out', '交通']);
  $('formBtn').click();
  const t = app.txs().find((x) => x.id === id);
  assert.deepEqual([t.desc, t.type, t.cat], ['工资 午饭', 'out', '交通']);
});

test('an entry in an account kept in another currency is told in that currency', () => {
  const app = open();
  app.book().accounts.push({ id: 'n26', name: 'N26', type: '银行卡', initial: 0, currency: 'EUR' });
  app.fw['ui/selects'].refreshSelects();
  app.save({ fType: 'out', fAmount: '3.5', fDesc: 'café', fAccount: 'n26' });
  assert.equal(app.toastText(), '已记：café -€3.50');
  assert.deepEqual([app.txs()[0].accountId, app.txs()[0].currency], ['n26', 'EUR']);
});
