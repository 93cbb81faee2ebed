#!/usr/bin/env python3
"""The site as an app, and what the page tells the player, in Debian's
Chromium, headless, through chromedriver.

    app_test.py --site DIR --single FILE --tool ORLEN2_STATE --states DIR
    app_test.py --site DIR --states DIR --screenshots DIR

The site is copied into a folder two levels down on a server of the
test's own (an app must work from any folder of a host), on one port for
the whole run, so that the service worker a case installs is the one the
next case finds; a case that needs a clean browser says so. The server can
be stopped (no network) and its files changed under the page (a new
version). Each case is a function of an App; a driver of another engine
can run the same cases through its own App.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
FIXTURES = ROOT / "tests" / "fixtures"
sys.path.insert(0, str(ROOT / "web"))
import build_page  # noqa: E402  (the site's service worker is made by it)
sys.path.insert(0, str(ROOT / "tests" / "web"))
from engines import NO_SAVE_DIALOG, SETTLED  # noqa: E402

FOLDER = "apps/orlen2/"  # where the site sits on the host
STATE = FIXTURES / "fceux" / "orlen2-test-compressed.fc0"
NOTHING_OPEN = ("No save state is open, so there is nothing to save. "
                "Open one with \u201cOpen a state\u2026\u201d (Ctrl+O) first.")
PHONE = (360, 740)
LONGEST_DOWNLOAD_NAME = 128  # UTF-8 bytes


class Server:
    """A folder on 127.0.0.1 that can be switched off and on at the same address."""

    def __init__(self, folder):
        self.folder = pathlib.Path(folder)
        self.requests = []
        # A host that asks for every file to be fetched again each time and
        # gives nothing to check a kept copy with (no Last-Modified).
        self.no_cache = False
        self.port = 0
        self.httpd = None
        self.start()
        self.url = f"http://127.0.0.1:{self.port}/"

    def start(self):
        log = self.requests
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".webmanifest": "application/manifest+json"}

            def log_message(self, *args):
                log.append(self.path)

            def send_header(self, key, value):
                if not (server.no_cache and key == "Last-Modified"):
                    super().send_header(key, value)

            def end_headers(self):
                if server.no_cache:
                    super().send_header("Cache-Control", "no-cache")
                super().end_headers()

        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.port),
                                                     functools.partial(Handler, directory=str(self.folder)))
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class App:
    """The page in Chromium, at the size and with the input a case asks for."""

    def __init__(self, arguments=()):
        self.profile = tempfile.mkdtemp(prefix="orlen2-chromium-")
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-downloads-"))
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-default-apps", "--disable-extensions", "--window-size=1024,900",
                         "--user-data-dir=" + self.profile, *arguments]:
            options.add_argument(argument)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.cdp("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(self.downloads)})
        self.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": NO_SAVE_DIALOG})
        self.scripts = []

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def cdp(self, command, params=None):
        return self.driver.execute_cdp_cmd(command, params or {})

    def before_load(self, script):
        """Runs `script` in every page loaded from now on, before its own."""
        self.scripts.append(self.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": script})["identifier"])

    def load(self, url, size=(1024, 900), touch=False, wait=True):
        driver = self.driver
        for name in os.listdir(self.downloads):
            os.remove(self.downloads / name)
        self.cdp("Emulation.setDeviceMetricsOverride", {"width": size[0], "height": size[1],
                                                        "deviceScaleFactor": 2 if touch else 1, "mobile": touch})
        self.cdp("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5 if touch else 1})
        driver.get("about:blank")
        driver.get(url)
        if wait:
            self.wait_ready()

    def wait_ready(self):
        self.wait_for(lambda: self.driver.execute_script("return document.documentElement.dataset.ready") == "true",
                      "the page did not get ready", 30)
        self.wait_for(lambda: self.driver.execute_script(SETTLED), "the service worker did not keep the files")

    def forget_scripts(self):
        for identifier in self.scripts:
            self.cdp("Page.removeScriptToEvaluateOnNewDocument", {"identifier": identifier})
        self.scripts = []

    def wait_for(self, condition, why, seconds=10):
        deadline = time.time() + seconds
        while True:
            try:
                if condition():
                    return
            except Exception:  # the page may be between two loads
                pass
            if time.time() > deadline:
                raise AssertionError(why() if callable(why) else why)
            time.sleep(0.05)

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def message(self):
        return self.element("message").text

    def open_state(self, path):
        self.element("picker").send_keys(str(path))
        self.wait_for(lambda: self.element("file-name").text == path.name or "open" in self.message(),
                      lambda: "not opened: " + self.message())

    def drop(self, name, data):
        """A drop of a file of that name, as the file manager gives one."""
        self.driver.execute_script("""
            const transfer = new DataTransfer();
            transfer.items.add(new File([Uint8Array.from(atob(arguments[1]), c => c.charCodeAt(0))], arguments[0]));
            for (const type of ['dragenter', 'dragover', 'drop'])
              document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
            """, name, base64.b64encode(data).decode())

    def keys(self, *keys, control=False):
        chain = ActionChains(self.driver)
        if control:
            chain = chain.key_down(Keys.CONTROL)
        chain = chain.send_keys(*keys)
        if control:
            chain = chain.key_up(Keys.CONTROL)
        chain.perform()

    def type_into(self, box, text):
        element = self.element(box)
        element.click()
        element.send_keys(Keys.END, *[Keys.BACKSPACE] * 4, text)

    def downloaded(self, settle=1.5):
        """The names of the finished downloads, once none has come for `settle` seconds."""
        seen, quiet = None, time.time()
        while time.time() - quiet < settle:
            now = sorted(os.listdir(self.downloads))
            if now != seen:
                seen, quiet = now, time.time()
            time.sleep(0.1)
        return [n for n in seen if not n.endswith(".crdownload")]

    def run_async(self, script, *args):
        return self.driver.execute_async_script(script, *args)

    def caches(self):
        """{cache name: {address: base64 of its bytes}} of the page's origin."""
        return self.run_async("""
            const done = arguments[arguments.length - 1];
            (async () => {
              const all = {};
              for (const name of await caches.keys()) {
                const cache = await caches.open(name);
                all[name] = {};
                for (const request of await cache.keys()) {
                  const bytes = new Uint8Array(await (await cache.match(request)).arrayBuffer());
                  let text = '';
                  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
                  all[name][request.url] = btoa(text);
                }
              }
              return all;
            })().then(done, e => done(String(e)));""")

    def worker_states(self):
        return self.run_async("""
            const done = arguments[arguments.length - 1];
            navigator.serviceWorker.getRegistration('./').then(r => done(r ? {
              active: r.active && r.active.state, waiting: r.waiting && r.waiting.state,
              installing: r.installing && r.installing.state} : null), e => done(String(e)));""")

    def private_file(self, name, data):
        """A file of the browser's private file system, whose handle writes back
        as one from the Open dialog does; `slow` seconds added to each write's close."""
        result = self.run_async("""
            const [name, text, done] = arguments;
            const bytes = Uint8Array.from(atob(text), c => c.charCodeAt(0));
            navigator.storage.getDirectory().then(root => root.getFileHandle(name, {create: true}))
              .then(async handle => {
                const writable = await handle.createWritable();
                await writable.write(bytes);
                await writable.close();
                window.testHandle = handle;
                done('ok');
              }, error => done(String(error)));""", name, base64.b64encode(data).decode())
        assert result == "ok", result

    def private_bytes(self, name):
        return base64.b64decode(self.run_async("""
            const [name, done] = arguments;
            navigator.storage.getDirectory().then(root => root.getFileHandle(name)).then(h => h.getFile())
              .then(f => f.arrayBuffer()).then(b => {
                const bytes = new Uint8Array(b); let text = '';
                for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
                done(btoa(text)); });""", name))

    def rect(self, element):
        return self.driver.execute_script("""
            const r = arguments[0].getBoundingClientRect();
            return {top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height,
                    innerHeight: innerHeight, innerWidth: innerWidth};""", element)


