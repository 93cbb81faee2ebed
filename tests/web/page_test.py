#!/usr/bin/env python3
"""The real page in Debian's Chromium, headless, driven through chromedriver.

    page_test.py --site DIR --single FILE --tool ORLEN2_STATE --states DIR
    page_test.py --site DIR --screenshots DIR --states DIR

The site is served on 127.0.0.1 by a server of the test's own, which logs
every request it is sent; Chromium's own log of its network requests is
read too. Each case opens the page anew. --screenshots grabs the page at
desktop and at phone size instead of testing.
"""
import argparse
import base64
import functools
import http.server
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import json
import traceback

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures"
FIELDS = ["txtLiv", "txtLife", "txtMagic", "txtSword", "txtLifeLevel", "txtMagicLevel", "txtLifeCont", "txtMagicCont"]
OPTIONS = ["--lives", "--life", "--magic", "--sword", "--life-level", "--magic-level", "--life-potions",
           "--magic-containers"]
# What is typed into each box, and what the box then holds: a value above
# a field's highest becomes that value as it is typed.
TYPED = ["7", "300", "100", "9", "6", "4", "2", "3"]
SHOWN = ["7", "255", "100", "8", "6", "4", "2", "3"]


class Server:
    """The site on 127.0.0.1, every request it gets in `requests`."""

    def __init__(self, folder):
        self.requests = []
        log = self.requests

        class Handler(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                log.append(self.path)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     functools.partial(Handler, directory=str(folder)))
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"

    def close(self):
        self.httpd.shutdown()


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="orlen2-chromium-")
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-downloads-"))
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-default-apps", "--disable-extensions", "--window-size=1024,900",
                         "--user-data-dir=" + self.profile]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow",
                                                                 "downloadPath": str(self.downloads)})

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)

    def load(self, url, width=1024, height=900, phone=False):
        """Opens the page anew at that size; returns once it is ready."""
        driver = self.driver
        for name in os.listdir(self.downloads):
            os.remove(self.downloads / name)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 2 if phone else 1, "mobile": phone})
        driver.get("about:blank")
        driver.get_log("performance")  # what came before is not this page's
        driver.get(url)
        deadline = time.time() + 20
        while driver.execute_script("return document.documentElement.dataset.ready") != "true":
            if time.time() > deadline:
                raise AssertionError("the page did not get ready: " + driver.find_element(By.ID, "message").text)
            time.sleep(0.05)

    def requests(self):
        """The requests Chromium made since last asked (blob: and data: URLs are no requests)."""
        made = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if not url.startswith(("blob:", "data:")):
                    made.append(url)
        return made

    def open_state(self, path):
        self.driver.find_element(By.ID, "picker").send_keys(str(path))
        self.wait_for(lambda: self.message() != "", "no word after opening " + str(path))

    def message(self):
        return self.driver.find_element(By.ID, "message").text

    def wait_for(self, condition, why, seconds=10):
        deadline = time.time() + seconds
        while not condition():
            if time.time() > deadline:
                raise AssertionError(why)
            time.sleep(0.05)

    def download(self, name):
        """The downloaded file's bytes, once it is whole."""
        target = self.downloads / name
        self.wait_for(lambda: target.exists() and not any(n.endswith(".crdownload") for n in os.listdir(self.downloads)),
                      "no download of " + name + "; the page said: " + self.message())
        return target.read_bytes()

    def type_values(self):
        """Types the values with real key events, switches All spells and
        Thrust with the space bar, and saves with Ctrl+S."""
        driver = self.driver
        for name, text in zip(FIELDS, TYPED):
            box = driver.find_element(By.ID, name)
            box.click()
            box.send_keys(Keys.END, *[Keys.BACKSPACE] * 4)
            box.send_keys(text)
        for name, shown in zip(FIELDS, SHOWN):
            value = driver.find_element(By.ID, name).get_attribute("value")
            assert value == shown, f"{name} shows {value!r}, not {shown!r}"
        driver.find_element(By.ID, "cmdSpells").send_keys(Keys.SPACE)
        driver.find_element(By.ID, "chkT").send_keys(Keys.SPACE)
        caption = driver.find_element(By.ID, "cmdSpells").text
        assert caption.endswith("ON "), f"the spells button reads {caption!r}"
        assert driver.find_element(By.ID, "cmdSpells").get_attribute("aria-pressed") == "true"
        assert driver.find_element(By.ID, "chkT").is_selected()
        ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()


