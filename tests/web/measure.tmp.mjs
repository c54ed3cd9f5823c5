import { start } from './server.mjs';
import chromium from './engines/chromium.mjs';
import fs from 'node:fs';
import path from 'node:path';
const dist = process.argv[2], dpr = Number(process.argv[3] || 1);
const srv = await start(dist);
const b = await chromium.open('/tmp/w1/measure-' + Date.now(), { viewport: { width: 768, height: 1024 }, dpr });
const t0 = Date.now();
await b.page.goto(srv.url);
while (!(await b.page.evaluate(() => window.nubikFirstFrame))) await new Promise((r) => setTimeout(r, 20));
const before = await b.page.evaluate(() => performance.getEntriesByType('resource')
  .filter((e) => e.startTime < window.nubikFirstFrame).map((e) => decodeURIComponent(new URL(e.name).pathname)));
const size = (p) => { const f = path.join(dist, p); return fs.existsSync(f) && fs.statSync(f).isFile() ? fs.statSync(f).size : 0; };
const bytes = before.reduce((n, p) => n + size(p), 0);
await new Promise((r) => setTimeout(r, 8000));
const mem = await b.page.evaluate(() => {
  const FS = Module.FS; let n = 0, wav = 0;
  const walk = (p) => FS.readdir(p).filter((k) => k !== '.' && k !== '..').forEach((k) => {
    const st = FS.stat(p + '/' + k); if (FS.isDir(st.mode)) walk(p + '/' + k); else { n += st.size; if (/\.mp3$/.test(k)) wav += st.size; } });
  walk('/assets');
  const s = NubikPage.stats().loading;
  return { files: n, sounds: wav, heap: Module.HEAP8.length, packed: s.packedBytes || 0, laterDone: s.laterDone };
});
let distBytes = 0; const walk = (d) => fs.readdirSync(d).forEach((k) => { const q = path.join(d, k); if (fs.statSync(q).isDirectory()) walk(q); else distBytes += fs.statSync(q).size; }); walk(dist);
console.log(JSON.stringify({ dpr, beforeFirstFrameMB: +(bytes / 1e6).toFixed(2), requestsBefore: before.length, firstFrameMs: await b.page.evaluate(() => Math.round(window.nubikFirstFrame)),
  inMemoryFilesMB: +(mem.files / 1e6).toFixed(1), ofWhichSoundsMB: +(mem.sounds / 1e6).toFixed(1), packedMB: +(mem.packed / 1e6).toFixed(1), heapMiB: mem.heap / 1048576, laterDone: mem.laterDone, distMB: +(distBytes / 1e6).toFixed(2) }));
await b.close(); await srv.stop();
