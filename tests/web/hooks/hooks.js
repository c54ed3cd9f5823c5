// The browser tests' hooks into the web app's page. Only the tests' server
// (tests/web/server.mjs) serves this file, in its test page: the real page
// with this script run first. The page users load never has it.
//
// From the test page's address:
//   ?script=PATH     replay a headless script on the virtual clock; PATH is
//                    taken only from the page's own origin (no data: URLs)
//   ?epoch=S         the virtual wall clock at launch (0 to 100000000000)
//   ?clock-offset=S  move the wall clock by S seconds (at most 100000000000
//                    either way)
//   ?seed=N          a whole number from 0 to 2^53
//   ?hold=N          step exactly N frames, then stop the clock (0 to 10^9)
//   ?full-redraw     draw every frame whole
//   ?no-sw           no service worker
// A value out of range is refused with a console line and not used; the
// refusals are in NubikTestHooks.refused.
//
// A trap of the app's code that the page tells of is told to the tests'
// server (/test/fault).
// NubikTestHooks.errors keeps the first 20 errors thrown in the page and
// lines it warned, with the app's memory size then, for a check that
// waits in vain (WebKit's console lines do not reach its driver).
//
// The documents folder is a scratch folder in memory: nothing of a test
// page reaches the browser's IndexedDB. A test that needs the record kept
// (reloads, a browser restart, two tabs) sets window.nubikTestKeepDocuments
// = true before the page's scripts run (Playwright's addInitScript); an
// address cannot.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const hooks = {
    args: [], refused: [], scripted: false,
    noServiceWorker: params.has('no-sw'),
    scratchDocuments: window.nubikTestKeepDocuments !== true,
    prepare: () => null,
    errors: [],
  };
  const keep = (what) => {
    const heap = window.HEAPU8 ? ' (memory ' + window.HEAPU8.length + ' bytes)' : '';
    if (hooks.errors.length < 20) hooks.errors.push(String(what).slice(0, 1500) + heap);
  };
  window.addEventListener('error', (e) => keep('error: ' + e.message + (e.error && e.error.stack ? ' at ' + e.error.stack : '')));
  const FAULT = 'nubik: the app stopped on a fault: ';
  for (const k of ['warn', 'error']) {
    const said = console[k].bind(console);
    console[k] = (...a) => {
      const line = a.join(' ');
      keep(k + ': ' + line);
      // The page's word of a trap in the app's code, told to the tests'
      // server at once (the page starts the app again).
      if (line.startsWith(FAULT))
        fetch('/test/fault?why=' + encodeURIComponent(line.slice(FAULT.length)), { keepalive: true }).catch(() => {});
      said(...a);
    };
  }
  window.addEventListener('unhandledrejection', (e) => keep('rejection: ' + (e.reason && e.reason.stack ? e.reason.stack : e.reason)));
  const refuse = (k, why) => {
    hooks.refused.push(k);
    console.log(`test page: ?${k}=${params.get(k)} refused: ${why}`);
  };
  // Plain decimal numbers only, as the headless runner reads them.
  const NUMBER = /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/;
  const ranges = {
    'seed': [0, 2 ** 53, true], 'hold': [0, 1e9, true],
    'epoch': [0, 1e11, false], 'clock-offset': [-1e11, 1e11, false],
  };
  for (const [k, [lo, hi, whole]] of Object.entries(ranges)) {
    if (!params.has(k)) continue;
    const v = params.get(k), n = Number(v);
    if (!NUMBER.test(v) || !(n >= lo && n <= hi) || (whole && n !== Math.floor(n)))
      refuse(k, `takes ${whole ? 'a whole number' : 'a number'} from ${lo} to ${hi}`);
    else hooks.args.push('--' + k, v);
  }
  if (params.has('full-redraw')) hooks.args.push('--full-redraw', '1');
  if (params.has('script')) {
    let url = null;
    try {
      url = new URL(params.get('script'), location.href);
    } catch (e) {
      url = null;
    }
    if (!url || url.origin !== location.origin) {
      refuse('script', 'a script comes only from this page\'s own origin');
    } else {
      hooks.scripted = true;
      hooks.args.push('--script', '/script.txt');
      const text = fetch(url.href).then((r) => {
        if (!r.ok) throw new Error('cannot fetch the script ' + url.pathname);
        return r.text();
      });
      hooks.prepare = (FS) => text.then((t) => FS.writeFile('/script.txt', t));
    }
  }
  window.NubikTestHooks = hooks;
})();
