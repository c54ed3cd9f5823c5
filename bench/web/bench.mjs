// The web app against two peers that draw the same home scene from the
// same pictures: a PixiJS page that renders only when the pet's frame
// changes, and a plain Canvas 2D page (bench/web/peers). In headless
// Chromium, each load with a fresh profile and the cache off; every figure
// the median of interleaved rounds (the cases in a new order each round),
// with its ratio to the peer's in the same run:
//   - bytes sent before the first home frame, and the time to it over a
//     link of 20 Mbit/s with 40 ms round trips, and of 9 Mbit/s (the
//     benchmark's own server paces what it sends and delays each reply);
//   - the time to it on the loopback with the browser on two cores
//     (taskset -c 0,1);
//   - the tab's private memory (renderer and GPU processes) over a blank
//     page, 10 s after the first frame;
//   - the whole browser's CPU, on two cores, on a still page (the app's
//     help page; the Canvas 2D page drawn once) and on the home screen
//     with the pet idling (against the PixiJS page);
//   - with --only still: where a still page's CPU goes while the home music
//     plays: the help page as it is and with the page's sound path off
//     (no AudioWorklet: the app runs silent), against the least a page that
//     plays music can cost (a looping AudioBuffer on an empty page), the
//     same music made by an AudioWorklet of its own (or the AudioBuffer
//     with such a worklet made but not connected), and the Canvas 2D page
//     drawn once;
// with --against D, another build's dist/ (e.g. main's) is measured in the
// same rounds for a pair: its tab's memory, its still page and its idling
// home screen.
// and, once: dist/ and the .wasm, and the app's home frame against the
// headless app's frame.
//
// The first home frame is the page's `first-frame` performance mark (the
// peers set one too).
//
//   node bench/web/bench.mjs [--dist D] [--assets A] [--nubik N] [--rounds R] [--seconds S] [--only a,b] [--against D]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { processes } from './processes.mjs';
import { compare } from '../../tests/web/png.mjs';

const HERE = path.dirname(new URL(import.meta.url).pathname);
const ROOT = path.resolve(HERE, '../..');
const require = createRequire(path.join(ROOT, 'tests/web/package.json'));
const { chromium } = require('playwright-core');
const { start } = await import(path.join(HERE, 'server.mjs'));

const opt = { dist: 'build/web/dist', assets: 'build/release/assets', nubik: 'build/release/platform/launch/nubik',
              rounds: 5, seconds: 10, only: '', against: '' };
for (let i = 2; i < process.argv.length; i += 2) {
  const k = process.argv[i].replace(/^--/, '');
  if (!(k in opt)) throw new Error('unknown option ' + process.argv[i]);
  opt[k] = typeof opt[k] === 'number' ? Number(process.argv[i + 1]) : process.argv[i + 1];
}
const dist = path.resolve(ROOT, opt.dist), assets = path.resolve(ROOT, opt.assets), nubik = path.resolve(ROOT, opt.nubik);
const WORK = path.join(ROOT, 'build/bench-web');
fs.mkdirSync(WORK, { recursive: true });
const only = opt.only ? opt.only.split(',') : null;
const want = (part) => !only || only.includes(part);
const load = () => os.loadavg().map((v) => v.toFixed(1)).join(' ');
const began = new Date();
console.log(`bench-web ${began.toISOString().slice(0, 16).replace('T', ' ')} UTC, ${os.cpus().length} cores, load average ${load()}`);

