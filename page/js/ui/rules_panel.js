// The custom-category and rules panel: custom categories, user rules and
// the learned habits, each with its delete control.

import { state } from '../state.js';
import { customCats, deleteCustomCat, deleteRule, forgetHabit } from '../ledger/categories.js';
import { $, esc } from './dom.js';

export function renderRulesCats() {
  const cc = customCats();
  const cats = cc.out.map((c) => [c, '支出']).concat(cc.in.map((c) => [c, '收入']));
  $('customCatList').innerHTML = cats.length
    ? cats.map(([name, kind]) => '<span class="tag" style="margin:2px">' + esc(name) + '（' + kind + '）'
      + '<a href="#" data-cc-del="' + esc(name) + '" style="color:var(--red);text-decoration:none"> ✕</a></span>').join('')
    : '<p class="hint">还没有自定义分类。</p>';

  const item = (label, attr, value) => '<div class="item"><span>' + label + '</span>'
    + '<button class="danger small" ' + attr + '="' + esc(value) + '">删除</button></div>';
  const rows = (state.book.rules || []).map((r, i) => item('「' + esc(r.keyword) + '」→ ' + esc(r.cat), 'data-rule-del', i))
    .concat(Object.keys(state.book.learned || {}).map((k) => item('记住的习惯：「' + esc(k) + '」→ ' + esc(state.book.learned[k]), 'data-learned-del', k)));
  $('rulesList').innerHTML = rows.length ? rows.join('') : '<p class="hint">还没有自动规则。导入账单时按关键词自动分类。</p>';
}

// Wires this part's controls; called once by init.
export function bindRulesPanel() {
  $('customCatList').addEventListener('click', (e) => {
    const a = e.target.closest('[data-cc-del]');
    if (!a) return;
    e.preventDefault();
    deleteCustomCat(a.getAttribute('data-cc-del'));
  });
  $('rulesList').addEventListener('click', (e) => {
    const rule = e.target.closest('[data-rule-del]');
    if (rule) return deleteRule(rule.getAttribute('data-rule-del'));
    const habit = e.target.closest('[data-learned-del]');
    if (habit) forgetHabit(habit.getAttribute('data-learned-del'));
  });
}
