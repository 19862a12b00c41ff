// The full entry form: its checks, the five ways its save button records,
// split and shared bills, and its adding and editing modes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage } = require('./lib.js');

function open(opts = {}) {
  const p = loadPage({
    now: '2024-05-15T10:00:00',
    ...opts,
    storage: { ferrowick_lang: 'zh', ...(opts.storage || {}) },
    beforeRun(w) { w.scrollTo = () => {}; },
  });
  const run = (code) => p.window.eval(code);
  const $ = (id) => p.document.getElementById(id);
  const json = (code) => JSON.parse(run('JSON.stringify(' + code + ')'));
  const app = { ...p, run, $, json, toastText: () => $('toast').textContent };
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
  return app;
}

test('a plain entry keeps the chosen category, its options and a duplicate-proof key', () => {
  const app = open();
  app.save({ fType: 'out', fAmount: '35', fDesc: ' 午饭 ', fCat: '交通', fAccount: 'alipay',
    fTags: '出差，公司, 家,, ', fNote: ' 备注 ', fReimburse: true, fDate: '2024-05-03' });
  assert.equal(app.toastText(), '已记：午饭 -¥35.00');
  app.save({ fType: 'out', fAmount: '35', fDesc: '午饭', fCat: '交通', fDate: '2024-05-03' });
  const [a, b] = app.json('txs');
  assert.equal(app.json('txs').length, 2, 'the same entry twice is recorded twice');
  assert.deepEqual({ ...a, id: 0, key: 0 }, {
    id: 0, key: 0, date: '2024-05-03', desc: '午饭', amount: 35, type: 'out', cat: '交通', source: '手动',
    accountId: 'alipay', tags: ['出差', '公司', '家'], note: '备注', reimburse: true,
  });
  assert.match(a.key, /^manual:/);
  assert.notEqual(a.key, b.key);

  // Without a description the category names it; an income shows "+"; no date means today.
  app.save({ fType: 'in', fAmount: '8000', fDesc: '', fCat: '工资', fDate: '' });
  assert.equal(app.toastText(), '已记：工资 +¥8,000.00');
  assert.deepEqual(app.json('[txs[2].desc, txs[2].date, txs[2].cat]'), ['工资', '2024-05-15', '工资']);

  // resetForm: the typed fields are emptied, type, category and account stay.
  assert.deepEqual(['fAmount', 'fDesc', 'fTags', 'fNote'].map((f) => app.$(f).value), ['', '', '', '']);
  assert.equal(app.$('fReimburse').checked, false);
  assert.equal(app.$('fType').value, 'in');
  assert.equal(app.$('fCat').value, '工资');
});

test('amounts that are not above zero are refused', () => {
  const app = open();
  for (const v of ['', '0', '-5']) {
    app.save({ fType: 'out', fAmount: v, fDesc: '午饭' });
    assert.equal(app.toastText(), '先填金额');
  }
  assert.equal(app.json('txs').length, 0);
});

test('transfers: different accounts only, never counted', () => {
  const app = open();
  app.save({ fType: 'transfer', fAmount: '500', fAccount: 'bank', fToAccount: 'bank' });
  assert.equal(app.toastText(), '转出和转入不能是同一个账户');
  assert.equal(app.json('txs').length, 0);
  app.save({ fType: 'transfer', fAmount: '500', fAccount: 'bank', fToAccount: 'alipay', fDesc: '', fTags: '还款' });
  assert.equal(app.toastText(), '转账已记，不计入收支');
  const t = app.json('txs[0]');
  assert.deepEqual([t.type, t.cat, t.desc, t.accountId, t.toAccountId, t.source, t.tags],
    ['transfer', '转账', '转账：银行卡 → 支付宝', 'bank', 'alipay', '转账', ['还款']]);
  assert.match(t.key, /^transfer:/);
  assert.deepEqual(app.json('[accountBalance(S.accounts[1]), accountBalance(S.accounts[2])]'), [-500, 500]);
});

