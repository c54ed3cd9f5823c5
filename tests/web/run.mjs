// The web app in a real browser: Debian's chromium, headless, driven by
// playwright-core against a plain static server on 127.0.0.1.
//
//   node tests/web/run.mjs [NAME...]      (from the repository root)
//
// Reads the app from build/web/dist (NUBIK_DIST overrides) and runs the
// headless app named by NUBIK for the reference frame. Each test gets a
// browser profile of its own. Exit status 0 when every test passed.
// Tests drive the app through the test page (TEST below) that only the
// tests' server serves, with its hooks on a scratch documents folder; see
// server.mjs. The page users load (`srv.url`) is opened as it is.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { start } from './server.mjs';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const DIST = path.resolve(ROOT, process.env.NUBIK_DIST || 'build/web/dist');
const NUBIK = path.resolve(ROOT, process.env.NUBIK || 'build/release/platform/launch/nubik');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'nubik-web-'));
const BROWSER_ARGS = [
  '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=no-user-gesture-required',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
];
const TEST = 'test.html?no-sw';
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

// A mono 16-bit WAV of a sine tone.
function writeTone(file, hz, seconds, rate = 44100) {
  const n = rate * seconds, b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVEfmt ', 8); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(12000 * Math.sin(2 * Math.PI * hz * i / rate)), 44 + 2 * i);
  fs.writeFileSync(file, b);
}

function check(cond, what) {
  if (!cond) throw new Error(what);
}

// A browser with a profile of its own (kept in `dir`, so that closing and
// opening it again is a browser that was shut and started anew).
async function open(dir, opts = {}) {
  const ctx = await chromium.launchPersistentContext(dir, {
    executablePath: '/usr/bin/chromium', headless: true,
    args: BROWSER_ARGS.filter((a) => !(opts.noFakeUi && a === '--use-fake-ui-for-media-stream'))
      .filter((a) => !(opts.noFakeDevice && a === '--use-fake-device-for-media-stream')).concat(opts.args || []),
    viewport: opts.viewport || { width: 768, height: 1024 }, deviceScaleFactor: opts.dpr || 1,
    hasTouch: true, userAgent: opts.userAgent, ignoreDefaultArgs: ['--mute-audio'],
    serviceWorkers: opts.serviceWorkers || 'allow',
  });
  // The test page keeps its record in IndexedDB only when told so here.
  if (opts.keepDocuments) await ctx.addInitScript(() => { window.nubikTestKeepDocuments = true; });
  for (const f of opts.init || []) await ctx.addInitScript(f);
  const page = ctx.pages()[0] || await ctx.newPage();
  page.lines = [];
  page.on('console', (m) => page.lines.push(m.text()));
  page.on('pageerror', (e) => page.lines.push('page error: ' + e.message));
  return { ctx, page };
}

// Loads the page and waits for the home scene's first frame.
async function load(page, url) {
  page.lines.length = 0;
  await page.goto(url);
  await page.waitForFunction(() => window.nubikFirstFrame !== undefined, null, { timeout: 30000 });
  check(page.lines.includes('create SCENE MENU'), 'no "create SCENE MENU" in the console: ' + page.lines.join(' | '));
}

const dump = (page) => page.evaluate(() => NubikPage.dump());
// Waits for `ms` of the app's own frame clock (a loaded machine gives the
// app fewer frames than real time).
async function appMs(page, ms) {
  const until = (await dump(page)).clock.ms + ms;
  await page.waitForFunction((t) => NubikPage.dump().clock.ms >= t, until, { timeout: 30000, polling: 50 });
}
const stats = (page) => page.evaluate(() => NubikPage.stats());

// Canvas units to the page's CSS pixels.
async function toPage(page, x, y) {
  const v = page.viewportSize();
  return [x * v.width / 768, y * v.height / 1024];
}
async function tap(page, x, y, how = 'touch') {
  const [px, py] = await toPage(page, x, y);
  if (how === 'touch') await page.touchscreen.tap(px, py);
  else await page.mouse.click(px, py);
}
async function waitScene(page, name) {
  const t0 = Date.now();
  for (;;) {
    const d = await dump(page);
    if (d.scene === name) return d;
    if (Date.now() - t0 > 5000) throw new Error(`scene ${d.scene}, not ${name}`);
    await page.waitForTimeout(50);
  }
}

// Mean difference per channel and the share of pixels off by more than
// 48 in some channel, of two PNGs of the same size.
async function compare(page, a, b) {
  return page.evaluate(async ([a, b]) => {
    const px = async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = new OffscreenCanvas(img.width, img.height), g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return { w: img.width, h: img.height, d: g.getImageData(0, 0, img.width, img.height).data };
    };
    const [x, y] = [await px(a), await px(b)];
    if (x.w !== y.w || x.h !== y.h) return { size: [x.w, x.h, y.w, y.h] };
    let sum = 0, off = 0;
    for (let i = 0; i < x.d.length; i += 4) {
      let worst = 0;
      for (let c = 0; c < 3; c++) {
        const e = Math.abs(x.d[i + c] - y.d[i + c]);
        sum += e;
        if (e > worst) worst = e;
      }
      if (worst > 48) off++;
    }
    return { mean: sum / (x.d.length / 4 * 3), off: off / (x.d.length / 4) };
  }, [a.toString('base64'), b.toString('base64')]);
}

// The record as the browser keeps it: the text of myTable.json's entry in
// IndexedDB, read straight from the database (null when there is none).
function storedRecord(page) {
  return page.evaluate(() => new Promise((ok, fail) => {
    // Past the faults that storageFaults() puts in, if any.
    const plain = window.nubikTestPlain || { open: IDBFactory.prototype.open, get: IDBObjectStore.prototype.get };
    const done = ok;
    indexedDB.databases().then((list) => {
      if (!list.some((d) => d.name === '/documents')) { done(null); return; }
      const req = plain.open.call(indexedDB, '/documents');
      req.onerror = () => fail(String(req.error));
      req.onsuccess = () => {
        const db = req.result;
        if (!db.objectStoreNames.contains('FILE_DATA')) { db.close(); done(null); return; }
        const get = plain.get.call(db.transaction('FILE_DATA').objectStore('FILE_DATA'), '/documents/myTable.json');
        get.onsuccess = () => {
          db.close();
          done(get.result ? new TextDecoder().decode(get.result.contents) : null);
        };
        get.onerror = () => { db.close(); fail(String(get.error)); };
      };
    });
  }));
}
const settled = (page) => page.waitForFunction(() => !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing,
  null, { timeout: 20000 });
