// The page as the build bundles it, but with every module's exports kept on
// `window.fw`, keyed by path under page/js without ".js" (fw['ledger/transactions'],
// fw.state.state): page tests and benches drive the live modules of one page.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..');
const JS = path.join(ROOT, 'page', 'js');

function moduleFiles(dir = JS) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) out.push(...moduleFiles(p));
    else if (e.name.endsWith('.js')) out.push(p);
  }
  return out.sort();
}

// Bundled once per test process, with the same esbuild call as the build.
let pageHtml = null;
function instrumentedPage() {
  if (pageHtml !== null) return pageHtml;
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fw-page-'));
  const files = moduleFiles();
  const entry = files.map((f, i) => `import * as m${i} from ${JSON.stringify(f)};`).join('\n') +
    '\nwindow.fw = {' + files.map((f, i) => `${JSON.stringify(path.relative(JS, f).slice(0, -3))}: m${i}`).join(', ') + '};\n';
  fs.writeFileSync(path.join(tmp, 'entry.js'), entry);
  const out = path.join(tmp, 'bundle.js');
  execFileSync('esbuild', [path.join(tmp, 'entry.js'), '--bundle', '--format=iife', '--charset=utf8',
    '--target=es2020', '--log-level=warning', '--outfile=' + out]);
  const html = fs.readFileSync(path.join(ROOT, 'page', 'index.html'), 'utf8');
  const css = fs.readFileSync(path.join(ROOT, 'page', 'style.css'), 'utf8');
  const js = fs.readFileSync(out, 'utf8');
  fs.rmSync(tmp, { recursive: true, force: true });
  pageHtml = html.replace('<!-- @style -->', () => '<style>\n' + css + '</style>')
    .replace('<!-- @script -->', () => '<script>\n' + js + '</script>');
  return pageHtml;
}

module.exports = { instrumentedPage, ROOT };