OPTIONS = {"txtLiv": "--lives", "txtLife": "--life", "txtMagic": "--magic", "txtSword": "--sword",
           "txtLifeLevel": "--life-level", "txtMagicLevel": "--magic-level", "txtLifeCont": "--life-potions",
           "txtMagicCont": "--magic-containers"}


def shown(app):
    """The values on the page as orlen2-state set's options: a save writes all
    of them. Lives first gets a digit of its own: the fixtures hold 90 there,
    which the window keeps as it is and the tool takes no option for."""
    app.type_into("txtLiv", "7")
    values = []
    for box, option in OPTIONS.items():
        values += [option, app.element(box).get_attribute("value")]
    if app.element("cmdSpells").text.endswith("ON "):
        values.append("--all-spells")
    if app.element("cmdItems").text.endswith("ON "):
        values.append("--all-items")
    if app.element("chkT").is_selected():
        values.append("--thrust")
    return values


def expected_bytes(tool, state, scratch, values):
    """What the Linux tool writes into `state` for these values."""
    copy = scratch / ("expected-" + state.name)
    shutil.copy(state, copy)
    subprocess.run([tool, "set", str(copy), *values], check=True)
    return copy.read_bytes()


def saves(app):
    """How many saves the page has run since it was loaded."""
    return app.driver.execute_script("return performance.getEntriesByName('orlen2-save').length")


