// Debian's chromium, headless, through playwright-core (never a browser of
// its own). Besides the common page it lends its Playwright context and
// page as `raw` to the checks that need what only it can do here: touch
// points of the DevTools protocol, the page's clock, file choosers and
// downloads.
import { chromium } from 'playwright-core';

const ARGS = [
  '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=no-user-gesture-required',
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
];

function wrap(ctx, page) {
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('page error: ' + e.message));
  return {
    lines,
    raw: { ctx, page },
    viewport: () => page.viewportSize(),
    goto: (url) => page.goto(url),
    reload: () => page.reload(),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    tap: (x, y) => page.touchscreen.tap(x, y),
    click: (x, y) => page.mouse.click(x, y),
    screenshot: (sel) => page.locator(sel).screenshot(),
    setInputFile: (sel, file) => page.setInputFiles(sel, file),
    close: () => page.close(),
  };
}

export default {
  name: 'chromium',
  lacks: {
    wakeLock: 'headless chromium grants no screen wake lock without a user gesture it counts',
  },
  // opts: viewport, dpr, userAgent, args (more switches), noFakeUi, noMic (no microphone at all), micFile, webgl
  async open(dir, opts = {}) {
    let args = ARGS.concat(opts.args || []);
    if (opts.noFakeUi) args = args.filter((a) => a !== '--use-fake-ui-for-media-stream');
    if (opts.noMic) args = args.filter((a) => a !== '--use-fake-device-for-media-stream');
    if (opts.micFile) args.push('--use-file-for-fake-audio-capture=' + opts.micFile);
    if (opts.webgl === false) args = args.filter((a) => !/swiftshader/.test(a)).concat(['--disable-webgl', '--disable-3d-apis']);
    const ctx = await chromium.launchPersistentContext(dir, {
      executablePath: '/usr/bin/chromium', headless: true, args,
      viewport: opts.viewport || { width: 768, height: 1024 }, deviceScaleFactor: opts.dpr || 1,
      hasTouch: true, userAgent: opts.userAgent, ignoreDefaultArgs: ['--mute-audio'],
    });
    const page = wrap(ctx, ctx.pages()[0] || await ctx.newPage());
    return {
      page,
      newPage: async () => wrap(ctx, await ctx.newPage()),
      close: () => ctx.close(),
    };
  },
};