const noteText = (page) => page.evaluate(() => {
  const el = document.getElementById('note');
  return getComputedStyle(el).display === 'flex' ? el.querySelector('p').textContent : '';
});
const NEEDS = ['levelSalute', 'levelFelicita', 'levelEnerigia', 'levelFame'];

// Faults of the browser's storage, put in by an init script and switched by
// localStorage's "nubik-test-fault" (so that a reload can start with one and
// the next without): "cursor" (the first listing of the stored files in a
// page throws), "get" (a
// stored file cannot be fetched: the request fails), "quota" (a write is
// refused with QuotaExceededError), "abort" (the browser aborts the write's
// transaction), "unavailable" (the documents' database cannot be opened).
function storageFaults() {
  const fault = () => {
    try { return localStorage.getItem('nubik-test-fault'); } catch (e) { return null; }
  };
  const docs = (store) => store.name === 'FILE_DATA';
  const cursor = IDBIndex.prototype.openKeyCursor;
  IDBIndex.prototype.openKeyCursor = function () {
    if (fault() === 'cursor' && docs(this.objectStore) && !window.nubikTestListed) {
      window.nubikTestListed = true;  // once a page: the later listings (of saves) work
      throw new DOMException('the disk cannot be read', 'UnknownError');
    }
    return cursor.apply(this, arguments);
  };
  const get = IDBObjectStore.prototype.get;
  IDBObjectStore.prototype.get = function () {
    if (fault() === 'get' && docs(this)) {
      const req = { error: new DOMException('the disk cannot be read', 'UnknownError') };
      setTimeout(() => req.onerror && req.onerror({ preventDefault() {} }));
      return req;
    }
    return get.apply(this, arguments);
  };
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function () {
    const f = fault();
    if (f === 'quota' && docs(this)) throw new DOMException('the quota is used up', 'QuotaExceededError');
    const req = put.apply(this, arguments);
    if (f === 'abort' && docs(this)) this.transaction.abort();
    return req;
  };
  const open = IDBFactory.prototype.open;
  window.nubikTestPlain = { open, get };
  IDBFactory.prototype.open = function (name) {
    if (fault() === 'unavailable' && name === '/documents') throw new DOMException('storage is off', 'SecurityError');
    return open.apply(this, arguments);
  };
}
const setFault = (page, f) => page.evaluate((f) => (f ? localStorage.setItem('nubik-test-fault', f) : localStorage.removeItem('nubik-test-fault')), f);

// A PNG of 16 bits a channel, `w` by `h`, red on its left half and blue on
// its right: tiny as a file, huge once decoded.
function widePng(w, h) {
  const crc = (buf) => {
    let c, r = 0xffffffff;
    for (const b of buf) {
      c = (r ^ b) & 0xff;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      r = (r >>> 8) ^ c;
    }
    return (r ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 16; ihdr[9] = 2;  // 16 bits, RGB
  // Every row is the same: 100 of them compressed once and repeated (each
  // piece ends on a byte with a sync flush), then the last, empty block and
  // the check sum, so that the 216 MB of pixels are never held at once.
  const row = Buffer.alloc(1 + w * 6);
  for (let x = 0; x < w; x++) row.writeUInt16BE(0xffff, 1 + x * 6 + (x < w / 2 ? 0 : 4));
  const n = 100, rows = Buffer.concat(Array(n).fill(row));
  const piece = zlib.deflateRawSync(rows, { level: 9, finishFlush: zlib.constants.Z_SYNC_FLUSH });
  let a = 1, b = 0;
  for (let y = 0; y < h; y++)
    for (const x of row) { a = (a + x) % 65521; b = (b + a) % 65521; }
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(((b << 16) | a) >>> 0, 0);
  const idat = Buffer.concat([Buffer.from([0x78, 0xda]), ...Array(h / n).fill(piece), Buffer.from([0x03, 0x00]), sum]);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0))]);
}

