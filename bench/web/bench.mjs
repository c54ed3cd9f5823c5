// The web app's size and start: the .wasm raw and gzipped, the whole dist/
// folder, and the time from navigation to the home scene's first frame in
// headless chromium against a static server on 127.0.0.1 (a fresh profile
// each run, no service worker; the median of the runs).
//
//   node bench/web/bench.mjs [DIST] [RUNS]      (make bench-web)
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
    viewport: { width: 768, height: 1024 },
  });
  const page = ctx.pages()[0] || await ctx.newPage();
  page.on('console', (m) => process.env.NUBIK_BENCH_LOG && console.log(m.text()));
  await page.goto(srv.url + '?no-sw');
  await page.waitForFunction(() => window.nubikFirstFrame !== undefined, null, { timeout: 30000 });
  // Navigation start is the page's time origin.
  times.push(await page.evaluate(() => window.nubikFirstFrame));
  await ctx.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
await srv.stop();
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`web first home frame: ${(median / 1000).toFixed(2)} s median of ${runs} ` +
  `(${(times[0] / 1000).toFixed(2)} to ${(times[times.length - 1] / 1000).toFixed(2)} s; target <= 2 s)`);
