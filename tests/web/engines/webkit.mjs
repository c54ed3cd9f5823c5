// WebKit: Debian's WebKitWebDriver starting the MiniBrowser of
// libwebkit2gtk-4.1, spoken to in classic W3C WebDriver over plain HTTP
// (no client library). It needs an X display (the suite runs under
// xvfb-run). The browser writes the page's console on its standard output,
// which the driver passes on: that is where `lines` come from.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

const MINIBROWSER = ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']
  .map((d) => d + '/webkit2gtk-4.1/MiniBrowser').find((p) => fs.existsSync(p));
// An element reference: this driver names its key by an older spelling
// than the standard's, so take the one value there is.
const elementId = (ref) => Object.values(ref)[0];

const freePort = () => new Promise((ok) => {
  const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => ok(p)); });
});

// WebDriver's codes of the keys the checks press.
const KEYS = { Escape: '\uE00C' };

async function driver() {
  const port = await freePort();
  const proc = spawn('/usr/bin/WebKitWebDriver', ['--port=' + port], { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { lines: null };
  let rest = '';
  proc.stdout.on('data', (d) => {
    rest += d;
    const parts = rest.split('\n');
    rest = parts.pop();
    // "CONSOLE LOG message" (and WARN, ERROR ...) lines of the page.
    for (const l of parts) {
      const m = /^CONSOLE \w+ (.*)$/.exec(l);
      if (m && out.lines) out.lines.push(m[1]);
    }
  });
  proc.stderr.on('data', () => {});
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, p, body) => {
    const r = await fetch(base + p, { method, headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    const j = await r.json();
    if (!r.ok) throw new Error(`webdriver ${method} ${p}: ${j.value && (j.value.error + ': ' + j.value.message)}`);
    return j.value;
  };
  for (let t0 = Date.now(); ; await new Promise((r) => setTimeout(r, 100))) {
    try { await call('GET', '/status'); break; } catch (e) {
      if (Date.now() - t0 > 10000) throw new Error('WebKitWebDriver did not start: ' + e.message);
    }
  }
  return { call, out, stop: () => proc.kill() };
}

export default {
  name: 'webkit',
  lacks: {
    touch: 'WebKitGTK turns WebDriver touch actions into mouse events (a desktop engine without touch events); '
      + 'the touches are TouchEvents made in the page instead',
    dpr: 'MiniBrowser cannot be given another device pixel ratio',
    touchPoints: 'several fingers and finger drags go as the DevTools protocol\'s touch points, which only Chromium has',
    restartProfile: 'an automated MiniBrowser runs on a data store that ends with the browser',
    clock: 'the page clock that moves a day at once is Playwright\'s (Chromium here)',
    downloads: 'download events are Playwright\'s (Chromium here)',
    micFile: 'the mock microphone plays its own beeps, not a chosen tone',
    consoleLines: 'the page\'s console lines of an automated MiniBrowser did not reach the driver here (its stdout)',
    wakeLock: 'WebKitGTK refuses the screen wake lock to an automated page (NotAllowedError, permission denied)',
    systemBack: 'WebKitWebDriver\'s back skips the entries that the page added to the history: the page goes back '
      + 'by its own history.back(), which sends the same popstate',
    micRefuse: 'WebKitGTK grants the microphone to an automated page; without its mock devices it has none, '
      + 'which is the other case',
  },
  // opts: viewport, userAgent, noFakeUi or noMic (no microphone: the mock devices off)
  async open(dir, opts = {}) {
    const d = await driver();
    const args = ['--automation', '--autoplay-policy=allow', '--enable-write-console-messages-to-stdout=true',
      '--enable-media-stream=true', '--enable-webrtc=true'];
    if (!opts.noFakeUi && !opts.noMic) args.push('--enable-mock-capture-devices=true');
    if (opts.userAgent) args.push('--user-agent=' + opts.userAgent);
    if (opts.webgl === false) args.push('--enable-webgl=false');
    const s = await d.call('POST', '/session', { capabilities: { alwaysMatch: { browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args } } } });
    const S = '/session/' + s.sessionId;
    const lines = [];
    d.out.lines = lines;
    const run = async (fn, arg) => {
      const r = await d.call('POST', S + '/execute/async', {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn})(arguments[0])).then(
            (v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e && e.stack || e) }));`,
        args: [arg === undefined ? null : arg] });
      if (r && r.err !== undefined) throw new Error('in the page: ' + r.err);
      return r && r.ok;
    };
    let vp = null;
    const page = {
      lines,
      viewport: () => vp,
      async setViewport(v) {
        // The window's own bars: the inner size is what the page gets.
        vp = v;
        await d.call('POST', S + '/window/rect', { width: v.width, height: v.height });
        const [iw, ih] = await run(() => [innerWidth, innerHeight]);
        await d.call('POST', S + '/window/rect', { width: 2 * v.width - iw, height: 2 * v.height - ih });
      },
      goto: (url) => d.call('POST', S + '/url', { url }),
      reload: () => d.call('POST', S + '/refresh', {}),
      // The browser's back (as its button or the system's gesture), and a key.
      // WebDriver's back here leaves the page, past the entries that the
      // page added to the history: the page's own history.back() instead.
      back: () => run(() => { history.back(); }),
      key: (k) => d.call('POST', S + '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
        { type: 'keyDown', value: KEYS[k] || k }, { type: 'keyUp', value: KEYS[k] || k }] }] }),
      evaluate: run,
      // Touch: the events a finger gives, made in the page at that point.
      tap: (x, y) => run(([x, y]) => {
        // No Touch constructor in this engine: events of the touch types
        // that carry the touch lists as a browser fills them.
        const el = document.elementFromPoint(x, y) || document.body;
        const t = { identifier: 1, target: el, clientX: x, clientY: y, pageX: x, pageY: y, screenX: x, screenY: y };
        for (const type of ['touchstart', 'touchend']) {
          const down = type === 'touchstart' ? [t] : [];
          const e = new Event(type, { bubbles: true, cancelable: true });
          for (const [k, v] of [['touches', down], ['targetTouches', down], ['changedTouches', [t]]])
            Object.defineProperty(e, k, { value: v });
          el.dispatchEvent(e);
        }
      }, [x, y]),
      click: (x, y) => d.call('POST', S + '/actions', { actions: [{ type: 'pointer', id: 'mouse',
        parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y) },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] }),
      async screenshot(sel) {
        const el = await d.call('POST', S + '/element', { using: 'css selector', value: sel });
        return Buffer.from(await d.call('GET', `${S}/element/${elementId(el)}/screenshot`), 'base64');
      },
      async setInputFile(sel, file) {
        const el = await d.call('POST', S + '/element', { using: 'css selector', value: sel });
        await d.call('POST', `${S}/element/${elementId(el)}/value`, { text: file });
      },
    };
    await page.setViewport(opts.viewport || { width: 768, height: 1024 });
    return {
      page,
      close: async () => { await d.call('DELETE', S).catch(() => {}); d.stop(); },
    };
  },
};
