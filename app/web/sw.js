// The page's service worker: it keeps every file of one build in a cache named by that build,
// so that a second visit plays with the network off. A new build's worker fetches all of its
// files into a cache of its own and takes over only once no page of the old build is open; it
// then drops the old cache. A page is so always served one build whole, never a mix.
"use strict";
var BUILD = "@BUILD@";
var FILES = @FILES@;
var CACHE = "lookback-" + BUILD;

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) { return cache.addAll(FILES); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (keys) {
    return Promise.all(keys.filter(function (k) {
      return k.indexOf("lookback-") === 0 && k !== CACHE;
    }).map(function (k) { return caches.delete(k); }));
  }).then(function () { return self.clients.claim(); }));
});

self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (request.method !== "GET") return;
  var url = new URL(request.url);
  var scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || url.pathname.indexOf(scope.pathname) !== 0) return;
  var file = url.pathname.slice(scope.pathname.length) || "index.html";
  if (FILES.indexOf(file) < 0) return;  // not of the build (a script a test runs): the network
  event.respondWith(caches.open(CACHE).then(function (cache) {
    return cache.match(file).then(function (kept) { return kept || fetch(request); });
  }));
});
