#!/usr/bin/env python3
"""The page's figures in headless Chromium (bench/web_bench.sh runs this).

    web_bench.py SITE_DIR SINGLE_FILE MINIMAL_DIR RUNS

- what the page transfers: each file of the site, raw and gzip -9;
- the time from navigation to a page ready for a file, the site against a
  minimal emscripten page built the same way, the two alternating, the
  browser's cache off (every load fetches and compiles anew), medians;
- the time to open and to save the largest fixture in the page (from the
  file's bytes to the values shown; from Save to the saved bytes in hand),
  the first time on a page and a second time, and the same for the state
  whose decoding is the largest; and apart, the browser's own parts: its
  read of the file, its start of the download.
"""
import gzip
import pathlib
import shutil
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the work tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))
from page_test import FIXTURES, Browser, Server  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def sizes(site, single):
    print("== What the page transfers ==")
    print(f"{'file':<26}{'raw':>12}{'gzip -9':>12}")
    raw_total = gzip_total = 0
    for path in sorted(site.iterdir()):
        data = path.read_bytes()
        packed = len(gzip.compress(data, 9))
        raw_total += len(data)
        gzip_total += packed
        print(f"{path.name:<26}{len(data):>12,}{packed:>12,}")
    print(f"{'the site, in all':<26}{raw_total:>12,}{gzip_total:>12,}   goal: at most 250 KB gzip")
    data = single.read_bytes()
    print(f"{single.name:<26}{len(data):>12,}{len(gzip.compress(data, 9)):>12,}")


def ready_times(browser, urls, runs):
    times = {url: [] for url in urls}
    browser.driver.execute_cdp_cmd("Network.enable", {})
    browser.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    for _ in range(runs):
        for url in urls:
            browser.load(url)
            times[url].append(browser.driver.execute_script(
                "return performance.getEntriesByName('orlen2-ready')[0].startTime"))
    return {url: statistics.median(values) for url, values in times.items()}


def open_and_save(browser, url, state, runs):
    """Medians of the first open and save on a freshly loaded page (cold:
    this state's own paths run for the first time, after the page's
    warm-up) and of a second one on the same page (warm); and of the
    browser's own reading of the file."""
    figures = {"cold": ([], []), "warm": ([], [])}
    reads, handovers = [], []
    measure = "return performance.getEntriesByName(arguments[0]).map(e => e.duration)"
    for _ in range(runs):
        browser.load(url)
        # As a player's would, the first open comes after the page's warm-up,
        # which it starts as soon as it is ready.
        browser.wait_for(lambda: browser.driver.execute_script("return document.documentElement.dataset.warm"),
                         "no warm-up: " + browser.message())
        for round, kind in enumerate(("cold", "warm")):
            browser.driver.execute_script("document.getElementById('message').textContent = ''")
            browser.open_state(state)
            browser.driver.find_element(By.ID, "save").click()
            browser.wait_for(lambda: len(browser.driver.execute_script(measure, "orlen2-handover")) == round + 1,
                             "not saved: " + browser.message())
            figures[kind][0].append(browser.driver.execute_script(measure, "orlen2-open")[round])
            figures[kind][1].append(browser.driver.execute_script(measure, "orlen2-save")[round])
            reads.append(browser.driver.execute_script(measure, "orlen2-read")[round])
            handovers.append(browser.driver.execute_script(measure, "orlen2-handover")[round])
    medians = {kind: (statistics.median(o), statistics.median(s)) for kind, (o, s) in figures.items()}
    return medians, statistics.median(reads), statistics.median(handovers)


def main():
    site, single, minimal = (pathlib.Path(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4])
    sizes(site, single)

    # One server for both pages, so both pay the same for each request.
    root = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-bench-"))
    shutil.copytree(site, root / "site")
    shutil.copytree(minimal, root / "minimal")
    server = Server(root)
    browser = Browser()
    try:
        editor, floor = server.url + "site/index.html", server.url + "minimal/minimal.html"
        medians = ready_times(browser, [editor, floor], runs)
        print(f"\n== Navigation to ready, {runs} loads each, alternating, cache off (medians) ==")
        print(f"the editor's page          {medians[editor]:8.1f} ms")
        print(f"minimal emscripten page    {medians[floor]:8.1f} ms")
        print(f"ratio                      {medians[editor] / medians[floor]:8.2f}      goal: at most 1.5")

        browser.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
        print(f"\n== Open and save in the page, {runs} pages (medians) ==   goal: under 20 ms")
        print("open: from the file's bytes to the values shown; save: from Save to the saved bytes in hand;")
        print("cold: the first on a page just loaded (after its warm-up), warm: a second one on the same page")
        for state, what in ((FIXTURES / "fceux" / "orlen2-test-stored.fc0", "the largest fixture"),
                            (FIXTURES / "mednafen" / "orlen2-test-gzip.mc0", "the largest decoded")):
            medians, read, handover = open_and_save(browser, editor, state, runs)
            print(f"{what}: {state.name} ({state.stat().st_size:,} bytes); the browser read it in {read:.1f} ms "
                  f"and started the download in {handover:.1f} ms")
            for kind, (opened, saved) in medians.items():
                print(f"  {kind}: open {opened:5.1f} ms, save {saved:5.1f} ms, both {opened + saved:5.1f} ms")
    finally:
        browser.close()
        server.close()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