class Site:
    """The built site in FOLDER under a root the server serves; it can be
    changed into a new version as a host's upload does."""

    def __init__(self, built, root):
        self.root = pathlib.Path(root)
        self.folder = self.root / FOLDER
        shutil.copytree(built, self.folder)
        self.versions = 1

    def new_version(self, whole=True):
        """A new editor.css, and sw.js naming it; with whole=False only sw.js
        arrives (an upload caught half-way)."""
        self.versions += 1
        css = self.folder / "editor.css"
        new_css = css.read_text() + f"/* version {self.versions} */\n"
        kept = build_page.KEPT
        if whole:
            css.write_text(new_css)
            (self.folder / "sw.js").write_text(build_page.service_worker(ROOT / "web", self.folder, kept))
        else:
            keep = css.read_text()
            css.write_text(new_css)
            worker = build_page.service_worker(ROOT / "web", self.folder, kept)
            css.write_text(keep)
            (self.folder / "sw.js").write_text(worker)

    def cached_files(self):
        return {name: (self.folder / name).read_bytes() for name in build_page.KEPT}


# --- The cases ----------------------------------------------------------------


def installable(app, ctx):
    app.load(ctx.url)
    errors = app.cdp("Page.getInstallabilityErrors")["installabilityErrors"]
    assert errors == [], f"installability errors: {errors}"
    manifest = app.cdp("Page.getAppManifest")
    assert not manifest.get("errors"), manifest.get("errors")
    assert manifest["url"] == ctx.url + "manifest.webmanifest", manifest["url"]
    text = json.loads((ctx.site.folder / "manifest.webmanifest").read_text())
    assert text["display"] == "standalone" and text["start_url"] == "./" and text["scope"] == "./"
    sizes = {(i["sizes"], i["purpose"]) for i in text["icons"]}
    assert sizes == {("192x192", "any"), ("512x512", "any"), ("512x512", "maskable")}, sizes
    for icon in text["icons"]:
        data = (ctx.site.folder / icon["src"]).read_bytes()
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        assert data[:8] == b"\x89PNG\r\n\x1a\n" and f"{width}x{height}" == icon["sizes"], icon
    assert list(text["file_handlers"][0]["accept"]) == ["application/x-nes-savestate"], text["file_handlers"]
    names = text["file_handlers"][0]["accept"]["application/x-nes-savestate"]
    for name in (".fc0", ".fc9", ".fcs", ".st0", ".state", ".state9", ".nst", ".ns1", ".mc0", ".mca", ".mss", ".mst"):
        assert name in names, f"{name} is not among the handled extensions {names}"
    assert all(n.count(".") == 1 and n.startswith(".") for n in names), names
    assert len(names) == len(set(names)), "an extension is listed twice"
    assert text["lang"] == "en" and text["description"] and text["launch_handler"]["client_mode"] == "navigate-new"
    for shot in text["screenshots"]:
        data = (ctx.site.folder / shot["src"]).read_bytes()
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        assert f"{width}x{height}" == shot["sizes"] and max(width, height) <= 2.3 * min(width, height), shot
    assert {s["form_factor"] for s in text["screenshots"]} == {"narrow", "wide"}
    assert (ctx.site.folder / "robots.txt").read_text().startswith("User-agent: *")
    share = text["share_target"]
    assert share["method"] == "POST" and share["enctype"] == "multipart/form-data", share