// --- The peers' folder: pages, scene, PixiJS, the pictures -------------
// Pictures are cut to a palette as the web build cuts its PNGs (pngquant,
// quality 85 to 100), so the peers fetch what the app shipped when it
// shipped PNGs, whatever the app ships now.
function preparePeers() {
  const out = path.join(WORK, 'peers'), cut = path.join(WORK, 'cut');
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(cut, { recursive: true });
  const layout = JSON.parse(fs.readFileSync(path.join(HERE, 'peers/layout.json'), 'utf8'));
  const sheets = {};
  const sheetOf = (name, image) => {
    if (sheets[name]) return;
    const s = JSON.parse(fs.readFileSync(path.join(assets, 'sheets', name + '.json'), 'utf8')).sheet;
    sheets[name] = { image, frames: s.frames };
  };
  for (const l of layout.layers) if (l.sheet) sheetOf(l.sheet, 'imgs/' + l.sheet + '.png');
  for (const [name, image] of Object.entries(layout.pet.sheets)) sheetOf(name, image);
  const scene = Object.assign({}, layout, { sheets });
  const files = new Set([layout.font.file, ...Object.values(sheets).map((s) => s.image)]);
  for (const l of layout.layers) if (l.image) files.add(l.image);
  for (const f of files) {
    const src = path.join(assets, f), dst = path.join(out, f);
    fs.mkdirSync(path.dirname(dst), { recursive: true });
    if (!f.endsWith('.png')) { fs.copyFileSync(src, dst); continue; }
    const key = path.join(cut, crypto.createHash('sha256').update(fs.readFileSync(src)).digest('hex'));
    if (!fs.existsSync(key + '.png') && !fs.existsSync(key + '.keep')) {
      try {
        execFileSync('pngquant', ['--quality=85-100', '--speed', '3', '--strip', '--skip-if-larger', '--force',
                                  '--output', key + '.png', '--', src], { stdio: 'ignore' });
      } catch { fs.writeFileSync(key + '.keep', ''); }
    }
    fs.copyFileSync(fs.existsSync(key + '.png') ? key + '.png' : src, dst);
  }
  fs.writeFileSync(path.join(out, 'scene.js'), 'const SCENE = ' + JSON.stringify(scene) + ';\n' +
                   fs.readFileSync(path.join(HERE, 'peers/peer.js'), 'utf8'));
  for (const p of ['pixi.html', 'canvas.html', 'tone.html']) fs.copyFileSync(path.join(HERE, 'peers', p), path.join(out, p));
  fs.copyFileSync(path.join(HERE, 'node_modules/pixi.js/dist/pixi.min.js'), path.join(out, 'pixi.min.js'));
  return out;
}
const peers = preparePeers();

// --- Browsers ----------------------------------------------------------
const TWO_CORES = path.join(WORK, 'chromium-2-cores.sh');
fs.writeFileSync(TWO_CORES, '#!/bin/sh\nexec taskset -c 0,1 /usr/bin/chromium "$@"\n', { mode: 0o755 });
const ARGS = ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required'];

