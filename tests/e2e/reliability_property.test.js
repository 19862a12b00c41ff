// Property, bounded: over random sequences of entries typed in any open
// window, host kills and restarts, second windows in the same browser or in
// another profile, and windows closed (the question on leaving answered
// "leave"), no entry is lost: once the user has done what the bars ask
// ("在这里用", "重试") and reopened the browser profiles they closed, the
// data file holds every entry any window took. Seeded: FERROWICK_SEED=<n>
// replays a run, FERROWICK_RUNS sets how many.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { openApp, closeBrowser, BASE } = require('./lib.js');
const { startHost, waitFor } = require('../support/host');

test.after(closeBrowser);

const RUNS = Number(process.env.FERROWICK_RUNS || 6);
const STEPS = 12;
const SEED = Number(process.env.FERROWICK_SEED || 20261220);

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let x = Math.imul(s ^ (s >>> 15), 1 | s);
    x ^= x + Math.imul(x ^ (x >>> 7), 61 | x);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

const descsOf = (data) => (JSON.parse((data && data.ferrowick_v2_default) || '{"txs":[]}').txs || []).map((t) => t.desc);

async function openWindow(context, dialogs) {
  const page = await context.newPage();
  page.on('dialog', (d) => { dialogs.push(d.type()); d.accept(); });
  await page.goto(BASE + '/');
  return page;
}

// Clicks the button while its bar is shown, in one step: a bar can go by
// itself (a retry of its own that worked) between a look and a click.
const clickShown = (page, bar, button) => page.evaluate(([b, btn]) => {
  if (document.getElementById(b).hidden) return false;
  document.getElementById(btn).click();
  return true;
}, [bar, button]);

async function type(page, desc) {
  await page.fill('#quick', desc + ' 1');
  await page.press('#quick', 'Enter');
  await page.waitForFunction((d) => document.getElementById('tbody').textContent.includes(d), desc, { timeout: 10000 });
}

for (let run = 0; run < RUNS; run++) {
  test(`random run ${run} (seed ${SEED + run}): every entry typed ends in the data file`, async () => {
    const random = rng(SEED + run);
    const pick = (xs) => xs[Math.floor(random() * xs.length)];
    const app = await openApp();
    let host = app.host;
    let up = true;
    const dialogs = [];
    const profiles = [app.context];
    const windows = [{ page: app.page, profile: 0 }];
    const reopen = new Set();
    const typed = [];
    const log = [];
    try {
      for (let step = 0; step < STEPS; step++) {
        const r = random();
        if (r < 0.45 && windows.length) {
          const w = pick(windows);
          const desc = `记${run}x${step}`;
          log.push(`type ${desc} in window ${windows.indexOf(w)}`);
          await type(w.page, desc);
          typed.push(desc);
        } else if (r < 0.6) {
          log.push(up ? 'kill' : 'restart');
          if (up) await host.stop(); else host = await startHost({ dataDir: app.host.dir });
          up = !up;
        } else if (r < 0.75 && windows.length < 3) {
          let profile = random() < 0.5 ? 0 : 1;
          if (!profiles[profile]) profiles[profile] = await app.context.browser().newContext({ locale: 'zh-CN' });
          log.push(`open window in profile ${profile}`);
          if (!up) { host = await startHost({ dataDir: app.host.dir }); up = true; log.push('restart (to load the page)'); }
          windows.push({ page: await openWindow(profiles[profile], dialogs), profile });
        } else if (r < 0.85 && windows.length > 1) {
          const w = pick(windows);
          log.push(`close window ${windows.indexOf(w)}`);
          await w.page.close({ runBeforeUnload: true });
          assert.ok(await waitFor(() => w.page.isClosed(), 5000), 'closed');
          windows.splice(windows.indexOf(w), 1);
          reopen.add(w.profile);
        } else if (windows.length) {
          const w = pick(windows);
          if (await clickShown(w.page, 'writerBar', 'writerTakeBtn')) log.push(`take the book in window ${windows.indexOf(w)}`);
        }
        await new Promise((res) => setTimeout(res, 150 + random() * 400));
      }
      // The user does what the bars ask.
      if (!up) { host = await startHost({ dataDir: app.host.dir }); up = true; }
      for (const p of reopen) windows.push({ page: await openWindow(profiles[p], dialogs), profile: p });
      await new Promise((res) => setTimeout(res, 500));
      for (const w of windows) {
        if (await clickShown(w.page, 'writerBar', 'writerTakeBtn')) await w.page.waitForSelector('#writerBar', { state: 'hidden' });
        await clickShown(w.page, 'saveBar', 'saveRetryBtn');
        await w.page.waitForSelector('#saveBar', { state: 'hidden', timeout: 20000 });
      }
      let last = null;
      const ok = await waitFor(() => {
        try { last = descsOf(JSON.parse(fs.readFileSync(host.dataFile, 'utf8'))); } catch { return false; }
        return typed.every((d) => last.includes(d));
      }, 20000, 50);
      assert.ok(ok, `missing ${typed.filter((d) => !(last || []).includes(d))}; steps: ${log.join('; ')}`);
    } finally {
      for (const c of profiles.slice(1)) await c.close();
      await app.close();
      if (host !== app.host) await host.stop();
    }
  });
}