def offline(app, ctx):
    app.load(ctx.url)  # the first start keeps the files
    app.load(ctx.url)
    states = app.worker_states()
    assert states and states["active"] == "activated", states
    sites = [n for n in app.caches() if n.startswith("orlen2-site-")]
    assert len(sites) == 1, sites
    ctx.server.stop()
    try:
        for url in (ctx.url, ctx.url + "index.html"):
            app.load(url)
            app.open_state(STATE)
            app.type_into("txtLife", "77")
            values = shown(app)
            app.keys("s", control=True)
            app.wait_for(lambda: app.downloaded(0.5) == [STATE.name], lambda: "no download: " + app.message())
            assert (app.downloads / STATE.name).read_bytes() == expected_bytes(ctx.tool, STATE, ctx.scratch, values)
    finally:
        ctx.server.start()


def one_transfer(app, ctx):
    """A first visit sends each file once, whatever the host's headers: the
    service worker keeps what the page's own load fetched."""
    for no_cache in (False, True):
        ctx.server.no_cache = no_cache
        visitor = App() if no_cache else app  # a first visit each: a profile of its own
        try:
            asked = len(ctx.server.requests)
            visitor.load(ctx.url)
            visitor.wait_for(lambda: (visitor.worker_states() or {}).get("active") == "activated",
                             lambda: f"the worker did not start: {visitor.worker_states()}", 20)
            paths = [p.replace(FOLDER + "index.html", FOLDER) for p in ctx.server.requests[asked:]]
            twice = sorted({p for p in paths if paths.count(p) > 1})
            headers = "Cache-Control: no-cache and no Last-Modified" if no_cache else "the host's usual headers"
            assert not twice, f"with {headers}, sent twice: {twice} (all: {paths})"
        finally:
            if visitor is not app:
                visitor.close()


