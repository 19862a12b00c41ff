// What the backup tests restore, shared by the storage module's tests and the
// page's: an entry maker and a version 2 backup from another machine (two
// books, the second current, display settings).
'use strict';

const tx = (id, extra = {}) => ({ id, key: 'k' + id, date: '2026-03-01', desc: '午饭', amount: 30, type: 'expense', cat: '餐饮', source: '手动', tags: [], note: '', reimburse: false, accountId: 'bank', ...extra });

const OTHER_MACHINE = {
  version: 2,
  exportedAt: '2026-01-01T00:00:00.000Z',
  books: [{ id: 'default', name: '个人账本' }, { id: 'bshop', name: '小店' }],
  currentBookId: 'bshop',
  data: {
    default: { txs: [tx('1')], learned: {}, budget: 0 },
    bshop: { txs: [tx('2'), tx('3')], accounts: [{ id: 'shop', name: '店里', type: '现金', initial: 0 }], budget: 900 },
  },
  settings: { hideAmounts: true, dark: false },
};

module.exports = { tx, OTHER_MACHINE };
