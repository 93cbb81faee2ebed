#!/usr/bin/env python3
"""The page's figures in each engine (bench/web_bench.sh runs this).

    web_bench.py SITE_DIR SINGLE_FILE MINIMAL_DIR RUNS [ENGINES]

ENGINES: separated by commas, chromium,firefox,webkit by default.

- what the site transfers: each of its files, raw and gzip -9; and in each
  engine, what a first visit is sent, served with gzip as a web host does
  (counted by the test's server: the page, what it loads, and whatever the
  engine or a service worker fetches besides within two seconds);
- the time from navigation to a page ready for a file, the site against a
  minimal emscripten page built the same way, the two alternating, nothing
  kept by the browser (every load fetches and compiles anew): medians and
  quartiles, the ratio of the medians, and the spread of each pair's ratio;
- the time to open and to save the largest fixture in the page (from the
  file's bytes to the values shown; from Save to the saved bytes in hand),
  the first time on a freshly loaded page (after its warm-up) and a second
  time, and the same for the state whose decoding is the largest; apart,
  the browser's own parts: its read of the file, its start of the download.
  When the site has a service worker, the same again with the page served
  by it from its cache.
"""
import gzip
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the work tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))
import engines  # noqa: E402
from engines import MINIBROWSER, Server, private_display, wait_for  # noqa: E402
from page_test import FIXTURES, open_state  # noqa: E402

STATES = ((FIXTURES / "fceux" / "orlen2-test-stored.fc0", "the largest fixture"),
          (FIXTURES / "mednafen" / "orlen2-test-gzip.mc0", "the largest decoded"))

# Unregisters the origin's service workers, once any being installed is
# done (within five seconds), and empties its caches, so that the next load
# is a first visit's.
FORGET = """
    const done = arguments[arguments.length - 1];
    const settled = 'serviceWorker' in navigator
      ? navigator.serviceWorker.getRegistrations().then(all => all.length === 0 ? null
          : Promise.race([navigator.serviceWorker.ready, new Promise(r => setTimeout(r, 5000))]))
      : Promise.resolve();
    settled.then(() => Promise.all([
        'serviceWorker' in navigator
          ? navigator.serviceWorker.getRegistrations().then(all => Promise.all(all.map(r => r.unregister()))) : null,
        self.caches ? caches.keys().then(all => Promise.all(all.map(k => caches.delete(k)))) : null]))
      .then(() => done('ok'), error => done(String(error)));"""
REGISTERED = """
    const done = arguments[arguments.length - 1];
    if (!('serviceWorker' in navigator)) return done(false);
    navigator.serviceWorker.getRegistrations().then(all => done(all.length > 0), () => done(false));"""
ACTIVE = """
    const done = arguments[arguments.length - 1];
    navigator.serviceWorker.ready.then(() => done(true));"""


def sizes(site, single):
    print("== What the site transfers ==")
    print(f"{'file':<26}{'raw':>12}{'gzip -9':>12}")
    raw_total = gzip_total = 0
    for path in sorted(p for p in site.rglob("*") if p.is_file()):
        data = path.read_bytes()
        packed = len(gzip.compress(data, 9))
        raw_total += len(data)
        gzip_total += packed
        print(f"{str(path.relative_to(site)):<26}{len(data):>12,}{packed:>12,}")
    print(f"{'the site, in all':<26}{raw_total:>12,}{gzip_total:>12,}   goal: at most 250 KB gzip")
    data = single.read_bytes()
    print(f"{single.name:<26}{len(data):>12,}{len(gzip.compress(data, 9)):>12,}")


def forget(browser):
    answer = browser.async_script(FORGET)
    if answer != "ok":
        raise RuntimeError("could not unregister the service worker: " + str(answer))


def first_visit(browser, server, url):
    """The bytes and requests a first visit is sent, with gzip: the first
    load in the engine's new profile, and what it fetches in the two
    seconds after (a service worker's filling of its cache among them, from
    the browser's cache where that holds the file)."""
    server.gzip = True
    try:
        before, asked = server.sent, len(server.requests)
        browser.load(url)
        time.sleep(2)
        sent, requests = server.sent - before, len(server.requests) - asked
        forget(browser)
        return sent, requests
    finally:
        server.gzip = False


