"""The three browser engines the page is tested in, driven alike.

    browser = engines.launch("chromium" | "firefox" | "webkit")

- chromium: Debian's Chromium, headless, through chromedriver and Selenium;
  `browser.driver` is Selenium's WebDriver, with Chromium's own commands.
- firefox: Debian's Firefox ESR, headless, through WebDriver BiDi (Firefox
  answers it on a WebSocket of its own; no geckodriver is needed);
  `browser.driver` is the BiDi session (`browser.driver.command(...)`).
- webkit: WebKitGTK's MiniBrowser through WebKitWebDriver and Selenium, on
  an X display of its own (Xvfb); `browser.driver` is Selenium's WebDriver.

Each Browser downloads into a folder of its own (`downloads`), and offers
the same few steps: load a page at a size, run a script, give a file input
a file, click, type with real key events, press Ctrl+key, and read which
requests the engine made. Keys are WebDriver's (selenium's Keys).
"""
import base64
import functools
import http.server
import itertools
import json
import os
import pathlib
import queue
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ENGINES = ("chromium", "firefox", "webkit")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


class Server:
    """A folder on 127.0.0.1, every request it gets in `requests`. With
    `store` False it tells the browser to keep none of its answers; with
    `gzip` True it sends them compressed to a browser that accepts it, as
    a web host does."""

    def __init__(self, folder, store=True, gzip=False):
        self.requests = []
        self.sent = 0  # the bodies' bytes, as sent
        self.store, self.gzip = store, gzip
        self.wasm_type = None  # another type for WebAssembly, as a host that does not know it sends
        owner = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                owner.requests.append(self.path)

            def guess_type(self, path):
                if owner.wasm_type and str(path).endswith(".wasm"):
                    return owner.wasm_type
                return super().guess_type(path)

            def copyfile(self, source, target):
                data = source.read()
                owner.sent += len(data)
                target.write(data)

            def end_headers(self):
                if not owner.store:
                    self.send_header("Cache-Control", "no-store")
                super().end_headers()

            def do_GET(self):
                path = pathlib.Path(self.translate_path(self.path))
                if not (owner.gzip and path.is_file() and "gzip" in self.headers.get("Accept-Encoding", "")):
                    return super().do_GET()
                import email.utils
                import gzip
                # As a static host does: a copy the browser holds is revalidated, not sent again.
                since = self.headers.get("If-Modified-Since")
                if since and owner.store:
                    try:
                        if int(path.stat().st_mtime) <= email.utils.parsedate_to_datetime(since).timestamp():
                            self.send_response(304)
                            self.end_headers()
                            return
                    except (TypeError, ValueError):
                        pass
                body = gzip.compress(path.read_bytes(), 9)
                self.send_response(200)
                self.send_header("Content-Type", self.guess_type(str(path)))
                self.send_header("Content-Encoding", "gzip")
                self.send_header("Last-Modified", self.date_time_string(int(path.stat().st_mtime)))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                owner.sent += len(body)
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     functools.partial(Handler, directory=str(folder)))
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# The site's page registers its service worker once it is ready, and the
# worker then keeps the site's files: the page's loading ends there.
SETTLED = """return !document.querySelector('link[rel="manifest"]') || !!document.documentElement.dataset.offline"""


def wait_for(condition, why, seconds=10):
    deadline = time.time() + seconds
    while not condition():
        if time.time() > deadline:
            raise AssertionError(why() if callable(why) else why)
        time.sleep(0.05)