// A browser with a fresh profile and one page with the cache off.
async function browser(twoCores) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nubik-bench-'));
  const ctx = await chromium.launchPersistentContext(dir, {
    executablePath: twoCores ? TWO_CORES : '/usr/bin/chromium', headless: true, args: ARGS,
    viewport: { width: 768, height: 1024 }, hasTouch: true,
  });
  const page = ctx.pages()[0] || await ctx.newPage();
  if (process.env.NUBIK_BENCH_LOG) page.on('console', (m) => console.log('    page: ' + m.text()));
  const cdp = await ctx.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  return {
    page,
    close: async () => { await ctx.close(); fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

// The first home frame: ms from navigation start, and its epoch time.
async function firstFrame(page, timeout = 120000) {
  const h = await page.waitForFunction(() => {
    const m = performance.getEntriesByName('first-frame')[0];
    const t = m ? m.startTime : window.nubikFirstFrame;
    return t === undefined ? false : [t, performance.timeOrigin + t];
  }, null, { polling: 50, timeout });
  return h.jsonValue();
}

const cpuNow = () => processes().reduce((s, p) => s + p.cpu, 0);
function privateBytes(pid) {
  try {
    const t = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kb = (k) => Number((t.match(new RegExp('^' + k + ':\\s+(\\d+)', 'm')) || [0, 0])[1]);
    return (kb('Private_Clean') + kb('Private_Dirty')) * 1024;
  } catch { return 0; }
}
function tabMemory() {
  let renderer = 0, gpu = 0;
  for (const p of processes()) {
    if (p.type === 'renderer') renderer += privateBytes(p.pid);
    else if (p.type === 'gpu-process') gpu += privateBytes(p.pid);
  }
  return { renderer, gpu, total: renderer + gpu };
}
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// --- The cases -----------------------------------------------------------
// app-nosw: the app without its service worker, which on a first visit
// fetches every file beside the page.
const SITES = { app: [dist, ''], pixi: [peers, 'pixi.html'], canvas: [peers, 'canvas.html'], 'app-nosw': [dist, 'test.html?no-sw'],
                against: [opt.against && path.resolve(ROOT, opt.against), ''] };
const LINKS = { '20': { mbit: 20, rttMs: 40 }, '9': { mbit: 9, rttMs: 40 } };

// Opens a site (over a link, or on the loopback) and waits for its first frame.
async function firstLoad(site, link, twoCores) {
  const [root, page0] = SITES[site];
  const srv = await start(root, link ? LINKS[link] : {});
  const b = await browser(twoCores);
  try {
    await b.page.goto(srv.url + page0, { waitUntil: 'commit' });
    const [ms, at] = await firstFrame(b.page);
    return { ms, bytes: srv.bytesBefore(at), requests: srv.requests.filter((r) => r.end <= at).length };
  } finally {
    await b.close();
    await srv.stop();
  }
}

// The tab's private memory, 10 s after its first frame; 'blank' is about:blank.
async function memory(site) {
  const srv = site === 'blank' ? null : await start(SITES[site][0]);
  const b = await browser(false);
  try {
    if (srv) {
      await b.page.goto(srv.url + SITES[site][1]);
      await firstFrame(b.page);
    } else {
      await b.page.goto('about:blank');
    }
    await sleep(10000);
    return tabMemory();
  } finally {
    await b.close();
    if (srv) await srv.stop();
  }
}

// The whole browser's CPU, % of a core, over opt.seconds on two cores.
// app-silent: the page's sound path off, as in a browser without
// AudioWorklet (set up by the driver before the page runs).
async function cpu(what) {
  const [site, url] = { 'app-still': ['app', ''], 'app-home': ['app', ''], 'canvas-still': ['canvas', 'canvas.html?still'],
                        'pixi-home': ['pixi', 'pixi.html'], 'canvas-home': ['canvas', 'canvas.html'],
                        'app-silent': ['app', ''], 'against-still': ['against', ''], 'against-home': ['against', ''],
                        'tone-buffer': ['canvas', 'tone.html'], 'tone-worklet': ['canvas', 'tone.html?worklet'],
                        'tone-standby': ['canvas', 'tone.html?standby'] }[what];
  const srv = await start(SITES[site][0]);
  const b = await browser(true);
  try {
    if (what === 'app-silent') await b.page.addInitScript(() => { window.AudioWorkletNode = undefined; });
    await b.page.goto(srv.url + url);
    await firstFrame(b.page);
    await sleep(1500);
    if (what === 'app-still' || what === 'app-silent' || what === 'against-still') {
      await b.page.touchscreen.tap(70, 782);  // the help page: nothing moves on it
    }
    await sleep(2000);
    const c0 = cpuNow(), t0 = Date.now();
    await sleep(opt.seconds * 1000);
    return (cpuNow() - c0) / ((Date.now() - t0) / 1000) * 100;
  } finally {
    await b.close();
    await srv.stop();
  }
}

// --- Once: dist/, the .wasm, the home frame against the headless one ---
function folderSize(dir) {
  let n = 0;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    n += e.isDirectory() ? folderSize(p) : fs.statSync(p).size;
  }
  return n;
}
// Mean difference per colour channel, in 1/255.
function meanDifference(a, b) {
  const r = compare(a, b);
  if (r.size) throw new Error(`sizes differ: ${r.size[0]}x${r.size[1]} and ${r.size[2]}x${r.size[3]}`);
  return r.mean;
}
// The page held at frame 30 of a first start against the headless app's
// frame 30 (both seed 1, 768 x 1024).
async function homeFrameDifference() {
  const docs = fs.mkdtempSync(path.join(os.tmpdir(), 'nubik-bench-docs-'));
  const ref = path.join(WORK, 'home-headless.png');
  execFileSync(nubik, ['--headless', '--docs', docs, '--screen', '768x1024', '--seed', '1', '--script', '-'],
    { input: `frames 30\nscreenshot ${ref}\n`, stdio: ['pipe', 'ignore', 'inherit'] });
  fs.rmSync(docs, { recursive: true, force: true });
  const srv = await start(dist);
  const b = await browser(false);
  try {
    await b.page.goto(srv.url + 'test.html?no-sw&hold=30&seed=1');
    await b.page.waitForFunction(() => window.nubikHeld === 30, null, { timeout: 60000 });
    // The canvas alone: the page's banners may lie over it.
    await b.page.evaluate(() => { for (const el of document.body.children) if (el.id !== 'canvas') el.style.display = 'none'; });
    const shot = await b.page.locator('#canvas').screenshot();
    fs.writeFileSync(path.join(WORK, 'home-web.png'), shot);
    return meanDifference(shot, fs.readFileSync(ref));
  } finally {
    await b.close();
    await srv.stop();
  }
}

// --- The run -------------------------------------------------------------
const MB = (n) => (n / 1e6).toFixed(2) + ' MB', MiB = (n) => (n / 1048576).toFixed(1) + ' MiB';
const rows = [];
const row = (what, ours, peer, ratio, target) => {
  rows.push({ what, ours, peer, ratio, target });
  console.log(`${what}: ${ours}${peer ? ' against ' + peer : ''}${ratio ? ', ratio ' + ratio : ''}${target ? ' (target ' + target + ')' : ''}`);
};

if (want('size')) {
  const name = fs.readdirSync(dist).find((f) => f.endsWith('.wasm'));
  const wasm = fs.readFileSync(path.join(dist, name));
  row('.wasm', `${MB(wasm.length)}, ${MB(zlib.gzipSync(wasm, { level: 9 }).length)} gzipped`, '', '', '<= 1.5 MB gzipped');
  const diff = await homeFrameDifference();
  row('dist/', MB(folderSize(dist)), '', '', '<= 6 MB');
  row('home frame against the headless frame, mean difference', `${diff.toFixed(2)}/255`, '', '', '<= 1/255');
}

const cases = [];
if (want('load')) for (const site of ['app', 'pixi', 'canvas']) for (const link of ['20', '9']) cases.push(['load', site, link]);
if (want('load')) cases.push(['load', 'app-nosw', '20']);
if (want('cores')) for (const site of ['app', 'pixi', 'canvas']) cases.push(['cores', site]);
if (want('memory')) for (const site of ['app', 'pixi', 'canvas', 'blank']) cases.push(['memory', site]);
if (want('memory') && opt.against) cases.push(['memory', 'against']);
if (want('cpu')) for (const w of ['app-still', 'canvas-still', 'app-home', 'pixi-home', 'canvas-home']) cases.push(['cpu', w]);
if (want('still')) for (const w of ['app-silent', 'tone-buffer', 'tone-worklet', 'tone-standby']) cases.push(['cpu', w]);
if (want('still') && !want('cpu')) for (const w of ['app-still', 'canvas-still']) cases.push(['cpu', w]);
if (opt.against && (want('cpu') || want('still'))) cases.push(['cpu', 'against-still']);
if (opt.against && want('cpu')) cases.push(['cpu', 'against-home']);
const got = {};
const keep = (k, v) => (got[k] = got[k] || []).push(v);
for (let r = 1; r <= opt.rounds; r++) {
  for (let i = cases.length - 1; i > 0; i--) {  // a new order each round
    const j = Math.floor(Math.random() * (i + 1));
    [cases[i], cases[j]] = [cases[j], cases[i]];
  }
  console.log(`round ${r} of ${opt.rounds}, load average ${load()}`);
  for (const c of cases) {
    const key = c.join('/');
    if (c[0] === 'load' || c[0] === 'cores') {
      const v = await firstLoad(c[1], c[2], c[0] === 'cores');
      keep(key, v);
      console.log(`  ${key}: first frame ${(v.ms / 1000).toFixed(2)} s, ${MB(v.bytes)} in ${v.requests} replies before it`);
    } else if (c[0] === 'memory') {
      const v = await memory(c[1]);
      keep(key, v);
      console.log(`  ${key}: renderer ${MiB(v.renderer)}, GPU process ${MiB(v.gpu)}`);
    } else {
      const v = await cpu(c[1]);
      keep(key, v);
      console.log(`  ${key}: ${v.toFixed(1)} % of a core`);
    }
  }
}
const median = (v) => { const s = v.slice().sort((a, b) => a - b); return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const med = (key, f = (x) => x) => median(got[key].map(f));
const ratio = (a, b) => (a / b).toFixed(2);
const s = (ms) => (ms / 1000).toFixed(2) + ' s';
console.log(`medians of ${opt.rounds} rounds; load average ${load()}`);
if (want('load')) {
  const bytes = (site) => med(`load/${site}/20`, (v) => v.bytes);
  row('bytes before the first home frame', MB(bytes('app')), `PixiJS ${MB(bytes('pixi'))}; Canvas 2D ${MB(bytes('canvas'))}`,
      ratio(bytes('app'), bytes('pixi')), '<= 1.2 x PixiJS');
  row('  the same without the service worker', MB(bytes('app-nosw')), '', ratio(bytes('app-nosw'), bytes('pixi')), '');
  const t = (site, link) => med(`load/${site}/${link}`, (v) => v.ms);
  row('first home frame, 20 Mbit/s, 40 ms round trips', s(t('app', '20')), `PixiJS ${s(t('pixi', '20'))}; Canvas 2D ${s(t('canvas', '20'))}`,
      ratio(t('app', '20'), t('pixi', '20')), '<= 1.2 x PixiJS');
  row('  the same without the service worker', s(t('app-nosw', '20')), '', ratio(t('app-nosw', '20'), t('pixi', '20')), '');
  row('first home frame, 9 Mbit/s, 40 ms round trips', s(t('app', '9')), `PixiJS ${s(t('pixi', '9'))}; Canvas 2D ${s(t('canvas', '9'))}`,
      ratio(t('app', '9'), t('pixi', '9')), '<= 2.5 s');
}
if (want('cores')) {
  const t = (site) => med(`cores/${site}`, (v) => v.ms);
  row('first home frame, loopback, browser on 2 cores', s(t('app')), `PixiJS ${s(t('pixi'))}; Canvas 2D ${s(t('canvas'))}`,
      ratio(t('app'), t('pixi')), '<= 1.0 x PixiJS');
}
if (want('memory')) {
  const m = (site, part = 'total') => med(`memory/${site}`, (v) => v[part]) - med('memory/blank', (v) => v[part]);
  row('tab private memory over a blank page (renderer + GPU process)', `${MiB(m('app'))} (renderer ${MiB(m('app', 'renderer'))})`,
      `PixiJS ${MiB(m('pixi'))} (renderer ${MiB(m('pixi', 'renderer'))}); Canvas 2D ${MiB(m('canvas'))}`,
      ratio(m('app'), m('pixi')), '<= 1.5 x PixiJS');
  if (opt.against) row(`  the same for ${opt.against}`, `${MiB(m('against'))} (renderer ${MiB(m('against', 'renderer'))})`, '', ratio(m('against'), m('pixi')), '');
  console.log(`  blank page: renderer ${MiB(med('memory/blank', (v) => v.renderer))}, GPU process ${MiB(med('memory/blank', (v) => v.gpu))}`);
}
if (want('cpu')) {
  const c = (w) => med('cpu/' + w);
  const pct = (v) => v.toFixed(1) + ' %';
  row(`whole-browser CPU on 2 cores, ${opt.seconds} s on a still page (the app's help page)`, pct(c('app-still')),
      `Canvas 2D drawn once ${pct(c('canvas-still'))}`, ratio(c('app-still'), c('canvas-still')), '<= 1.5 x Canvas 2D');
  row(`the same, the home screen with the pet idling`, pct(c('app-home')),
      `PixiJS ${pct(c('pixi-home'))}; Canvas 2D ${pct(c('canvas-home'))}`, ratio(c('app-home'), c('pixi-home')), '<= 0.5 x PixiJS');
}
if (want('cpu') || want('still')) {
  const c = (w) => med('cpu/' + w);
  const pct = (v) => v.toFixed(1) + ' %';
  if (want('still') && !want('cpu'))
    row(`whole-browser CPU on 2 cores, ${opt.seconds} s on a still page (the app's help page)`, pct(c('app-still')),
        `Canvas 2D drawn once ${pct(c('canvas-still'))}`, ratio(c('app-still'), c('canvas-still')), '<= 1.5 x Canvas 2D');
  if (opt.against) row(`  the same, ${opt.against}`, pct(c('against-still')), '', ratio(c('against-still'), c('canvas-still')), '');
  if (opt.against && want('cpu')) row(`  the home screen idling, ${opt.against}`, pct(c('against-home')), '', ratio(c('against-home'), c('pixi-home')), '');
  if (want('still')) {
    row('  the help page with the sound path off', pct(c('app-silent')), '', ratio(c('app-silent'), c('canvas-still')), '');
    row('  music alone: a looping AudioBuffer on an empty page', pct(c('tone-buffer')), '', ratio(c('tone-buffer'), c('canvas-still')), '');
    row('  music alone: made by an AudioWorklet', pct(c('tone-worklet')), '', ratio(c('tone-worklet'), c('canvas-still')), '');
    row('  music alone: the AudioBuffer, an AudioWorklet made but not connected', pct(c('tone-standby')), '',
        ratio(c('tone-standby'), c('canvas-still')), '');
  }
}
const minutes = ((Date.now() - began) / 60000).toFixed(1);
console.log(`done in ${minutes} min; load average ${load()}`);
fs.writeFileSync(path.join(WORK, 'results.json'), JSON.stringify({ date: began.toISOString(), minutes, rounds: opt.rounds, rows, runs: got }, null, 1));
