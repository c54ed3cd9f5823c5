// Where the tab's memory goes: the app's page in headless Chromium (the
// page users load, as bench.mjs opens it), 10 s after its first home frame
// (or after a scene opened from it). Printed per process (renderer, GPU)
// with the browser's own accounts of its memory (a memory-infra dump over
// the DevTools protocol: malloc, PartitionAlloc, V8, Skia, images, GPU
// objects), the mappings of the renderer that hold the most, and what the
// page and the app say they hold (the wasm memory, malloc's use in it, the
// pictures and sounds). The page is read from outside: nothing of this is
// in the page users load.
//
//   node bench/web/memory.mjs [--dist D] [--page P] [--seconds S] [--scene NAME] [--json FILE]
//
// --page opens another page of D (a peer's: --dist build/bench-web/peers --page pixi.html).
//
// --scene opens a scene from the home screen by its key (race, toilet,
// sleep, dance, puzzle, greetings) and measures S seconds after it is shown.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { processes } from './processes.mjs';

const HERE = path.dirname(new URL(import.meta.url).pathname);
const ROOT = path.resolve(HERE, '../..');
const require = createRequire(path.join(ROOT, 'tests/web/package.json'));
const { chromium } = require('playwright-core');
const { start } = await import(path.join(HERE, 'server.mjs'));

const opt = { dist: 'build/web/dist', page: '', seconds: 10, scene: '', json: '', deep: 0 };
for (let i = 2; i < process.argv.length; i += 2) {
  const k = process.argv[i].replace(/^--/, '');
  if (!(k in opt)) throw new Error('unknown option ' + process.argv[i]);
  opt[k] = typeof opt[k] === 'number' ? Number(process.argv[i + 1]) : process.argv[i + 1];
}
const dist = path.resolve(ROOT, opt.dist);
const MiB = (n) => (n / 1048576).toFixed(1) + ' MiB';
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
// The home screen's keys to the scenes, in CSS pixels of the 768 x 1024
// window (canvas units).
const KEYS = { race: [688, 562], toilet: [688, 682], sleep: [594, 944], dance: [454, 940], puzzle: [680, 90],
               greetings: [340, 64] };

// Private bytes of a process, and its mappings that hold the most.
function mappings(pid) {
  const t = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n');
  const maps = [];
  let cur = null;
  for (const line of t) {
    const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/);
    if (head) {
      cur = { size: parseInt(head[2], 16) - parseInt(head[1], 16), name: head[3] || '[anon]', priv: 0 };
      maps.push(cur);
      continue;
    }
    const m = line.match(/^(Private_Clean|Private_Dirty):\s+(\d+) kB/);
    if (m && cur) cur.priv += Number(m[2]) * 1024;
  }
  return maps;
}