class Browser:
    """What the three engines share; the subclasses drive each."""

    name = ""
    # Why the engine gives a page no viewport as narrow as a phone's here
    # (None: it gives any width asked for).
    narrowest_why = None
    # Whether the space bar on a focused button or box clicks it here, and
    # why not.
    space_clicks = True
    space_why = None
    # Whether the engine's record of requests shows the loads of file://
    # pages, and why not.
    sees_file_loads = True
    file_loads_why = None

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix=f"orlen2-{self.name}-")
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix=f"orlen2-{self.name}-downloads-"))
        self.version = ""

    def close(self):
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def clear_downloads(self):
        for name in os.listdir(self.downloads):
            os.remove(self.downloads / name)

    def downloaded(self):
        """The names of the whole downloads (not those still being written)."""
        return sorted(n for n in os.listdir(self.downloads) if not n.endswith((".crdownload", ".part", ".download")))

    def load(self, url, width=1024, height=900, phone=False, ready=True):
        """Opens the page anew at that size; with ready, returns once the
        page says it is ready for a file."""
        self.clear_downloads()
        self.navigate("about:blank")
        self.resize(width, height, phone)
        self.requests()  # what came before is not this page's
        self.navigate(url)
        if ready:
            wait_for(lambda: self.script("return document.documentElement.dataset.ready") == "true",
                     lambda: "the page did not get ready: " + self.text("message"), 20)
            wait_for(lambda: self.script(SETTLED), "the site's service worker did not keep its files", 20)

    def text(self, element_id):
        return self.script("const e = document.getElementById(arguments[0]); return e ? e.innerText.trim() : null",
                           element_id)

    def value(self, element_id):
        return self.script("return document.getElementById(arguments[0]).value", element_id)

    def viewport_width(self):
        return self.script("return window.innerWidth")

    # What each engine does its own way.
    def navigate(self, url):
        raise NotImplementedError

    def resize(self, width, height, phone):
        raise NotImplementedError

    def script(self, body, *args):
        """Runs a function body (`arguments` are args) and gives what it returns."""
        raise NotImplementedError

    def async_script(self, body, *args):
        """As script, the body ending by calling its last argument with the result."""
        raise NotImplementedError

    def set_file(self, element_id, path):
        raise NotImplementedError

    def click(self, element_id):
        raise NotImplementedError

    def keys(self, *keys):
        """Real key events to the element that has the keyboard's focus."""
        raise NotImplementedError

    def type(self, element_id, *keys):
        """Real key events into the element, which is clicked first."""
        raise NotImplementedError

    def press_ctrl(self, key):
        raise NotImplementedError

    def requests(self):
        """The URLs the engine requested since last asked (not blob: or data:)."""
        raise NotImplementedError


class SeleniumBrowser(Browser):
    def navigate(self, url):
        self.driver.get(url)

    def script(self, body, *args):
        return self.driver.execute_script(body, *args)

    def async_script(self, body, *args):
        return self.driver.execute_async_script(body, *args)

    def set_file(self, element_id, path):
        self.driver.find_element(By.ID, element_id).send_keys(str(path))

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def keys(self, *keys):
        ActionChains(self.driver).send_keys(*keys).perform()

    def type(self, element_id, *keys):
        box = self.driver.find_element(By.ID, element_id)
        box.click()
        box.send_keys(*keys)

    def press_ctrl(self, key):
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()


# Chromium's own save dialog cannot be driven headless: its pages save as
# the other engines' and a phone's do, by download, unless a case gives the
# page a dialog of its own (page_test's save_dialog).
NO_SAVE_DIALOG = "window.showSaveFilePicker = undefined;"


class Chromium(SeleniumBrowser):
    name = "chromium"

    def __init__(self):
        super().__init__()
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-default-apps", "--disable-extensions", "--window-size=1024,900",
                         "--user-data-dir=" + self.profile]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        from selenium.webdriver.chrome.service import Service
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow",
                                                                 "downloadPath": str(self.downloads)})
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": NO_SAVE_DIALOG})
        self.version = "Chromium " + self.driver.capabilities["browserVersion"]

    def close(self):
        self.driver.quit()
        super().close()

    def resize(self, width, height, phone):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 2 if phone else 1, "mobile": phone})

    def requests(self):
        made = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if not url.startswith(("blob:", "data:")):
                    made.append(url)
        return made


