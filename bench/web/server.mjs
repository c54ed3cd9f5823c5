// A static file server on 127.0.0.1 that can behave like a slow network:
// every response waits one round trip before its first byte (a new
// connection one more, for its handshake), and all responses share one
// link of the given rate, sent in small paced pieces. It counts the bytes
// it sends with their times, so that what arrived before a moment can be
// told afterwards. No caching headers, as a plain static host.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { testPageHtml, HOOKS_FILE } from '../../tests/web/server.mjs';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.png': 'image/png', '.jpg': 'image/jpeg', '.webp': 'image/webp', '.mp3': 'audio/mpeg', '.wav': 'audio/wav',
  '.ogg': 'audio/ogg', '.opus': 'audio/ogg', '.m4a': 'audio/mp4', '.caf': 'audio/x-caf', '.ttf': 'font/ttf',
  '.woff2': 'font/woff2', '.txt': 'text/plain', '.css': 'text/css', '.svg': 'image/svg+xml',
};
const PIECE = 8192;
const sleep = (ms) => new Promise((ok) => setTimeout(ok, Math.max(0, ms)));

// start(root, { mbit, rttMs }) resolves to { url, stop(), sent, bytesBefore(t), requests }.
// mbit 0: no limit and no delay.
export function start(dir, { mbit = 0, rttMs = 0 } = {}) {
  const root = path.resolve(dir);
  const bytesPerMs = mbit * 1e6 / 8 / 1000;
  let linkFree = 0;           // when the shared link has sent all it was given
  const sent = [];            // [time ms since the epoch, bytes]
  const requests = [];        // { path, bytes, start, end }
  const note = (n) => sent.push([Date.now(), n]);
  // Waits for the link to carry n bytes.
  async function carry(n) {
    if (!bytesPerMs) return;
    const now = performance.now();
    linkFree = Math.max(linkFree, now) + n / bytesPerMs;
    await sleep(linkFree - performance.now());
  }
  async function write(res, buf) {
    for (let o = 0; o < buf.length; o += PIECE) {
      const piece = buf.subarray(o, Math.min(buf.length, o + PIECE));
      await carry(piece.length);
      if (!res.write(piece)) await new Promise((ok) => res.once('drain', ok));
      note(piece.length);
    }
  }
  const server = http.createServer(async (req, res) => {
    const t0 = Date.now();
    const sock = req.socket;
    if (rttMs) await sleep(rttMs * (sock.served ? 1 : 2));
    sock.served = true;
    const url = new URL(req.url, 'http://x');
    let p = path.normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, '');
    if (p.endsWith('/')) p += 'index.html';
    const file = path.join(root, p);
    let body, status = 200;
    // The browser tests' page (the app with its test hooks), for the cases
    // that hold the clock or go without the service worker.
    if (url.pathname === '/test.html' && fs.existsSync(path.join(root, 'nubik-page.js'))) {
      body = Buffer.from(testPageHtml(root) || 'index.html loads no nubik-page.js');
    } else if (url.pathname === '/test/hooks.js') {
      body = fs.readFileSync(HOOKS_FILE);
    } else if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      status = 404;
      body = Buffer.from('not found');
    } else {
      body = fs.readFileSync(file);
    }
    const headers = { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Content-Length': body.length };
    const head = 17 + Object.entries(headers).reduce((s, [k, v]) => s + k.length + String(v).length + 4, 0) + 60;
    await carry(head);
    res.writeHead(status, headers);
    note(head);
    if (req.method !== 'HEAD') await write(res, body);
    res.end();
    requests.push({ path: url.pathname, bytes: body.length + head, start: t0, end: Date.now() });
  });
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    ok({
      url: `http://127.0.0.1:${port}/`, port, sent, requests,
      // Bytes sent up to an epoch time in ms.
      bytesBefore: (t) => sent.reduce((s, [at, n]) => (at <= t ? s + n : s), 0),
      stop: () => new Promise((done) => { for (const s of sockets) s.destroy(); server.close(() => done()); }),
    });
  }));
}
