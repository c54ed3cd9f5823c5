// Debian's firefox-esr over WebDriver BiDi, through puppeteer-core (never a
// browser of its own), headed under the suite's X server.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// The microphone: Firefox's own fake device, a steady tone of this pitch.
export const FAKE_MIC_HZ = 440;

// Sound: with no sound server on the machine Firefox's AudioContext never
// runs. One PulseAudio with a null sink, for the whole run, plays to
// nowhere in real time as speakers would.
let pulse = null;
async function soundServer() {
  if (pulse) return pulse;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'nubik-pulse-'));
  const sock = path.join(dir, 'native');
  const proc = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--disable-shm=yes',
    '-L', `module-native-protocol-unix socket=${sock} auth-anonymous=1`, '-L', 'module-null-sink'],
  { stdio: 'ignore', env: Object.assign({}, process.env, { HOME: dir, XDG_RUNTIME_DIR: dir }) });
  process.on('exit', () => proc.kill());
  for (let t0 = Date.now(); !fs.existsSync(sock); await new Promise((r) => setTimeout(r, 50)))
    if (Date.now() - t0 > 10000) throw new Error('pulseaudio did not start');
  pulse = 'unix:' + sock;
  return pulse;
}

function wrap(page) {
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('page error: ' + (e && e.message)));
  let vp = null;
  return {
    lines,
    viewport: () => vp,
    async setViewport(v, dpr) {
      vp = v;
      await page.setViewport({ width: v.width, height: v.height, deviceScaleFactor: dpr || 1, hasTouch: true });
    },
    goto: (url) => page.goto(url, { waitUntil: 'load' }),
    reload: () => page.reload({ waitUntil: 'load' }),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    tap: (x, y) => page.touchscreen.tap(x, y),
    click: (x, y) => page.mouse.click(x, y),
    screenshot: async (sel) => Buffer.from(await (await page.$(sel)).screenshot({ type: 'png' })),
    setInputFile: async (sel, file) => (await page.$(sel)).uploadFile(file),
    close: () => page.close(),
  };
}

export default {
  name: 'firefox',
  lacks: {
    touchPoints: 'several fingers and finger drags go as the DevTools protocol\'s touch points, which only Chromium has',
    clock: 'the page clock that moves a day at once is Playwright\'s (Chromium here)',
    downloads: 'download events are Playwright\'s (Chromium here)',
    wakeLock: 'Firefox ESR has no screen wake lock',
    noMic: 'the suite\'s sound server has a source (its null output\'s monitor), which Firefox takes for a microphone',
  },
  // opts: viewport, dpr, userAgent, headless, webgl (false: none), noFakeUi
  async open(dir, opts = {}) {
    const prefs = {
      'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0,
      'media.navigator.streams.fake': !opts.noFakeUi, 'media.navigator.permission.disabled': !opts.noFakeUi,
      'media.navigator.audio.fake_frequency': FAKE_MIC_HZ,
      'permissions.default.microphone': opts.noFakeUi ? 2 : 1,
      'browser.download.dir': dir, 'browser.download.folderList': 2, 'browser.download.useDownloadDir': true,
      'network.protocol-handler.external.mailto': false,
      // A browser started again opens no page of its own (no tabs restored).
      'browser.sessionstore.resume_from_crash': false, 'browser.startup.page': 0,
    };
    if (opts.userAgent) prefs['general.useragent.override'] = opts.userAgent;
    if (opts.webgl === false) prefs['webgl.disabled'] = true;
    // Persistent storage: Firefox asks the user; here the answer is no.
    Object.assign(prefs, { 'dom.storageManager.prompt.testing': true, 'dom.storageManager.prompt.testing.allow': false });
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: !!opts.headless,
      userDataDir: dir, extraPrefsFirefox: prefs, defaultViewport: null, timeout: 120000, protocolTimeout: 180000,
      env: Object.assign({}, process.env, { PULSE_SERVER: await soundServer() }),
    });
    const first = (await browser.pages())[0] || await browser.newPage();
    const page = wrap(first);
    await page.setViewport(opts.viewport || { width: 768, height: 1024 }, opts.dpr);
    return {
      page,
      newPage: async () => {
        const p = wrap(await browser.newPage());
        await p.setViewport(opts.viewport || { width: 768, height: 1024 }, opts.dpr);
        return p;
      },
      close: () => browser.close(),
    };
  },
};