class WebKit(SeleniumBrowser):
    name = "webkit"
    # MiniBrowser's window keeps its toolbar whole, so its page is never
    # narrower than the toolbar; found when the window is made narrower.
    narrowest_why = "MiniBrowser's window is no narrower than its toolbar"

    def __init__(self):
        super().__init__()
        self.display = private_display()  # its windows never show on the desktop
        from selenium.webdriver.remote.webdriver import WebDriver as Remote
        from selenium.webdriver.webkitgtk.options import Options
        from selenium.webdriver.webkitgtk.service import Service
        options = Options()
        options.binary_location = MINIBROWSER
        options.add_argument("--automation")
        # WebKitGTK downloads into the user's Downloads folder: a folder of
        # the test's own stands in for it, and for the whole home.
        config = pathlib.Path(self.profile) / "config"
        config.mkdir()
        for folder in ("cache", "data"):
            (pathlib.Path(self.profile) / folder).mkdir()
        (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        env = dict(os.environ, HOME=self.profile, XDG_CONFIG_HOME=str(config),
                   XDG_CACHE_HOME=self.profile + "/cache", XDG_DATA_HOME=self.profile + "/data")
        env["DISPLAY"] = self.display[1]
        self.service = Service("/usr/bin/WebKitWebDriver", env=env, log_path=os.devnull)
        self.service.start()
        self.driver = Remote(command_executor=self.service.service_url, desired_capabilities=options.to_capabilities())
        self.driver._is_remote = False  # a file path goes to the driver as it is, not uploaded
        self.version = "WebKitGTK " + self.driver.capabilities.get("browserVersion", "?")
        self.seen = 0

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.service.stop()
            self.display[0].terminate()
            self.display[0].wait()
            super().close()

    def resize(self, width, height, phone):
        # The window's outside is larger than its page by the toolbar; make
        # the page the size asked for where the window allows.
        self.driver.set_window_size(width, height)
        inner = self.script("return [window.innerWidth, window.innerHeight]")
        if inner and (inner[0] < width or inner[1] < height):
            self.driver.set_window_size(width + max(0, width - inner[0]), height + max(0, height - inner[1]))

    def requests(self):
        # WebKitWebDriver has no network log: the page's own record of what
        # it fetched (Resource Timing) stands in, the server's log beside it.
        entries = self.script("return [...performance.getEntriesByType('navigation'), "
                              "...performance.getEntriesByType('resource')].map(e => e.name)") or []
        made = [u for u in entries[self.seen:] if not u.startswith(("blob:", "data:"))]
        self.seen = len(entries)
        return made

    def navigate(self, url):
        self.driver.get(url)
        self.seen = 0


def private_display():
    """Xvfb on a free display: (process, ":N"). Free by its lock file, its
    socket and its abstract socket, which X clients try first and which a
    chroot shares with the machine around it."""
    with open("/proc/net/unix") as sockets:
        abstract = {line.split()[-1] for line in sockets if line.rstrip().endswith(tuple("0123456789"))}
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock") \
                and f"@/tmp/.X11-unix/X{n}" not in abstract:
            break
    process = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}") or process.poll() is not None,
             f"Xvfb on :{n} did not start", 10)
    if process.poll() is not None:
        raise RuntimeError(f"Xvfb on :{n} ended at once")
    return process, f":{n}"


class BiDi:
    """A WebDriver BiDi session over Firefox's WebSocket: commands answered
    in order of asking, events kept in `events`."""

    def __init__(self, port):
        from wsproto import ConnectionType, WSConnection
        from wsproto.events import Request
        self.socket = socket.create_connection(("127.0.0.1", port))
        self.ws = WSConnection(ConnectionType.CLIENT)
        self.socket.sendall(self.ws.send(Request(host=f"127.0.0.1:{port}", target="/session")))
        self.ids = itertools.count(1)
        self.answers = {}
        self.events = []
        self.lock = threading.Condition()
        self.closed = False
        self.opened = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        if not self.opened.wait(10):
            raise RuntimeError("Firefox's WebDriver BiDi did not answer")

    def read(self):
        from wsproto.events import AcceptConnection, CloseConnection, Ping, TextMessage
        text = ""
        try:
            while True:
                data = self.socket.recv(1 << 16)
                if not data:
                    break
                self.ws.receive_data(data)
                for event in self.ws.events():
                    if isinstance(event, AcceptConnection):
                        self.opened.set()
                    elif isinstance(event, Ping):
                        self.socket.sendall(self.ws.send(event.response()))
                    elif isinstance(event, TextMessage):
                        text += event.data
                        if event.message_finished:
                            message, text = json.loads(text), ""
                            with self.lock:
                                if "id" in message:
                                    self.answers[message["id"]] = message
                                else:
                                    self.events.append(message)
                                self.lock.notify_all()
                    elif isinstance(event, CloseConnection):
                        return
        except OSError:
            pass
        finally:
            with self.lock:
                self.closed = True
                self.lock.notify_all()

    def command(self, method, timeout=30, **params):
        from wsproto.events import TextMessage
        number = next(self.ids)
        with self.lock:
            self.socket.sendall(self.ws.send(TextMessage(json.dumps({"id": number, "method": method,
                                                                      "params": params}))))
            deadline = time.time() + timeout
            while number not in self.answers:
                if self.closed:
                    raise RuntimeError(f"{method}: Firefox closed the session")
                if not self.lock.wait(max(0.0, deadline - time.time())) and time.time() >= deadline:
                    raise TimeoutError(f"{method}: no answer in {timeout} s")
            answer = self.answers.pop(number)
        if answer.get("type") == "error":
            raise RuntimeError(f"{method}: {answer.get('error')}: {answer.get('message')}")
        return answer["result"]

    def close(self):
        try:
            self.socket.close()
        except OSError:
            pass


