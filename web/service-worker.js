// The page's service worker: it keeps the page's files, so that after a first visit the page
// opens and runs with no network.  Each request goes to the network first (a new build is seen
// at once) and is answered from the kept copy when the network cannot be reached.
const CACHE = 'quadratic-page-1';
const FILES = ['./', 'index.html', 'quadratic.js', 'quadratic.wasm', 'manifest.webmanifest', 'icon.svg',
  'xterm/xterm.mjs', 'xterm/xterm.css'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(CACHE).then((cache) => cache.put(request, copy)));
    }
    return response;
  }, async () => (await caches.match(request, { ignoreSearch: true })) ?? Response.error()));
});
