// The web app in real browsers of the three engines, against a plain
// static server on 127.0.0.1:
//   chromium  Debian's chromium, headless, through playwright-core
//   firefox   Debian's firefox-esr over WebDriver BiDi, through puppeteer-core
//   webkit    Debian's WebKitWebDriver and MiniBrowser, classic WebDriver
// Firefox and WebKit need an X display: `make web-test` runs this under
// xvfb-run.
//
//   node tests/web/run.mjs [--engine=NAME[,NAME]] [CHECK...]   (from the repository root)
//
// One list of checks runs in every engine, each through the small adapter
// of engines/NAME.mjs. What an engine's automation cannot do is printed as
// "skipped: <reason>" (a whole check, or a part of it), never left out.
// Reads the app from build/web/dist (NUBIK_DIST overrides) and runs the
// headless app named by NUBIK for the reference frames. Each check gets a
// browser profile of its own. Exit status 0 when no check failed.
// Checks drive the app through the test page that only the tests' server
// serves, with its hooks on a scratch documents folder (see server.mjs);
// the page users load (`srv.url`) is opened as it is.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { start } from './server.mjs';
import { compare } from './png.mjs';
import chromium from './engines/chromium.mjs';
import firefox, { FAKE_MIC_HZ } from './engines/firefox.mjs';
import webkit from './engines/webkit.mjs';

const ENGINES = { chromium, firefox, webkit };
const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const DIST = path.resolve(ROOT, process.env.NUBIK_DIST || 'build/web/dist');
const NUBIK = path.resolve(ROOT, process.env.NUBIK || 'build/release/platform/launch/nubik');
const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'nubik-web-'));
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

// How a check opens the app: the page users load when it wants nothing of
// the test page, else the test page (or a variant of it made by
// srv.testPage) with the settings it wants (seed, hold, script,
// clock-offset, epoch, full-redraw, no-sw).
function appUrl(srv, opts = {}) {
  const q = new URLSearchParams();
  if (opts.noSw !== false) q.set('no-sw', '');
  for (const k of ['seed', 'hold', 'clock-offset', 'epoch']) if (opts[k] !== undefined) q.set(k, String(opts[k]));
  if (opts.fullRedraw) q.set('full-redraw', '');
  if (opts.script !== undefined) q.set('script', srv.put('script-' + (++scripts) + '.txt', opts.script));
  const s = q.toString().replace(/=(&|$)/g, '$1').replace(/%2F/g, '/');
  if (!s && !opts.page) return srv.url;
  return srv.url + (opts.page || 'test.html') + (s ? '?' + s : '');
}
let scripts = 0;

// A check (or a part of one) the engine's automation cannot do.
class Skip extends Error {}
function need(eng, what) {
  if (eng.lacks[what]) throw new Skip(eng.lacks[what]);
}
// A part of a check: false, and the reason printed, when the engine lacks it.
function can(eng, what, part) {
  if (!eng.lacks[what]) return true;
  console.log(`  skipped: ${part}: ${eng.lacks[what]}`);
  return false;
}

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
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn(arg) in the page until it is truthy.
async function waitFor(page, fn, arg, timeout = 10000, what = String(fn)) {
  for (const t0 = Date.now(); ; await sleep(50)) {
    let v;
    try { v = await page.evaluate(fn, arg); } catch (e) { v = undefined; }
    if (v) return v;
    if (Date.now() - t0 > timeout) throw new Error('timed out waiting for ' + what + await thrown(page));
  }
}
// What the test page saw thrown, for a check that waited in vain.
async function thrown(page) {
  const e = await page.evaluate(() => (window.NubikTestHooks ? NubikTestHooks.errors : [])).catch(() => []);
  return e && e.length ? ' (thrown in the page: ' + e.join(' | ') + ')' : '';
}

const dump = (page) => page.evaluate(() => NubikPage.dump());
const stats = (page) => page.evaluate(() => NubikPage.stats());
const pageErrors = (page) => page.lines.filter((l) => l.startsWith('page error'));

// How far a load got that did not reach the first frame, from what the
// tests' server saw asked since `t0` and what the page itself can say of
// its state (no hooks of the page users load): the driver's navigation,
// the document and who answered it (the network or the service worker),
// the page's script, the app's code and module, its files, an animation
// frame. The first stage missing is named first.
async function whereStalled(page, t0, navMs) {
  const asked = srv0.seen.filter((r) => r.at >= t0);
  const said = asked.map((r) => `${r.path.replace(/^\/assets\//, 'a/')} +${r.at - t0}`);
  const state = await Promise.race([page.evaluate(() => new Promise((done) => {
    const nav = performance.getEntriesByType('navigation')[0];
    const sw = navigator.serviceWorker;
    const s = {
      href: location.href, ready: document.readyState, visible: document.visibilityState, focus: document.hasFocus(),
      controller: sw && sw.controller ? sw.controller.state : null,
      byWorker: !!(nav && nav.workerStart > 0), docMs: nav ? Math.round(nav.responseEnd) : null,
      pageScript: typeof window.NubikPage === 'object', module: typeof window.Module === 'object',
      code: !!(window.Module && window.Module.asm), called: !!(window.Module && window.Module.calledRun),
      files: !!window.nubikRunning, resources: performance.getEntriesByType('resource').length,
      frame: false, sinceStart: Math.round(performance.now()),
    };
    // A frame held for home pictures still to come, and those pictures.
    try { s.held = NubikPage.stats().held; } catch (e) { s.held = String(e); }
    // What the test page saw thrown.
    if (window.NubikTestHooks) s.errors = window.NubikTestHooks.errors;
    // An animation frame: a page the browser keeps from drawing gets none.
    requestAnimationFrame(() => { s.frame = true; done(s); });
    setTimeout(() => done(s), 1000);
  })).catch((e) => ({ error: e.message })), sleep(8000).then(() => ({ error: 'the page did not answer in 8 s' }))]);
  const st = state.error ? 'the page cannot be asked (' + state.error + ')'
    : !state.pageScript ? 'the page\'s script has not run'
      : !state.module || !state.code ? 'the app\'s module has not come'
        : !state.files ? 'the app\'s files are not in'
          : !state.called ? 'the app has not started'
            : !state.frame ? 'the browser gives the page no animation frame' : 'the app has drawn no first frame';
  return `stalled: ${st}; navigation returned after ${navMs} ms; page ${JSON.stringify(state)}; ` +
    `the server saw ${asked.length} requests: ${said.slice(0, 40).join(', ')}`;
}

// Loads the page and waits for the home scene's first frame.
async function load(page, url) {
  page.lines.length = 0;
  const t0 = Date.now();
  await page.goto(url);
  const navMs = Date.now() - t0;
  await waitFor(page, () => window.nubikFirstFrame !== undefined, null, 30000, 'the first frame')
    .catch(async (e) => {
      throw new Error(e.message + ': ' + page.lines.slice(-8).join(' | ') + '; ' + await whereStalled(page, t0, navMs));
    });
  const said = (await dump(page)).console;
  check(said.includes('create SCENE MENU'), 'no "create SCENE MENU" in the console: ' + said.join(' | '));
  await faultsSince(page, t0);
}
// Faults of the app's code that the page started it again after, since
// `t0` (Date.now()): printed, as the engine's, not the check's.
async function faultsSince(page, t0) {
  const f = await page.evaluate(() => sessionStorage.getItem('nubik-faults')).catch(() => null);
  for (const e of (f ? JSON.parse(f) : []).filter((x) => x.at >= t0))
    console.log(`  the app stopped on a fault and the page started it again: ${e.why}`);
}
async function reload(page) {
  page.lines.length = 0;
  const t0 = Date.now();
  await page.reload();
  const navMs = Date.now() - t0;
  await waitFor(page, () => window.nubikFirstFrame !== undefined, null, 30000, 'the first frame after the reload')
    .catch(async (e) => { throw new Error(e.message + '; ' + await whereStalled(page, t0, navMs)); });
}
// Waits for `ms` of the app's own frame clock (a loaded machine gives the
// app fewer frames than real time).
async function appMs(page, ms) {
  const until = (await dump(page)).clock.ms + ms;
  await waitFor(page, (t) => NubikPage.dump().clock.ms >= t, until, 30000, 'the app clock');
}

// Canvas units to the page's CSS pixels.
// The canvas keeps a shape from 3:4 to 9:16 (2:3 on a screen the device
// calls tall), centred, with bands where the page is of another shape.
function toPage(page, x, y) {
  const v = page.viewport();
  const own = v.height / v.width;
  const shape = Math.min(Math.max(own, 4 / 3), page.tall ? 1.5 : 16 / 9);
  let w = v.width, h = v.height, x0 = 0, y0 = 0;
  if (Math.abs(own - shape) > 0.002 * shape) {
    if (own > shape) { h = w * shape; y0 = (v.height - h) / 2; }
    else { w = h / shape; x0 = (v.width - w) / 2; }
  }
  return [x0 + x * w / 768, y0 + y * h / 1024];
}
async function tap(page, x, y, how = 'touch') {
  const [px, py] = toPage(page, x, y);
  if (how === 'touch') await page.tap(px, py);
  else await page.click(px, py);
}
async function waitScene(page, name) {
  const t0 = Date.now();
  for (;;) {
    const d = await dump(page);
    if (d.scene === name) return d;
    if (Date.now() - t0 > 5000) throw new Error(`scene ${d.scene}, not ${name}`);
    await sleep(50);
  }
}

const sameFrame = (r) => !r.size && r.mean < 3 && r.off < 0.01;

