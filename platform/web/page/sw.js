// The web app's service worker: keeps every file the app loads in one
// cache named after the content of all of them, so that the app starts
// with no network, and a new version replaces the old cache whole.
// make_dist.py fills in VERSION, FILES (the page, the code and the icons,
// kept when the worker is installed) and ASSETS (the asset tree's files,
// kept as the page fetches them: a screen fetches only the pictures of its
// density).
'use strict';
const VERSION = '@VERSION@';
const FILES = @FILES@;
const ASSETS = @ASSETS@;
const CACHE = 'nubik-' + VERSION;
const KEEP = new Set(ASSETS);

// A new version's files come from the server itself, never from the
// browser's own cache, which may still hold the old ones as fresh (a
// server that sends Last-Modified and no Cache-Control, as simple ones do).
self.addEventListener('install', (e) => {
  const fresh = (f) => new Request(f, { cache: 'reload' });
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES.map(fresh)).then(keptBefore).then((more) => c.addAll(more.map(fresh))))
    .then(() => self.skipWaiting()));
});

// The asset files that an earlier version kept (this screen's), to fetch
// anew for this one: it starts with no network as the earlier one did.
function keptBefore() {
  const scope = new URL(self.registration.scope).pathname;
  return caches.keys().then((keys) => Promise.all(keys.filter((k) => k.startsWith('nubik-') && k !== CACHE)
    .map((k) => caches.open(k).then((c) => c.keys())))).then((lists) => {
    const rels = new Set();
    for (const list of lists)
      for (const r of list) {
        const rel = new URL(r.url).pathname.slice(scope.length);
        if (KEEP.has(rel)) rels.add(rel);
      }
    return Array.from(rels);
  });
}

self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('nubik-') && k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (e) => {
  const req = e.request;
  if (req.method !== 'GET') return;
  const url = new URL(req.url);
  if (url.origin !== location.origin) return;
  const scope = new URL(self.registration.scope);
  const page = req.mode === 'navigate' || url.pathname === scope.pathname;
  e.respondWith(caches.open(CACHE).then((c) =>
    c.match(page ? 'index.html' : req, { ignoreSearch: true }).then((hit) => hit || fetchKept(c, req, url, scope))));
});

// An asset file from the network, kept in the cache on the way; checked
// with the server, as the browser's cache may hold an earlier version's.
function fetchKept(cache, req, url, scope) {
  return fetch(new Request(req, { cache: 'no-cache' })).then((res) => {
    const rel = url.pathname.slice(scope.pathname.length);
    if (res.ok && KEEP.has(rel)) cache.put(rel, res.clone()).catch(() => {});
    return res;
  });
}

// The page's list of the asset files it has (after it has fetched them
// all): those it fetched before this worker answered it (on the first
// visit, the home screen's) are kept now.
self.addEventListener('message', (e) => {
  const d = e.data;
  if (!d || d.type !== 'keep' || !Array.isArray(d.files)) return;
  e.waitUntil(caches.open(CACHE).then((c) => Promise.all(d.files.filter((f) => KEEP.has(f)).map((f) =>
    c.match(f).then((hit) => hit || c.add(new Request(f, { cache: 'no-cache' })))))).then(() => {
    if (e.source) e.source.postMessage({ type: 'kept', files: d.files.length });
  }).catch((err) => {
    if (e.source) e.source.postMessage({ type: 'kept', error: String(err) });
  }));
});

// A reminder's notification opens the app (or brings it back).
self.addEventListener('notificationclick', (e) => {
  e.notification.close();
  e.waitUntil(self.clients.matchAll({ type: 'window' }).then((list) =>
    list.length ? list[0].focus() : self.clients.openWindow('./')));
});