const tests = {
  // The home scene on the canvas is the headless software renderer's frame
  // of the same moment (30 frames after launch, the same seed).
  async frame(srv) {
    const docs = path.join(WORK, 'frame-docs');
    fs.mkdirSync(docs, { recursive: true });
    const ref = path.join(WORK, 'frame-headless.png');
    execFileSync(NUBIK, ['--headless', '--docs', docs, '--screen', '768x1024', '--seed', '1', '--script', '-'],
      { input: `frames 30\nscreenshot ${ref}\n`, stdio: ['pipe', 'ignore', 'inherit'] });
    const { ctx, page } = await open(path.join(WORK, 'frame'));
    try {
      await load(page, srv.url + TEST + '&hold=30&seed=1');
      await page.waitForFunction(() => window.nubikHeld === 30, null, { timeout: 10000 });
      const d = await dump(page);
      check(d.frames === 30, 'frames ' + d.frames);
      // Its text is drawn: the console says nothing of fonts that cannot be read.
      check(!page.lines.some((l) => /font/.test(l)), 'console: ' + page.lines.filter((l) => /font/.test(l)).join(' | '));
      const shot = await page.locator('#canvas').screenshot();
      fs.writeFileSync(path.join(WORK, 'frame-web.png'), shot);
      const r = await compare(page, shot, fs.readFileSync(ref));
      check(!r.size, 'sizes differ: ' + JSON.stringify(r.size));
      console.log(`  web frame vs headless: mean difference ${r.mean.toFixed(2)}/255, ${(r.off * 100).toFixed(2)} % of pixels off`);
      check(r.mean < 3 && r.off < 0.01, 'the web frame is not the headless frame: ' + JSON.stringify(r));
    } finally {
      await ctx.close();
    }
  },

  // A frame is drawn only when it changed: on the help page, still once
  // its keys have come, a second of the app's clock draws nothing, while
  // the home screen keeps drawing its animation; the same page told to
  // draw every frame whole (the yardstick of the benchmark) draws.
  async redraws(srv) {
    const { ctx, page } = await open(path.join(WORK, 'redraws'));
    const presents = async () => { const d = await dump(page); return [d.frames, d.gl.presents]; };
    try {
      await load(page, srv.url + TEST);
      await appMs(page, 500);
      let [f0, p0] = await presents();
      await appMs(page, 1000);
      let [f1, p1] = await presents();
      console.log(`  home screen: ${p1 - p0} of ${f1 - f0} frames drawn`);
      check(f1 - f0 >= 55 && p1 > p0, `home: ${f1 - f0} frames, ${p1 - p0} drawn`);
      await tap(page, 70, 782);  // the help key
      await appMs(page, 1000);
      [f0, p0] = await presents();
      await appMs(page, 1000);
      [f1, p1] = await presents();
      console.log(`  help page: ${p1 - p0} of ${f1 - f0} frames drawn`);
      check(f1 - f0 >= 55 && p1 === p0, `help page: ${p1 - p0} of ${f1 - f0} frames drawn`);
      await load(page, srv.url + TEST + '&full-redraw');
      await tap(page, 70, 782);
      await appMs(page, 1000);
      [f0, p0] = await presents();
      await appMs(page, 1000);
      [f1, p1] = await presents();
      // An animation frame steps at most 4 frames, and draws each time it steps.
      check(p1 - p0 >= Math.ceil((f1 - f0) / 4), `help page, drawing every frame: ${p1 - p0} of ${f1 - f0} drawn`);
    } finally {
      await ctx.close();
    }
  },

  // The home screen's tour script (tests/home/tour.txt), replayed by the
  // page on the virtual clock, leaves the app as the headless app leaves
  // it: at each dump the same scene, clock, objects, channels, timers and
  // reminders, and the last screenshot the same picture.
  async script(srv) {
    const text = fs.readFileSync(path.join(ROOT, 'tests/home/tour.txt'), 'utf8');
    const dumps = [...text.matchAll(/^dump (\S+)/gm)].map((m) => m[1]);
    const shots = [...text.matchAll(/^screenshot (\S+)/gm)].map((m) => m[1]);
    const dir = path.join(WORK, 'script-headless');
    fs.mkdirSync(path.join(dir, 'docs'), { recursive: true });
    execFileSync(NUBIK, ['--headless', '--docs', 'docs', '--screen', '768x1024', '--seed', '1', '--script', '-'],
      { cwd: dir, input: text, stdio: ['pipe', 'ignore', 'inherit'] });
    const { ctx, page } = await open(path.join(WORK, 'script'));
    try {
      await load(page, srv.url + TEST + '&seed=1&script=' + srv.put('tour.txt', text));
      await page.waitForFunction(() => window.nubikScriptDone !== undefined, null, { timeout: 60000 });
      check(await page.evaluate(() => window.nubikScriptDone) === 0, 'script status ' + await page.evaluate(() => window.nubikScriptDone));
      const read = async (name) => Buffer.from(await page.evaluate((n) => Array.from(NubikPage.readOut(n)), name));
      const same = (d) => ({
        scene: d.scene, ms: d.clock.ms, epoch: d.clock.epoch, channels: d.channels, timers: d.timers, notifications: d.notifications,
        objects: d.objects.map((o) => [o.name, o.x, o.y, o.xScale, o.yScale, o.alpha, o.visible, o.sequence, o.frame].join(' ')),
      });
      for (const name of dumps) {
        const web = same(JSON.parse((await read(name)).toString()));
        const headless = same(JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8')));
        for (const k of Object.keys(headless))
          check(JSON.stringify(web[k]) === JSON.stringify(headless[k]),
            `${name}: ${k} differs:\n  web      ${JSON.stringify(web[k])}\n  headless ${JSON.stringify(headless[k])}`);
      }
      for (const name of shots) {
        const r = await compare(page, await read(name), fs.readFileSync(path.join(dir, name)));
        check(!r.size && r.mean < 3 && r.off < 0.01, `${name}: the web picture is not the headless one: ` + JSON.stringify(r));
      }
      console.log(`  ${dumps.length} dumps and ${shots.length} screenshots as the headless app's`);
    } finally {
      await ctx.close();
    }
  },

  // On each screen: the device and scale factors that start-up sees, and a
  // bar key (by finger, then by mouse) leads to its scene, the back key home.
  async screens(srv) {
    const screens = [
      { name: 'tablet 768x1024', viewport: { width: 768, height: 1024 }, dpr: 1, px: [768, 1024], sc: [1, 1], platform: 'web' },
      { name: 'tablet 1536x2048', viewport: { width: 768, height: 1024 }, dpr: 2, px: [1536, 2048], sc: [1, 1], platform: 'web' },
      { name: 'tall phone 640x1136', viewport: { width: 320, height: 568 }, dpr: 2, px: [640, 1136], sc: [1.2 * 0.889 / (1024 / 1136), 0.889],
        platform: 'ios', userAgent: IPHONE, tall: true },
    ];
    for (const s of screens) {
      const { ctx, page } = await open(path.join(WORK, 'screens-' + s.px.join('x')), s);
      try {
        await load(page, srv.url + TEST);
        const d = await dump(page);
        check(d.device.pixelWidth === s.px[0] && d.device.pixelHeight === s.px[1], s.name + ': device ' + JSON.stringify(d.device));
        check(d.device.platform === s.platform && d.device.tall === !!s.tall, s.name + ': device ' + JSON.stringify(d.device));
        check(Math.abs(d.globals.scX - s.sc[0]) < 1e-3 && Math.abs(d.globals.scY - s.sc[1]) < 1e-3,
          `${s.name}: scX ${d.globals.scX} scY ${d.globals.scY}`);
        await tap(page, 688, 562, 'touch');  // race
        await waitScene(page, 'scena_corsa');
        await tap(page, 80, 60, 'touch');    // back
        await waitScene(page, 'menu');
        await tap(page, 594, 944, 'mouse');  // sleep
        await waitScene(page, 'scena_dorme');
        await tap(page, 80, 60, 'mouse');
        await waitScene(page, 'menu');
        check(!page.lines.some((l) => l.startsWith('page error')), s.name + ': ' + page.lines.join(' | '));
      } finally {
        await ctx.close();
      }
    }
  },

  // Two fingers at once on a dense tablet (real touch events through the
  // DevTools protocol): each is a touch of its own, numbered from 2, at
  // its place in canvas units; the one lifted first frees its number.
  async multitouch(srv) {
    const { ctx, page } = await open(path.join(WORK, 'multitouch'), { viewport: { width: 384, height: 512 }, dpr: 2 });
    try {
      await load(page, srv.url + TEST);
      const cdp = await ctx.newCDPSession(page);
      const send = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
      const pt = (id, x, y) => ({ id, x: x / 2, y: y / 2 });  // canvas units to CSS pixels here
      await send('touchStart', [pt(7, 200, 300)]);
      await send('touchStart', [pt(7, 200, 300), pt(9, 500, 700)]);
      await send('touchMove', [pt(7, 220, 320), pt(9, 480, 680)]);
      await send('touchEnd', [pt(9, 480, 680)]);
      await send('touchStart', [pt(7, 220, 320), pt(11, 100, 100)]);
      await send('touchEnd', []);
      const t = (await dump(page)).touches.map((x) => `${x.phase} ${x.id} ${Math.round(x.x)} ${Math.round(x.y)}`);
      const want = ['began 2 200 300', 'began 3 500 700', 'moved 2 220 320', 'moved 3 480 680', 'ended 3 480 680',
        'began 3 100 100', 'ended 2 220 320', 'ended 3 100 100'];
      check(JSON.stringify(t) === JSON.stringify(want), 'touches: ' + JSON.stringify(t));
    } finally {
      await ctx.close();
    }
  },

  // The record lives in IndexedDB: each start's decay is saved, so each
  // reload, and a browser shut and started again, begins from the levels
  // the last one left.
  async storage(srv) {
    const dir = path.join(WORK, 'storage');
    let { ctx, page } = await open(dir, { keepDocuments: true });
    const levels = (d) => ['levelSalute', 'levelFelicita', 'levelEnerigia', 'levelFame'].map((k) => d.myTable[k]);
    try {
      await load(page, srv.url + TEST);
      check(page.lines.includes('ho salvato i dati'), 'first visit: no new record');
      const first = levels(await dump(page));
      page.lines.length = 0;
      await page.reload();
      await page.waitForFunction(() => window.nubikFirstFrame !== undefined);
      check(!page.lines.includes('ho salvato i dati'), 'the reload made a new record: ' + page.lines.join(' | '));
      const second = levels(await dump(page));
      check(second.every((v, i) => v < first[i]), `decay after the reload: ${first} then ${second}`);
      await page.waitForFunction(() => !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing);
      await ctx.close();
      ({ ctx, page } = await open(dir, { keepDocuments: true }));
      await load(page, srv.url + TEST);
      check(!page.lines.includes('ho salvato i dati'), 'the new browser made a new record');
      const third = levels(await dump(page));
      check(third.every((v, i) => v < second[i]), `after the browser was shut: ${second} then ${third}`);
      // A second page on the same storage works on its own copy: it does
      // not save over the first one, and says so.
      const other = await ctx.newPage();
      other.lines = [];
      other.on('console', (m) => other.lines.push(m.text()));
      await load(other, srv.url + TEST + '&clock-offset=864000');
      check((await stats(other)).docs.readOnly && !(await stats(page)).docs.readOnly, 'two pages both save');
      check(await other.evaluate(() => getComputedStyle(document.getElementById('note')).display) === 'flex',
        'the second page does not say it will not save');
      await other.waitForTimeout(500);
      await other.close();
      page.lines.length = 0;
      await page.reload();
      await page.waitForFunction(() => window.nubikFirstFrame !== undefined);
      const fourth = levels(await dump(page));
      check(fourth.every((v, i) => v < third[i] && v > third[i] - 5),
        `the ten days of the second page reached the record: ${third} then ${fourth}`);
    } finally {
      await ctx.close();
    }
  },

  // The page users load takes nothing from its address: a link with the
  // test page's words (a script that moves the clock a month, a clock
  // offset, a bad epoch, a held clock) starts the app as a plain visit
  // does, on the real clock, and the record it keeps is the one before.
  // The test page runs on a scratch folder: its month reaches no storage;
  // and it refuses a script from elsewhere and numbers out of range.
  async links(srv) {
    const month = 'suspend\nclock +2592000\nresume\nwait 500\ndump month.json\n';
    const local = srv.put('month.txt', month);
    let { ctx, page } = await open(path.join(WORK, 'links'));
    try {
      await load(page, srv.url);
      check(page.lines.includes('ho salvato i dati'), 'the first visit found a record');
      await settled(page);
      let before = JSON.parse(await storedRecord(page));
      const links = ['?script=' + local, '?script=' + encodeURIComponent('data:text/plain,' + encodeURIComponent(month)),
        '?clock-offset=2592000', '?epoch=NaN&seed=7', '?hold=3&no-sw&full-redraw'];
      for (const q of links) {
        await load(page, srv.url + q);
        await page.waitForTimeout(300);
        check(await page.evaluate(() => window.nubikScriptDone === undefined && window.NubikTestHooks === undefined &&
          NubikPage.dump().clock.epoch > 1e9), q + ': a script or the test hooks ran');
        await appMs(page, 700);
        const d = await dump(page);
        check(d.frames > 30 && Math.abs(d.clock.epoch - Date.now() / 1000) < 300, `${q}: frames ${d.frames}, epoch ${d.clock.epoch}`);
        await settled(page);
        // As after a plain visit: a start's own small decay, stamps of now.
        const kept = JSON.parse(await storedRecord(page));
        for (const k of NEEDS)
          check(kept[k] <= before[k] && kept[k] > before[k] - 5, `${q}: ${k} ${before[k]} then ${kept[k]}`);
        for (const k of Object.keys(kept).filter((x) => /^time/.test(x)))
          check(Math.abs(kept[k] - Date.now() / 1000) < 600 || kept[k] === before[k], `${q}: ${k} ${before[k]} then ${kept[k]}`);
        before = kept;
      }
    } finally {
      await ctx.close();
    }
    // The test page, in a profile of its own (the real page's service
    // worker would answer it with the real page).
    ({ ctx, page } = await open(path.join(WORK, 'links-test-page')));
    try {
      await load(page, srv.url + TEST + '&script=' + local);
      await page.waitForFunction(() => window.nubikScriptDone !== undefined, null, { timeout: 30000 });
      const m = JSON.parse(Buffer.from(await page.evaluate(() => Array.from(NubikPage.readOut('month.json')))).toString());
      check(NEEDS.every((k) => m.myTable[k] === 0), 'the test page\'s month: ' + JSON.stringify(m.myTable));
      check((await stats(page)).docs.state === 'scratch' && await storedRecord(page) === null,
        'the test page reached the browser\'s storage: ' + await storedRecord(page));
      const bad = [['script', 'data:text/plain,' + encodeURIComponent(month)], ['script', '//localhost:1/x.txt'],
        ['epoch', 'NaN'], ['clock-offset', '1e300'], ['seed', '-1'], ['hold', '1.5'], ['epoch', '0x10']];
      for (const [k, v] of bad) {
        await load(page, srv.url + TEST + `&${k}=${encodeURIComponent(v)}`);
        check(JSON.stringify(await page.evaluate(() => NubikTestHooks.refused)) === JSON.stringify([k]), `test page took ?${k}=${v}`);
      }
    } finally {
      await ctx.close();
    }
  },

  // A start whose read of the browser's storage fails (the stored files
  // cannot be listed; one cannot be fetched, which the file system reports
  // as success): the record stays byte for byte as it was, the app plays
  // on its defaults and saves nothing, the page says so, and the next
  // start reads the record again.
  async unreadable(srv) {
    const { ctx, page } = await open(path.join(WORK, 'unreadable'), { serviceWorkers: 'block', init: [storageFaults] });
    const aside = srv.url + 'files.json';  // a page of the same origin without the app
    try {
      await load(page, srv.url);
      await settled(page);
      for (const fault of ['cursor', 'get']) {
        await page.goto(aside);
        const kept = await storedRecord(page);
        check(kept && JSON.parse(kept).levelFame > 0, 'no record to keep: ' + kept);
        await setFault(page, fault);
        await load(page, srv.url);
        await appMs(page, 1000);
        const s = await stats(page), note = await noteText(page), fresh = page.lines.includes('ho salvato i dati');
        await page.goto(aside);
        check(await storedRecord(page) === kept, `${fault}: the record changed:\n  ${kept}\n  ${await storedRecord(page)}`);
        check(s.docs.state === 'unread' && s.docs.readOnly, fault + ': docs ' + JSON.stringify(s.docs));
        check(/cannot read what this browser keeps/.test(note), fault + ': note ' + note);
        check(fresh, fault + ': the app did not start on its defaults');
        await setFault(page, null);
        await load(page, srv.url);
        const again = await stats(page);
        check(again.docs.state === 'kept' && !again.docs.readOnly && !(await noteText(page)) &&
          !page.lines.includes('ho salvato i dati'), fault + ': the next start: ' + JSON.stringify(again.docs));
        const d = await dump(page);
        check(d.myTable.levelFame > JSON.parse(kept).levelFame - 5, fault + ': the next start\'s record ' + JSON.stringify(d.myTable));
      }
    } finally {
      await ctx.close();
    }
  },

  // Saves refused (QuotaExceededError; a write's transaction aborted with
  // no answer to the file system) and a browser storage that cannot be
  // opened at all: the app plays on, the page says once that progress
  // cannot be kept, and saves are tried again until one gets through. A
  // storage that opens only later, holding a record the visit never read,
  // keeps that record.
  async cannotkeep(srv) {
    const cases = [
      { fault: 'quota', stored: true }, { fault: 'abort', stored: true },
      { fault: 'unavailable', stored: false }, { fault: 'unavailable', stored: true, keepsOld: true },
    ];
    for (const c of cases) {
      const name = c.fault + (c.keepsOld ? ' (a record there)' : '');
      const { ctx, page } = await open(path.join(WORK, 'cannotkeep-' + c.fault + (c.keepsOld ? '-old' : '')),
        { serviceWorkers: 'block', init: [storageFaults] });
      try {
        if (c.stored) {
          await load(page, srv.url);
          await settled(page);
        } else {
          await page.goto(srv.url + 'files.json');
        }
        await setFault(page, c.fault);
        await load(page, srv.url);
        const old = await storedRecord(page);
        check(!c.keepsOld || old, name + ': no record stored');
        await page.waitForFunction(() => NubikPage.stats().docs.failures >= 1, null, { timeout: 40000 })
          .catch(async () => { throw new Error(name + ': no failed save: ' + JSON.stringify((await stats(page)).docs)); });
        check(/does not let Nubik keep anything/.test(await noteText(page)), name + ': note ' + await noteText(page));
        await page.click('#note button');
        await page.waitForFunction(() => NubikPage.stats().docs.retries >= 2, null, { timeout: 30000 });
        check(!(await noteText(page)), name + ': the note came again');
        check((await dump(page)).scene === 'menu', name + ': the app stopped');
        await setFault(page, null);
        if (c.keepsOld) {
          await page.waitForFunction(() => NubikPage.stats().docs.state === 'unread', null, { timeout: 40000 });
          check(await storedRecord(page) === old, name + ': the record that was not read was replaced');
          continue;
        }
        const saves = (await stats(page)).docs.saves;
        await page.waitForFunction((n) => NubikPage.stats().docs.saves > n, saves, { timeout: 40000 });
        await settled(page);
        const mine = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/documents/myTable.json')));
        check(await storedRecord(page) === mine, name + ': the retried save did not reach the storage');
      } finally {
        await ctx.close();
      }
    }
  },

  // Two tabs in a browser without Web Locks: the first one saves, the
  // second says it will not and keeps nothing (its ten days do not reach
  // the record); a reload of the first tab saves again, and a tab opened
  // after the saving one was closed saves.
  async tabs(srv) {
    const noLocks = () => Object.defineProperty(Navigator.prototype, 'locks', { configurable: true, get: () => undefined });
    const { ctx, page } = await open(path.join(WORK, 'tabs'), { keepDocuments: true, init: [noLocks] });
    const newTab = async () => {
      const p = await ctx.newPage();
      p.lines = [];
      p.on('console', (m) => p.lines.push(m.text()));
      return p;
    };
    try {
      await load(page, srv.url + TEST);
      check(await page.evaluate(() => navigator.locks === undefined), 'Web Locks still there');
      await settled(page);
      const first = JSON.parse(await storedRecord(page));
      const other = await newTab();
      await load(other, srv.url + TEST + '&clock-offset=864000');
      let s = await stats(other);
      check(s.docs.readOnly && !s.docs.owner, 'the second tab saves: ' + JSON.stringify(s.docs));
      s = await stats(page);
      check(s.docs.owner && !s.docs.readOnly, 'the first tab: ' + JSON.stringify(s.docs));
      check(/already open in another tab/.test(await noteText(other)), 'the second tab\'s note: ' + await noteText(other));
      await other.waitForTimeout(2500);
      check(!(await stats(page)).docs.readOnly, 'the first tab stopped saving');
      await other.close();
      await page.reload();
      await page.waitForFunction(() => window.nubikFirstFrame !== undefined);
      s = await stats(page);
      check(s.docs.owner && !s.docs.readOnly, 'the reloaded tab: ' + JSON.stringify(s.docs));
      await settled(page);
      const after = JSON.parse(await storedRecord(page));
      check(NEEDS.every((k) => after[k] > first[k] - 5), `the second tab's ten days reached the record: ${JSON.stringify([first, after])}`);
      await page.close();
      const third = await newTab();
      await load(third, srv.url + TEST);
      s = await stats(third);
      check(s.docs.owner && !s.docs.readOnly, 'a tab after the saving one closed: ' + JSON.stringify(s.docs));
    } finally {
      await ctx.close();
    }
  },

  // A second visit with the server stopped starts from the service
  // worker's cache; a new version (another content hash) then replaces
  // that cache whole.
  async offline(srv) {
    const { ctx, page } = await open(path.join(WORK, 'offline'));
    const caches = () => page.evaluate(() => caches.keys());
    try {
      await load(page, srv.url);
      await page.evaluate(() => navigator.serviceWorker.ready);
      const version = /const VERSION = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(DIST, 'sw.js'), 'utf8'))[1];
      check(JSON.stringify(await caches()) === JSON.stringify(['nubik-' + version]), 'caches ' + await caches());
      await srv.stop();
      await load(page, srv.url);
      check((await dump(page)).scene === 'menu', 'offline: no home scene');
      // The same app with a changed page: make_dist.py's hash, done by hand.
      const next = path.join(WORK, 'dist-next');
      fs.cpSync(DIST, next, { recursive: true });
      fs.appendFileSync(path.join(next, 'index.html'), '<!-- next -->\n');
      const sw = path.join(next, 'sw.js');
      fs.writeFileSync(sw, fs.readFileSync(sw, 'utf8').replace(version, 'feedfacefeedface'));
      await srv.restart(next);
      const tu = Date.now();
      await load(page, srv.url);
      for (let t0 = Date.now(); Date.now() - t0 < 15000; await page.waitForTimeout(100))
        if (JSON.stringify(await caches()) === '["nubik-feedfacefeedface"]') break;
      if (process.env.NUBIK_WEB_DEBUG) console.log("  update took", Date.now() - tu, "ms");
      check(JSON.stringify(await caches()) === '["nubik-feedfacefeedface"]', 'after the update: caches ' + await caches());
    } finally {
      await srv.restart();
      await ctx.close();
    }
  },

  // Page hidden and shown: one suspend with four reminders, one resume
  // that cancels those still pending. Headless chromium fires no
  // visibilitychange of its own, so the test sets document.visibilityState
  // and sends the events that a browser sends: the app's own handlers run.
  // The page's clock is the test's, so that the first reminder's day
  // passes at once: the service worker shows it as a notification.
  async lifecycle(srv) {
    const { ctx, page } = await open(path.join(WORK, 'lifecycle'));
    await ctx.grantPermissions(['notifications']);
    await page.clock.install();
    await page.clock.resume();
    const setHidden = (hidden) => page.evaluate((hidden) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
      if (hidden) window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true }));
      else window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }));
    }, hidden);
    try {
      await load(page, srv.url);
      await page.evaluate(() => navigator.serviceWorker.ready);
      await setHidden(true);
      let d = await dump(page), s = await stats(page);
      check(d.suspends === 1 && d.suspended, 'suspends ' + d.suspends);
      check(d.notifications.length === 4 && s.reminders.scheduled === 4 && s.reminders.pending === 4,
        'reminders at the suspend: ' + JSON.stringify([d.notifications, s.reminders]));
      check(JSON.stringify(d.notifications.map((n) => n.badge)) === '[1,2,3,4]', 'badges ' + JSON.stringify(d.notifications));
      await page.clock.fastForward('24:01:00');
      await page.waitForTimeout(300);
      s = await stats(page);
      check(JSON.stringify(s.reminders.shown) === '["Nubik is calling you!"]', 'shown after a day: ' + JSON.stringify(s.reminders));
      // The service worker took it (headless chromium's own list of
      // notifications on screen is not to be relied on).
      await page.waitForFunction(() => NubikPage.stats().reminders.displayed === 1, null, { timeout: 5000 })
        .catch(() => {});
      s = await stats(page);
      check(s.reminders.displayed === 1, 'notifications shown: ' + JSON.stringify(s.reminders) + ' ' +
        page.lines.filter((l) => /reminder/.test(l)).join(' | '));
      await setHidden(false);
      d = await dump(page);
      s = await stats(page);
      check(d.suspends === 1 && d.resumes === 1 && !d.suspended, `suspends ${d.suspends}, resumes ${d.resumes}`);
      check(d.notifications.length === 0 && s.reminders.pending === 0 && s.reminders.cancelled === 3,
        'reminders after the resume: ' + JSON.stringify(s.reminders));
      const count = (l) => d.console.filter((x) => x === l).length;
      check(count('applicationSuspend') === 1 && count('applicationResume') === 1, 'console: ' + d.console.join(' | '));
      const frames = d.frames;
      await page.waitForTimeout(300);
      check((await dump(page)).frames > frames, 'the clock stands still after the resume');
    } finally {
      await ctx.close();
    }
  },

  // A fruit fed by a finger dragging it onto Nubik is saved: the next
  // start finds the hunger and the time stamps that the meal left. The
  // visits run three days after the record was made, so that the start's
  // decay would tell an unsaved meal apart.
  async feeding(srv) {
    const { ctx, page } = await open(path.join(WORK, 'feeding'), { keepDocuments: true });
    const later = srv.url + TEST + '&clock-offset=259200';
    try {
      await load(page, srv.url + TEST);
      await load(page, later);
      const before = (await dump(page)).myTable;
      await page.waitForTimeout(500);
      const cdp = await ctx.newCDPSession(page);
      const finger = (type, x, y) => cdp.send('Input.dispatchTouchEvent',
        { type, touchPoints: type === 'touchEnd' ? [] : [{ id: 1, x, y }] });
      await finger('touchStart', 174, 944);  // the fruit key
      await finger('touchMove', 174, 894);
      await page.waitForTimeout(100);
      const zone = (await dump(page)).objects.find((o) => o.name === 'targetZone');
      check(zone, 'no target zone after the fruit key');
      const [zx, zy] = [(zone.bounds[0] + zone.bounds[2]) / 2, (zone.bounds[1] + zone.bounds[3]) / 2];
      for (let i = 1; i <= 10; i++) await finger('touchMove', 174 + (zx - 174) * i / 10, 894 + (zy + 50 - 894) * i / 10);
      await finger('touchEnd');
      let fed;
      for (let t0 = Date.now(); Date.now() - t0 < 8000; await page.waitForTimeout(100)) {
        fed = (await dump(page)).myTable;
        if (fed.timeFame > before.timeFame) break;
      }
      check(fed.timeFame > before.timeFame && fed.levelFame > before.levelFame,
        `the meal: ${JSON.stringify(before)} then ${JSON.stringify(fed)}`);
      await page.waitForFunction(() => !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing);
      await load(page, later);
      const after = (await dump(page)).myTable;
      check(after.timeFame === fed.timeFame && after.timeSalute === fed.timeSalute,
        `stamps after the reload: ${JSON.stringify(fed)} then ${JSON.stringify(after)}`);
      check(Math.abs(after.levelFame - (fed.levelFame - 3.5)) < 1e-9, `hunger after the reload: ${fed.levelFame} then ${after.levelFame}`);
    } finally {
      await ctx.close();
    }
  },

  // Talk-back through Chromium's fake microphone fed a 440 Hz tone: the
  // recording in the documents folder holds the tone, and Nubik plays it
  // back at 1.6 times its pitch.
  async talkback(srv) {
    const tone = path.join(WORK, 'tone.wav');
    writeTone(tone, 440, 8);
    const { ctx, page } = await open(path.join(WORK, 'talkback'), { args: ['--use-file-for-fake-audio-capture=' + tone] });
    try {
      await load(page, srv.url + TEST);
      await tap(page, 688, 322);  // the microphone key of the bar
      await appMs(page, 600);
      await tap(page, 114, 970);  // record
      await appMs(page, 2000);
      check((await stats(page)).mic.open, 'the microphone is not open: ' + JSON.stringify(await stats(page)));
      await tap(page, 114, 970);  // stop
      let ch;
      for (let t0 = Date.now(); Date.now() - t0 < 3000 && !ch; await page.waitForTimeout(50))
        ch = (await dump(page)).channels.find((c) => /audiofile/.test(c.sound));
      check(ch && Math.abs(ch.pitch - 1.6) < 1e-6 && ch.playing, 'the playback: ' + JSON.stringify((await dump(page)).channels));
      const rec = await page.evaluate(() => {
        const name = NubikPage.dump().globals.dataFileName;
        const b = Module.FS.readFile('/documents/' + name);
        const v = new DataView(b.buffer, b.byteOffset, b.byteLength);
        let at = 12, data = 0, size = 0;
        while (at + 8 <= b.length) {
          const id = String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]), n = v.getUint32(at + 4, true);
          if (id === 'data') { data = at + 8; size = Math.min(n, b.length - data); break; }
          at += 8 + n + (n & 1);
        }
        const frames = size / 2;
        let crossings = 0, sum = 0, prev = 0;
        for (let i = 0; i < frames; i++) {
          const x = v.getInt16(data + 2 * i, true);
          sum += x * x;
          if (prev < 0 && x >= 0) crossings++;
          prev = x;
        }
        return { name, frames, rms: Math.sqrt(sum / Math.max(1, frames)) / 32768, hz: crossings / (frames / 44100) };
      });
      check(rec.frames > 44100 * 0.8, 'recording: ' + JSON.stringify(rec));
      check(rec.rms > 0.05 && Math.abs(rec.hz - 440) < 10, 'the recording is not the tone: ' + JSON.stringify(rec));
      await page.waitForFunction(() => NubikPage.stats().mic.open === false, null, { timeout: 3000 });
    } finally {
      await ctx.close();
    }
  },

  // With the microphone refused, or with none at all, the talk-back turn
  // ends without a sound and the page says once what is wrong: how to
  // allow the microphone, or that there is none.
  async micrefused(srv) {
    const cases = [
      { name: 'refused', opts: { noFakeUi: true }, note: /allow the microphone/ },
      { name: 'none', opts: { noFakeDevice: true }, note: /there is no microphone/ },
    ];
    for (const c of cases) {
      const { ctx, page } = await open(path.join(WORK, 'mic-' + c.name), c.opts);
      try {
        await load(page, srv.url + TEST);
        await tap(page, 688, 322);
        await appMs(page, 600);
        for (let i = 0; i < 2; i++) {
          await tap(page, 114, 970);  // record
          await appMs(page, 800);
          if (i === 0) {
            // The first failure: the page explains, and the note waits for its OK.
            await page.waitForFunction(() => NubikPage.stats().mic.told, null, { timeout: 10000 })
              .catch(() => { throw new Error(c.name + ': nothing said: ' + page.lines.filter((l) => /micro|talk/.test(l)).join(' | ')); });
            const text = await noteText(page);
            check(c.note.test(text) && !/allow/.test(text) === (c.name === 'none'), c.name + ': note ' + text);
            await page.click('#note button');
          } else {
            check(!(await noteText(page)), c.name + ': the note came again');
          }
          await tap(page, 114, 970);  // stop
          await page.waitForFunction((n) => NubikPage.dump().console.filter((l) => l.startsWith('talk-back: nothing to play')).length === n,
            i + 1, { timeout: 15000 }).catch(() => {});
          await appMs(page, 300);
        }
        const s = await stats(page);
        check(s.mic.refused && !s.mic.open, c.name + ': mic ' + JSON.stringify(s.mic));
        const d = await dump(page);
        const ended = d.console.filter((l) => l.startsWith('talk-back: nothing to play')).length;
        check(ended === 2, c.name + ': talk-back turns: ' + d.console.join(' | '));
        check(d.scene === 'menu' && !page.lines.some((l) => l.startsWith('page error')), page.lines.join(' | '));
      } finally {
        await ctx.close();
      }
    }
  },

  // No sound leaves before the first touch; after it the home music
  // reaches the AudioWorklet.
  async audio(srv) {
    const { ctx, page } = await open(path.join(WORK, 'audio'));
    try {
      await load(page, srv.url + TEST);
      await page.waitForTimeout(500);
      let s = await stats(page);
      check(s.audio.sent === 0 && (await dump(page)).audioFrames === 0, 'sound before the first touch: ' + JSON.stringify(s.audio));
      await tap(page, 384, 900, 'touch');
      await page.waitForFunction(() => NubikPage.stats().audio.peak > 0.01, null, { timeout: 5000 });
      s = await stats(page);
      check(s.audio.state === 'running' && s.audio.blocks > 0, 'audio ' + JSON.stringify(s.audio));
    } finally {
      await ctx.close();
    }
  },

  // The greeting card: a picture from the camera and from the library comes
  // through the page's picture input and becomes the card's photo; a picker
  // closed without a picture brings the poster back; a saved card and a sent
  // card arrive as downloads (this browser cannot share files, so the
  // fallback is what runs), the mail with its mail link.
  async card(srv) {
    const { ctx, page } = await open(path.join(WORK, 'card'));
    try {
      await load(page, srv.url + TEST);
      await tap(page, 340, 62);  // the card key of the home bar
      await waitScene(page, 'scena_auguri');
      await appMs(page, 300);
      const jpeg = Buffer.from(await page.evaluate(async () => {
        const c = new OffscreenCanvas(400, 300), g = c.getContext('2d');
        g.fillStyle = '#e61e14'; g.fillRect(0, 0, 200, 300);
        g.fillStyle = '#141ee6'; g.fillRect(200, 0, 200, 300);
        const b = new Uint8Array(await (await c.convertToBlob({ type: 'image/jpeg' })).arrayBuffer());
        let s = '';
        b.forEach((x) => { s += String.fromCharCode(x); });
        return btoa(s);
      }), 'base64');
      const objs = async () => (await dump(page)).objects.filter((o) => o.visible).map((o) => o.name);
      const choose = async (x, y) => {
        const [fc] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }), tap(page, x, y)]);
        return fc;
      };
      for (const [x, y, capture] of [[499, 874, 'environment'], [679, 864, null]]) {  // camera, library
        const fc = await choose(x, y);
        check(await fc.element().getAttribute('capture') === capture && await fc.element().getAttribute('accept') === 'image/*',
          'the picture input: ' + await fc.element().evaluate((i) => i.outerHTML));
        await fc.setFiles({ name: 'photo.jpg', mimeType: 'image/jpeg', buffer: jpeg });
        await page.waitForFunction(() => NubikPage.dump().objects.some((o) => o.name === 'photo' && o.visible), null, { timeout: 5000 });
        const photo = (await dump(page)).objects.find((o) => o.name === 'photo' && o.visible);
        check(photo.width === 768 && photo.height === 576 && !(await objs()).includes('poster'), 'the photo: ' + JSON.stringify(photo));
      }
      // Closed without a picture (the page's own `cancel` handler, fired by hand).
      const fc = await choose(679, 864);
      check(!(await objs()).includes('photo'), 'the old photo is still shown while picking');
      await fc.element().evaluate((i) => i.dispatchEvent(new Event('cancel')));
      await page.waitForFunction(() => NubikPage.dump().objects.some((o) => o.name === 'poster' && o.visible), null, { timeout: 5000 });
      check((await stats(page)).share.cancelled === 1, 'share ' + JSON.stringify((await stats(page)).share));
      // Saved: the alert's "Yes", then a JPEG of the card comes down.
      await tap(page, 537, 106);
      await page.waitForSelector('#dialog button');
      const [saved] = await Promise.all([page.waitForEvent('download', { timeout: 5000 }),
        page.click('#dialog button:text-is("Yes")')]);
      const bytes = fs.readFileSync(await saved.path());
      check(/^nubik-.*\.jpg$/.test(saved.suggestedFilename()) && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes.length > 5000,
        `saved ${saved.suggestedFilename()}, ${bytes.length} bytes`);
      // Sent without a message: the mail link and the card as a download.
      const [sent] = await Promise.all([page.waitForEvent('download', { timeout: 5000 }), tap(page, 687, 106)]);
      check(sent.suggestedFilename() === 'postcard.jpg', 'sent ' + sent.suggestedFilename());
      const s = (await stats(page)).share;
      const body = decodeURIComponent((s.mailto.split('&body=')[1] || ''));
      check(s.mailto.startsWith('mailto:?subject=Greetings%20from%20Nubik&body=') && body.length > 20 && !/[<>]/.test(body),
        'the mail link: ' + s.mailto);
      // The links to get the app lead to where it is served.
      check(body.includes('iOS version: ' + srv.url + '\n') && body.endsWith('Android version: ' + srv.url) &&
        !/nubik\.example/.test(body), 'the store links: ' + body);
      check((await dump(page)).scene === 'scena_auguri' && !page.lines.some((l) => l.startsWith('page error')), page.lines.join(' | '));
    } finally {
      await ctx.close();
    }
  },
  // A large photo (6000x6000, 16 bits a channel, a few hundred KB as a
  // file) reaches the card scaled down by the browser: the app's memory,
  // which never shrinks once grown, stays close to where it started, and
  // the photo is shown.
  async bigphoto(srv) {
    const png = widePng(6000, 6000);
    const { ctx, page } = await open(path.join(WORK, 'bigphoto'));
    try {
      await load(page, srv.url + TEST);
      await tap(page, 340, 62);  // the card key of the home bar
      await waitScene(page, 'scena_auguri');
      await appMs(page, 300);
      const heap = () => page.evaluate(() => Module.HEAP8.length / 2 ** 20);
      const before = await heap();
      const [fc] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }), tap(page, 679, 864)]);
      await fc.setFiles({ name: 'big.png', mimeType: 'image/png', buffer: png });
      await page.waitForFunction(() => NubikPage.dump().objects.some((o) => o.name === 'photo' && o.visible), null, { timeout: 20000 });
      await appMs(page, 300);
      const after = await heap(), s = await stats(page);
      console.log(`  a ${(png.length / 1024).toFixed(0)} KB 6000x6000 photo: the app's memory ${before} MiB, then ${after} MiB`);
      check(after <= before + 32, `the app's memory grew from ${before} to ${after} MiB`);
      check(JSON.stringify(s.photo.last) === '[6000,6000,1536,1536]', 'the photo as the app got it: ' + JSON.stringify(s.photo));
      check(!page.lines.some((l) => /^photo|card:|page error/.test(l)), page.lines.join(' | '));
    } finally {
      await ctx.close();
    }
  },
};

async function main() {
  const only = process.argv.slice(2);
  let srv = await start(DIST);
  const handle = {
    get url() { return srv.url; },
    put: (name, text) => srv.put(name, text),
    stop: () => srv.stop(),
    restart: async (root = DIST) => {
      await srv.stop().catch(() => {});
      srv = await start(root, srv.port);
    },
  };
  let failed = 0;
  for (const [name, fn] of Object.entries(tests)) {
    if (only.length && !only.includes(name)) continue;
    const t0 = Date.now();
    try {
      await fn(handle);
      console.log(`web ${name}: ok (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      const at = (e.stack || '').split('\n').find((l) => l.includes('run.mjs:'));
      console.log(`web ${name}: FAILED: ${e.message}` + (at ? `\n  (${at.trim()})` : ''));
    }
  }
  await srv.stop().catch(() => {});
  if (!failed) fs.rmSync(WORK, { recursive: true, force: true });
  else console.log('web tests: files kept in ' + WORK);
  process.exit(failed ? 1 : 0);
}
main();
