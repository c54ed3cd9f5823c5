// The web app's service worker: keeps every file the app loads in one
// cache named after the content of all of them, so that the app starts
// with no network, and a new version replaces the old cache whole.
// make_dist.py fills in VERSION and FILES.
'use strict';
const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'nubik-' + VERSION;

// A new version's files come from the server itself, never from the
// browser's own cache, which may still hold the old ones as fresh (a
// server that sends Last-Modified and no Cache-Control, as simple ones do).
self.addEventListener('install', (e) => {
  const fresh = FILES.map((f) => new Request(f, { cache: 'reload' }));
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(fresh)).then(() => self.skipWaiting()));
});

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
    c.match(page ? 'index.html' : req, { ignoreSearch: true }).then((hit) => hit || fetch(req))));
});

// A reminder's notification opens the app (or brings it back).
self.addEventListener('notificationclick', (e) => {
  e.notification.close();
  e.waitUntil(self.clients.matchAll({ type: 'window' }).then((list) =>
    list.length ? list[0].focus() : self.clients.openWindow('./')));
});