// A file that a script wrote in the page (screenshot or dump), as bytes.
async function readOut(page, name) {
  return Buffer.from(await page.evaluate((n) => {
    const b = NubikPage.readOut(n);
    let s = '';
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
    return btoa(s);
  }, name), 'base64');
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
const settled = (page) => waitFor(page, () => !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing,
  null, 20000, 'the saves');
const noteText = (page) => page.evaluate(() => {
  const el = document.getElementById('note');
  return getComputedStyle(el).display === 'flex' ? el.querySelector('p').textContent : '';
});
const NEEDS = ['levelSalute', 'levelFelicita', 'levelEnerigia', 'levelFame'];

// Faults of the browser's storage, run by a test page variant before the
// page's own scripts (srv.testPage({ init: [storageFaults] })) and switched by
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

// The headless app's frame of the home screen 30 frames after launch.
function headlessHome(name, w, h) {
  // A first start every time, as the page's fresh profile is.
  const docs = fs.mkdtempSync(path.join(WORK, name + '-docs-'));
  const ref = path.join(WORK, name + '-headless.png');
  execFileSync(NUBIK, ['--headless', '--docs', docs, '--screen', `${w}x${h}`, '--seed', '1', '--script', '-'],
    { input: `frames 30\nscreenshot ${ref}\n`, stdio: ['pipe', 'ignore', 'inherit'] });
  return fs.readFileSync(ref);
}

// The page with its clock held at frame 30, against the headless frame.
async function homeFrame(eng, page, label) {
  await load(page, appUrl(srv0, { hold: 30, seed: 1 }));
  await waitFor(page, () => window.nubikHeld === 30, null, 10000, 'frame 30');
  const d = await dump(page);
  check(d.frames === 30, 'frames ' + d.frames);
  // Its text is drawn: the console says nothing of fonts that cannot be read.
  check(!page.lines.some((l) => /font/.test(l)), 'console: ' + page.lines.filter((l) => /font/.test(l)).join(' | '));
  // The canvas alone: the page's banner about storage may lie over it.
  await page.evaluate(() => { document.getElementById('keep').style.display = 'none'; });
  const shot = await page.screenshot('#canvas');
  const file = label.replace(/ /g, '-');
  fs.writeFileSync(path.join(WORK, `${eng.name}-${file}-web.png`), shot);
  const r = compare(shot, headlessHome(file, 768, 1024));
  check(!r.size, 'sizes differ: ' + JSON.stringify(r.size));
  console.log(`  web ${label} vs headless: mean difference ${r.mean.toFixed(2)}/255, ${(r.off * 100).toFixed(2)} % of pixels off`);
  check(sameFrame(r), `the ${label} is not the headless frame: ` + JSON.stringify(r));
  return d;
}
let srv0 = null;  // the server, for homeFrame

// The asset files of the home screen's set for a screen of that density
// (files.json's "menu" set, "@2x" twins on dense screens only), and every
// file a screen of that density fetches.
function assetSets(dense) {
  const list = JSON.parse(fs.readFileSync(path.join(DIST, 'files.json'), 'utf8')).files
    .filter((f) => !f.density || (f.density === 2) === dense);
  const home = list.filter((f) => (f.scenes || [])[0] === 'menu');
  return { home: new Set(home.map((f) => '/assets/' + f.path)), homeBytes: home.reduce((n, f) => n + f.size, 0),
           first: new Set(home.filter((f) => f.first).map((f) => '/assets/' + f.path)),
           list, sizes: new Map(list.map((f) => ['/assets/' + f.path, f.size])) };
}
// What the page asked for before its first frame (its own resource timing).
const fetchedBeforeFirstFrame = (page) => page.evaluate(() => performance.getEntriesByType('resource')
  .filter((e) => e.startTime < window.nubikFirstFrame).map((e) => decodeURIComponent(new URL(e.name).pathname)));
// The bar's keys that lead to a scene, in canvas units.
const SCENE_KEYS = [['scena_corsa', 688, 562], ['scena_rotolo', 688, 682], ['scena_dorme', 594, 944],
  ['scena_dance', 454, 940], ['scena_puzzle', 680, 90], ['scena_auguri', 340, 64]];
const veilUp = (page) => page.evaluate(() => getComputedStyle(document.getElementById('veil')).display === 'flex');
// Loads the page with the answers to every asset file outside the home
// screen's set held back until release() (and, with `fail`, those that
// fail(path) names failed instead while it says so).
function holdLater(srv, dense, fail = () => false) {
  const { home } = assetSets(dense);
  let release = null;
  const held = new Promise((ok) => { release = ok; });
  srv.rule((p) => (fail(p) ? 'fail' : p.startsWith('/assets/') && !home.has(p) ? held : null));
  return release;
}

const checks = {
  // The home scene on the canvas is the headless software renderer's frame
  // of the same moment (30 frames after launch, the same seed).
  async frame(eng) {
    const b = await eng.open(path.join(WORK, eng.name + '-frame'));
    try {
      const d = await homeFrame(eng, b.page, 'frame');
      check(d.renderer === 'webgl', 'drawn by ' + d.renderer);
    } finally {
      await b.close();
    }
  },

  // Without WebGL (turned off in Chromium and WebKit; headless Firefox has
  // none) the page draws with the headless app's software renderer on a
  // 2D canvas: the home frame and the tour's screenshots are the headless
  // ones, no "cannot draw" note comes, and a frame repaints only the
  // rectangle that changed.
  async fallback(eng, srv) {
    const opts = { webgl: false, headless: true };
    const b = await eng.open(path.join(WORK, eng.name + '-fallback'), opts);
    try {
      const d = await homeFrame(eng, b.page, 'software frame');
      check(d.renderer === 'software', 'drawn by ' + d.renderer);
      check(await b.page.evaluate(() => getComputedStyle(document.getElementById('note')).display) !== 'flex',
        'a note: ' + await b.page.evaluate(() => document.querySelector('#note p').textContent));
      await load(b.page, appUrl(srv));
      await appMs(b.page, 500);
      const areas = [];
      for (let i = 0; i < 20; i++) {
        const g = (await dump(b.page)).gl;
        areas.push(g.repainted);
        await sleep(30);
      }
      console.log(`  pixels repainted per frame on the home screen: ${Math.min(...areas)} to ${Math.max(...areas)}`);
      check(areas.some((a) => a > 0 && a < 768 * 1024 / 2), 'no partial repaint: ' + areas);
    } finally {
      await b.close();
    }
    await checks.script(eng, srv, Object.assign({ tag: '-software', renderer: 'software' }, opts));
  },

  // A WebGL context the browser takes away and gives back is drawn on
  // again at once, the scene and its clock as they were (held at frame 30:
  // the headless frame); one that does not come back within a few seconds
  // gives way to the software renderer, on the same frame.
  async lostcontext(eng) {
    const b = await eng.open(path.join(WORK, eng.name + '-lost'));
    const lose = (how) => b.page.evaluate((how) => {
      const ext = document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context');
      if (!ext) return false;
      if (how === 'lose') ext.loseContext(); else ext.restoreContext();
      window.nubikLoseContext = ext;
      return true;
    }, how);
    try {
      await homeFrame(eng, b.page, 'frame');
      if (!await lose('lose')) throw new Skip('no WEBGL_lose_context in this browser');
      await waitFor(b.page, () => NubikPage.dump().contextLosses === 1, null, 5000, 'the loss');
      await b.page.evaluate(() => window.nubikLoseContext.restoreContext());
      await waitFor(b.page, () => NubikPage.dump().contextRestores === 1, null, 5000, 'the restore');
      await sleep(300);
      await b.page.evaluate(() => { document.getElementById('keep').style.display = 'none'; });
      let r = compare(await b.page.screenshot('#canvas'), headlessHome('frame', 768, 1024));
      let d = await dump(b.page);
      console.log(`  after the restore: mean difference ${r.mean.toFixed(2)}/255, renderer ${d.renderer}, frame ${d.frames}`);
      check(d.renderer === 'webgl' && d.frames === 30 && d.scene === 'menu' && sameFrame(r), 'after the restore: ' + JSON.stringify(r));
      await b.page.evaluate(() => window.nubikLoseContext.loseContext());
      await waitFor(b.page, () => NubikPage.dump().renderer === 'software', null, 10000, 'the software renderer');
      await sleep(300);
      r = compare(await b.page.screenshot('#canvas'), headlessHome('frame', 768, 1024));
      d = await dump(b.page);
      console.log(`  not restored, in software: mean difference ${r.mean.toFixed(2)}/255, frame ${d.frames}`);
      check(d.frames === 30 && sameFrame(r), 'in software after the loss: ' + JSON.stringify(r));

      // The pictures live on the GPU alone: a scene left (its files let
      // go) and opened again after a loss at home has them loaded again
      // from the page, as they were.
      await load(b.page, appUrl(srv0));
      await appMs(b.page, 300);
      const sleepScene = async () => {
        await tap(b.page, 594, 944, 'touch');
        await waitScene(b.page, 'scena_dorme');
        await appMs(b.page, 500);
        return b.page.screenshot('#canvas');
      };
      const first = await sleepScene();
      await tap(b.page, 80, 60, 'touch');
      await waitScene(b.page, 'menu');
      await appMs(b.page, 300);
      await b.page.evaluate(() => {
        window.nubikLoseContext = document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context');
        window.nubikLoseContext.loseContext();
      });
      await waitFor(b.page, () => NubikPage.dump().contextLosses === 1, null, 5000, 'the loss at home');
      await b.page.evaluate(() => window.nubikLoseContext.restoreContext());
      await waitFor(b.page, () => NubikPage.dump().contextRestores === 1, null, 5000, 'the restore at home');
      const again = compare(first, await sleepScene());
      d = await dump(b.page);
      const st = await stats(b.page);
      console.log(`  the sleep scene opened again after a loss at home, against its first frame: ` +
        `mean difference ${again.mean.toFixed(2)}/255; ${st.pictures.loaded} pictures loaded into textures`);
      check(d.renderer === 'webgl' && sameFrame(again), 'the sleep scene after the loss: ' + JSON.stringify(again));
      // Lost and given back inside the scene, while it lets pictures go
      // from one frame to the next: it draws on, on WebGL.
      await lose('lose');
      await waitFor(b.page, () => NubikPage.dump().contextLosses === 2, null, 5000, 'the loss in the scene');
      await b.page.evaluate(() => window.nubikLoseContext.restoreContext());
      await waitFor(b.page, () => NubikPage.dump().contextRestores === 2, null, 5000, 'the restore in the scene');
      const before = d.frames;
      await appMs(b.page, 500);
      d = await dump(b.page);
      console.log(`  lost and given back in the sleep scene: renderer ${d.renderer}, frames ${before} -> ${d.frames}`);
      check(d.renderer === 'webgl' && d.scene === 'scena_dorme' && d.frames > before && !pageErrors(b.page).length,
        'in the scene after the loss: ' + JSON.stringify({ renderer: d.renderer, scene: d.scene, frames: d.frames }) + ' ' + pageErrors(b.page).join(' | '));
      const said = d.console.filter((c) => /cannot/.test(c));
      check(!said.length && !st.pictures.failed && !pageErrors(b.page).length,
        'console: ' + said.concat(pageErrors(b.page)).join(' | '));
    } finally {
      await b.close();
    }
  },

  // What a phone's browser is expected to let a game do: no zoom by
  // pinch or double tap, no long-press menu or selection, no gesture
  // events reaching the browser; the canvas fills the visible area; a
  // phone held sideways shows the "turn your phone" picture; where the
  // browser does not keep the storage for good, a banner says once how to
  // keep her progress.
  async phone(eng, srv) {
    const dir = path.join(WORK, eng.name + '-phone');
    let b = await eng.open(dir, { viewport: { width: 320, height: 568 }, dpr: 1, userAgent: IPHONE });
    try {
      const page = b.page;
      await load(page, appUrl(srv));
      const refused = await page.evaluate(() => ['dblclick', 'contextmenu', 'gesturestart', 'selectstart'].filter((type) => {
        const e = new Event(type, { bubbles: true, cancelable: true });
        document.getElementById('canvas').dispatchEvent(e);
        return e.defaultPrevented;
      }));
      check(refused.length === 4, 'let through to the browser: ' + refused);
      const fit = await page.evaluate(() => {
        const c = document.getElementById('canvas'), st = getComputedStyle(c), r = c.getBoundingClientRect();
        return { w: r.width, h: r.height, iw: innerWidth, ih: innerHeight, touch: st.touchAction, turn: getComputedStyle(document.getElementById('turn')).display,
                 coarse: matchMedia('(pointer: coarse)').matches };
      });
      check(Math.abs(fit.w - fit.iw) < 1 && Math.abs(fit.h - fit.ih) < 1 && fit.touch === 'none' && fit.turn === 'none', 'the canvas: ' + JSON.stringify(fit));
      const keep = await waitFor(page, () => NubikPage.stats().keep.persisted !== null && NubikPage.stats().keep, null, 10000, 'the storage answer');
      const shown = () => page.evaluate(() => getComputedStyle(document.getElementById('keep')).display === 'block');
      console.log(`  storage kept for good: ${keep.persisted}${keep.asked ? '' : ' (no navigator.storage.persist)'}`);
      check(await shown() === !keep.persisted, 'the banner on the first visit: ' + JSON.stringify(keep));
      await tap(page, 384, 800);  // a touch passes the banner
      await reload(page);
      await waitFor(page, () => NubikPage.stats().keep.persisted !== null, null, 10000, 'the storage answer');
      check(!(await shown()), 'the banner came again');
      // Sideways: the picture instead of the scene.
      if (!fit.coarse) {
        console.log('  skipped: the phone on its side: this browser reports no coarse pointer, so it is not a phone');
        return;
      }
      await b.close();
      b = await eng.open(dir + '-side', { viewport: { width: 568, height: 320 }, dpr: 1, userAgent: IPHONE });
      await load(b.page, appUrl(srv));
      check(await b.page.evaluate(() => getComputedStyle(document.getElementById('turn')).display) === 'flex', 'no picture on its side');
    } finally {
      await b.close();
    }
  },

  // A frame is drawn only when it changed: on the help page, still once
  // its keys have come, a second of the app's clock draws nothing, while
  // the home screen keeps drawing its animation; the same page told to
  // draw every frame whole (the yardstick of the benchmark) draws.
  async redraws(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-redraws'));
    const presents = async () => { const d = await dump(page); return [d.frames, d.gl.presents]; };
    try {
      await load(page, appUrl(srv));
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
      await load(page, appUrl(srv, { fullRedraw: true }));
      await tap(page, 70, 782);
      await appMs(page, 1000);
      [f0, p0] = await presents();
      await appMs(page, 1000);
      [f1, p1] = await presents();
      // An animation frame steps at most 4 frames, and draws each time it steps.
      check(p1 - p0 >= Math.ceil((f1 - f0) / 4), `help page, drawing every frame: ${p1 - p0} of ${f1 - f0} drawn`);
    } finally {
      await close();
    }
  },

  // A still screen sleeps: on the help page, where nothing drawn changes,
  // the app steps no frame while nothing is due (the pet's animation goes
  // on unseen behind the page, so it wakes now and then). A click a few
  // frames into such a sleep wakes it at once: the frames it slept through
  // are stepped first, so that the click comes after them, and the next
  // page shows before the sleep would have ended. The click is the page's
  // own mouse events, sent in the page so that its moment is known.
  async sleeps(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-sleeps'));
    try {
      await load(page, appUrl(srv));
      await tap(page, 70, 782);  // the help key
      await appMs(page, 500);
      const [ax, ay] = toPage(page, 663, 993);  // the arrow to the next page
      const r = await page.evaluate(([ax, ay]) => new Promise((done) => {
        const FRAME = 1000 / 60, d = () => NubikPage.dump(), t0 = performance.now();
        const shown = (s) => s.objects.some((o) => o.name === 'helpPage2' && o.visible);
        const click = () => {
          const at = { clientX: ax, clientY: ay, button: 0, bubbles: true };
          document.getElementById('canvas').dispatchEvent(new MouseEvent('mousedown', at));
          window.dispatchEvent(new MouseEvent('mouseup', at));
        };
        const wait = () => {
          if (performance.now() - t0 > 15000) { done({ error: 'never asleep with 8 frames to go' }); return; }
          const s = d();
          if (!s.asleep || s.quiet < 8) { setTimeout(wait, 1); return; }
          const sleep = { frames: s.frames, quiet: s.quiet, sleeps: s.sleeps, start: performance.now(), stepped: 0 };
          const watch = () => {
            const w = d(), ms = performance.now() - sleep.start;
            if (w.sleeps !== sleep.sleeps || !w.asleep) { setTimeout(wait, 1); return; }  // over early: the next one
            sleep.stepped = Math.max(sleep.stepped, w.frames - sleep.frames);
            if (ms < 3 * FRAME) { setTimeout(watch, 1); return; }
            click();
            const turn = () => {
              const t = d();
              if (!shown(t)) {
                if (performance.now() - sleep.start > 5000) { done({ error: 'the click turned no page' }); return; }
                setTimeout(turn, 1);
                return;
              }
              const down = t.touches.filter((x) => x.phase === 'began' && x.id === 1).pop();
              done(Object.assign(sleep, { clickMs: ms, touchFrame: down && down.frame, turnFrames: t.frames,
                                          turnMs: performance.now() - sleep.start - ms }));
            };
            turn();
          };
          watch();
        };
        wait();
      }), [ax, ay]);
      check(!r.error, r.error);
      console.log(`  asleep for ${r.quiet} frames: ${r.stepped} stepped in ${r.clickMs.toFixed(0)} ms; the click then ` +
                  `handed on after frame ${r.touchFrame - r.frames} of the sleep, the page turned ${r.turnMs.toFixed(0)} ms later`);
      check(r.stepped === 0, `asleep, the app stepped ${r.stepped} frames`);
      check(r.touchFrame >= r.frames + Math.floor(r.clickMs * 60 / 1000),
        `the click came before the frames slept through: handed on after frame ${r.touchFrame - r.frames} of the sleep, ` +
        `${r.clickMs.toFixed(0)} ms into it`);
      check(r.turnFrames < r.frames + r.quiet, `the page turned only at frame ${r.turnFrames - r.frames} of a ${r.quiet}-frame sleep`);
    } finally {
      await close();
    }
  },

  // A still screen wakes only when something is due: on the help page, with
  // Nubik's idle cycle going on hidden behind it (a sequence, then a pause
  // of 1 to 1.5 s), the page's animation frames and timers that run (counted
  // by a test page that wraps both before the page starts) stay few. Without
  // sound every wake is counted; with the home music playing, its mixing
  // runs from a timer, and the animation frames alone are counted. The app
  // still wakes to step her cycle on.
  async wakes(eng, srv) {
    const countWakes = () => {
      const w = window.nubikTestWakes = { frames: [], timers: [] };
      const raf = window.requestAnimationFrame, st = window.setTimeout;
      window.requestAnimationFrame = function (fn) {
        return raf.call(window, (t) => { w.frames.push(performance.now()); fn(t); });
      };
      window.setTimeout = function (fn, ms, ...rest) {
        if (typeof fn !== 'function') return st.call(window, fn, ms, ...rest);
        return st.call(window, (...a) => { w.timers.push(performance.now()); fn(...a); }, ms, ...rest);
      };
    };
    const silent = () => { window.AudioWorkletNode = undefined; };
    const SECONDS = 5;
    // Her cycle has two moments due in some 2 to 4 s (the end of a sequence
    // of 1 s or more, the end of the pause); a wake is a timer and an
    // animation frame or two.
    const failed = [];
    for (const [label, init, most] of [['silent', [countWakes, silent], 4], ['music playing', [countWakes], 2.5]]) {
      const { page, close } = await eng.open(path.join(WORK, eng.name + '-wakes-' + label.replace(/ /g, '-')));
      try {
        await load(page, appUrl(srv, { page: srv.testPage({ init }) }));
        await waitFor(page, () => NubikPage.stats().loading.laterDone, null, 60000, 'the background files');
        await tap(page, 70, 782);  // the help key
        await appMs(page, 1000);
        const playing = (await stats(page)).audio.state === 'running' && (await stats(page)).audio.sent > 0;
        const d0 = await dump(page);
        check(d0.objects.some((o) => o.name === 'helpPage1' && o.visible), 'the help page is not open');
        const c0 = await page.evaluate(() => [nubikTestWakes.frames.length, nubikTestWakes.timers.length, performance.now()]);
        await sleep(SECONDS * 1000);
        const c1 = await page.evaluate(() => [nubikTestWakes.frames.length, nubikTestWakes.timers.length, performance.now()]);
        const d1 = await dump(page);
        const s = (c1[2] - c0[2]) / 1000, frames = (c1[0] - c0[0]) / s, timers = (c1[1] - c0[1]) / s;
        console.log(`  help page, ${label}${label === 'silent' || playing ? '' : ' (no sound came out)'}: ` +
                    `${frames.toFixed(1)} animation frames and ${timers.toFixed(1)} timers a second, ` +
                    `${d1.sleeps - d0.sleeps} sleeps, ${d1.frames - d0.frames} frames stepped in ${s.toFixed(1)} s`);
        const woke = label === 'silent' ? frames + timers : frames;
        if (woke > most) failed.push(`${label}: the still help page woke ${woke.toFixed(1)} times a second (at most ${most})`);
        // Not a page that stopped: it slept, and woke to step her cycle on.
        if (!(d1.sleeps > d0.sleeps && d1.clock.ms - d0.clock.ms >= 1000))
          failed.push(`${label}: ${d1.sleeps - d0.sleeps} sleeps, the app's clock went ${d1.clock.ms - d0.clock.ms} ms in ${s.toFixed(1)} s`);
        check(d1.objects.some((o) => o.name === 'helpPage1' && o.visible), `${label}: the help page went`);
      } finally {
        await close();
      }
    }
    check(!failed.length, failed.join('; '));
  },

  // Music on a still screen: the help page, with the home music playing,
  // wakes the page only now and then (the sound is mixed seconds ahead),
  // yet what the worklet plays over the whole still stretch is exactly the
  // samples the app sent, in order, with no gap or repeat, and the click of
  // a page turned after it starts at once, not behind the sound mixed
  // ahead: the sound mixed past the touch's frame is taken back and mixed
  // again with the click from that frame on. The test page wraps the
  // page's AudioWorkletNode before the page starts: it keeps a copy of
  // every block and take-back sent to the worklet, and records what the
  // worklet plays through a worklet of the test's own.
  async stillmusic(eng, srv) {
    const listen = () => {
      const T = window.nubikTestSound = { sent: [], cuts: [], ctx: null, rec: null, frames: 0, timers: 0 };
      const raf = window.requestAnimationFrame, st = window.setTimeout;
      window.requestAnimationFrame = function (fn) { return raf.call(window, (t) => { T.frames++; fn(t); }); };
      window.setTimeout = function (fn, ms, ...rest) {
        if (typeof fn !== 'function') return st.call(window, fn, ms, ...rest);
        return st.call(window, (...a) => { T.timers++; fn(...a); }, ms, ...rest);
      };
      const Node = window.AudioWorkletNode;
      if (!Node) return;
      const code = `registerProcessor('test-recorder', class extends AudioWorkletProcessor {
        constructor() {
          super();
          this.buf = null;
          this.port.onmessage = (e) => {
            if (e.data === 'start') { this.buf = new Float32Array(sampleRate * 8); this.n = 0; this.from = -1; }
            else this.port.postMessage({ from: this.from, got: this.buf.slice(0, this.n) });
          };
        }
        process(inputs) {
          const x = inputs[0] && inputs[0][0];
          if (!this.buf || !x) return true;
          if (this.from < 0) this.from = currentFrame;
          const k = Math.min(x.length, this.buf.length - this.n);
          this.buf.set(x.subarray(0, k), this.n);
          this.n += k;
          return true;
        }
      });`;
      window.AudioWorkletNode = function (ctx, name, opts) {
        const node = new Node(ctx, name, opts);
        if (name !== 'nubik-out') return node;
        T.ctx = ctx;
        const post = node.port.postMessage.bind(node.port);
        node.port.postMessage = (m, moved) => {
          if (m && m.pcm) T.sent.push({ at: m.at, left: m.pcm.filter((v, i) => !(i & 1)) });
          else if (m && m.cut !== undefined) T.sent.push({ cut: m.cut });
          return post(m, moved);
        };
        ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' }))).then(() => {
          T.rec = new Node(ctx, 'test-recorder', { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
          node.connect(T.rec);
          T.rec.connect(ctx.destination);
        });
        return node;
      };
      window.AudioWorkletNode.prototype = Node.prototype;
    };
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-stillmusic'));
    try {
      await load(page, appUrl(srv, { page: srv.testPage({ init: [listen] }) }));
      await waitFor(page, () => NubikPage.stats().loading.laterDone, null, 60000, 'the background files');
      await tap(page, 70, 782);  // the help key: the touch lets sound out
      await waitFor(page, () => nubikTestSound.rec && NubikPage.stats().audio.peak > 0.01, null, 10000, 'the music');
      await appMs(page, 1000);
      const rate = await page.evaluate(() => nubikTestSound.ctx.sampleRate);
      const c0 = await page.evaluate(() => {
        const T = nubikTestSound;
        T.rec.port.postMessage('start');
        return { frames: T.frames, timers: T.timers, t: performance.now(), d: NubikPage.dump(), st: NubikPage.stats().audio };
      });
      await sleep(4000);
      const [ax, ay] = toPage(page, 663, 993);  // the arrow to the next page: a click sound
      const c1 = await page.evaluate(([ax, ay]) => {
        const T = nubikTestSound, at = { clientX: ax, clientY: ay, button: 0, bubbles: true };
        const r = { frames: T.frames, timers: T.timers, t: performance.now(), d: NubikPage.dump() };
        r.touchFrame = Math.round(T.ctx.currentTime * T.ctx.sampleRate);
        r.sentBefore = T.sent.length;
        document.getElementById('canvas').dispatchEvent(new MouseEvent('mousedown', at));
        window.dispatchEvent(new MouseEvent('mouseup', at));
        return r;
      }, [ax, ay]);
      await sleep(600);
      const r = await page.evaluate(async (sentBefore) => {
        const T = nubikTestSound;
        const rec = await new Promise((ok) => { T.rec.port.onmessage = (e) => ok(e.data); T.rec.port.postMessage('give'); });
        // What the app meant to be heard, by its frame count: every block
        // in order, a take-back cutting what lies past it; and the same
        // as it stood before the touch.
        const build = (events) => {
          const out = [];
          for (const e of events) {
            if (e.cut !== undefined) { out.length = Math.min(out.length, e.cut); continue; }
            for (let i = 0; i < e.left.length; i++) out[e.at + i] = e.left[i];
          }
          return out;
        };
        const meant = build(T.sent), before = build(T.sent.slice(0, sentBefore));
        const cut = T.sent.slice(sentBefore).find((e) => e.cut !== undefined);
        const got = rec.got;
        // Where the recording starts in the app's count.
        let start = -1;
        for (let i = 0; i + 256 < meant.length && start < 0; i++) {
          let k = 0;
          while (k < 256 && meant[i + k] === got[k]) k++;
          if (k === 256) start = i;
        }
        if (start < 0) return { error: 'the recording matches nothing that was sent', n: got.length, sent: T.sent.length };
        let wrong = -1;
        for (let k = 0; k < got.length && wrong < 0; k++) if (got[k] !== meant[start + k]) wrong = k;
        // The click: the first frame the touch changed; with nothing taken
        // back, no earlier than the end of what was mixed before it.
        let click = -1;
        for (let i = cut ? cut.cut : 0; i < before.length && click < 0; i++) if (meant[i] !== before[i]) click = i;
        if (click < 0) click = before.length;
        return { start, n: got.length, wrong, wrongAt: wrong < 0 ? 0 : start + wrong, from: rec.from, cut: cut && cut.cut,
                 click, clickFrame: click < 0 ? -1 : rec.from + (click - start), ahead: before.length - (cut ? cut.cut : 0),
                 underruns: NubikPage.stats().audio.underruns, dropped: NubikPage.stats().audio.dropped };
      }, c1.sentBefore);
      const s = (c1.t - c0.t) / 1000, woke = (c1.frames - c0.frames + c1.timers - c0.timers) / s;
      console.log(`  still help page with music: ${((c1.frames - c0.frames) / s).toFixed(1)} animation frames and ` +
                  `${((c1.timers - c0.timers) / s).toFixed(1)} timers a second, ${c1.d.sleeps - c0.d.sleeps} sleeps in ${s.toFixed(1)} s`);
      check(!r.error, r.error + ' ' + JSON.stringify(r));
      console.log(`  ${(r.n / rate).toFixed(2)} s played as sent (from the app's frame ${r.start}); at the touch ` +
                  `${(r.ahead / rate).toFixed(2)} s were mixed ahead and taken back from ${r.cut}; the click was heard ` +
                  `${((r.clickFrame - c1.touchFrame) / rate * 1000).toFixed(0)} ms after the touch`);
      check(woke <= 3, `the still help page with music woke ${woke.toFixed(1)} times a second`);
      check(c1.d.sleeps > c0.d.sleeps, 'no sleep on the still help page');
      check(r.n > 4 * rate, `only ${(r.n / rate).toFixed(2)} s recorded`);
      check(r.wrong < 0, `what played is not what was sent from ${(r.wrong / rate).toFixed(3)} s into the recording ` +
                         `(the app's frame ${r.wrongAt}; the worklet: ${r.underruns} underruns, ${r.dropped} frames dropped ` +
                         `as late; what the page had sent and the worklet played when the recording began: ` +
                         `${c0.st.sent}, ${c0.st.played})`);
      // Between the touch and the click lies only what the worklet had
      // queued to play by then, as on a screen that moves (at most a
      // quarter of a second: it drops what lies further behind).
      const ms = (r.clickFrame - c1.touchFrame) / rate * 1000;
      const queued = (r.cut - (r.start + c1.touchFrame - r.from)) / rate * 1000;
      console.log(`  the worklet had ${queued.toFixed(0)} ms queued before the frame of the touch`);
      check(r.cut !== undefined && r.click === r.cut, `the click starts at the app's frame ${r.click}, ` +
            (r.cut === undefined ? 'nothing was taken back' : `the take-back at ${r.cut}`));
      check(ms >= 0 && ms <= 250, `the click was heard ${ms.toFixed(0)} ms after the touch`);
    } finally {
      await close();
    }
  },

  // The browser's back (its button, or the system's gesture) and Escape
  // act as the scene's back key: from her sleep, a game or the help page
  // to the home screen, without leaving the app; an open alert closes
  // first, as its last button. On the home screen, with no back key,
  // back leaves the page as it would any other.
  async back(eng, srv) {
    const noCamera = () => {
      if (navigator.mediaDevices) navigator.mediaDevices.enumerateDevices = () => Promise.resolve([]);
    };
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-back'));
    const press = { back: () => page.back(), Escape: () => page.key('Escape') };
    const alertShown = () => page.evaluate(() => getComputedStyle(document.getElementById('dialog')).display === 'flex');
    const helpShown = async () => (await dump(page)).objects.some((o) => o.name === 'helpClose');
    if (eng.lacks.systemBack) console.log(`  the browser's back: ${eng.lacks.systemBack}`);
    try {
      await load(page, appUrl(srv, { page: srv.testPage({ init: [noCamera] }) }));
      const first = await page.evaluate(() => window.nubikFirstFrame);
      // [the way, the key that opens it, the scene it opens]
      for (const [way, x, y, scene] of [['back', 594, 944, 'scena_dorme'], ['Escape', 688, 562, 'scena_corsa'],
        ['back', 454, 944, 'scena_dance'], ['Escape', 70, 782, 'help'], ['back', 70, 782, 'help']]) {
        await tap(page, x, y);
        if (scene === 'help') await waitFor(page, () => NubikPage.dump().objects.some((o) => o.name === 'helpClose'), null, 5000, 'the help page');
        else await waitScene(page, scene);
        await appMs(page, 200);
        await press[way]();
        await waitScene(page, 'menu');
        if (scene === 'help') await waitFor(page, () => !NubikPage.dump().objects.some((o) => o.name === 'helpClose'), null, 5000, `${way} closing the help page`);
        check(await page.evaluate(() => window.nubikFirstFrame) === first, `${way} from ${scene}: the page was loaded again`);
      }
      // The card with no camera: its camera key opens an alert, which the
      // back closes (the card stays); then back leaves the card.
      await tap(page, 340, 62);
      await waitScene(page, 'scena_auguri');
      await appMs(page, 300);
      await tap(page, 499, 874);
      await waitFor(page, () => getComputedStyle(document.getElementById('dialog')).display === 'flex', null, 5000, 'the alert');
      await press.back();
      await waitFor(page, () => !NubikPage.dump().alertOpen, null, 5000, 'the alert answered');
      check(!(await alertShown()) && (await dump(page)).scene === 'scena_auguri', 'back with the alert open: ' + (await dump(page)).scene);
      await appMs(page, 200);
      await press.Escape();
      await waitScene(page, 'menu');
      const s = await stats(page);
      check(s.back.taken === 7 && s.back.left === 0 && !(await helpShown()), 'backs taken: ' + JSON.stringify(s.back));
      // Home: back goes to where the page was opened from.
      await press.back().catch(() => {});
      await waitFor(page, () => location.href === 'about:blank', null, 5000, 'back from the home screen leaving the page')
        .catch(async (e) => { throw new Error(e.message + ': at ' + await page.evaluate(() => location.href).catch(() => '?')); });
    } finally {
      await close();
    }
  },

  // The screen is kept on while she sleeps and during a game against the
  // clock, let go on the way home, and asked for again when the page is
  // shown after being hidden (the browser lets go of it then) where the
  // scene stays through a suspend (the dance does; her sleep and the other
  // games end at one). The wake lock is at first a stand-in put in by a
  // test page (the checks hide the page only in its own eyes, and an
  // engine's own lock would stay): it grants every request and lets go
  // when the page is hidden, as browsers do. The engine's own is then taken on
  // the page users load; a browser without one is told of once in the
  // console, and she sleeps all the same.
  async awake(eng, srv) {
    const wakeLock = () => {
      const locks = window.nubikTestLocks = { asked: 0, held: [] };
      const lock = () => {
        const l = new EventTarget();
        l.released = false;
        l.type = 'screen';
        l.release = () => {
          if (!l.released) { l.released = true; locks.held = locks.held.filter((x) => x !== l); l.dispatchEvent(new Event('release')); }
          return Promise.resolve();
        };
        return l;
      };
      Object.defineProperty(navigator, 'wakeLock', { configurable: true, value: { request: () => {
        locks.asked++;
        if (document.visibilityState !== 'visible') return Promise.reject(new DOMException('hidden', 'NotAllowedError'));
        const l = lock();
        locks.held.push(l);
        return Promise.resolve(l);
      } } });
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'hidden') locks.held.slice().forEach((l) => l.release());
      }, true);
    };
    const setHidden = (hidden) => page.evaluate((hidden) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    const held = () => page.evaluate(() => window.nubikTestLocks.held.length);
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-awake'));
    try {
      await load(page, appUrl(srv, { page: srv.testPage({ init: [wakeLock] }) }));
      check(await held() === 0, 'the screen kept on at home');
      // [the key, its scene, what hiding the page does: nothing, the scene
      // stays; "leaves", the scene's suspend handler goes home]
      for (const [x, y, scene, hide] of [[594, 944, 'scena_dorme', ''], [454, 944, 'scena_dance', 'stays'],
        [688, 682, 'scena_rotolo', 'leaves']]) {
        await tap(page, x, y);
        await waitScene(page, scene);
        await waitFor(page, () => window.nubikTestLocks.held.length === 1, null, 5000, `the screen kept on in ${scene}`);
        await appMs(page, 200);
        if (hide) {
          await setHidden(true);
          check(await held() === 0 && (await dump(page)).suspended, 'hidden: ' + await held());
          await setHidden(false);
        }
        if (hide === 'stays')
          await waitFor(page, () => window.nubikTestLocks.held.length === 1, null, 5000, `the screen kept on again in ${scene}`);
        if (hide !== 'leaves') await page.back();
        await waitScene(page, 'menu');
        await appMs(page, 200);
        check(await held() === 0, `the screen kept on after ${scene}`);
      }
      const s = await stats(page);
      check(s.awake.taken === 4 && s.awake.released === 4 && !s.awake.warned, 'the wake lock: ' + JSON.stringify(s.awake) +
        ', asked ' + await page.evaluate(() => window.nubikTestLocks.asked));
      // The engine's own, on the page users load.
      await load(page, appUrl(srv));
      await tap(page, 594, 944);
      await waitScene(page, 'scena_dorme');
      if (can(eng, 'wakeLock', 'the engine\'s own wake lock'))
        await waitFor(page, () => NubikPage.stats().awake.held, null, 5000, 'the engine\'s own wake lock');
      // A browser without one: said once, and she sleeps all the same.
      const none = () => Object.defineProperty(navigator, 'wakeLock', { configurable: true, value: undefined });
      await load(page, appUrl(srv, { page: srv.testPage({ init: [none] }) }));
      const warnings = () => page.lines.filter((l) => l.startsWith('screen: the screen cannot be kept on'));
      for (let i = 0; i < 2; i++) {
        await tap(page, 594, 944);
        await waitScene(page, 'scena_dorme');
        await appMs(page, 300);
        await page.back();
        await waitScene(page, 'menu');
      }
      check((await stats(page)).awake.warned, 'not told: ' + JSON.stringify((await stats(page)).awake));
      if (can(eng, 'consoleLines', 'the warning\'s console line'))
        check(warnings().length === 1, 'warnings: ' + warnings().join(' | '));
    } finally {
      await close();
    }
  },

  // On a phone with a notch and a home indicator the controls stay out of
  // their bands: the canvas is fitted into what the safe area leaves (the
  // bands show the backdrop), so that the back keys, the card's microphone
  // and play keys and the jigsaw's arrows lie inside it, and a touch on a
  // back key there takes her home. No engine here has a notch: a test page
  // gives the safe area's edges in the device's place (47 px at the top,
  // 34 at the bottom, a notched phone's) on a 9:16 screen, which the
  // canvas would otherwise fill to its edges.
  async safearea(eng, srv) {
    const notch = () => {
      const st = document.createElement('style');
      st.textContent = '#safe { padding: 47px 0 34px 0 !important; }';
      document.head.appendChild(st);
    };
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-safearea'), { viewport: { width: 360, height: 640 }, dpr: 1 });
    // Canvas units to the page's CSS pixels, where the app shows the canvas.
    const at = (v, x, y) => [v.x + x * v.w / 768, v.y + y * v.h / 1024];
    const find = async (name) => {
      const d = await dump(page), o = d.objects.find((x) => x.name === name && x.visible);
      check(o, 'no ' + name);
      const [x0, y0] = at(d.viewport, o.bounds[0], o.bounds[1]), [x1, y1] = at(d.viewport, o.bounds[2], o.bounds[3]);
      return { top: y0, bottom: y1, x: (x0 + x1) / 2, y: (y0 + y1) / 2, page: d.viewport.page };
    };
    const touch = (o) => (eng.lacks.touch ? page.click(o.x, o.y) : page.tap(o.x, o.y));
    try {
      await load(page, appUrl(srv, { page: srv.testPage({ init: [notch] }) }));
      // [the key there, its scene, its controls by name]
      for (const [there, scene, names] of [['scena_dorme', 'scena_dorme', ['backKey']],
        ['scena_auguri', 'scena_auguri', ['backKey', 'micBtn', 'playBtn']], ['puzzleIcon', 'scena_puzzle', ['backKey', 'nextArrow', 'homePuls']]]) {
        await touch(await find(there));
        await waitScene(page, scene);
        await appMs(page, 300);
        for (const name of names) {
          const o = await find(name), h = o.page[1];
          check(o.top >= 47 - 0.5 && o.bottom <= h - 34 + 0.5,
            `${scene}: ${name} from ${o.top.toFixed(1)} to ${o.bottom.toFixed(1)} px of ${h}: in a band`);
        }
        // Home by its back key (the jigsaw's leads to the picture before).
        await touch(await find(scene === 'scena_puzzle' ? 'homePuls' : 'backKey'));
        await waitScene(page, 'menu');
      }
    } finally {
      await close();
    }
  },

  // The home screen's tour script (tests/home/tour.txt), replayed by the
  // page on the virtual clock, leaves the app as the headless app leaves
  // it: at each dump the same scene, clock, objects, channels, timers and
  // reminders, and the last screenshot the same picture.
  async script(eng, srv, opts = {}) {
    const text = fs.readFileSync(path.join(ROOT, 'tests/home/tour.txt'), 'utf8');
    const dumps = [...text.matchAll(/^dump (\S+)/gm)].map((m) => m[1]);
    const shots = [...text.matchAll(/^screenshot (\S+)/gm)].map((m) => m[1]);
    const dir = path.join(WORK, 'script-headless');
    if (!fs.existsSync(dir)) {
      fs.mkdirSync(path.join(dir, 'docs'), { recursive: true });
      execFileSync(NUBIK, ['--headless', '--docs', 'docs', '--screen', '768x1024', '--seed', '1', '--script', '-'],
        { cwd: dir, input: text, stdio: ['pipe', 'ignore', 'inherit'] });
    }
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-script' + (opts.tag || '')), opts);
    try {
      await load(page, appUrl(srv, { seed: 1, script: text }));
      await waitFor(page, () => window.nubikScriptDone !== undefined, null, 90000, 'the end of the script');
      check(await page.evaluate(() => window.nubikScriptDone) === 0, 'script status ' + await page.evaluate(() => window.nubikScriptDone));
      const same = (d) => ({
        scene: d.scene, ms: d.clock.ms, epoch: d.clock.epoch, channels: d.channels, timers: d.timers, notifications: d.notifications,
        objects: d.objects.map((o) => [o.name, o.x, o.y, o.xScale, o.yScale, o.alpha, o.visible, o.sequence, o.frame].join(' ')),
      });
      for (const name of dumps) {
        const web = same(JSON.parse((await readOut(page, name)).toString()));
        const headless = same(JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8')));
        for (const k of Object.keys(headless))
          check(JSON.stringify(web[k]) === JSON.stringify(headless[k]),
            `${name}: ${k} differs:\n  web      ${JSON.stringify(web[k])}\n  headless ${JSON.stringify(headless[k])}`);
      }
      for (const name of shots) {
        const r = compare(await readOut(page, name), fs.readFileSync(path.join(dir, name)));
        check(sameFrame(r), `${name}: the web picture is not the headless one: ` + JSON.stringify(r));
      }
      check((await dump(page)).renderer === (opts.renderer || 'webgl'), 'drawn by ' + (await dump(page)).renderer);
      console.log(`  ${dumps.length} dumps and ${shots.length} screenshots as the headless app's`);
    } finally {
      await close();
    }
  },

  // On each screen: the device and scale factors that start-up sees, and a
  // bar key (by finger, then by mouse) leads to its scene, the back key home.
  async screens(eng, srv) {
    const screens = [
      { name: 'tablet 768x1024', viewport: { width: 768, height: 1024 }, dpr: 1, px: [768, 1024], sc: [1, 1], platform: 'web' },
      { name: 'tablet 1536x2048', viewport: { width: 768, height: 1024 }, dpr: 2, px: [1536, 2048], sc: [1, 1], platform: 'web' },
      { name: 'tall phone 640x1136', viewport: { width: 320, height: 568 }, dpr: 2, px: [640, 1136], sc: [1.2 * 0.889 / (1024 / 960), 0.889],
        platform: 'ios', userAgent: IPHONE, tall: true },
    ];
    if (eng.lacks.touch) console.log(`  touches: ${eng.lacks.touch}`);
    for (const s of screens) {
      if (s.dpr !== 1 && eng.lacks.dpr) {
        // The same device pixels, one to a CSS pixel.
        console.log(`  ${s.name} at a device pixel ratio of 1: ${eng.lacks.dpr}`);
        s.viewport = { width: s.px[0], height: s.px[1] };
        s.dpr = 1;
      }
      const { page, close } = await eng.open(path.join(WORK, eng.name + '-screens-' + s.px.join('x')), s);
      try {
        page.tall = !!s.tall;
        await load(page, appUrl(srv));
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
        check(!pageErrors(page).length, s.name + ': ' + page.lines.join(' | '));
      } finally {
        await close();
      }
    }
  },

  // Two fingers at once on a dense tablet (real touch events through the
  // DevTools protocol): each is a touch of its own, numbered from 2, at
  // its place in canvas units; the one lifted first frees its number.
  async multitouch(eng, srv) {
    need(eng, 'touchPoints');
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-multitouch'), { viewport: { width: 384, height: 512 }, dpr: 2 });
    try {
      await load(page, appUrl(srv));
      const cdp = await page.raw.ctx.newCDPSession(page.raw.page);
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
      await close();
    }
  },

  // The record lives in IndexedDB: each start's decay is saved, so each
  // reload, and a browser shut and started again, begins from the levels
  // the last one left.
  async storage(eng, srv) {
    const dir = path.join(WORK, eng.name + '-storage');
    let b = await eng.open(dir);
    let page = b.page;
    const levels = (d) => ['levelSalute', 'levelFelicita', 'levelEnerigia', 'levelFame'].map((k) => d.myTable[k]);
    const saved = async (p) => (await dump(p)).console.includes('ho salvato i dati');
    const kept = srv.testPage({ keep: true });
    try {
      await load(page, appUrl(srv, { page: kept }));
      check(await saved(page), 'first visit: no new record');
      const first = levels(await dump(page));
      await waitFor(page, () => !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing);
      await reload(page);
      check(!(await saved(page)), 'the reload made a new record: ' + (await dump(page)).console.join(' | '));
      let last = levels(await dump(page));
      check(last.every((v, i) => v < first[i]), `decay after the reload: ${first} then ${last}`);
      await waitFor(page, () => !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing);
      if (can(eng, 'restartProfile', 'the record after the browser was shut')) {
        await b.close();
        b = await eng.open(dir);
        page = b.page;
        await load(page, appUrl(srv, { page: kept }));
        check(!(await saved(page)), 'the new browser made a new record');
        const third = levels(await dump(page));
        check(third.every((v, i) => v < last[i]), `after the browser was shut: ${last} then ${third}`);
        last = third;
      }
      // A second page on the same storage works on its own copy: it does
      // not save over the first one, and says so.
      if (!b.newPage) {
        console.log('  skipped: a second page: this driver opens one page a session');
        return;
      }
      const other = await b.newPage();
      await load(other, appUrl(srv, { page: kept, 'clock-offset': 864000 }));
      check((await stats(other)).docs.readOnly && !(await stats(page)).docs.readOnly, 'two pages both save');
      check(await other.evaluate(() => getComputedStyle(document.getElementById('note')).display) === 'flex',
        'the second page does not say it will not save');
      await sleep(500);
      await other.close();
      // A browser that showed the second page in a tab of the same window
      // hid the first one meanwhile: it came back with a decay of its own.
      await waitFor(page, () => !NubikPage.dump().suspended && !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing);
      last = levels(await dump(page));
      await reload(page);
      const fourth = levels(await dump(page));
      check(fourth.every((v, i) => v < last[i] && v > last[i] - 5),
        `the ten days of the second page reached the record: ${last} then ${fourth}`);
    } finally {
      await b.close();
    }
  },

  // The page users load takes nothing from its address: a link with the
  // test page's words (a script that moves the clock a month, a clock
  // offset, a bad epoch, a held clock) starts the app as a plain visit
  // does, on the real clock, and the record it keeps is the one before.
  // The test page runs on a scratch folder: its month reaches no storage;
  // and it refuses a script from elsewhere and numbers out of range.
  async links(eng, srv) {
    const month = 'suspend\nclock +2592000\nresume\nwait 500\ndump month.json\n';
    const local = srv.put('month.txt', month);
    let b = await eng.open(path.join(WORK, eng.name + '-links'));
    try {
      const page = b.page;
      await load(page, srv.url);
      check(page.lines.includes('ho salvato i dati') || (await dump(page)).console.includes('ho salvato i dati'),
        'the first visit found a record');
      await settled(page);
      let before = JSON.parse(await storedRecord(page));
      const links = ['?script=' + local, '?script=' + encodeURIComponent('data:text/plain,' + encodeURIComponent(month)),
        '?clock-offset=2592000', '?epoch=NaN&seed=7', '?hold=3&no-sw&full-redraw'];
      for (const q of links) {
        await load(page, srv.url + q);
        await sleep(300);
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
      await b.close();
    }
    // The test page, in a profile of its own (the real page's service
    // worker would answer it with the real page).
    b = await eng.open(path.join(WORK, eng.name + '-links-test-page'));
    try {
      const page = b.page;
      await load(page, srv.url + 'test.html?no-sw&script=' + local);
      await waitFor(page, () => window.nubikScriptDone !== undefined, null, 30000, 'the end of the script');
      const m = JSON.parse((await readOut(page, 'month.json')).toString());
      check(NEEDS.every((k) => m.myTable[k] === 0), 'the test page\'s month: ' + JSON.stringify(m.myTable));
      check((await stats(page)).docs.state === 'scratch' && await storedRecord(page) === null,
        'the test page reached the browser\'s storage: ' + await storedRecord(page));
      const bad = [['script', 'data:text/plain,' + encodeURIComponent(month)], ['script', '//localhost:1/x.txt'],
        ['epoch', 'NaN'], ['clock-offset', '1e300'], ['seed', '-1'], ['hold', '1.5'], ['epoch', '0x10']];
      for (const [k, v] of bad) {
        await load(page, srv.url + `test.html?no-sw&${k}=${encodeURIComponent(v)}`);
        check(JSON.stringify(await page.evaluate(() => NubikTestHooks.refused)) === JSON.stringify([k]), `test page took ?${k}=${v}`);
      }
    } finally {
      await b.close();
    }
  },

  // A start whose read of the browser's storage fails (the stored files
  // cannot be listed; one cannot be fetched, which the file system reports
  // as success): the record stays byte for byte as it was, the app plays
  // on its defaults and saves nothing, the page says so, and the next
  // start reads the record again.
  async unreadable(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-unreadable'));
    const url = appUrl(srv, { page: srv.testPage({ keep: true, init: [storageFaults] }) });
    const aside = srv.url + 'files.json';  // a page of the same origin without the app
    try {
      await load(page, url);
      await settled(page);
      for (const fault of ['cursor', 'get']) {
        await page.goto(aside);
        const kept = await storedRecord(page);
        check(kept && JSON.parse(kept).levelFame > 0, 'no record to keep: ' + kept);
        await setFault(page, fault);
        await load(page, url);
        await appMs(page, 1000);
        const s = await stats(page), note = await noteText(page), fresh = (await dump(page)).console.includes('ho salvato i dati');
        await page.goto(aside);
        check(await storedRecord(page) === kept, `${fault}: the record changed:\n  ${kept}\n  ${await storedRecord(page)}`);
        check(s.docs.state === 'unread' && s.docs.readOnly, fault + ': docs ' + JSON.stringify(s.docs));
        check(/cannot read what this browser keeps/.test(note), fault + ': note ' + note);
        check(fresh, fault + ': the app did not start on its defaults');
        await setFault(page, null);
        await load(page, url);
        const again = await stats(page);
        check(again.docs.state === 'kept' && !again.docs.readOnly && !(await noteText(page)) &&
          !(await dump(page)).console.includes('ho salvato i dati'), fault + ': the next start: ' + JSON.stringify(again.docs));
        const d = await dump(page);
        check(d.myTable.levelFame > JSON.parse(kept).levelFame - 5, fault + ': the next start\'s record ' + JSON.stringify(d.myTable));
      }
    } finally {
      await close();
    }
  },

  // Saves refused (QuotaExceededError; a write's transaction aborted with
  // no answer to the file system) and a browser storage that cannot be
  // opened at all: the app plays on, the page says once that progress
  // cannot be kept, and saves are tried again until one gets through. A
  // storage that opens only later, holding a record the visit never read,
  // keeps that record.
  async cannotkeep(eng, srv) {
    const cases = [
      { fault: 'quota', stored: true }, { fault: 'abort', stored: true },
      { fault: 'unavailable', stored: false }, { fault: 'unavailable', stored: true, keepsOld: true },
    ];
    const url = appUrl(srv, { page: srv.testPage({ keep: true, init: [storageFaults] }) });
    for (const c of cases) {
      const name = c.fault + (c.keepsOld ? ' (a record there)' : '');
      const { page, close } = await eng.open(path.join(WORK, eng.name + '-cannotkeep-' + c.fault + (c.keepsOld ? '-old' : '')));
      try {
        if (c.stored) {
          await load(page, url);
          await settled(page);
        } else {
          await page.goto(srv.url + 'files.json');
        }
        await setFault(page, c.fault);
        await load(page, url);
        const old = await storedRecord(page);
        check(!c.keepsOld || old, name + ': no record stored');
        await waitFor(page, () => NubikPage.stats().docs.failures >= 1, null, 40000, name + ': a failed save')
          .catch(async () => { throw new Error(name + ': no failed save: ' + JSON.stringify((await stats(page)).docs)); });
        check(/does not let Nubik keep anything/.test(await noteText(page)), name + ': note ' + await noteText(page));
        await page.evaluate(() => document.querySelector('#note button').click());
        await waitFor(page, () => NubikPage.stats().docs.retries >= 2, null, 30000, name + ': the retries');
        check(!(await noteText(page)), name + ': the note came again');
        check((await dump(page)).scene === 'menu', name + ': the app stopped');
        await setFault(page, null);
        if (c.keepsOld) {
          await waitFor(page, () => NubikPage.stats().docs.state === 'unread', null, 40000, name + ': the unread record');
          check(await storedRecord(page) === old, name + ': the record that was not read was replaced');
          continue;
        }
        const saves = (await stats(page)).docs.saves;
        await waitFor(page, (n) => NubikPage.stats().docs.saves > n, saves, 40000, name + ': a save');
        await settled(page);
        const mine = await page.evaluate(() => new TextDecoder().decode(Module.FS.readFile('/documents/myTable.json')));
        check(await storedRecord(page) === mine, name + ': the retried save did not reach the storage');
      } finally {
        await close();
      }
    }
  },

  // Two tabs in a browser without Web Locks: the first one saves, the
  // second says it will not and keeps nothing (its ten days do not reach
  // the record); a reload of the first tab saves again, and a tab opened
  // after the saving one was closed saves.
  async tabs(eng, srv) {
    const noLocks = () => Object.defineProperty(Navigator.prototype, 'locks', { configurable: true, get: () => undefined });
    const kept = srv.testPage({ keep: true, init: [noLocks] });
    const b = await eng.open(path.join(WORK, eng.name + '-tabs'));
    try {
      if (!b.newPage) throw new Skip('this driver opens one page a session');
      const page = b.page;
      await load(page, appUrl(srv, { page: kept }));
      check(await page.evaluate(() => navigator.locks === undefined), 'Web Locks still there');
      await settled(page);
      const first = JSON.parse(await storedRecord(page));
      const other = await b.newPage();
      await load(other, appUrl(srv, { page: kept, 'clock-offset': 864000 }));
      let s = await stats(other);
      check(s.docs.readOnly && !s.docs.owner, 'the second tab saves: ' + JSON.stringify(s.docs));
      s = await stats(page);
      check(s.docs.owner && !s.docs.readOnly, 'the first tab: ' + JSON.stringify(s.docs));
      check(/already open in another tab/.test(await noteText(other)), 'the second tab\'s note: ' + await noteText(other));
      await sleep(2500);
      check(!(await stats(page)).docs.readOnly, 'the first tab stopped saving');
      await other.close();
      // A browser that showed the second tab in the same window hid the
      // first one meanwhile: it came back with a decay of its own.
      await waitFor(page, () => !NubikPage.dump().suspended && !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing,
        null, 20000, 'the first tab back');
      const last = JSON.parse(await storedRecord(page));
      check(NEEDS.every((k) => last[k] > first[k] - 10), `the first tab's record: ${JSON.stringify([first, last])}`);
      await reload(page);
      s = await stats(page);
      check(s.docs.owner && !s.docs.readOnly, 'the reloaded tab: ' + JSON.stringify(s.docs));
      await settled(page);
      const after = JSON.parse(await storedRecord(page));
      check(NEEDS.every((k) => after[k] > last[k] - 5), `the second tab's ten days reached the record: ${JSON.stringify([last, after])}`);
      // The next tab opened first: a browser keeps its window's last tab.
      const third = await b.newPage();
      await page.close();
      await load(third, appUrl(srv, { page: kept }));
      s = await stats(third);
      check(s.docs.owner && !s.docs.readOnly, 'a tab after the saving one closed: ' + JSON.stringify(s.docs));
    } finally {
      await b.close();
    }
  },

  // A second visit with the server stopped starts from the service
  // worker's cache; a new version (another content hash) then replaces
  // that cache whole, with the new version's files. The server answers as
  // `python3 -m http.server` does (Last-Modified, no Cache-Control), the
  // files of the first version a day old: the browser's own cache holds
  // them as fresh when the new version comes.
  async offline(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-offline'));
    const caches = () => page.evaluate(() => caches.keys());
    const cached = (file) => page.evaluate((f) => caches.match(f).then((r) => (r ? r.text() : '')), file);
    const first = path.join(WORK, eng.name + '-dist-first');
    fs.cpSync(DIST, first, { recursive: true });
    const dayAgo = new Date(Date.now() - 86400e3);
    for (const f of fs.readdirSync(first, { recursive: true }))
      fs.utimesSync(path.join(first, f), dayAgo, dayAgo);
    try {
      await srv.restart(first, { caching: true });
      await load(page, appUrl(srv, { noSw: false }));
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      await waitFor(page, () => !!navigator.serviceWorker.controller || caches.keys().then((k) => k.length > 0), null, 15000,
        'the service worker\'s cache');
      // The page's files that came before the worker answered it are kept too.
      await waitFor(page, () => NubikPage.stats().loading.kept === 'yes', null, 60000, 'every file kept');
      const version = /const VERSION = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(DIST, 'sw.js'), 'utf8'))[1];
      check(JSON.stringify(await caches()) === JSON.stringify(['nubik-' + version]), 'caches ' + await caches());
      await srv.stop();
      await load(page, appUrl(srv, { noSw: false }));
      check((await dump(page)).scene === 'menu', 'offline: no home scene');
      // The same app with a changed page: make_dist.py's hash, done by hand.
      const next = path.join(WORK, eng.name + '-dist-next');
      fs.cpSync(first, next, { recursive: true, preserveTimestamps: true });
      fs.appendFileSync(path.join(next, 'index.html'), '<!-- next -->\n');
      fs.appendFileSync(path.join(next, 'nubik-page.js'), '// next\n');
      const sw = path.join(next, 'sw.js');
      fs.writeFileSync(sw, fs.readFileSync(sw, 'utf8').replace(version, 'feedfacefeedface'));
      await srv.restart(next, { caching: true });
      await load(page, appUrl(srv, { noSw: false }));
      for (let t0 = Date.now(); Date.now() - t0 < 15000; await sleep(100))
        if (JSON.stringify(await caches()) === '["nubik-feedfacefeedface"]') break;
      check(JSON.stringify(await caches()) === '["nubik-feedfacefeedface"]', 'after the update: caches ' + await caches());
      const [js, html] = [await cached('nubik-page.js'), await cached('index.html')];
      check(js.endsWith('// next\n') && html.endsWith('<!-- next -->\n'),
        `the new cache holds the old version's files: nubik-page.js ${js.length} bytes, new: ${js.endsWith('// next\n')}; ` +
        `index.html new: ${html.endsWith('<!-- next -->\n')}`);
      // The new version starts with no network too: it kept what the old one had.
      await srv.stop();
      await load(page, appUrl(srv, { noSw: false }));
      check((await dump(page)).scene === 'menu', 'offline after the update: no home scene');
    } finally {
      await srv.restart();
      await close();
    }
  },

  // Page hidden and shown: one suspend with four reminders, one resume
  // that cancels those still pending. Browsers driven here fire no
  // visibilitychange of their own, so the check sets
  // document.visibilityState and sends the events a browser sends (both,
  // or the one some browsers send alone): the app's own handlers run.
  // Where the page's clock is the check's, the first reminder's day passes
  // at once and the service worker shows it as a notification.
  async lifecycle(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-lifecycle'));
    const clocked = can(eng, 'clock', 'a reminder shown by the service worker a day later');
    if (clocked) {
      await page.raw.ctx.grantPermissions(['notifications']);
      await page.raw.page.clock.install();
      await page.raw.page.clock.resume();
    }
    const setHidden = (hidden, events) => page.evaluate(([hidden, events]) => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      if (events.includes('visibilitychange')) document.dispatchEvent(new Event('visibilitychange'));
      if (events.includes('pagehide') && hidden) window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true }));
      if (events.includes('pagehide') && !hidden) window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }));
    }, [hidden, events]);
    try {
      await load(page, appUrl(srv, { noSw: false }));
      await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
      // Each way a browser tells of it gives exactly one suspend and one resume.
      for (const events of [['pagehide'], ['visibilitychange'], ['visibilitychange', 'pagehide']]) {
        const before = await dump(page);
        await setHidden(true, events);
        let d = await dump(page);
        check(d.suspends === before.suspends + 1 && d.suspended, `${events}: suspends ${before.suspends} then ${d.suspends}`);
        await setHidden(false, events);
        d = await dump(page);
        check(d.resumes === before.resumes + 1 && !d.suspended, `${events}: resumes ${before.resumes} then ${d.resumes}`);
      }
      await setHidden(true, ['visibilitychange', 'pagehide']);
      let d = await dump(page), s = await stats(page);
      check(d.suspended, 'not suspended');
      check(d.notifications.length === 4 && s.reminders.pending === 4,
        'reminders at the suspend: ' + JSON.stringify([d.notifications, s.reminders]));
      check(JSON.stringify(d.notifications.map((n) => n.badge)) === '[1,2,3,4]', 'badges ' + JSON.stringify(d.notifications));
      let shown = 0;
      if (clocked) {
        await page.raw.page.clock.fastForward('24:01:00');
        await sleep(300);
        s = await stats(page);
        check(JSON.stringify(s.reminders.shown) === '["Nubik is calling you!"]', 'shown after a day: ' + JSON.stringify(s.reminders));
        // The service worker took it (headless chromium's own list of
        // notifications on screen is not to be relied on).
        await waitFor(page, () => NubikPage.stats().reminders.displayed === 1, null, 5000).catch(() => {});
        s = await stats(page);
        check(s.reminders.displayed === 1, 'notifications shown: ' + JSON.stringify(s.reminders));
        shown = 1;
      }
      const cancelled = s.reminders.cancelled;
      await setHidden(false, ['visibilitychange', 'pagehide']);
      d = await dump(page);
      s = await stats(page);
      check(!d.suspended && d.notifications.length === 0 && s.reminders.pending === 0 && s.reminders.cancelled === cancelled + 4 - shown,
        'reminders after the resume: ' + JSON.stringify(s.reminders));
      const count = (l) => d.console.filter((x) => x === l).length;
      check(count('applicationSuspend') === 4 && count('applicationResume') === 4, 'console: ' + d.console.join(' | '));
      const frames = d.frames;
      await sleep(300);
      check((await dump(page)).frames > frames, 'the clock stands still after the resume');
    } finally {
      await close();
    }
  },

  // A fruit fed by a finger dragging it onto Nubik is saved: the next
  // start finds the hunger and the time stamps that the meal left. The
  // visits run three days after the record was made, so that the start's
  // decay would tell an unsaved meal apart.
  async feeding(eng, srv) {
    need(eng, 'touchPoints');
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-feeding'));
    const kept = srv.testPage({ keep: true });
    const later = appUrl(srv, { page: kept, 'clock-offset': 259200 });
    try {
      await load(page, appUrl(srv, { page: kept }));
      await load(page, later);
      const before = (await dump(page)).myTable;
      await sleep(500);
      const cdp = await page.raw.ctx.newCDPSession(page.raw.page);
      const finger = (type, x, y) => cdp.send('Input.dispatchTouchEvent',
        { type, touchPoints: type === 'touchEnd' ? [] : [{ id: 1, x, y }] });
      await finger('touchStart', 174, 944);  // the fruit key
      await finger('touchMove', 174, 894);
      await sleep(100);
      const zone = (await dump(page)).objects.find((o) => o.name === 'targetZone');
      check(zone, 'no target zone after the fruit key');
      const [zx, zy] = [(zone.bounds[0] + zone.bounds[2]) / 2, (zone.bounds[1] + zone.bounds[3]) / 2];
      for (let i = 1; i <= 10; i++) await finger('touchMove', 174 + (zx - 174) * i / 10, 894 + (zy + 50 - 894) * i / 10);
      await finger('touchEnd');
      let fed;
      for (let t0 = Date.now(); Date.now() - t0 < 8000; await sleep(100)) {
        fed = (await dump(page)).myTable;
        if (fed.timeFame > before.timeFame) break;
      }
      check(fed.timeFame > before.timeFame && fed.levelFame > before.levelFame,
        `the meal: ${JSON.stringify(before)} then ${JSON.stringify(fed)}`);
      await waitFor(page, () => !NubikPage.stats().docs.dirty && !NubikPage.stats().docs.syncing);
      await load(page, later);
      const after = (await dump(page)).myTable;
      check(after.timeFame === fed.timeFame && after.timeSalute === fed.timeSalute,
        `stamps after the reload: ${JSON.stringify(fed)} then ${JSON.stringify(after)}`);
      check(Math.abs(after.levelFame - (fed.levelFame - 3.5)) < 1e-9, `hunger after the reload: ${fed.levelFame} then ${after.levelFame}`);
    } finally {
      await close();
    }
  },

  // Talk-back through the engine's fake microphone (Chromium's fed a
  // 440 Hz file, Firefox's own tone at that pitch, WebKit's mock device):
  // the recording in the documents folder holds the sound, the tone where
  // the engine plays one, and Nubik plays it back at 1.6 times its pitch.
  async talkback(eng, srv) {
    const tone = path.join(WORK, 'tone.wav');
    writeTone(tone, 440, 8);
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-talkback'), { micFile: tone });
    try {
      await load(page, appUrl(srv));
      await tap(page, 688, 322);  // the microphone key of the bar
      await appMs(page, 600);
      await tap(page, 114, 970);  // record
      await appMs(page, 2000);
      check((await stats(page)).mic.open, 'the microphone is not open: ' + JSON.stringify(await stats(page)));
      await tap(page, 114, 970);  // stop
      let ch;
      for (let t0 = Date.now(); Date.now() - t0 < 3000 && !ch; await sleep(50))
        ch = (await dump(page)).channels.find((c) => /audiofile/.test(c.sound));
      check(ch && Math.abs(ch.pitch - 1.6) < 1e-6 && ch.playing, 'the playback: ' + JSON.stringify((await dump(page)).channels) + ' ' + page.lines.filter((l) => /micro/.test(l)).join(' | '));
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
      console.log(`  recording: ${(rec.frames / 44100).toFixed(2)} s, rms ${rec.rms.toFixed(3)}, ${rec.hz.toFixed(0)} Hz`);
      check(rec.frames > 44100 * 0.8, 'recording: ' + JSON.stringify(rec));
      if (can(eng, 'micFile', 'the pitch of the recording')) {
        check(FAKE_MIC_HZ === 440, 'the fake tone');
        check(rec.rms > 0.05 && Math.abs(rec.hz - 440) < 10, 'the recording is not the tone: ' + JSON.stringify(rec));
      } else {
        check(rec.rms > 0.005, 'the recording is silent: ' + JSON.stringify(rec));
      }
      await waitFor(page, () => NubikPage.stats().mic.open === false, null, 3000, 'the microphone closed');
    } finally {
      await close();
    }
  },

  // With the microphone refused, or with none at all, the talk-back turn
  // ends without a sound and the page says once what is wrong: how to
  // allow the microphone, or that there is none.
  async micrefused(eng, srv) {
    const cases = [
      { name: 'refused', opts: { noFakeUi: true }, note: /allow the microphone/, lack: 'micRefuse' },
      { name: 'none', opts: { noMic: true }, note: /there is no microphone/, lack: 'noMic' },
    ];
    for (const c of cases) {
      if (!can(eng, c.lack, 'the microphone ' + c.name)) continue;
      const { page, close } = await eng.open(path.join(WORK, eng.name + '-mic-' + c.name), c.opts);
      const ended = async () => (await dump(page)).console.filter((l) => l.startsWith('talk-back: nothing to play')).length;
      try {
        await load(page, appUrl(srv));
        await tap(page, 688, 322);
        await appMs(page, 600);
        for (let i = 0; i < 2; i++) {
          await tap(page, 114, 970);  // record
          await appMs(page, 800);
          if (i === 0) {
            // The first failure: the page explains, and the note waits for its OK.
            await waitFor(page, () => NubikPage.stats().mic.told, null, 10000, c.name + ': the note')
              .catch(() => { throw new Error(c.name + ': nothing said: ' + page.lines.filter((l) => /micro|talk/.test(l)).join(' | ')); });
            const text = await noteText(page);
            check(c.note.test(text) && !/allow/.test(text) === (c.name === 'none'), c.name + ': note ' + text);
            await page.evaluate(() => document.querySelector('#note button').click());
          } else {
            check(!(await noteText(page)), c.name + ': the note came again');
          }
          await tap(page, 114, 970);  // stop
          for (let t0 = Date.now(); Date.now() - t0 < 15000 && await ended() !== i + 1; await sleep(100));
          await appMs(page, 300);
        }
        const s = await stats(page);
        check(s.mic.refused && !s.mic.open, c.name + ': mic ' + JSON.stringify(s.mic));
        const d = await dump(page);
        check(await ended() === 2, c.name + ': talk-back turns: ' + d.console.join(' | '));
        check(d.scene === 'menu' && !pageErrors(page).length, page.lines.join(' | '));
      } finally {
        await close();
      }
    }
  },

  // No sound leaves before the first touch; after it the home music
  // reaches the AudioWorklet.
  async audio(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-audio'));
    try {
      await load(page, appUrl(srv));
      await sleep(500);
      let s = await stats(page);
      check(s.audio.sent === 0 && (await dump(page)).audioFrames === 0, 'sound before the first touch: ' + JSON.stringify(s.audio));
      await tap(page, 384, 900, 'touch');
      await waitFor(page, () => NubikPage.stats().audio.peak > 0.01, null, 5000, 'sound in the worklet')
        .catch(async () => { throw new Error('no sound in the worklet: ' + JSON.stringify((await stats(page)).audio)); });
      s = await stats(page);
      check(s.audio.state === 'running' && s.audio.blocks > 0, 'audio ' + JSON.stringify(s.audio));
    } finally {
      await close();
    }
  },

  // The greeting card: a picture from the camera and from the library comes
  // through the page's picture input and becomes the card's photo; a picker
  // closed without a picture brings the poster back; a saved card and a sent
  // card arrive as downloads (these browsers cannot share files, so the
  // fallback is what runs), the mail with its mail link.
  async card(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-card'));
    const jpegFile = path.join(WORK, 'photo.jpg');
    try {
      await load(page, appUrl(srv));
      await tap(page, 340, 62);  // the card key of the home bar
      await waitScene(page, 'scena_auguri');
      await appMs(page, 300);
      const jpeg = Buffer.from(await page.evaluate(async () => {
        const c = document.createElement('canvas');
        c.width = 400; c.height = 300;
        const g = c.getContext('2d');
        g.fillStyle = '#e61e14'; g.fillRect(0, 0, 200, 300);
        g.fillStyle = '#141ee6'; g.fillRect(200, 0, 200, 300);
        return c.toDataURL('image/jpeg').split(',')[1];
      }), 'base64');
      fs.writeFileSync(jpegFile, jpeg);
      const objs = async () => (await dump(page)).objects.filter((o) => o.visible).map((o) => o.name);
      // Playwright takes the browser's own file chooser. The other drivers
      // cannot answer that dialog: there the check keeps the page's input
      // from opening it and hands the file to the same input element.
      const raw = page.raw;
      if (!raw) {
        await page.evaluate(() => {
          const click = HTMLInputElement.prototype.click;
          HTMLInputElement.prototype.click = function () { if (this.type !== 'file') click.call(this); };
        });
      }
      const input = async (x, y) => {
        if (raw) {
          const [fc] = await Promise.all([raw.page.waitForEvent('filechooser', { timeout: 5000 }), tap(page, x, y)]);
          return { attr: (a) => fc.element().getAttribute(a), set: () => fc.setFiles(jpegFile), cancel: () => fc.element().evaluate((i) => i.dispatchEvent(new Event('cancel'))) };
        }
        await tap(page, x, y);
        await waitFor(page, () => !!document.querySelector('input[type=file]'), null, 5000, 'the picture input');
        return {
          attr: (a) => page.evaluate((a) => document.querySelector('input[type=file]').getAttribute(a), a),
          set: () => page.setInputFile('input[type=file]', jpegFile),
          cancel: () => page.evaluate(() => document.querySelector('input[type=file]').dispatchEvent(new Event('cancel'))),
        };
      };
      for (const [x, y, capture] of [[499, 874, 'environment'], [679, 864, null]]) {  // camera, library
        const fc = await input(x, y);
        check(await fc.attr('capture') === capture && await fc.attr('accept') === 'image/*', 'the picture input: capture ' + await fc.attr('capture'));
        await fc.set();
        await waitFor(page, () => NubikPage.dump().objects.some((o) => o.name === 'photo' && o.visible), null, 5000, 'the photo');
        const photo = (await dump(page)).objects.find((o) => o.name === 'photo' && o.visible);
        check(photo.width === 768 && photo.height === 576 && !(await objs()).includes('poster'), 'the photo: ' + JSON.stringify(photo));
      }
      // Closed without a picture (the page's own `cancel` handler, fired by hand).
      const fc = await input(679, 864);
      check(!(await objs()).includes('photo'), 'the old photo is still shown while picking');
      await fc.cancel();
      await waitFor(page, () => NubikPage.dump().objects.some((o) => o.name === 'poster' && o.visible), null, 5000, 'the poster');
      check((await stats(page)).share.cancelled === 1, 'share ' + JSON.stringify((await stats(page)).share));
      if (!can(eng, 'downloads', 'the saved and the sent card')) return;
      // Saved: the alert's "Yes", then a JPEG of the card comes down.
      await tap(page, 537, 106);
      await raw.page.waitForSelector('#dialog button');
      const [saved] = await Promise.all([raw.page.waitForEvent('download', { timeout: 5000 }),
        raw.page.click('#dialog button:text-is("Yes")')]);
      const bytes = fs.readFileSync(await saved.path());
      check(/^nubik-.*\.jpg$/.test(saved.suggestedFilename()) && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes.length > 5000,
        `saved ${saved.suggestedFilename()}, ${bytes.length} bytes`);
      // Sent without a message: the mail link and the card as a download.
      const [sent] = await Promise.all([raw.page.waitForEvent('download', { timeout: 5000 }), tap(page, 687, 106)]);
      check(sent.suggestedFilename() === 'postcard.jpg', 'sent ' + sent.suggestedFilename());
      const s = (await stats(page)).share;
      const body = decodeURIComponent((s.mailto.split('&body=')[1] || ''));
      check(s.mailto.startsWith('mailto:?subject=Greetings%20from%20Nubik&body=') && body.length > 20 && !/[<>]/.test(body),
        'the mail link: ' + s.mailto);
      // The links to get the app lead to where it is served.
      check(body.includes('iOS version: ' + srv.url + '\n') && body.endsWith('Android version: ' + srv.url) &&
        !/nubik\.example/.test(body), 'the store links: ' + body);
      check((await dump(page)).scene === 'scena_auguri' && !pageErrors(page).length, page.lines.join(' | '));
    } finally {
      await close();
    }
  },
  // A large photo (6000x6000, 16 bits a channel, a few hundred KB as a
  // file) reaches the card scaled down by the browser: the app's memory,
  // which never shrinks once grown, stays close to where it started, and
  // the photo is shown.
  async bigphoto(eng, srv) {
    const file = path.join(WORK, 'big.png');
    fs.writeFileSync(file, widePng(6000, 6000));
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-bigphoto'));
    try {
      await load(page, appUrl(srv));
      await tap(page, 340, 62);  // the card key of the home bar
      await waitScene(page, 'scena_auguri');
      await appMs(page, 300);
      const heap = () => page.evaluate(() => Module.HEAP8.length / 2 ** 20);
      const before = await heap();
      if (page.raw) {
        const [fc] = await Promise.all([page.raw.page.waitForEvent('filechooser', { timeout: 5000 }), tap(page, 679, 864)]);
        await fc.setFiles(file);
      } else {
        // As in the card check: the input kept from opening its dialog.
        await page.evaluate(() => {
          const click = HTMLInputElement.prototype.click;
          HTMLInputElement.prototype.click = function () { if (this.type !== 'file') click.call(this); };
        });
        await tap(page, 679, 864);
        await waitFor(page, () => !!document.querySelector('input[type=file]'), null, 5000, 'the picture input');
        await page.setInputFile('input[type=file]', file);
      }
      await waitFor(page, () => NubikPage.dump().objects.some((o) => o.name === 'photo' && o.visible), null, 20000, 'the photo');
      await appMs(page, 300);
      const after = await heap(), s = await stats(page);
      console.log(`  a ${(fs.statSync(file).size / 1024).toFixed(0)} KB 6000x6000 photo: the app's memory ${before} MiB, then ${after} MiB`);
      check(after <= before + 32, `the app's memory grew from ${before} to ${after} MiB`);
      check(JSON.stringify(s.photo.last) === '[6000,6000,1536,1536]', 'the photo as the app got it: ' + JSON.stringify(s.photo));
      check(!page.lines.some((l) => /^photo|card:|page error/.test(l)), page.lines.join(' | '));
    } finally {
      await close();
    }
  },

  // Before the home screen's first frame the page fetches its code, the
  // page's own files and the home screen's set of the asset tree for the
  // screen's density, and nothing else of the tree; the rest follows. On a
  // plain and on a dense screen.
  async firstbytes(eng, srv) {
    const screens = [{ name: 'tablet 768x1024', viewport: { width: 768, height: 1024 }, dpr: 1, dense: false },
      { name: 'tablet 1536x2048', viewport: { width: 768, height: 1024 }, dpr: 2, dense: true }];
    for (const s of screens) {
      if (s.dpr !== 1 && eng.lacks.dpr) { s.viewport = { width: 1536, height: 2048 }; s.dpr = 1; }
      const { page, close } = await eng.open(path.join(WORK, eng.name + '-firstbytes-' + s.dense), s);
      try {
        const sets = assetSets(s.dense);
        await load(page, appUrl(srv));
        const before = await fetchedBeforeFirstFrame(page);
        const assets = before.filter((p) => p.startsWith('/assets/'));
        const other = assets.filter((p) => !sets.first.has(p));
        check(!other.length, `${s.name}: fetched before the first frame outside the home set's first part: ` +
          `${other.length} files: ` + other.slice(0, 8).join(' '));
        const missing = [...sets.first].filter((p) => !assets.includes(p));
        check(!missing.length, `${s.name}: home files not fetched before the first frame: ` + missing.join(' '));
        const code = before.filter((p) => !p.startsWith('/assets/'))
          .reduce((n, p) => n + (fs.existsSync(path.join(DIST, p)) && fs.statSync(path.join(DIST, p)).isFile() ? fs.statSync(path.join(DIST, p)).size : 0), 0);
        const bytes = code + assets.reduce((n, p) => n + sets.sizes.get(p), 0);
        console.log(`  ${s.name}: ${(bytes / 1e6).toFixed(2)} MB before the first frame (${assets.length} asset files, ` +
          `${(code / 1e6).toFixed(2)} MB of code and page)`);
        // The rest comes after it, and then nothing was wanted before it came.
        await waitFor(page, () => NubikPage.stats().loading.laterDone, null, 60000, 'the background files');
        const l = (await stats(page)).loading;
        check(l.inFiles === sets.list.length && l.dense === s.dense, `${s.name}: loading ` + JSON.stringify(l));
        check(!l.early.length, `${s.name}: wanted before they came: ` + l.early.join(' '));
        const held = await page.evaluate(() => {
          const FS = Module.FS;
          let n = 0;
          const walk = (p) => FS.readdir(p).filter((k) => k !== '.' && k !== '..').forEach((k) => {
            const st = FS.stat(p + '/' + k);
            if (FS.isDir(st.mode)) walk(p + '/' + k); else n += st.size;
          });
          walk('/assets');
          return n;
        });
        console.log(`  ${s.name}: once all are in, on the home screen: ${(held / 1e6).toFixed(1)} MB of the app's asset files ` +
          `in memory, ${(l.soundBytes / 1e6).toFixed(1)} MB of sounds held by the page`);
        check(held === l.heldBytes && held <= sets.homeBytes, `${s.name}: ${held} bytes in the app's file tree, ` +
          `${l.heldBytes} by the page's count, ${sets.homeBytes} in the home set`);
      } finally {
        await close();
      }
    }
  },

  // The home screen shows before the rest of its set is in. A frame that
  // would draw a picture still to come (Nubik's other idle sheet, a few
  // seconds in) is held, the app's clock stopped, behind the veil; a touch
  // then (the help key) waits with it; once the files come, both go on
  // as they would have, and no picture was ever drawn without its pixels.
  async homelater(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-homelater'));
    try {
      const { first } = assetSets(false);
      let release = null;
      const held = new Promise((ok) => { release = ok; });
      srv.rule((p) => (p.startsWith('/assets/') && !first.has(p) ? held : null));
      await load(page, appUrl(srv));
      await waitFor(page, () => getComputedStyle(document.getElementById('veil')).display === 'flex', null, 10000,
        'the veil over a frame that needs a picture still to come');
      let d = await dump(page);
      const ms = d.clock.ms;
      check(ms >= 2000, `held at ${ms} ms: before her first sequence ended`);
      await tap(page, 70, 782, 'touch');
      await sleep(300);
      d = await dump(page);
      check(d.clock.ms === ms, `the clock moved while the frame was held: ${ms} -> ${d.clock.ms}`);
      check(!d.objects.some((o) => o.name === 'helpPage1' && o.visible), 'the help page opened while the frame was held');
      release();
      srv.rule(null);
      await waitFor(page, () => NubikPage.dump().objects.some((o) => o.name === 'helpPage1' && o.visible), null, 10000,
        'the help page after the files came');
      check(!await veilUp(page), 'the veil stays');
      const st = await stats(page);
      check(st.pictures.missing === 0, `${st.pictures.missing} pictures drawn before they came`);
      check(st.held.frames >= 1 && st.held.shown >= 1, 'held frames ' + JSON.stringify(st.held));
      const said = (await dump(page)).console.filter((c) => /cannot|not in /.test(c));
      check(!said.length, 'console: ' + said.join(' | '));
    } finally {
      srv.rule(null);
      await close();
    }
  },

  // A scene opened as soon as the home screen shows, before its files are
  // in: a veil with its progress lies over the home screen while they
  // come, and then the scene opens as it does with every file in: the race
  // with its music, every other scene with nothing wanted before it came.
  // The race's sounds, decoded for it, go when it is left.
  async sceneopen(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-sceneopen'));
    try {
      for (const [name, x, y] of SCENE_KEYS) {
        const release = holdLater(srv, false);
        await load(page, appUrl(srv)).catch((e) => { throw new Error(name + ': ' + e.message); });
        await tap(page, x, y, 'touch');
        await waitFor(page, () => getComputedStyle(document.getElementById('veil')).display === 'flex', null, 5000,
          name + ': the veil');
        let d = await dump(page);
        check(d.scene === 'menu' && d.waitingScene === name, `${name}: scene ${d.scene}, waiting for ${d.waitingScene}`);
        const ms = d.clock.ms;
        await sleep(300);
        d = await dump(page);
        check(d.clock.ms === ms, `${name}: the clock moved while the scene waited: ${ms} -> ${d.clock.ms}`);
        release();
        srv.rule(null);
        d = await waitScene(page, name);
        check(!await veilUp(page), name + ': the veil stays');
        const l = (await stats(page)).loading;
        check(!l.early.length, `${name}: wanted before they came: ` + l.early.join(' '));
        const said = d.console.filter((c) => /cannot|not in /.test(c));
        check(!said.length, `${name}: console: ` + said.join(' | '));
        if (name === 'scena_corsa') {
          await appMs(page, 300);
          const music = (await dump(page)).channels.filter((c) => /^music\//.test(c.sound) && c.playing).map((c) => c.sound);
          check(JSON.stringify(music) === '["music/StoryTime_LO.mp3"]', 'the race\'s music: ' + JSON.stringify(music));
          // Its files go once the home screen is back; the home screen's
          // stay, and no sound is ever in the app's file tree.
          await tap(page, 80, 60, 'touch');
          await waitScene(page, 'menu');
          // (Pictures are the page's, held as the files are.)
          const kept = await page.evaluate(() => ['sheets/run.json', 'sheets/idle.json', 'music/StoryTime_LO.mp3',
            'music/music_home02.mp3'].map((p) => Module.FS.analyzePath('/assets/' + p).exists)
            .concat(['imgs/run.png', 'imgs/idle.png'].map((p) => NubikPage.stats().pictures.held.includes(p))));
          check(JSON.stringify(kept) === '[false,true,false,false,false,true]',
            'files kept after the race: ' + JSON.stringify(kept));
        }
      }
    } finally {
      srv.rule(null);
      await close();
    }
  },

  // A fault inside the app's running code (a WebAssembly trap) does not
  // leave the app dead: the page starts it again from the record, twice
  // within a minute; a third says so in a note and calls nothing of the
  // dead app. The faults are thrown into the page as the browser throws
  // a trap.
  async fault(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-fault'));
    const trap = (what) => page.evaluate((w) => {
      window.nubikBeforeFault = true;
      setTimeout(() => { throw new WebAssembly.RuntimeError(w); });
    }, what);
    try {
      await load(page, appUrl(srv, { page: srv.testPage({ keep: true }) }));
      await appMs(page, 500);
      await settled(page);
      let before = JSON.parse(await storedRecord(page));
      for (const n of [1, 2]) {
        const t0 = Date.now();
        await trap('a test fault ' + n);
        await waitFor(page, () => window.nubikBeforeFault === undefined && window.nubikFirstFrame !== undefined, null,
          30000, `the app started again after fault ${n}`);
        const faults = JSON.parse(await page.evaluate(() => sessionStorage.getItem('nubik-faults')));
        check(faults.length === n && faults[n - 1].why === 'a test fault ' + n && faults[n - 1].at >= t0,
          'the faults kept: ' + JSON.stringify(faults));
        // (The test page tells the tests' server, which runs a WebKit check
        // again on it.)
        check(srv.faults.some((f) => f.why === 'a test fault ' + n && f.at >= t0), 'the server heard of fault ' + n);
        const d = await dump(page);
        check(d.scene === 'menu', `after fault ${n}: scene ${d.scene}`);
        await settled(page);
        const kept = JSON.parse(await storedRecord(page));
        for (const k of NEEDS)
          check(kept[k] <= before[k] && kept[k] > before[k] - 5, `after fault ${n}: ${k} ${before[k]} then ${kept[k]}`);
        before = kept;  // (a start's own small decay)
      }
      await trap('a test fault 3');
      await waitFor(page, () => getComputedStyle(document.getElementById('note')).display === 'flex', null, 10000,
        'the note of a fault that keeps coming');
      await sleep(1000);
      check(await page.evaluate(() => window.nubikBeforeFault === true), 'the page started the app a third time');
      check(/stopped on a fault/.test(await noteText(page)), 'the note: ' + await noteText(page));
      const called = await page.evaluate(() => { try { NubikPage.dump(); return 'answered'; } catch (e) { return e.message; } });
      check(/stopped on a fault \(a test fault 3\)/.test(called), 'the dead app, asked: ' + called);
    } finally {
      await close();
    }
  },

  // Music decoded a stretch at a time as it plays is the sound that the
  // browser decodes from the whole file: the stretches join without a
  // step, the stream is as long as it said, and a rewind starts it again
  // from its first sample. A short sound is the browser's whole decode.
  async soundstream(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-soundstream'));
    try {
      await load(page, appUrl(srv));
      // The home music follows the first frame.
      await waitFor(page, () => NubikPage.stats().loading.laterDone, null, 60000, 'every file');
      const r = await page.evaluate(async () => {
        const S = NubikPage.sound, res = {};
        const wholeOf = async (p) => {
          const bytes = await (await fetch('assets/' + p)).arrayBuffer();
          const OAC = window.OfflineAudioContext || window.webkitOfflineAudioContext;
          return new Promise((ok, no) => new OAC(2, 1, 44100).decodeAudioData(bytes, ok, no));
        };
        const compare = (out, C, n, whole) => {
          let worst = 0, at = -1;
          for (let i = 0; i < n; i++)
            for (let c = 0; c < C; c++) {
              const d = Math.abs(out[i * C + c] - whole.getChannelData(Math.min(c, whole.numberOfChannels - 1))[i]);
              if (d > worst) { worst = d; at = i; }
            }
          return { worst, at };
        };
        // The home music through the app's side, read as the mixer reads it.
        const music = 'music/music_home02.mp3', id = S.open(music);
        if (!id) return { error: S.why() };
        const C = S.channels(id), n = S.frames(id), piece = 32768, out = new Float32Array((n + piece) * C);
        const late = NubikPage.stats().sound.underruns;
        // Read at about four times the pace of playing it, which any
        // engine's decoder keeps ahead of.
        let got = 0;
        for (let k; (k = S.read(id, out, got * C, piece)) > 0;) {
          got += k;
          await new Promise((ok) => setTimeout(ok, 200));
        }
        const first = new Float32Array(piece * C);
        S.rewind(id);
        S.read(id, first, 0, piece);
        S.close(id);
        const whole = await wholeOf(music);
        Object.assign(res, { C, n, got, wholeLength: whole.length, late: NubikPage.stats().sound.underruns - late,
                             music: compare(out, C, Math.min(got, whole.length), whole),
                             again: compare(first, C, piece, whole) });
        // A short sound the page holds until the app takes it: the tap key
        // of the phone is the home screen's and was taken at start-up, so
        // it is not held any more.
        res.taken = S.open('sounds/tasto_1.mp3');
        return res;
      });
      check(!r.error, 'the home music cannot be opened: ' + r.error);
      console.log(`  ${r.n} frames announced, ${r.got} read, the browser's whole decode ${r.wholeLength}; ` +
        `largest difference ${r.music.worst.toExponential(2)} at frame ${r.music.at}`);
      check(r.late === 0, r.late + ' reads found the decoder late');
      check(r.got === r.n && Math.abs(r.n - r.wholeLength) <= 1152, `length: ${r.n} announced, ${r.got} read, ` +
        `${r.wholeLength} decoded whole`);
      check(r.music.worst < 1e-3, `the stream differs from the whole decode by ${r.music.worst} at frame ${r.music.at}`);
      check(r.again.worst < 1e-3, `after a rewind: ${r.again.worst} at frame ${r.again.at}`);
      check(r.taken === 0, 'a short sound taken by the app is still held: ' + r.taken);
    } finally {
      await close();
    }
  },

  // The home music as the web ships it (encoded again from the sound
  // generator's render) is announced at the render's very length, which is
  // where the desktop's decoder loops it: a loop a few samples long or short
  // ticks or gaps at its seam.
  async musicloop(eng, srv) {
    const wav = fs.readFileSync(path.resolve(path.dirname(NUBIK), '../../tools/sound/wav/music/music_home02.wav'));
    let channels = 0, bits = 0, bytes = 0;
    for (let o = 12; o + 8 <= wav.length; o += 8 + wav.readUInt32LE(o + 4) + (wav.readUInt32LE(o + 4) & 1)) {
      const id = wav.toString('latin1', o, o + 4);
      if (id === 'fmt ') [channels, bits] = [wav.readUInt16LE(o + 10), wav.readUInt16LE(o + 22)];
      if (id === 'data') bytes = wav.readUInt32LE(o + 4);
    }
    check(channels && bits && bytes, 'the render of the home music has no sound');
    const render = bytes / (channels * bits / 8);
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-musicloop'));
    try {
      await load(page, appUrl(srv));
      // The music follows the first frame: its length is known once it is in.
      const r = await waitFor(page, () => {
        const S = NubikPage.sound, id = S.open('music/music_home02.mp3');
        if (!id) return { error: S.why() };
        const n = S.frames(id), C = S.channels(id);
        S.close(id);
        return n >= 0 && { n, C };
      }, null, 20000, 'the home music');
      check(!r.error, 'the home music cannot be opened: ' + r.error);
      check(r.n === render && r.C === channels, `the home music is ${r.n} frames of ${r.C} channels, ` +
        `its render ${render} of ${channels}`);
    } finally {
      await close();
    }
  },

  // Every scene's files are in memory while it is open and go when the
  // home screen is back (from the browser's cache when it opens again):
  // the app's file tree holds the home screen's set and the open scene's,
  // and never a sound. Each scene's music plays, decoded as it plays.
  async scenefiles(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-scenefiles'));
    const inTree = () => page.evaluate(() => {
      const FS = Module.FS, out = {};
      const walk = (p) => FS.readdir(p).filter((k) => k !== '.' && k !== '..').forEach((k) => {
        const st = FS.stat(p + '/' + k);
        if (FS.isDir(st.mode)) walk(p + '/' + k); else out[(p + '/' + k).slice('/assets/'.length)] = st.size;
      });
      walk('/assets');
      return out;
    });
    const MUSIC = { scena_corsa: 'music/StoryTime_LO.mp3', scena_rotolo: 'music/StoryTime_LO.mp3',
      scena_dorme: 'music/carillon.mp3', scena_dance: 'music/disco.mp3', scena_puzzle: 'music/music_home02.mp3' };
    try {
      const sets = assetSets(false);
      const list = JSON.parse(fs.readFileSync(path.join(DIST, 'files.json'), 'utf8')).files;
      await load(page, appUrl(srv));
      await waitFor(page, () => NubikPage.stats().loading.laterDone, null, 60000, 'the background files');
      const home = await inTree();
      const homeBytes = Object.values(home).reduce((n, v) => n + v, 0);
      const sizes = [`home ${(homeBytes / 1e6).toFixed(2)} MB`];
      check(!Object.keys(home).some((p) => /\.mp3$/.test(p)), 'sounds in the file tree: ' + Object.keys(home).join(' '));
      check(Object.keys(home).every((p) => sets.home.has('/assets/' + p)), 'outside the home set at home: ' +
        Object.keys(home).filter((p) => !sets.home.has('/assets/' + p)).join(' '));
      for (const [name, x, y] of SCENE_KEYS) {
        await tap(page, x, y, 'touch');
        await waitScene(page, name);
        await appMs(page, 500);
        const there = await inTree();
        const own = list.filter((f) => !/\.mp3$/.test(f.path) && (f.scenes || []).includes(name) &&
          (!f.density || f.density === 1));
        // Pictures are the page's (the browser decodes them), the rest files of the app.
        const held = new Set((await stats(page)).pictures.held);
        const missing = own.filter((f) => (f.app ? !held.has(f.app) : !(f.path in there))).map((f) => f.app || f.path);
        check(!missing.length, `${name}: its files not in the file tree: ` + missing.join(' '));
        const bytes = Object.values(there).reduce((n, v) => n + v, 0), st = await stats(page);
        sizes.push(`${name} ${(bytes / 1e6).toFixed(2)} MB (+${(st.loading.soundBytes / 1e6).toFixed(2)} MB of sounds)`);
        if (MUSIC[name]) {
          const d = await dump(page);
          const on = d.channels.filter((c) => c.sound === MUSIC[name] && c.playing);
          check(on.length === 1, `${name}: its music: ` + JSON.stringify(d.channels));
        }
        if (name === 'scena_auguri') break;  // the card's scene is left by its own keys
        await tap(page, 80, 60, 'touch');
        await waitScene(page, 'menu');
        const back = await inTree();
        const stays = Object.keys(back).filter((p) => !sets.home.has('/assets/' + p));
        check(!stays.length, `${name}: still in the file tree at home: ` + stays.join(' '));
        check(JSON.stringify(Object.keys(back).sort()) === JSON.stringify(Object.keys(home).sort()),
          `${name}: the home files differ after it`);
        const homePics = new Set(sets.list.filter((f) => f.app && (f.scenes || [])[0] === 'menu').map((f) => f.app));
        const pics = (await stats(page)).pictures.held.filter((p) => !homePics.has(p));
        check(!pics.length, `${name}: its pictures still held at home: ` + pics.join(' '));
      }
      const st = await stats(page);
      console.log('  the app\'s asset files in memory: ' + sizes.join(', ') + `; ${st.sound.stretches} stretches of ` +
        `music decoded, ${st.sound.underruns} late`);
      const said = (await dump(page)).console.filter((c) => /cannot|not in /.test(c));
      check(!said.length, 'console: ' + said.join(' | '));
      check(!st.loading.early.length, 'wanted before they came: ' + st.loading.early.join(' '));
    } finally {
      await close();
    }
  },

  // The pictures are the browser's: every picture of the asset tree comes
  // as a file the browser decodes itself (named in files.json with the
  // app's own name for it), each of this screen's is decoded as it
  // arrives, none becomes a file of the app, and drawn by WebGL the app
  // has the browser decode them straight into its textures: no picture's
  // pixels pass through the app's memory (the frame checks hold those
  // frames against the headless app's; the software renderer is handed
  // the pixels). A picture that the browser cannot read (a fault
  // put in before the page's scripts: the first picture's address made
  // wrong) is fetched and read again, and the home screen comes as ever.
  async pictures(eng, srv) {
    const list = JSON.parse(fs.readFileSync(path.join(DIST, 'files.json'), 'utf8')).files;
    const unread = list.filter((f) => /^imgs\/.*\.(png|jpe?g)$/i.test(f.path) && !f.app);
    check(!unread.length, 'pictures left to the app: ' + unread.map((f) => f.path).join(' '));
    const webp = list.filter((f) => f.app && /\.webp$/.test(f.path));
    check(webp.length > list.filter((f) => f.app).length / 2, `only ${webp.length} WebP pictures`);
    const failOnce = () => {
      const address = URL.createObjectURL;
      window.nubikTestRefused = 0;
      URL.createObjectURL = function (b) {
        const url = address.apply(this, arguments);
        return window.nubikTestRefused++ === 0 && /^image\//.test(b.type) ? url + '-broken' : url;
      };
    };
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-pictures'));
    try {
      const pics = assetSets(false).list.filter((f) => f.app);
      await load(page, appUrl(srv, { page: srv.testPage({ init: [failOnce] }) }));
      await waitFor(page, () => NubikPage.stats().loading.laterDone, null, 60000, 'the background files');
      const s = await stats(page);
      // The page holds the home screen's pictures; the others were read
      // through for the caches and come again with their scenes.
      const homePics = pics.filter((f) => (f.scenes || [])[0] === 'menu');
      const d = await dump(page), gl = d.renderer === 'webgl';
      check(s.pictures.kept === homePics.length && !s.pictures.failed &&
        (gl ? s.pictures.loaded > 0 && !s.pictures.handed : s.pictures.handed > 0),
        `pictures (${d.renderer}): ${JSON.stringify({ ...s.pictures, held: s.pictures.held.length })} of ${homePics.length}`);
      check(!gl || d.heap.pictureBytes === 0, 'pictures decoded into the app\'s memory: ' + JSON.stringify(d.heap));
      check(s.loading.failures === 1 && await page.evaluate(() => window.nubikTestRefused) > homePics.length,
        'the unread picture was not tried again: ' + JSON.stringify(s.loading));
      console.log(`  ${pics.length} pictures read by the browser in ${s.pictures.readMs.toFixed(0)} ms, ` +
        `${s.pictures.loaded} decoded into the app's textures in ${s.pictures.loadMs.toFixed(0)} ms`);
      const files = await page.evaluate((names) => names.filter((p) => Module.FS.analyzePath('/assets/' + p).exists),
        pics.flatMap((f) => [f.app, f.path]));
      check(!files.length, 'pictures in the app\'s files: ' + files.join(' '));
      const said = (await dump(page)).console.filter((c) => /cannot|not in /.test(c));
      check(!said.length, 'console: ' + said.join(' | '));
    } finally {
      await close();
    }
  },

  // A first load while the network fails (some files answered with an
  // error, some connections cut, the list of files too) comes through by
  // itself once it is back; the "Try again" key brings it at once. Later, a
  // background file that fails keeps only the scene that needs it waiting,
  // with the key on its veil, and comes when the network is back.
  async brokenload(eng, srv) {
    const { page, close } = await eng.open(path.join(WORK, eng.name + '-brokenload'));
    const broken = (p) => (p === '/files.json' || /\.mp3$/.test(p) ? 'drop' : p.startsWith('/assets/imgs/') ? 'fail' : null);
    try {
      // The app's module cut off, then back: it comes by itself.
      let codeDown = true;
      srv.rule((p) => (codeDown && p === '/nubik.wasm' ? 'drop' : null));
      page.lines.length = 0;
      await page.goto(appUrl(srv));
      await waitFor(page, () => document.getElementById('loading').classList.contains('stuck'), null, 10000,
        'the "Try again" key for the module');
      codeDown = false;
      await waitFor(page, () => window.nubikFirstFrame !== undefined, null, 20000, 'the first frame once the module comes');
      // By itself.
      let down = true;
      srv.rule((p) => (down ? broken(p) : null));
      page.lines.length = 0;
      await page.goto(appUrl(srv));
      await waitFor(page, () => document.getElementById('loading').classList.contains('stuck'), null, 10000, 'the "Try again" key');
      await sleep(1500);
      check(await page.evaluate(() => window.nubikFirstFrame === undefined), 'a first frame while the network is away');
      down = false;
      await waitFor(page, () => window.nubikFirstFrame !== undefined, null, 40000, 'the first frame once the network is back');
      let l = (await stats(page)).loading;
      check(l.failures > 0 && l.again.timer + l.again.online > 0, 'loading ' + JSON.stringify(l));
      check((await dump(page)).scene === 'menu', 'no home screen');
      // By the key: the network back while the next tries are seconds away.
      down = true;
      page.lines.length = 0;
      await page.goto(appUrl(srv));
      await waitFor(page, () => document.getElementById('loading').classList.contains('stuck'), null, 10000, 'the "Try again" key');
      await sleep(4000);
      down = false;
      await page.evaluate(() => document.querySelector('#loading .again').click());
      await waitFor(page, () => window.nubikFirstFrame !== undefined, null, 3000, 'the first frame after "Try again"');
      l = (await stats(page)).loading;
      check(l.again.button > 0, 'loading ' + JSON.stringify(l));
      check(!await page.evaluate(() => getComputedStyle(document.getElementById('loading')).display !== 'none'),
        'the loading screen stays');
      // One background file of the sleep scene failing: the race opens, the
      // sleep scene waits with the key on its veil until the file comes.
      let sleepDown = true;
      srv.rule((p) => (sleepDown && p === '/assets/music/carillon.mp3' ? 'fail' : null));
      await load(page, appUrl(srv));
      await waitFor(page, () => NubikPage.stats().loading.failures > 0, null, 20000, 'the failed file');
      await tap(page, 688, 562, 'touch');
      await waitScene(page, 'scena_corsa');
      await tap(page, 80, 60, 'touch');
      await waitScene(page, 'menu');
      await tap(page, 594, 944, 'touch');
      await waitFor(page, () => document.getElementById('veil').classList.contains('stuck'), null, 10000, 'the key on the veil');
      check((await dump(page)).scene === 'menu', 'the sleep scene opened without its music');
      sleepDown = false;
      await page.evaluate(() => document.querySelector('#veil .again').click());
      const d = await waitScene(page, 'scena_dorme');
      await appMs(page, 300);
      const music = (await dump(page)).channels.filter((c) => c.sound === 'music/carillon.mp3' && c.playing);
      check(music.length === 1, 'the sleep scene\'s music: ' + JSON.stringify(d.channels));
    } finally {
      srv.rule(null);
      await close();
    }
  },
};