const srv = await start(dist);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nubik-memory-'));
const ctx = await chromium.launchPersistentContext(dir, {
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'],
  viewport: { width: 768, height: 1024 }, hasTouch: true,
});
const out = {};
try {
  const page = ctx.pages()[0] || await ctx.newPage();
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await page.goto(srv.url + opt.page);
  await page.waitForFunction(() => window.nubikFirstFrame !== undefined || performance.getEntriesByName('first-frame').length > 0, null, { polling: 50, timeout: 120000 });
  if (opt.scene) {
    await sleep(1500);
    await page.touchscreen.tap(...KEYS[opt.scene]);
    await page.waitForFunction(() => !window.NubikPage.stats().loading.waiting, null, { polling: 100, timeout: 60000 });
  }
  await sleep(opt.seconds * 1000);

  // What the page and the app say they hold.
  if (!opt.page) out.app = await page.evaluate(() => {
    const s = window.NubikPage.stats(), d = window.NubikPage.dump();
    return { wasmMemory: (window.wasmMemory || {}).buffer ? window.wasmMemory.buffer.byteLength : window.HEAP8.length,
             heap: d.heap, scene: d.scene || null, pictures: s.pictures, loading: s.loading, sound: s.sound };
  });
  const rt = await cdp.send('Runtime.getHeapUsage');
  out.jsHeap = rt;
  out.dom = await cdp.send('Memory.getDOMCounters');

  // The browser's own accounts: one memory-infra dump of every process.
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  const done = new Promise((ok) => cdp.once('Tracing.tracingComplete', ok));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['disabled-by-default-memory-infra'],
                                                   memoryDumpConfig: { triggers: [] } } });
  const dump = await cdp.send('Tracing.requestMemoryDump', { levelOfDetail: 'detailed' });
  await cdp.send('Tracing.end');
  await done;
  out.dumpOk = dump.success;
  const procs = processes();
  const typeOf = new Map(procs.map((p) => [p.pid, p.type]));
  out.accounts = {};
  for (const e of events) {
    if (e.ph !== 'v' || !e.args || !e.args.dumps || !e.args.dumps.allocators) continue;
    const type = typeOf.get(e.pid) || 'browser?';
    if (type !== 'renderer' && type !== 'gpu-process') continue;
    const acc = out.accounts[type + ' ' + e.pid] = {};
    for (const [name, a] of Object.entries(e.args.dumps.allocators)) {
      const size = a.attrs && a.attrs.size ? parseInt(a.attrs.size.value, 16) : 0;
      if (size >= 256 * 1024 && (name.split('/').length <= 3 || opt.deep)) acc[name] = size;
    }
  }
  out.processes = {};
  for (const p of procs) {
    if (p.type !== 'renderer' && p.type !== 'gpu-process') continue;
    const maps = mappings(p.pid);
    const priv = maps.reduce((n, m) => n + m.priv, 0);
    out.processes[p.type + ' ' + p.pid] = {
      private: priv,
      largest: maps.filter((m) => m.priv >= 2 * 1048576).sort((a, b) => b.priv - a.priv).slice(0, 12)
        .map((m) => ({ name: m.name, size: m.size, private: m.priv })),
    };
  }
} finally {
  await ctx.close();
  fs.rmSync(dir, { recursive: true, force: true });
  await srv.stop();
}

console.log(`${opt.dist}${opt.scene ? ', scene ' + opt.scene : ''}, ${opt.seconds} s after it was shown`);
for (const [k, p] of Object.entries(out.processes)) {
  console.log(`${k}: private ${MiB(p.private)}`);
  for (const m of p.largest) console.log(`    ${MiB(m.private).padStart(10)} of a mapping of ${MiB(m.size)} ${m.name}`);
  const acc = out.accounts[k];
  if (acc) {
    console.log('  its own accounts:');
    for (const [name, n] of Object.entries(acc).sort((a, b) => b[1] - a[1]).slice(0, opt.deep ? 200 : 40))
      console.log(`    ${MiB(n).padStart(10)} ${name}`);
  }
}
const a = out.app;
if (a) console.log(`wasm memory ${MiB(a.wasmMemory)}; malloc in use ${MiB(a.heap.used)}; pictures decoded so far ${MiB(a.heap.pictureBytes)}; sounds ${MiB(a.heap.soundBytes)}`);
if (a) console.log(`page: pictures kept ${a.pictures.kept}, handed ${a.pictures.handed}; app files ${MiB(a.loading.heldBytes)}; sounds ${MiB(a.loading.soundBytes)}`);
console.log(`JS heap: used ${MiB(out.jsHeap.usedSize)} of ${MiB(out.jsHeap.totalSize)}` +
            (out.jsHeap.backingStorageSize !== undefined ? `, array buffers ${MiB(out.jsHeap.backingStorageSize)}` : '') +
            (out.jsHeap.embedderHeapUsedSize !== undefined ? `, Blink ${MiB(out.jsHeap.embedderHeapUsedSize)}` : ''));
console.log(`DOM: ${JSON.stringify(out.dom)}`);
if (opt.json) fs.writeFileSync(opt.json, JSON.stringify(out, null, 1));
