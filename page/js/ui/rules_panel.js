// The custom-category and rules panel: custom categories, user rules and
// the learned habits, each with its delete control, and the buttons that add
// them and apply the rules to the book.

import { state } from '../state.js';
import { addCustomCat, addRule, applyRulesToExisting, customCats, deleteCustomCat, deleteRule, forgetHabit } from '../ledger/categories.js';
import { save } from '../storage.js';
import { $, esc, toast } from './dom.js';
import { catHTML, keep } from './names.js';
import { render, setHTML } from './render.js';
import { refreshSelects } from './selects.js';
import { beginUndo } from './undo_bar.js';

export function renderRulesCats() {
  const cc = customCats(state.book);
  const cats = cc.out.map((c) => [c, '支出']).concat(cc.in.map((c) => [c, '收入']));
  setHTML($('customCatList'), cats.length
    ? cats.map(([name, kind]) => '<span class="tag" style="margin:2px">' + keep(name) + '（' + kind + '）'
      + '<a href="#" data-cc-del="' + esc(name) + '" style="color:var(--red);text-decoration:none"> ✕</a></span>').join('')
    : '<p class="hint">还没有自定义分类。</p>');

  const item = (label, attr, value) => '<div class="item"><span>' + label + '</span>'
    + '<button class="danger small" ' + attr + '="' + esc(value) + '">删除</button></div>';
  const rows = (state.book.rules || []).map((r, i) => item('「' + keep(r.keyword) + '」→ ' + catHTML(r.cat), 'data-rule-del', i))
    .concat(Object.keys(state.book.learned || {}).map((k) => item('记住的习惯：「' + keep(k) + '」→ ' + catHTML(state.book.learned[k]), 'data-learned-del', k)));
  setHTML($('rulesList'), rows.length ? rows.join('') : '<p class="hint">还没有自动规则。导入账单时按关键词自动分类。</p>');
}

const CUSTOM_CAT_REFUSED = { empty: '先填分类名', exists: '这个分类已经有了' };

function addCustomCatFromForm() {
  const name = $('ccName').value.trim();
  const r = addCustomCat(state.book, name, $('ccType').value);
  if (r !== true) return toast(CUSTOM_CAT_REFUSED[r]);
  $('ccName').value = '';
  save();
  refreshSelects();
  render();
  toast('分类「' + name + '」已添加');
}

function removeCustomCat(name) {
  deleteCustomCat(state.book, name);
  save();
  refreshSelects();
  render();
  toast('分类已删除（已有账目保留原分类名）');
}

function addRuleFromForm() {
  const step = beginUndo(['cat']);
  const r = addRule(state.book, $('ruleKeyword').value, $('ruleCat').value);
  if (!r.ok) return toast('填关键词并选分类');
  step.done('已添加规则');
  $('ruleKeyword').value = '';
  save();
  render();
  toast('规则已添加' + (r.count ? '，已更新 ' + r.count + ' 笔旧账' : ''));
}

function applyRulesNow() {
  const step = beginUndo(['cat']);
  const count = applyRulesToExisting(state.book);
  step.done('已按规则更新分类');
  if (count) save();
  render();
  toast(count ? '已按规则更新 ' + count + ' 笔' : '没有需要更新的账目');
}

function removeRule(index) {
  if (!deleteRule(state.book, index)) return;
  save();
  render();
  toast('规则已删除');
}

function removeHabit(keyword) {
  if (!forgetHabit(state.book, keyword)) return;
  save();
  render();
  toast('已忘掉这条习惯');
}

// Wires this part's controls; called once by init.
export function bindRulesPanel() {
  $('customCatBtn').onclick = addCustomCatFromForm;
  $('ruleBtn').onclick = addRuleFromForm;
  $('applyRulesBtn').onclick = applyRulesNow;
  $('customCatList').addEventListener('click', (e) => {
    const a = e.target.closest('[data-cc-del]');
    if (!a) return;
    e.preventDefault();
    removeCustomCat(a.getAttribute('data-cc-del'));
  });
  $('rulesList').addEventListener('click', (e) => {
    const rule = e.target.closest('[data-rule-del]');
    if (rule) return removeRule(rule.getAttribute('data-rule-del'));
    const habit = e.target.closest('[data-learned-del]');
    if (habit) removeHabit(habit.getAttribute('data-learned-del'));
  });
}