def alert_text(driver):
    try:
        return driver.switch_to.alert.text
    except Exception:
        return None


def expected_bytes(tool, state, scratch):
    """What the Linux tool writes for the same values."""
    copy = scratch / ("expected-" + state.name)
    shutil.copy(state, copy)
    values = [arg for pair in zip(OPTIONS, SHOWN) for arg in pair]
    subprocess.run([tool, "set", str(copy), *values, "--all-spells", "--thrust"], check=True)
    return copy.read_bytes()


def edit_and_save(browser, url, state, tool, scratch):
    browser.load(url)
    before = browser.requests()
    browser.open_state(state)
    assert browser.driver.find_element(By.ID, "file-name").text == state.name
    assert browser.driver.find_element(By.ID, "format").text != "–", "no format shown"
    browser.type_values()
    saved = browser.download(state.name)
    assert saved == expected_bytes(tool, state, scratch), "the download differs from what orlen2-state set writes"
    assert state.name in browser.message()
    made = browser.requests()
    assert not made, f"requests after the page was ready: {made}"
    return before


def run_tests(args):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-page-"))
    states = pathlib.Path(args.states).resolve()
    server = Server(args.site)
    browser = Browser()
    site = server.url + "index.html"
    single = pathlib.Path(args.single).resolve().as_uri()
    failures = 0

    def case(name, body):
        nonlocal failures
        try:
            body()
            print("ok    " + name)
        except Exception as error:  # one case's failure does not stop the others
            failures += 1
            print("FAIL  " + name + "\n      " + (str(error).split("\nStacktrace")[0] or repr(error)))
            if not str(error):
                traceback.print_exc()

    def compressed_fceux():
        edit_and_save(browser, site, FIXTURES / "fceux" / "orlen2-test-compressed.fc0", args.tool, scratch)

    def nesticle():
        edit_and_save(browser, site, states / "orlen2-test.st0", args.tool, scratch)

    def refused():
        browser.load(site)
        state = states / "notes.st0"
        result = subprocess.run([args.tool, "show", str(state)], capture_output=True, text=True)
        reason = result.stderr.strip().split(": ", 2)[2]
        browser.open_state(state)
        assert browser.message() == f'Could not open "{state.name}": {reason}', browser.message()
        assert not browser.driver.find_element(By.ID, "save").is_enabled(), "Save is offered"
        ActionChains(browser.driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        browser.driver.find_element(By.ID, "save").click()
        time.sleep(1)
        assert not os.listdir(browser.downloads), f"downloaded: {os.listdir(browser.downloads)}"

    def no_byte():
        browser.load(site)
        browser.open_state(FIXTURES / "fceux" / "orlen2-test-compressed.fc0")
        box = browser.driver.find_element(By.ID, "txtLife")
        box.click()
        box.send_keys(Keys.END, *[Keys.BACKSPACE] * 4, "-5")
        ActionChains(browser.driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
        expected = ('Could not save "orlen2-test-compressed.fc0": Life holds "-5", which is not a value from 0 to 255; '
                    "nothing was saved")
        browser.wait_for(lambda: browser.message() == expected, "said: " + browser.message())
        time.sleep(1)
        assert not os.listdir(browser.downloads), f"downloaded: {os.listdir(browser.downloads)}"
        assert browser.driver.find_element(By.ID, "save").is_enabled(), "Save is not offered again"

    def phone():
        browser.load(site, 360, 740, phone=True)
        browser.open_state(FIXTURES / "mesen" / "mesen-2.1.1-compressed.mss")
        widths = browser.driver.execute_script(
            "const e = document.documentElement; return [e.scrollWidth, e.clientWidth, document.body.scrollWidth];")
        assert widths[0] <= 360 and widths[1] <= 360 and widths[2] <= 360, f"scroll widths {widths} at 360 pixels"
        # Every control lies within the screen.
        outside = browser.driver.execute_script("""
            return [...document.querySelectorAll('input:not([type=file]), button, label, .gauge')]
              .filter(e => { const r = e.getBoundingClientRect(); return r.left < 0 || r.right > 360; })
              .map(e => e.id || e.textContent);""")
        assert not outside, f"outside the screen: {outside}"

    def labelled():
        browser.load(site)
        unnamed = browser.driver.execute_script("""
            return [...document.querySelectorAll('input:not([type=file]), button')]
              .filter(e => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.textContent.trim())
              .map(e => e.id);""")
        assert not unnamed, f"controls without a name: {unnamed}"
        live = browser.driver.find_element(By.ID, "message").get_attribute("aria-live")
        assert live == "polite", "messages are in no live region"

    def single_file():
        edit_and_save(browser, single, FIXTURES / "fceux" / "orlen2-test-compressed.fc0", args.tool, scratch)
        # The site's page cannot load its WebAssembly from disk, and says which page can.
        browser.driver.get((pathlib.Path(args.site) / "index.html").resolve().as_uri())
        browser.wait_for(lambda: browser.message() != "", "the site's page from disk says nothing")
        assert "open orlen2-editor.html" in browser.message(), browser.message()

    def in_place():
        # The browser's own Open dialog cannot be driven headless: the test
        # gives the page a file of the browser's private file system in its
        # place, whose handle writes back like a file chosen there.
        state = FIXTURES / "fceux" / "orlen2-test-compressed.fc0"
        browser.load(site)
        driver = browser.driver
        put = """
            const [name, text, done] = arguments;
            const bytes = Uint8Array.from(atob(text), c => c.charCodeAt(0));
            navigator.storage.getDirectory()
              .then(root => root.getFileHandle(name, {create: true}))
              .then(async handle => {
                const writable = await handle.createWritable();
                await writable.write(bytes);
                await writable.close();
                window.showOpenFilePicker = async () => [handle];
                done('ok');
              }, error => done(String(error)));"""
        read = """
            const [name, done] = arguments;
            navigator.storage.getDirectory().then(root => root.getFileHandle(name)).then(h => h.getFile())
              .then(f => f.arrayBuffer()).then(b => done(btoa(String.fromCharCode(...new Uint8Array(b)))));"""
        stored = lambda: base64.b64decode(driver.execute_async_script(read, state.name))
        assert driver.execute_async_script(put, state.name, base64.b64encode(state.read_bytes()).decode()) == "ok"
        driver.find_element(By.ID, "open").click()
        browser.wait_for(lambda: browser.message().startswith("Opened"), "not opened: " + browser.message())
        browser.type_values()
        browser.wait_for(lambda: browser.message() == f'Saved "{state.name}" in place.', "said: " + browser.message())
        expected = expected_bytes(args.tool, state, scratch)
        assert stored() == expected, "the file written in place differs from what orlen2-state set writes"
        assert not os.listdir(browser.downloads), "downloaded as well"

        # Another program writes the file: Save asks first; No keeps its bytes.
        other = scratch / ("other-" + state.name)
        other.write_bytes(expected)
        subprocess.run([args.tool, "set", str(other), "--lives", "3", "--magic", "12"], check=True)
        assert driver.execute_async_script(put, state.name, base64.b64encode(other.read_bytes()).decode()) == "ok"
        for answer in ("no", "yes"):
            ActionChains(driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
            browser.wait_for(lambda: alert_text(driver) is not None, "Save did not ask")
            question = driver.switch_to.alert.text
            assert question == f'"{state.name}" has changed on disk since it was opened. ' \
                               "Overwrite it with the values shown?", question
            if answer == "no":
                driver.switch_to.alert.dismiss()
                browser.wait_for(lambda: browser.message() == "Nothing was saved.", "said: " + browser.message())
                assert stored() == other.read_bytes(), "No still wrote the file"
            else:
                driver.switch_to.alert.accept()
                browser.wait_for(lambda: browser.message().endswith("in place."), "said: " + browser.message())
                assert stored() == expected_bytes(args.tool, other, scratch), "Yes wrote other bytes"

    def dropped():
        # A drop event carrying the files, as the browser sends one for a
        # drag from the file manager (which a headless browser cannot do).
        drop = """
            const transfer = new DataTransfer();
            for (const [name, text] of arguments[0])
              transfer.items.add(new File([Uint8Array.from(atob(text), c => c.charCodeAt(0))], name));
            for (const type of ['dragenter', 'dragover', 'drop'])
              document.body.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));"""
        state = FIXTURES / "nestopia" / "orlen2-test-zlib.nst"
        encoded = base64.b64encode(state.read_bytes()).decode()
        browser.load(site)
        driver = browser.driver
        driver.execute_script(drop, [[state.name, encoded]])
        browser.wait_for(lambda: browser.message().startswith("Opened"), "not opened: " + browser.message())
        assert driver.find_element(By.ID, "file-name").text == state.name
        assert driver.find_element(By.ID, "format").text == "Nestopia (compressed)"
        driver.execute_script(drop, [["a.st0", encoded], ["b.st0", encoded]])
        browser.wait_for(lambda: "at a time" in browser.message(), "said: " + browser.message())
        assert browser.message() == "Open one save state at a time: 2 files were given, and none was opened."
        assert driver.find_element(By.ID, "file-name").text == state.name, "another file is open"

    def no_request_after_load():
        for url in (site, single):
            browser.load(url)
            loading = browser.requests()
            assert any(u.endswith(("orlen2-core.wasm", "orlen2-editor.html")) for u in loading), \
                f"{url}: the log shows not even the page's loading: {loading}"
            served = len(server.requests)
            # The page itself may fetch nothing more: its policy forbids it.
            blocked = browser.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                fetch('index.html').then(() => done('fetched'), () => done('blocked'));""")
            assert blocked == "blocked", f"{url}: the page could still fetch"
            browser.open_state(FIXTURES / "retroarch" / "orlen2-test-rzip.state")
            browser.type_values()
            browser.download("orlen2-test-rzip.state")
            made = browser.requests()
            assert not made, f"{url}: requests after load: {made}"
            assert len(server.requests) == served, f"{url}: the server was asked for {server.requests[served:]}"

    try:
        case("a compressed FCEUX state: typed, toggled, saved; the download is orlen2-state set's bytes",
             compressed_fceux)
        case("a Nesticle state: the same", nesticle)
        case("a refused file: the core's message, no Save, no download", refused)
        case("a box that holds no byte: the core's message, and nothing is downloaded", no_byte)
        case("360 x 740: nothing needs horizontal scrolling", phone)
        case("every control has a name; messages are in a live region", labelled)
        case("the one-file page from file:// edits a compressed FCEUX state into orlen2-state set's bytes; "
             "the site's page from disk points to it", single_file)
        case("a state dropped on the page opens; two dropped at once open none", dropped)
        case("where the browser allows it, Save writes the file in place, and asks first when another program "
             "wrote it", in_place)
        case("no request after load, on the site and from file://", no_request_after_load)
    finally:
        browser.close()
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"== page tests: {failures} failed ==")
    return 1 if failures else 0


def screenshots(args):
    server = Server(args.site)
    browser = Browser()
    out = pathlib.Path(args.screenshots)
    try:
        for name, width, height, phone in (("web-desktop.png", 1000, 780, False), ("web-phone.png", 360, 740, True)):
            browser.load(server.url + "index.html", width, height, phone)
            browser.open_state(FIXTURES / "fceux" / "orlen2-test-compressed.fc0")
            browser.driver.find_element(By.ID, "cmdSpells").send_keys(Keys.SPACE)
            browser.driver.execute_script("document.activeElement.blur()")
            if phone:  # the whole page, as a phone scrolls it
                full = browser.driver.execute_script("return document.documentElement.scrollHeight")
                browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": full, "deviceScaleFactor": 2, "mobile": True})
            browser.driver.save_screenshot(str(out / name))
            print("wrote " + str(out / name))
    finally:
        browser.close()
        server.close()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--single")
    parser.add_argument("--tool")
    parser.add_argument("--states", required=True)
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    return screenshots(args) if args.screenshots else run_tests(args)


if __name__ == "__main__":
    sys.exit(main())
