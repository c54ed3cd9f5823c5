// The web app's size and start: the .wasm raw and gzipped, the whole dist/
// folder, and the time from navigation to the home scene's first frame in
// headless chromium against a static server on 127.0.0.1 (a fresh profile
// each run, no service worker; the median of the runs). Then the CPU that
// the whole browser (its GPU process, which draws with SwiftShader,
// included) spends on a still help page and on the home screen, against
// the same page drawing every frame whole (?full-redraw), in interleaved
// runs; the medians.
//
//   node bench/web/bench.mjs [DIST] [RUNS] [IDLE_SECONDS]      (make bench-web)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const require = createRequire(path.join(ROOT, 'tests/web/package.json'));
const { chromium } = require('playwright-core');
const { start } = await import(path.join(ROOT, 'tests/web/server.mjs'));

const dist = path.resolve(process.argv[2] || path.join(ROOT, 'build/web/dist'));
const runs = Number(process.argv[3] || 7);
const idleSeconds = Number(process.argv[4] || 10);

function folderSize(dir) {
  let n = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    n += e.isDirectory() ? folderSize(p) : fs.statSync(p).size;
  }
  return n;
}
const mb = (n) => (n / 1048576).toFixed(2) + ' MB';
const wasm = fs.readFileSync(path.join(dist, 'nubik.wasm'));
const gz = zlib.gzipSync(wasm, { level: 9 }).length;
const total = folderSize(dist);
console.log(`web .wasm: ${mb(wasm.length)} raw, ${mb(gz)} gzipped (target <= 1.5 MB gzipped)`);
console.log(`web dist/: ${mb(total)} (target <= 15 MB)`);

const srv = await start(dist);
const times = [];
for (let i = 0; i < runs; i++) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nubik-bench-'));
  const ctx = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
    viewport: { width: 768, height: 1024 }, serviceWorkers: 'block',
  });
  const page = ctx.pages()[0] || await ctx.newPage();
  page.on('console', (m) => process.env.NUBIK_BENCH_LOG && console.log(m.text()));
  await page.goto(srv.url);
  await page.waitForFunction(() => window.nubikFirstFrame !== undefined, null, { timeout: 30000 });
  // Navigation start is the page's time origin.
  times.push(await page.evaluate(() => window.nubikFirstFrame));
  await ctx.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`web first home frame: ${(median / 1000).toFixed(2)} s median of ${runs} ` +
  `(${(times[0] / 1000).toFixed(2)} to ${(times[times.length - 1] / 1000).toFixed(2)} s; target <= 2 s)`);

// CPU seconds of the descendants of a process (not its own), from /proc.
function treeCpu(root) {
  const tick = 100;  // USER_HZ
  const kids = new Map();
  const cpu = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(d)) continue;
    let st;
    try { st = fs.readFileSync(`/proc/${d}/stat`, 'utf8'); } catch { continue; }
    const f = st.slice(st.lastIndexOf(')') + 2).split(' ');  // from field 3 (state) on
    const pid = Number(d), ppid = Number(f[1]);
    cpu.set(pid, (Number(f[11]) + Number(f[12])) / tick);
    if (!kids.has(ppid)) kids.set(ppid, []);
    kids.get(ppid).push(pid);
  }
  let sum = -(cpu.get(root) || 0);
  for (const todo = [root]; todo.length;) {
    const p = todo.pop();
    sum += cpu.get(p) || 0;
    todo.push(...(kids.get(p) || []));
  }
  return sum;
}

async function idleCpu(scene, full) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  try {
    const ctx = await browser.newContext({ viewport: { width: 768, height: 1024 }, hasTouch: true });
    const page = await ctx.newPage();
    await page.goto(srv.url + 'test.html?no-sw' + (full ? '&full-redraw' : ''));
    await page.waitForFunction(() => window.nubikFirstFrame !== undefined, null, { timeout: 30000 });
    await page.waitForTimeout(500);
    if (scene === 'help') await page.touchscreen.tap(70, 782);
    await page.waitForTimeout(1000);
    // The browser's processes are this one's children (the server in this
    // process is not counted).
    const c0 = treeCpu(process.pid), t0 = Date.now();
    await page.waitForTimeout(idleSeconds * 1000);
    return (treeCpu(process.pid) - c0) / ((Date.now() - t0) / 1000) * 100;
  } finally {
    await browser.close();
  }
}

const idle = {};
const cases = [];
for (const scene of ['help', 'home']) for (const full of [false, true]) cases.push([scene, full]);
for (let r = 0; r < 3; r++) {
  for (let i = cases.length - 1; i > 0; i--) {  // a new order each round
    const j = Math.floor(Math.random() * (i + 1));
    [cases[i], cases[j]] = [cases[j], cases[i]];
  }
  for (const [scene, full] of cases) {
    const pct = await idleCpu(scene, full);
    const key = scene + (full ? '/full' : '/ours');
    (idle[key] = idle[key] || []).push(pct);
    console.log(`  round ${r + 1} ${scene} ${full ? 'full redraw' : 'ours'}: ${pct.toFixed(1)} % of a core`);
  }
}
const med = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
for (const scene of ['help', 'home']) {
  const ours = med(idle[scene + '/ours']), full = med(idle[scene + '/full']);
  console.log(`web browser CPU, ${idleSeconds} s on the ${scene === 'help' ? 'help page' : 'home screen'}: ` +
    `${ours.toFixed(1)} % of a core, drawing every frame whole ${full.toFixed(1)} %, ratio ${(ours / full).toFixed(3)}`);
}
await srv.stop();