async function main() {
  let engines = Object.keys(ENGINES);
  const only = [];
  for (const a of process.argv.slice(2)) {
    if (a.startsWith('--engine=')) engines = a.slice(9).split(',');
    else only.push(a);
  }
  if (process.env.NUBIK_ENGINES) engines = process.env.NUBIK_ENGINES.split(',');
  for (const e of engines) check(ENGINES[e], 'no engine ' + e);
  let srv = await start(DIST);
  const handle = {
    get url() { return srv.url; },
    put: (name, text) => srv.put(name, text),
    testPage: (opts) => srv.testPage(opts),
    stop: () => srv.stop(),
    rule: (fn) => srv.rule(fn),
    get served() { return srv.served; },
    get seen() { return srv.seen; },
    get faults() { return srv.faults; },
    restart: async (root = DIST, opts = {}) => {
      await srv.stop().catch(() => {});
      srv = await start(root, srv.port, opts);
    },
  };
  srv0 = handle;
  const count = { passed: 0, failed: 0, skipped: 0 };
  const t00 = Date.now();
  for (const e of engines) {
    const eng = ENGINES[e];
    for (const [name, fn] of Object.entries(checks)) {
      if (only.length && !only.includes(name)) continue;
      const t0 = Date.now();
      try {
        // WebKitGTK's compiled copy of the app's code traps now and then,
        // and its page process now and then fails a navigation with no
        // word (see README): a check that failed while either happened
        // runs again, twice at most, saying so. A trap in another engine
        // fails the check.
        const attempt = async (again) => {
          const t1 = Date.now();
          try {
            await fn(eng, handle);
          } catch (err) {
            if (e !== 'webkit' || err instanceof Skip || !again) throw err;
            // The page tells of a trap by a request of its own, which may
            // come a moment after the check's call into the app failed.
            let faults = [];
            for (const t2 = Date.now(); !faults.length && Date.now() - t2 < 1500; await sleep(100))
              faults = srv.faults.filter((f) => f.at >= t1 && !/^a test fault/.test(f.why));
            const driver = /webdriver [A-Z]+ \S+: unknown error: *$/.test(err.message);
            if (!faults.length && !driver) throw err;
            console.log((faults.length ? `  the app's code trapped in the engine (${faults.map((f) => f.why).join(' | ')})`
                                       : '  the browser failed a request of the driver with no word') +
              ` and the check failed: ${err.message.slice(0, 300)}; once more`);
            await attempt(again - 1);
          }
        };
        await attempt(2);
        count.passed++;
        console.log(`web ${e} ${name}: ok (${((Date.now() - t0) / 1000).toFixed(1)} s)`);
      } catch (err) {
        if (err instanceof Skip) {
          count.skipped++;
          console.log(`web ${e} ${name}: skipped: ${err.message}`);
        } else {
          count.failed++;
          const at = (err.stack || '').split('\n').find((l) => l.includes('run.mjs:'));
          console.log(`web ${e} ${name}: FAILED: ${err.message}` + (at ? `\n  (${at.trim()})` : ''));
        }
      }
    }
  }
  await srv.stop().catch(() => {});
  console.log(`web tests: ${((Date.now() - t00) / 1000).toFixed(0)} s`);
  console.log(`${count.passed} passed, ${count.failed} failed, ${count.skipped} skipped`);
  if (!count.failed) fs.rmSync(WORK, { recursive: true, force: true });
  else console.log('web tests: files kept in ' + WORK);
  process.exit(count.failed ? 1 : 0);
}
main();