def update(app, ctx):
    app.load(ctx.url)
    app.load(ctx.url)
    before = app.caches()
    [old] = [n for n in before if n.startswith("orlen2-site-")]

    # Only sw.js of a new version has arrived, not its editor.css: that
    # version is not taken, and the old one stays whole.
    asked = len(ctx.server.requests)
    ctx.site.new_version(whole=False)
    app.load(ctx.url)
    # The browser looks for a new sw.js a moment after the page has loaded.
    # It then fetches the files in the order sw.js names them, the style
    # sheet second, where the half version fails.
    app.wait_for(lambda: "/" + FOLDER + "editor.css" in ctx.server.requests[asked:],
                 "the browser looked for no new version", 20)
    app.wait_for(lambda: (app.worker_states() or {}).get("installing") is None, "the half version still installs")
    states = app.worker_states()
    assert states["waiting"] is None and states["active"] == "activated", states
    assert list(n for n in app.caches() if n.startswith("orlen2-site-")) == [old], app.caches().keys()

    ctx.site.new_version()
    app.load(ctx.url)
    # The page that runs is the old version, whole; the new one waits.
    app.wait_for(lambda: (app.worker_states() or {}).get("waiting") == "installed",
                 lambda: f"no new version arrived: {app.worker_states()}; asked for {ctx.server.requests[asked:]}", 20)
    app.wait_for(lambda: "new version" in app.element("version-note").text,
                 lambda: "the page did not say a new version arrived: " + app.element("version-note").text)
    # The next start takes it: one cache, exactly the new files.
    app.load(ctx.url, wait=False)
    app.wait_for(lambda: "updated" in app.element("version-note").text,
                 lambda: "the page did not say it was updated: " + repr(app.element("version-note").text) +
                 f"; {app.worker_states()}; " + app.message() + str(app.driver.execute_script(
                     "return [performance.getEntriesByType('navigation').map(e => e.type), "
                     "document.documentElement.dataset.ready, localStorage.getItem('orlen2-version'), "
                     "!!navigator.serviceWorker.controller]")), 20)
    app.wait_ready()
    caches = app.caches()
    sites = [n for n in caches if n.startswith("orlen2-site-")]
    assert len(sites) == 1 and sites[0] != old, sites
    files = ctx.site.cached_files()
    kept = {url[len(ctx.url):]: base64.b64decode(data) for url, data in caches[sites[0]].items()}
    assert sorted(kept) == sorted(files), (sorted(kept), sorted(files))
    for name, data in files.items():
        assert kept[name] == data, f"{name} in the cache is not the new version's"
    # Served from the cache: the new style sheet is the one in use.
    served = app.run_async("""
        const done = arguments[0];
        caches.match(new URL('editor.css', location.href)).then(r => r.text()).then(done);""")
    assert served.endswith(f"/* version {ctx.site.versions} */\n"), served[-40:]


def share_target(app, ctx):
    app.load(ctx.url)
    app.load(ctx.url)
    # Another app's share: a POST of the file to the share target's address.
    (ctx.site.root / "sharer.html").write_text(
        '<!DOCTYPE html><form method="post" enctype="multipart/form-data" action="' + FOLDER + 'share">'
        '<input type="file" name="state" id="state"></form>')
    for name in (STATE.name,):
        app.driver.get(ctx.server.url + "sharer.html")
        app.driver.find_element(By.ID, "state").send_keys(str(STATE))
        app.driver.execute_script("document.forms[0].submit()")
        app.wait_ready()
        app.wait_for(lambda: app.element("file-name").text == name, lambda: "not opened: " + app.message())
        assert app.driver.execute_script("return location.search") == "", "a reload would open it again"
        app.type_into("txtMagic", "12")
        values = shown(app)
        app.element("save").click()
        app.wait_for(lambda: app.downloaded(0.5) == [name], lambda: "no download: " + app.message())
        assert (app.downloads / name).read_bytes() == expected_bytes(ctx.tool, STATE, ctx.scratch, values)
        for n in os.listdir(app.downloads):
            os.remove(app.downloads / n)


def launch_queue(app, ctx):
    # A headless browser installs no app and launches none: the launch is
    # given to the page as the browser gives it, a handle in launchQueue.
    app.before_load("""
        Object.defineProperty(window, 'launchQueue', {value: {setConsumer(consumer) { window.testLaunch = consumer; }}});""")
    try:
        app.load(ctx.url)
    finally:
        app.forget_scripts()
    app.private_file(STATE.name, STATE.read_bytes())
    app.run_async("const done = arguments[0]; window.testLaunch({files: [window.testHandle]}).then(() => done());")
    app.wait_for(lambda: app.element("file-name").text == STATE.name, lambda: "not opened: " + app.message())
    app.type_into("txtLiv", "5")
    values = shown(app)
    app.element("save").click()
    app.wait_for(lambda: app.message() == f'Saved "{STATE.name}" in place.', lambda: "said: " + app.message())
    assert app.private_bytes(STATE.name) == expected_bytes(ctx.tool, STATE, ctx.scratch, values)
    assert app.downloaded(0.5) == [], "downloaded as well"


