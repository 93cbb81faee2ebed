// The site's service worker: it keeps the site's files in a cache named
// after their content, so that the page starts with no network once it has
// been opened, and takes a state another app shares with it.
//
// build_page.py writes in the version (a hash of every file below) and
// each file's own SHA-256. A version's files are all served from its own
// cache, which is filled only with files of exactly that content: a host
// caught half-way through an upload gives no new version at all, and a
// page never gets its files from two versions.
"use strict";

const kVersion = "@VERSION@";
const kFiles = @FILES@; // name in the site's folder -> SHA-256, base64
const kCache = "orlen2-site-" + kVersion;
const kShared = "orlen2-shared"; // a state shared with the page, until the page takes it

const scope = new URL(self.registration.scope);

function base64(buffer) {
  let text = "";
  for (const byte of new Uint8Array(buffer)) text += String.fromCharCode(byte);
  return btoa(text);
}

// The address the page itself was loaded from, where it is index.html
// under either of its names: the folder ("./", as most visits start) or
// "index.html".
async function pageAddress() {
  const pages = await self.clients.matchAll({ type: "window", includeUncontrolled: true });
  const named = pages.some((page) => new URL(page.url).pathname === scope.pathname + "index.html");
  return new URL(named ? "index.html" : "./", scope);
}

async function fill() {
  const cache = await caches.open(kCache);
  try {
    const page = await pageAddress();
    for (const [name, digest] of Object.entries(kFiles)) {
      const url = new URL(name, scope);
      // The page has just fetched these files: the browser's cache holds
      // them, even from a host that asks for each to be fetched again
      // (no-cache, with nothing to check a copy by), and a first visit is
      // sent each once. A copy of another version there fails its digest
      // and is fetched anew.
      let response, bytes;
      for (const mode of ["force-cache", "reload"]) {
        response = await fetch(name === "index.html" ? page : url, { cache: mode });
        if (!response.ok) throw new Error(name + ": " + response.status);
        bytes = await response.arrayBuffer();
        if (base64(await crypto.subtle.digest("SHA-256", bytes)) === digest) break;
        bytes = null;
      }
      if (!bytes) throw new Error(name + " is not the one of version " + kVersion);
      await cache.put(url, new Response(bytes, { headers: response.headers }));
    }
  } catch (error) {
    await caches.delete(kCache);
    throw error; // this version is not installed; the one in use stays
  }
}

self.addEventListener("install", (event) => event.waitUntil(fill()));

// Only once no page of the old version is open (or a starting page asks
// for it, below) does this version take over; then the old cache goes.
self.addEventListener("activate", (event) =>
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(names.filter((n) => n.startsWith("orlen2-site-") && n !== kCache).map((n) => caches.delete(n))),
      ),
  ),
);

self.addEventListener("message", (event) => {
  if (event.data === "take-over") self.skipWaiting();
  else if (event.data === "version" && event.ports[0]) event.ports[0].postMessage(kVersion);
});

// The page's own name for a request inside the scope: "" is the page.
function siteName(url) {
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  const name = url.pathname.slice(scope.pathname.length) || "index.html";
  return Object.prototype.hasOwnProperty.call(kFiles, name) ? name : null;
}

// A share from another app: the file goes into a cache of its own, and the
// page, opened at ./?shared, takes it from there.
async function share(request) {
  const form = await request.formData();
  const files = form.getAll("state").filter((item) => typeof item !== "string");
  const store = await caches.open(kShared);
  await store.delete(new URL("shared-state", scope));
  if (files.length)
    await store.put(
      new URL("shared-state", scope),
      new Response(files[0], {
        headers: { "X-Name": encodeURIComponent(files[0].name), "X-Count": String(files.length) },
      }),
    );
  return Response.redirect(new URL("./?shared", scope).href, 303);
}

self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  if (event.request.method === "POST" && url.origin === scope.origin && url.pathname === scope.pathname + "share") {
    event.respondWith(share(event.request));
    return;
  }
  const name = event.request.method === "GET" ? siteName(url) : null;
  if (name === null) return;
  event.respondWith(
    caches
      .open(kCache)
      .then((cache) => cache.match(new URL(name, scope)))
      .then((kept) => kept || fetch(event.request)),
  );
});