test('split entries', async (t) => {
  await t.test('parts that add up are recorded one per category', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '150', fDesc: '', fSplitCheck: true, fSplitText: '餐饮 120\n\n  交通 30  \n' });
    assert.equal(app.toastText(), '已拆成 2 笔记好');
    const rows = app.json('txs.map(t => [t.desc, t.amount, t.cat, t.source, t.key.split(":")[0]])');
    assert.deepEqual(rows, [['拆分账单（拆分）', 120, '餐饮', '拆分', 'split'], ['拆分账单（拆分）', 30, '交通', '拆分', 'split']]);
    assert.equal(app.$('fSplitCheck').checked, false);
    assert.equal(app.$('splitRow').hidden, true);
  });

  await t.test('a total that does not match is refused with both sums, and the form stays', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '151', fDesc: '聚餐', fSplitCheck: true, fSplitText: '餐饮 120\n交通 30' });
    assert.equal(app.toastText(), '拆分合计 ¥150.00 不等于总金额 ¥151.00');
    assert.equal(app.json('txs').length, 0);
    assert.equal(app.$('fAmount').value, '151');
    assert.equal(app.$('fSplitCheck').checked, true);
  });

  await t.test('the mismatch message shows figures while amounts are hidden', () => {
    const app = open({ storage: { ferrowick_settings: '{"hideAmounts":true}' } });
    const r = app.json(`addSplitTx('2024-05-01', 'x', 10, 'out', [{ cat: '餐饮', amount: 5 }], {})`);
    assert.deepEqual(r, { ok: false, msg: '拆分合计 ¥5.00 不等于总金额 ¥10.00' });
  });

  await t.test('tolerance of a cent, and a sum that is not a number', () => {
    const app = open();
    const cases = [
      [150.005, [['餐饮', 150]], true],
      [150, [['餐饮', 100], ['交通', 49.99]], true],
      [150, [['餐饮', 100], ['交通', 49.98]], false],
      [150, [['餐饮', NaN]], false],
    ];
    for (const [total, parts, ok] of cases) {
      const arg = JSON.stringify(parts.map(([cat, amount]) => ({ cat, amount })))
        .replace('null', 'NaN');
      assert.equal(app.run(`addSplitTx('2024-05-01', 'x', ${total}, 'out', ${arg}, {}).ok`), ok, `${total} ${arg}`);
    }
  });

  await t.test('split lines', () => {
    const app = open();
    const cases = [
      ['人情 往来 50', [{ cat: '人情 往来', amount: 50 }]],
      ['餐饮120', []],
      ['餐饮\u3000120', [{ cat: '餐饮', amount: 120 }]],
      ['餐饮 1.2.3', [{ cat: '餐饮', amount: null }]],
      ['餐饮 -5', []],
      ['  交通\t30  ', [{ cat: '交通', amount: 30 }]],
    ];
    for (const [line, want] of cases) {
      assert.deepEqual(app.json(`parseSplitLines(${JSON.stringify(line)})`), want, line);
    }
    app.save({ fType: 'out', fAmount: '120', fSplitCheck: true, fSplitText: '餐饮120\n随便写' });
    assert.equal(app.toastText(), '拆分格式不对，每行写：分类 金额');
    app.save({ fType: 'out', fAmount: '50', fSplitCheck: true, fSplitText: '餐饮 1.2.3' });
    assert.match(app.toastText(), /^拆分合计 .* 不等于总金额 ¥50\.00$/);
    assert.equal(app.json('txs').length, 0);
  });

  await t.test('a zero part is not counted; both boxes ticked make a split', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '30', fDesc: '午饭', fSplitCheck: true, fAAcheck: true,
      fSplitText: '餐饮 30\n交通 0' });
    assert.equal(app.toastText(), '已拆成 1 笔记好');
    assert.equal(app.json('S.loans').length, 0);
    assert.equal(app.json('txs[0].desc'), '午饭（拆分）');
  });
});

test('shared bills', async (t) => {
  await t.test('own share as an expense, the rest as one receivable', () => {
    const app = open();
    app.save({ fType: 'out', fAmount: '100', fDesc: '', fCat: '餐饮', fAAcheck: true, fPeople: '3' });
    assert.equal(app.toastText(), 'AA 已记：自己那份 ¥33.33，待收 ¥66.67');
    const t0 = app.json('txs[0]');
    assert.deepEqual([t0.desc, t0.amount, t0.cat, t0.source, t0.type], ['AA聚餐（AA 3 人，自己那份）', 33.33, '餐饮', 'AA分摊', 'out']);
    assert.match(t0.key, /^aa:/);
    const loan = app.json('S.loans[0]');
    assert.deepEqual([loan.person, loan.dir, loan.amount, loan.date, loan.due, loan.settled],
      ['AA聚餐', 'out', 66.67, '2024-05-15', '', false]);
    assert.equal(app.$('aaRow').hidden, true);
  });

  await t.test('the number of people is at least two', () => {
    const app = open();
    for (const people of ['1', '0', '', '2.9', '-4']) {
      const own = app.run(`addAATx('2024-05-01', '饭', 100, ${JSON.stringify(people)}, {}, false).own`);
      assert.equal(own, 50, `people ${JSON.stringify(people)}`);
    }
    assert.equal(app.run(`txs.at(-1).desc`), '饭（AA 2 人，自己那份）');
    assert.equal(app.json('S.loans').length, 0, 'no receivable when the box is cleared');
  });

  await t.test('an own share of 0.00 records only the receivable', () => {
    const app = open();
    const r = app.json(`addAATx('2024-05-01', '', 0.01, 3, {}, true)`);
    assert.equal(r.ok, false);
    assert.equal(r.own, 0);
    assert.deepEqual([r.loan.person, r.loan.amount], ['AA同伴', 0.01]);
    assert.equal(app.json('txs').length, 0);
  });

  await t.test('an income ignores the box', () => {
    const app = open();
    app.save({ fType: 'in', fAmount: '90', fDesc: '退押金', fCat: '退款', fAAcheck: true, fPeople: '3' });
    assert.equal(app.toastText(), '已记：退押金 +¥90.00');
    assert.equal(app.json('S.loans').length, 0);
  });
});