def refused_is_seen(app, ctx):
    app.load(ctx.url, PHONE, touch=True)
    app.open_state(STATE)
    app.type_into("txtLife", "99")
    refused = ctx.states / "notes.st0"
    app.driver.execute_script("window.scrollTo(0, 0)")
    app.open_state(refused)
    app.wait_for(lambda: app.message().startswith('Could not open "notes.st0"'), lambda: "said: " + app.message())
    message = app.element("message")
    box = app.rect(message)
    assert 0 <= box["top"] and box["bottom"] <= box["innerHeight"], f"the refusal is off the screen: {box}"
    assert app.driver.switch_to.active_element == message, "the refusal has not the focus"
    assert message.get_attribute("aria-live") == "assertive", "a screen reader is not told at once"
    assert f'"{STATE.name}" is still open, and Save writes it.' in app.message(), app.message()
    assert app.element("file-name").text == STATE.name
    assert app.element("txtLife").get_attribute("value") == "99"
    values = shown(app)
    app.element("save").click()
    app.wait_for(lambda: app.downloaded(0.5) == [STATE.name], lambda: "no download: " + app.message())
    assert (app.downloads / STATE.name).read_bytes() == expected_bytes(ctx.tool, STATE, ctx.scratch, values)


def slow_save(app, ctx):
    # A slow disk: each in-place write takes two seconds to close.
    app.load(ctx.url)
    app.private_file(STATE.name, STATE.read_bytes())
    app.driver.execute_script("""
        const handle = window.testHandle, create = handle.createWritable.bind(handle);
        handle.createWritable = async (...a) => {
          const writable = await create(...a), close = writable.close.bind(writable);
          writable.close = () => new Promise(r => setTimeout(r, 2000)).then(close);
          return writable; };
        window.showOpenFilePicker = async () => [handle];""")
    app.element("open").click()
    app.wait_for(lambda: app.element("file-name").text == STATE.name, lambda: "not opened: " + app.message())
    app.type_into("txtMagic", "40")
    values = shown(app)
    app.keys("s", control=True)
    app.wait_for(lambda: app.message().startswith("Saving"), lambda: "said: " + app.message())
    assert app.element("txtMagic").get_attribute("readOnly") == "true", "the boxes take edits while saving"
    app.element("txtMagic").send_keys("1")
    assert app.element("txtMagic").get_attribute("value") == "40", "a box changed while saving"
    for control in ("cmdSpells", "chkT", "save", "open"):
        assert not app.element(control).is_enabled(), f"{control} takes input while saving"
    app.keys("s", control=True)
    assert app.message() == f'Still saving "{STATE.name}": this Save was not run.', app.message()
    app.wait_for(lambda: app.message() == f'Saved "{STATE.name}" in place.', lambda: "said: " + app.message())
    assert app.private_bytes(STATE.name) == expected_bytes(ctx.tool, STATE, ctx.scratch, values)
    assert app.element("txtMagic").get_attribute("readOnly") is None


def one_click_one_save(app, ctx):
    app.load(ctx.url)
    app.open_state(STATE)
    ActionChains(app.driver).double_click(app.element("save")).perform()
    assert app.downloaded() == [STATE.name], os.listdir(app.downloads)
    assert saves(app) == 1, f"{saves(app)} saves"
    app.element("save").click()  # a click of its own, later, saves again
    app.wait_for(lambda: saves(app) == 2, "a later click saved nothing")