def serialize(value):
    """A Python value as a BiDi local value."""
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    if isinstance(value, (list, tuple)):
        return {"type": "array", "value": [serialize(v) for v in value]}
    if isinstance(value, dict):
        return {"type": "object", "value": [[k, serialize(v)] for k, v in value.items()]}
    raise TypeError(f"cannot send {value!r}")


def deserialize(remote):
    """A BiDi remote value as a Python value (nodes and the like as their
    remote value itself)."""
    kind = remote.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return remote["value"]
    if kind == "number":
        value = remote["value"]
        return value if not isinstance(value, str) else float(value.replace("Infinity", "inf"))
    if kind in ("array", "set") and "value" in remote:
        return [deserialize(v) for v in remote["value"]]
    if kind in ("object", "map") and "value" in remote:
        return {k if isinstance(k, str) else deserialize(k): deserialize(v) for k, v in remote["value"]}
    return remote


class Firefox(Browser):
    name = "firefox"
    sees_file_loads = False
    file_loads_why = "Firefox's BiDi network events leave out file:// loads"
    space_clicks = False
    space_why = ("the space bar (or Enter) on a focused button or box clicks nothing in Firefox driven through "
                 "BiDi here (tried headless and on Xvfb: document.hasFocus() stays false, and neither "
                 "focusmanager.testmode nor browsingContext.activate changes that); the key events do arrive, "
                 "so the boxes are typed into and Ctrl+S saves, and the switches are clicked with the pointer")
    PREFERENCES = {
        # Downloads go to the test's folder, asking nothing.
        "browser.download.folderList": 2,
        "browser.download.useDownloadDir": True,
        "browser.download.always_ask_before_handling_new_types": False,
        "browser.download.start_downloads_in_tmp_dir": False,
        "browser.download.panel.shown": True,
        "browser.download.alwaysOpenPanel": False,
        # Nothing of Firefox's own on the network: only the page's requests are seen.
        "app.update.disabledForTesting": True,
        "app.normandy.enabled": False,
        "browser.safebrowsing.malware.enabled": False,
        "browser.safebrowsing.phishing.enabled": False,
        "browser.safebrowsing.downloads.enabled": False,
        "browser.safebrowsing.blockedURIs.enabled": False,
        "browser.safebrowsing.provider.mozilla.updateURL": "",
        "browser.shell.checkDefaultBrowser": False,
        "browser.startup.homepage_override.mstone": "ignore",
        "browser.startup.page": 0,
        "browser.newtabpage.enabled": False,
        "browser.aboutwelcome.enabled": False,
        "browser.topsites.contile.enabled": False,
        "browser.search.update": False,
        "captivedetect.canonicalURL": "",
        "datareporting.policy.dataSubmissionEnabled": False,
        "datareporting.healthreport.uploadEnabled": False,
        "toolkit.telemetry.server": "",
        "extensions.update.enabled": False,
        "extensions.getAddons.cache.enabled": False,
        "extensions.blocklist.enabled": False,
        "network.captive-portal-service.enabled": False,
        "network.connectivity-service.enabled": False,
        "network.dns.disablePrefetch": True,
        "network.http.speculative-parallel-limit": 0,
        "network.prefetch-next": False,
        "services.settings.server": "",
        "remote.prefs.recommended": True,
        "dom.disable_open_during_load": False,
        # Times to the tenth of a millisecond, as the other engines give them.
        "privacy.reduceTimerPrecision": False,
    }

    def __init__(self):
        super().__init__()
        preferences = dict(self.PREFERENCES, **{"browser.download.dir": str(self.downloads)})
        with open(pathlib.Path(self.profile) / "user.js", "w") as out:
            for key, value in preferences.items():
                out.write(f"user_pref({json.dumps(key)}, {json.dumps(value)});\n")
        self.process = subprocess.Popen(
            ["/usr/bin/firefox-esr", "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port", "0", "--width", "1024", "--height", "900", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"))
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in self.process.stderr], daemon=True).start()
        port = None
        deadline = time.time() + 60
        seen = []
        while port is None and time.time() < deadline:
            try:
                line = lines.get(timeout=1)
            except queue.Empty:
                if self.process.poll() is not None:
                    break
                continue
            seen.append(line)
            found = re.search(r"WebDriver BiDi listening on ws://127\.0\.0\.1:(\d+)", line)
            port = int(found.group(1)) if found else None
        if port is None:
            self.process.kill()
            raise RuntimeError("Firefox did not offer WebDriver BiDi: " + "".join(seen[-5:]))
        self.driver = BiDi(port)
        session = self.driver.command("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": True}})
        self.version = "Firefox " + session["capabilities"]["browserVersion"]
        self.context = self.driver.command("browsingContext.getTree")["contexts"][0]["context"]
        self.driver.command("session.subscribe", events=["network.beforeRequestSent"])

    def close(self):
        try:
            self.driver.command("browser.close", timeout=10)
        except Exception:
            pass
        self.driver.close()
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        super().close()

    def navigate(self, url):
        self.driver.command("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def resize(self, width, height, phone):
        self.driver.command("browsingContext.setViewport", context=self.context,
                            viewport={"width": width, "height": height}, devicePixelRatio=2 if phone else 1)

    def call(self, declaration, args):
        result = self.driver.command("script.callFunction", functionDeclaration=declaration,
                                     arguments=[serialize(a) for a in args], awaitPromise=True,
                                     target={"context": self.context}, resultOwnership="root")
        if result["type"] == "exception":
            details = result["exceptionDetails"]
            raise RuntimeError("script: " + details.get("text", json.dumps(details)))
        return result["result"]

    def script(self, body, *args):
        return deserialize(self.call("function() {\n" + body + "\n}", args))

    def async_script(self, body, *args):
        return deserialize(self.call(
            "function(...args) { return new Promise(done => (function() {\n" + body +
            "\n}).apply(null, [...args, done])); }", args))

    def element(self, element_id):
        node = self.call("function(id) { return document.getElementById(id); }", [element_id])
        if node.get("type") != "node":
            raise AssertionError(f"no element #{element_id}")
        return {"sharedId": node["sharedId"]}

    def set_file(self, element_id, path):
        self.driver.command("input.setFiles", context=self.context, element=self.element(element_id),
                            files=[str(path)])

    def click(self, element_id):
        self.driver.command("input.performActions", context=self.context, actions=[{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "x": 0, "y": 0,
                         "origin": {"type": "element", "element": self.element(element_id)}},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}])
        self.driver.command("input.releaseActions", context=self.context)

    def keys(self, *pressed):
        actions = []
        for key in pressed:
            for character in key:
                actions += [{"type": "keyDown", "value": character}, {"type": "keyUp", "value": character}]
        self.driver.command("input.performActions", context=self.context,
                            actions=[{"type": "key", "id": "keyboard", "actions": actions}])

    def type(self, element_id, *keys):
        self.click(element_id)
        self.keys(*keys)

    def press_ctrl(self, key):
        self.driver.command("input.performActions", context=self.context, actions=[{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": Keys.CONTROL}, {"type": "keyDown", "value": key},
                        {"type": "keyUp", "value": key}, {"type": "keyUp", "value": Keys.CONTROL}]}])
        self.driver.command("input.releaseActions", context=self.context)

    def requests(self):
        self.driver.command("session.status")  # events sent before it are in by its answer
        with self.driver.lock:
            events, self.driver.events[:] = list(self.driver.events), []
        return [e["params"]["request"]["url"] for e in events
                if e["method"] == "network.beforeRequestSent"
                and not e["params"]["request"]["url"].startswith(("blob:", "data:", "about:"))]

    def screenshot(self, path):
        data = self.driver.command("browsingContext.captureScreenshot", context=self.context)["data"]
        pathlib.Path(path).write_bytes(base64.b64decode(data))


def launch(engine):
    """A Browser of the engine: "chromium", "firefox" or "webkit"."""
    return {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}[engine]()