test('editing: loads the entry, saves it in place with the default key', () => {
  const app = open();
  const { $ } = app;
  app.run(`addTx('2024-05-03', '午饭', 35, 'out', '发票PDF', { cat: '餐饮', accountId: 'alipay', tags: ['a', 'b'],
    note: 'n', reimburse: true, invoiceNo: '123', tax: 2 })`);
  app.run('render()');
  const id = app.run('txs[0].id');
  $('tbody').querySelector(`[data-edit="${id}"]`).click();
  assert.deepEqual(['fType', 'fDate', 'fAmount', 'fDesc', 'fCat', 'fAccount', 'fTags', 'fNote'].map((f) => $(f).value),
    ['out', '2024-05-03', '35', '午饭', '餐饮', 'alipay', 'a,b', 'n']);
  assert.equal($('fReimburse').checked, true);
  assert.deepEqual([$('formTitle').textContent, $('formBtn').textContent, $('cancelEditBtn').hidden],
    ['✏️ 编辑账目', '保存修改', false]);

  app.save({ fAmount: '36', fDesc: '', fCat: '交通', fTags: '' });
  assert.equal(app.toastText(), '账目已更新');
  const t = app.json('txs[0]');
  assert.equal(app.json('txs').length, 1);
  assert.deepEqual([t.id, t.desc, t.amount, t.cat, t.source, t.invoiceNo, t.tax, t.key, t.tags],
    [id, '午饭', 36, '交通', '发票PDF', '123', 2, '2024-05-03|36.00|午饭|out', []]);
  assert.deepEqual([$('formTitle').textContent, $('formBtn').textContent, $('cancelEditBtn').hidden],
    ['✏️ 记一笔（完整表单）', '保存这笔', true]);
  assert.equal($('fDate').value, '2024-05-15');
  assert.equal(app.run(`addTx('2024-05-03', '午饭', 36, 'out', '一句话')`), 'dup',
    'the edited entry now blocks the same quick entry');
});

test('editing into a transfer accepts any receiving account; back out of it drops the target', () => {
  const app = open();
  app.run(`addTx('2024-05-03', '还款', 100, 'out', '手动', { cat: '转账还款', accountId: 'bank' })`);
  const id = app.run('txs[0].id');
  app.run(`editTx(${JSON.stringify(id)})`);
  app.save({ fType: 'transfer', fAccount: 'bank', fToAccount: 'bank' });
  assert.equal(app.toastText(), '账目已更新');
  assert.deepEqual(app.json('[txs[0].type, txs[0].cat, txs[0].toAccountId]'), ['transfer', '转账', 'bank']);

  app.run(`editTx(${JSON.stringify(id)})`);
  assert.equal(app.$('catRow').hidden, true);
  assert.equal(app.$('toAccountRow').hidden, false);
  app.save({ fType: 'out', fCat: '餐饮' });
  assert.deepEqual(app.json('[txs[0].type, txs[0].cat, "toAccountId" in txs[0]]'), ['out', '餐饮', false]);
});

test('an entry deleted while it is being edited is saved as a new one, not reported as updated', () => {
  const app = open();
  app.run(`addTx('2024-05-03', '午饭', 35, 'out', '手动', { cat: '餐饮' })`);
  app.run('editTx(txs[0].id)');
  app.run('deleteTx(txs[0].id)');
  app.save({ fAmount: '40' });
  assert.equal(app.toastText(), '已记：午饭 -¥40.00');
  assert.equal(app.json('txs').length, 1);
  assert.equal(app.$('formBtn').textContent, '保存这笔');
});

test('type, split and shared-bill toggles show their rows', () => {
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
  app.run(`addTx('2024-05-03', '午饭', 35, 'out', '手动', { cat: '餐饮' })`);
  app.run('editTx(txs[0].id)');
  $('cancelEditBtn').click();
  assert.equal($('formBtn').textContent, '保存这笔');
  assert.equal(app.run('editingId'), '');
});