# Names no browser saves a download under as they are: 250 bytes, and 200
# Cyrillic letters (400 bytes), each with its state's extension.
LONG_NAMES = [("a" * 246 + ".fc0", ".fc0"), ("\u0436" * 196 + ".fc0", ".fc0"),
              ("\u0441\u043e\u0445\u0440" * 50 + ".state", ".state"), ('slot:1?"x".fc0', ".fc0")]


def long_names(app, ctx):
    for name, extension in LONG_NAMES:
        app.load(ctx.url)
        app.drop(name, STATE.read_bytes())
        app.wait_for(lambda: app.message().startswith("Opened"), lambda: "not opened: " + app.message())
        values = shown(app)
        app.element("save").click()
        got = app.downloaded()
        assert len(got) == 1, f"{name!r}: downloads {got}; the page said {app.message()}"
        saved = got[0]
        assert saved.endswith(extension) and len(saved.encode()) <= LONGEST_DOWNLOAD_NAME, saved
        assert f'"{saved}"' in app.message(), f"the page does not name {saved!r}: {app.message()}"
        assert (app.downloads / saved).read_bytes() == expected_bytes(ctx.tool, STATE, ctx.scratch, values), saved


def enter_never_saves(app, ctx):
    app.load(ctx.url)
    app.open_state(STATE)
    boxes = app.driver.execute_script("return [...document.querySelectorAll('.field input')].map(b => b.id)")
    hints = [app.element(b).get_attribute("enterkeyhint") for b in boxes]
    assert hints == ["next"] * (len(boxes) - 1) + ["done"], hints
    app.element(boxes[0]).click()
    for following in boxes[1:]:
        app.keys(Keys.ENTER)
        assert app.driver.switch_to.active_element.get_attribute("id") == following, f"Enter did not go to {following}"
    app.keys(Keys.ENTER)
    assert app.driver.switch_to.active_element.tag_name == "body", "Enter in the last box kept a box focused"
    assert app.downloaded() == [], "Enter saved"


def nothing_open(app, ctx):
    app.load(ctx.url)
    app.keys("s", control=True)
    assert app.message() == NOTHING_OPEN, app.message()
    assert app.downloaded(0.5) == []


def thumb(app, ctx):
    app.load(ctx.url, PHONE, touch=True)
    hint = app.driver.execute_script(
        "return getComputedStyle(document.querySelector('.drop-hint')).display")
    assert hint == "none", "a touch screen is told to drop a file"
    app.open_state(STATE)
    active = app.driver.switch_to.active_element.tag_name
    assert active != "input", "opening a file focused a box (a phone's keyboard would pop up)"
    assert app.driver.execute_script("return scrollY") == 0
    save = app.rect(app.element("save"))
    assert save["bottom"] <= save["innerHeight"] and save["top"] >= 0, f"Save is off the screen: {save}"
    small = app.driver.execute_script("""
        const targets = [...document.querySelectorAll('button, input:not([type=file])')]
          .filter(e => e.getClientRects().length)
          .map(e => e.type === 'checkbox' && e.closest('label') ? e.closest('label') : e);
        return targets.map(e => [e.id || e.textContent.trim(), e.getBoundingClientRect()])
          .filter(([, r]) => r.width < 44 || r.height < 44).map(([n, r]) => n + ' ' + r.width + 'x' + r.height);""")
    assert not small, f"smaller than 44 x 44: {small}"
    wide = app.driver.execute_script("return document.documentElement.scrollWidth - innerWidth")
    assert wide <= 0, f"{wide} px to scroll sideways"


def one_file_page(app, ctx):
    page = pathlib.Path(ctx.single).read_text()
    assert '<link rel="manifest"' not in page and "apple-touch-icon" not in page, "the one-file page names an app"
    app.driver.get(pathlib.Path(ctx.single).resolve().as_uri())
    app.wait_ready()
    assert app.driver.execute_script("return document.querySelector('link[rel=manifest]')") is None


