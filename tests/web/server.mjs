// A plain static file server on 127.0.0.1 for the browser tests and the
// benchmark: no caching headers, no isolation headers, as a simple host
// would serve the web app. start() resolves to { url, stop(), put() }.
// start(root, port, { caching: true }) serves the app's files as the
// simplest servers do (`python3 -m http.server`): a Date and the file's
// Last-Modified, no Cache-Control, and 304 to an If-Modified-Since that is
// not older than the file; from such answers browsers keep a file fresh
// for a while by their own reckoning (a tenth of its age, commonly).
//
// How tests reach the app's test hooks: the page users load (`/`, the
// dist's index.html) has none and reads nothing from its address. This
// server alone also serves
//   /test.html        the same page with tests/web/hooks/hooks.js run
//                     before the page's own script: the hooks read the
//                     address (?script=, ?seed=, ?hold=, ?epoch=,
//                     ?clock-offset=, ?full-redraw, ?no-sw; see hooks.js
//                     for the ranges) and the app runs on a scratch
//                     documents folder in memory;
//   /test/hooks.js    that script;
//   /test/files/NAME  what a test put there with srv.put(NAME, text), e.g.
//                     a script: test.html?script=test/files/NAME.
//   /test-N.html      a variant of the test page made by srv.testPage({
//                     keep, init }): `keep` keeps the record in the
//                     browser's IndexedDB (reloads, restarts, two tabs),
//                     `init` are functions run before any of the page's
//                     scripts (faults of the browser put in, say). No
//                     address of the test page can ask for either.
// srv.rule(fn) puts a network of the test's making in front of the files:
// fn(pathname) answers 'fail' (a 503), 'drop' (the connection cut), a
// promise (the answer waits for it) or nothing (served at once);
// srv.rule(null) takes it away. srv.served lists what was answered:
// { path, bytes, status }; srv.seen every request as it came: { path, at }
// (Date.now()), so that a load that stalls can say how far it got.
// srv.faults: the faults of the app's code (WebAssembly traps) that test
// pages told of on /test/fault: { why, at }.
// A service worker of the real page answers every navigation in its scope
// with the real page: open the test page in a profile where the real page
// has not registered one (or with ?no-sw from the start).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.mp3': 'audio/mpeg', '.wav': 'audio/wav', '.caf': 'audio/x-caf',
  '.ttf': 'font/ttf', '.txt': 'text/plain',
};
let pages = 0;  // test page variants made, across restarts
const HOOKS = path.join(path.dirname(new URL(import.meta.url).pathname), 'hooks', 'hooks.js');

// The caching headers of a file, and whether the request's copy is current.
function lastModified(req, file) {
  const at = Math.floor(fs.statSync(file).mtimeMs / 1000) * 1000;
  const since = Date.parse(req.headers['if-modified-since'] || '');
  const headers = { 'Date': new Date().toUTCString(), 'Last-Modified': new Date(at).toUTCString() };
  return { headers, current: !req.headers['if-none-match'] && Number.isFinite(since) && at <= since };
}


// The test page: the app's index.html with `first` (a script's text) run
// before anything else and the hooks before the page's own script; null
// when the page is not as expected.
export function testPageHtml(root, first = '') {
  const page = fs.readFileSync(path.join(root, 'index.html'), 'utf8');
  const at = page.indexOf('<script src="nubik-page.js">');
  const head = page.indexOf('<head>');
  if (at < 0 || head < 0) return null;
  return page.slice(0, head + 6) + (first ? `<script>${first}</script>\n` : '') + page.slice(head + 6, at) +
    '<script src="test/hooks.js"></script>\n' + page.slice(at);
}
export const HOOKS_FILE = HOOKS;

export function start(root, port = 0, { caching = false } = {}) {
  const files = new Map();  // /test/files/NAME -> text
  const variants = new Map();  // /test-N.html -> script run first
  const send = (res, type, body) => {
    res.writeHead(200, { 'Content-Type': type });
    res.end(body);
  };
  let rule = null;
  const served = [];
  const seen = [];
  const faults = [];
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://x');
    seen.push({ path: url.pathname, at: Date.now() });
    const say = rule ? rule(decodeURIComponent(url.pathname)) : null;
    if (say === 'fail') { served.push({ path: url.pathname, bytes: 0, status: 503 }); res.writeHead(503); res.end(); return; }
    if (say === 'drop') { served.push({ path: url.pathname, bytes: 0, status: 0 }); req.socket.destroy(); return; }
    if (say && say.then) await say;
    serve(req, res, url);
  });
  const serve = (req, res, url) => {
    if (url.pathname === '/test.html' || variants.has(url.pathname)) {
      const page = testPageHtml(root, variants.get(url.pathname) || '');
      if (!page) { res.writeHead(500); res.end('index.html loads no nubik-page.js'); return; }
      send(res, TYPES['.html'], page);
      return;
    }
    if (url.pathname === '/test/hooks.js') { send(res, TYPES['.js'], fs.readFileSync(HOOKS)); return; }
    if (url.pathname === '/test/fault') {
      faults.push({ why: url.searchParams.get('why') || '', at: Date.now() });
      res.writeHead(204);
      res.end();
      return;
    }
    if (files.has(url.pathname)) { send(res, 'text/plain; charset=utf-8', files.get(url.pathname)); return; }
    let p = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
    if (p.endsWith('/')) p += 'index.html';
    const file = path.join(root, p);
    if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end('not found');
      return;
    }
    const type = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' };
    if (caching) {
      const c = lastModified(req, file);
      if (c.current) { res.writeHead(304, c.headers); res.end(); return; }
      Object.assign(type, c.headers);
    }
    res.writeHead(200, type);
    served.push({ path: url.pathname, bytes: fs.statSync(file).size, status: 200 });
    fs.createReadStream(file).pipe(res);
  };
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  return new Promise((ok) => server.listen(port, '127.0.0.1', () => {
    const { port: p } = server.address();
    ok({
      url: `http://127.0.0.1:${p}/`, port: p,
      rule: (fn) => { rule = fn; },
      served,
      seen,
      faults,
      put: (name, text) => { files.set('/test/files/' + name, text); return 'test/files/' + name; },
      testPage: ({ keep = false, init = [] } = {}) => {
        const name = `/test-${++pages}.html`;
        variants.set(name, (keep ? 'window.nubikTestKeepDocuments = true;\n' : '') +
          init.map((f) => `(${f})();`).join('\n'));
        return name.slice(1);
      },
      stop: () => new Promise((done) => { for (const s of sockets) s.destroy(); server.close(() => done()); }),
    });
  }));
}