def first_visit_outside_webdriver(server, url):
    """A first visit in WebKitGTK's MiniBrowser started as a player starts
    it, with a profile of its own: under WebKitWebDriver it runs an
    ephemeral session, which has no HTTP cache at all, so there a service
    worker's filling of its cache is sent everything again. Counted until
    no request has come for three seconds (at most twenty). Returns the
    bytes, the requests and whether the worker's cache was filled (as the
    profile's cache storage lists it)."""
    display = private_display()
    profile = tempfile.mkdtemp(prefix="orlen2-webkit-")
    env = dict(os.environ, HOME=profile, XDG_CONFIG_HOME=profile + "/config", XDG_CACHE_HOME=profile + "/cache",
               XDG_DATA_HOME=profile + "/data", DISPLAY=display[1])
    server.gzip = True
    before, asked = server.sent, len(server.requests)
    browser = subprocess.Popen([MINIBROWSER, url], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        started = last_change = time.monotonic()
        seen = asked
        while time.monotonic() - started < 20:
            time.sleep(0.2)
            if len(server.requests) != seen:
                seen, last_change = len(server.requests), time.monotonic()
            elif seen > asked and time.monotonic() - last_change > 3:
                break
        sent, requests = server.sent - before, len(server.requests) - asked
        browser.terminate()
        browser.wait()
        filled = any(b"orlen2-site-" in f.read_bytes() for f in pathlib.Path(profile, "cache").rglob("cacheslist"))
        return sent, requests, filled
    finally:
        server.gzip = False
        if browser.poll() is None:
            browser.terminate()
            browser.wait()
        display[0].terminate()
        display[0].wait()
        shutil.rmtree(profile, ignore_errors=True)


def ready_times(browser, server, urls, runs):
    """Each page's times to ready, the pages loaded in turn, so that the
    i-th load of one and of the other are a pair taken side by side."""
    times = {url: [] for url in urls}
    server.store = False  # every load fetches and compiles anew
    try:
        for _ in range(runs):
            for url in urls:
                browser.load(url)
                times[url].append(browser.script("return performance.getEntriesByName('orlen2-ready')[0].startTime"))
                forget(browser)
    finally:
        server.store = True
    return times


def spread(values):
    """The median and the quartiles around it (a single load is all three)."""
    if len(values) < 2:
        values = values * 2
    low, middle, high = statistics.quantiles(values, n=4, method="inclusive")
    return f"{middle:8.2f}  (quartiles {low:.2f} to {high:.2f})"


def open_and_save(browser, url, state, runs, worker):
    """Medians of the first open and save on a freshly loaded page (cold:
    this state's own paths run for the first time, after the page's
    warm-up) and of a second one on the same page (warm); and of the
    browser's own reading of the file and start of the download. With
    worker, each page is served by the site's service worker; without,
    each is a first visit's."""
    figures = {"cold": ([], []), "warm": ([], [])}
    reads, handovers = [], []
    measure = "return performance.getEntriesByName(arguments[0]).map(e => e.duration)"
    if worker:
        browser.load(url)
        browser.async_script(ACTIVE)
    for _ in range(runs):
        browser.load(url)
        if worker and not browser.script("return !!navigator.serviceWorker.controller"):
            raise RuntimeError("the service worker does not serve the page once it is active")
        # As a player's would, the first open comes after the page's warm-up,
        # which it starts as soon as it is ready.
        wait_for(lambda: browser.script("return document.documentElement.dataset.warm"),
                 lambda: "no warm-up: " + browser.text("message"))
        for round, kind in enumerate(("cold", "warm")):
            browser.script("document.getElementById('message').textContent = ''")
            open_state(browser, state)
            browser.click("save")
            wait_for(lambda: len(browser.script(measure, "orlen2-handover")) == round + 1,
                     lambda: "not saved: " + browser.text("message"))
            figures[kind][0].append(browser.script(measure, "orlen2-open")[round])
            figures[kind][1].append(browser.script(measure, "orlen2-save")[round])
            reads.append(browser.script(measure, "orlen2-read")[round])
            handovers.append(browser.script(measure, "orlen2-handover")[round])
        if not worker:
            forget(browser)
    medians = {kind: (statistics.median(o), statistics.median(s)) for kind, (o, s) in figures.items()}
    return medians, statistics.median(reads), statistics.median(handovers)


def bench_engine(engine, server, runs):
    browser = engines.launch(engine)
    try:
        print(f"\n==== {browser.version} ====")
        editor, floor = server.url + "site/index.html", server.url + "minimal/minimal.html"

        sent, requests = first_visit(browser, server, editor)
        print(f"a first visit is sent {sent:,} bytes with gzip in {requests} requests (the page, what it loads, "
              "what is fetched in the two seconds after)   goal: at most 250 KB")
        if engine == "webkit":
            sent, requests, filled = first_visit_outside_webdriver(server, editor)
            print(f"outside WebDriver, in MiniBrowser with a profile of its own (an HTTP cache, as a player's "
                  f"browser has): {sent:,} bytes in {requests} requests; the service worker's cache "
                  f"{'filled' if filled else 'NOT filled'}")

        times = ready_times(browser, server, [editor, floor], runs)
        medians = {url: statistics.median(values) for url, values in times.items()}
        print(f"\n== Navigation to ready, {runs} loads each, alternating, nothing kept (medians, ms) ==")
        print(f"the editor's page          {spread(times[editor])}")
        print(f"minimal emscripten page    {spread(times[floor])}")
        print(f"ratio of the medians       {medians[editor] / medians[floor]:8.2f}      goal: at most 1.5")
        # Both pages pay the engine's own start of a page, which moves from
        # load to load; a pair's ratio shows how far the figure moves with it.
        print(f"ratio of each pair         {spread([e / f for e, f in zip(times[editor], times[floor])])}")

        browser.load(editor)
        worker = False
        for _ in range(30):  # the page may register its worker a little after it is ready
            worker = browser.async_script(REGISTERED)
            if worker:
                break
            time.sleep(0.1)
        forget(browser)
        modes = [(False, "each page a first visit's")]
        if worker:
            modes.append((True, "each page served by the service worker from its cache"))
        else:
            print("\n(the site has no service worker: no figures served from its cache)")
        for with_worker, how in modes:
            print(f"\n== Open and save in the page, {runs} pages, {how} (medians) ==   goal: under 20 ms")
            print("open: from the file's bytes to the values shown; save: from Save to the saved bytes in hand;")
            print("cold: the first on a page just loaded (after its warm-up), warm: a second one on the same page")
            for state, what in STATES:
                medians, read, handover = open_and_save(browser, editor, state, runs, with_worker)
                print(f"{what}: {state.name} ({state.stat().st_size:,} bytes); the browser read it in {read:.1f} ms "
                      f"and started the download in {handover:.1f} ms")
                for kind, (opened, saved) in medians.items():
                    print(f"  {kind}: open {opened:5.1f} ms, save {saved:5.1f} ms, both {opened + saved:5.1f} ms")
            if with_worker:
                browser.load(editor)
                forget(browser)
    finally:
        browser.close()


def main():
    site, single, minimal = (pathlib.Path(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4])
    chosen = (sys.argv[5] if len(sys.argv) > 5 else ",".join(engines.ENGINES)).split(",")
    sizes(site, single)

    # One server for both pages, so both pay the same for each request.
    root = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-bench-"))
    shutil.copytree(site, root / "site")
    shutil.copytree(minimal, root / "minimal")
    server = Server(root)
    failed = []
    try:
        for engine in chosen:
            try:
                bench_engine(engine, server, runs)
            except Exception as error:  # say so, and measure the other engines
                failed.append(engine)
                print(f"\n{engine}: could not be measured: {str(error).splitlines()[0] if str(error) else repr(error)}")
    finally:
        server.close()
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