CASES = [
    ("installable: no installability errors; the manifest's icons, extensions and share target", installable),
    ("offline: reloaded with the server gone, the page opens, edits and saves a state", offline),
    ("an update: half a version is never taken; a whole one waits, is taken on the next start, and replaces "
     "the cache whole", update),
    ("one transfer: a first visit is sent each file once, also by a host that asks for no caching",
     one_transfer),
    ("share target: a POST of a file to ./share opens it in the page", share_target),
    ("launchQueue: a file handed over with its handle opens and saves in place", launch_queue),
    ("a refused file on a phone: on screen, focused, read out; the old file stays the one Save writes",
     refused_is_seen),
    ("a slow in-place save: nothing takes edits, the page says it saves, a second Ctrl+S is refused in words",
     slow_save),
    ("a double click on Save downloads once", one_click_one_save),
    ("long and odd names: one download, under a name every browser takes, which the page names", long_names),
    ("Enter goes to the next box (next, then done) and never saves", enter_never_saves),
    ("Ctrl+S with nothing open says so, as the window does", nothing_open),
    ("a phone: 44 px targets, Save on screen once a state is open, no drop text, no keyboard unasked", thumb),
    ("the one-file page has no manifest and no service worker", one_file_page),
]


class Context:
    pass


def run_tests(args, cases=CASES, make_app=App):
    ctx = Context()
    ctx.scratch = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-app-"))
    ctx.tool, ctx.single, ctx.states = args.tool, args.single, pathlib.Path(args.states).resolve()
    failures = 0
    try:
        for name, body in cases:
            # Each case gets a browser and a site of its own: service workers
            # and caches outlive a page.
            root = ctx.scratch / ("root-" + body.__name__)
            ctx.site = Site(args.site, root)
            ctx.server = Server(root)
            ctx.url = ctx.server.url + FOLDER
            app = make_app()
            try:
                body(app, ctx)
                print("ok    " + name)
            except Exception as error:
                failures += 1
                print("FAIL  " + name + "\n      " + (str(error).split("\nStacktrace")[0] or repr(error)))
                if not str(error):
                    traceback.print_exc()
            finally:
                app.close()
                ctx.server.stop()
    finally:
        shutil.rmtree(ctx.scratch, ignore_errors=True)
    print(f"== app tests: {failures} failed ==")
    return 1 if failures else 0


def screenshots(args):
    """The README's pictures: a phone with a state open, a refused file, the installed app."""
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-shots-"))
    site = Site(args.site, scratch)
    server = Server(scratch)
    url = server.url + FOLDER
    out = pathlib.Path(args.screenshots)
    apps = []
    try:
        for name, refused, standalone in (("web-phone-open.png", False, False), ("web-phone-refused.png", True, False),
                                          ("web-app.png", False, True)):
            # The installed app's window is what Chromium opens with --app:
            # its display mode is standalone.
            app = App(["--app=" + url] if standalone else [])
            apps.append(app)
            app.load(url, PHONE, touch=True)
            if standalone:
                assert app.driver.execute_script("return matchMedia('(display-mode: standalone)').matches")
            app.open_state(STATE)
            app.driver.execute_script("document.getElementById('cmdSpells').click()")
            if refused:
                app.open_state(pathlib.Path(args.states).resolve() / "notes.st0")
            else:
                app.driver.execute_script("document.activeElement.blur()")
            time.sleep(0.3)
            app.driver.save_screenshot(str(out / name))
            print("wrote " + str(out / name))
    finally:
        for app in apps:
            app.close()
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
        del site
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--single")
    parser.add_argument("--tool")
    parser.add_argument("--states", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--only", help="run the cases whose function names contain this")
    args = parser.parse_args()
    if args.screenshots:
        return screenshots(args)
    cases = [c for c in CASES if not args.only or args.only in c[1].__name__]
    return run_tests(args, cases)


if __name__ == "__main__":
    sys.exit(main())
