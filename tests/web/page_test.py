#!/usr/bin/env python3
"""The real page in the three engines: Debian's Chromium (chromedriver),
Firefox ESR (WebDriver BiDi) and WebKitGTK (WebKitWebDriver); engines.py
launches them.

    page_test.py --site DIR --single FILE --tool ORLEN2_STATE --states DIR [--engines LIST] [--only TEXT]
    page_test.py --site DIR --screenshots DIR --states DIR

LIST: engines separated by commas (chromium,firefox,webkit, the default);
TEXT: only the cases whose name holds it.
The site is served on 127.0.0.1 by a server of the test's own, which logs
every request it is sent; the engine's own record of its requests is read
too. Each case opens the page anew. What an engine cannot do here is said
on a "note" line, never left out unsaid. --screenshots grabs the page in
Chromium at desktop and at phone size instead of testing.
"""
import argparse
import base64
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the work tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import engines  # noqa: E402
from engines import Server, wait_for  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures"
FIELDS = ["txtLiv", "txtLife", "txtMagic", "txtSword", "txtLifeLevel", "txtMagicLevel", "txtLifeCont", "txtMagicCont"]
OPTIONS = ["--lives", "--life", "--magic", "--sword", "--life-level", "--magic-level", "--life-potions",
           "--magic-containers"]
# What is typed into each box, and what the box then holds: a value above
# a field's highest becomes that value as it is typed.
TYPED = ["7", "300", "100", "9", "6", "4", "2", "3"]
SHOWN = ["7", "255", "100", "8", "6", "4", "2", "3"]
# The phone's width the page is made for.
PHONE = 360


def open_state(browser, path):
    browser.set_file("picker", path)
    wait_for(lambda: browser.text("message") != "", "no word after opening " + str(path))


def download(browser, name):
    """The downloaded file's bytes, once it is whole."""
    target = browser.downloads / name
    wait_for(lambda: name in browser.downloaded(),
             lambda: "no download of " + name + "; the page said: " + browser.text("message"))
    size = -1
    while target.stat().st_size != size:  # an engine may write it under its own name
        size = target.stat().st_size
        time.sleep(0.2)
    return target.read_bytes()


def type_values(browser):
    """Types the values with real key events, switches All spells and
    Thrust with the space bar, and saves with Ctrl+S."""
    for name, text in zip(FIELDS, TYPED):
        browser.type(name, Keys.END, *[Keys.BACKSPACE] * 4, text)
    for name, shown in zip(FIELDS, SHOWN):
        value = browser.value(name)
        assert value == shown, f"{name} shows {value!r}, not {shown!r}"
    # The switches take the space bar where the keyboard's focus is (where
    # the engine lets a driver press it: see the note).
    for switch in ("cmdSpells", "chkT"):
        if browser.space_clicks:
            browser.script("document.getElementById(arguments[0]).focus()", switch)
            browser.keys(Keys.SPACE)
        else:
            browser.click(switch)
    caption = browser.text("cmdSpells")
    assert caption.endswith("ON"), f"the spells button reads {caption!r}"
    assert browser.script("return document.getElementById('cmdSpells').getAttribute('aria-pressed')") == "true"
    assert browser.script("return document.getElementById('chkT').checked"), "Thrust is not ticked"
    browser.press_ctrl("s")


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


# The browser, not the page, asks for the service worker's script again
# after a start, to see whether a new version is there; it sends nothing of
# the player's, and the page's own policy still forbids it any request.
WORKER_CHECK = "/sw.js"


def edit_and_save(browser, url, state, tool, scratch):
    browser.load(url)
    browser.requests()
    open_state(browser, state)
    assert browser.text("file-name") == state.name, browser.text("file-name")
    assert browser.text("format") != "–", "no format shown"
    type_values(browser)
    saved = download(browser, state.name)
    assert saved == expected_bytes(tool, state, scratch), "the download differs from what orlen2-state set writes"
    assert state.name in browser.text("message")
    made = [u for u in browser.requests() if not u.endswith(WORKER_CHECK)]
    assert not made, f"requests after the page was ready: {made}"


def run_engine(engine, args, server, scratch):
    """The cases in one engine; gives the number that failed."""
    states = pathlib.Path(args.states).resolve()
    site = server.url + "index.html"
    single = pathlib.Path(args.single).resolve().as_uri()
    failures = 0
    try:
        browser = engines.launch(engine)
    except Exception as error:
        print(f"FAIL  [{engine}] the engine did not start: {error}")
        return 1
    print(f"== The page in {browser.version} ==")

    def case(name, body):
        nonlocal failures
        if args.only and args.only not in name:
            return
        try:
            body()
            print(f"ok    [{engine}] {name}")
        except Exception as error:  # one case's failure does not stop the others
            failures += 1
            print(f"FAIL  [{engine}] {name}\n      " + (str(error).split("\nStacktrace")[0] or repr(error)))
            if not str(error):
                traceback.print_exc()

    def note(why):
        print(f"note  [{engine}] {why}")

    if not browser.space_clicks:
        note("the switches are clicked, not pressed with the space bar: " + browser.space_why)
    if engine == "chromium":
        note("Chromium's own save dialog cannot be driven headless: the page is shown none, and saves by download "
             "as a phone's does, but in the save dialog case, which gives it one of its own")

    def compressed_fceux():
        edit_and_save(browser, site, FIXTURES / "fceux" / "orlen2-test-compressed.fc0", args.tool, scratch)

    def nesticle():
        edit_and_save(browser, site, states / "orlen2-test.st0", args.tool, scratch)

    # Would leaving the page now ask first? (A real prompt cannot be seen
    # through a driver, which accepts it; the page's answer to the event can.)
    leaving_asks = lambda: browser.script(
        "const e = new Event('beforeunload', {cancelable: true}); window.dispatchEvent(e); return e.defaultPrevented")

    def second_save():
        state = FIXTURES / "fceux" / "orlen2-test-compressed.fc0"
        browser.load(site)
        open_state(browser, state)
        assert not leaving_asks(), "leaving asks with nothing edited"
        browser.type("txtLiv", Keys.END, *[Keys.BACKSPACE] * 4, "1")
        assert leaving_asks(), "leaving with an edit does not ask"
        browser.press_ctrl("s")
        first = download(browser, state.name)
        assert not leaving_asks(), "leaving after the save still asks"
        # Nothing changed since: no second file to tell from the first.
        browser.press_ctrl("s")
        wait_for(lambda: browser.text("message").startswith("Nothing to save"), lambda: "said: " + browser.text("message"))
        assert browser.downloaded() == [state.name], f"downloads: {browser.downloaded()}"
        # A change: a second download, which the browser names itself (a
        # number added, or, as the drivers here have it, over the first);
        # the page points to the newest download, naming no older file.
        browser.type("txtLiv", Keys.END, *[Keys.BACKSPACE] * 4, "2")
        browser.press_ctrl("s")

        def newest():
            names = browser.downloaded()
            return max(names, key=lambda n: (browser.downloads / n).stat().st_mtime_ns) if names else None

        wait_for(lambda: newest() and (browser.downloads / newest()).read_bytes() not in (b"", first),
                 lambda: f"no second download: {browser.downloaded()}; the page said: {browser.text('message')}")
        second = download(browser, newest())
        assert second != first, "the newest download holds the first edit"
        assert "Use the newest download" in browser.text("message"), browser.text("message")

    def refused():
        browser.load(site)
        state = states / "notes.st0"
        result = subprocess.run([args.tool, "show", str(state)], capture_output=True, text=True)
        reason = result.stderr.strip().split(": ", 2)[2]
        open_state(browser, state)
        assert browser.text("message") == f'Could not open "{state.name}": {reason}', browser.text("message")
        assert browser.script("return document.getElementById('save').disabled"), "Save is offered"
        browser.press_ctrl("s")
        browser.click("save")
        time.sleep(1)
        assert not os.listdir(browser.downloads), f"downloaded: {os.listdir(browser.downloads)}"

    def too_large():
        browser.load(site)
        huge = scratch / "huge.fc0"
        with open(huge, "wb") as f:
            f.truncate(64 * 1024 * 1024 + 1)  # sparse: nothing is written
        open_state(browser, huge)
        expected = 'Could not open "huge.fc0": the file is too large to be a save state (more than 64 MiB).'
        assert browser.text("message") == expected, browser.text("message")
        assert browser.script("return document.getElementById('save').disabled"), "Save is offered"

    def untyped_wasm():
        """A host that does not call the WebAssembly application/wasm: the
        browser will not compile it as it arrives, and the page compiles it
        from its bytes. Served from an origin of its own, which no service
        worker and no cache of the browser knows."""
        host = Server(args.site)
        host.wasm_type = "application/octet-stream"
        try:
            edit_and_save(browser, host.url + "index.html", FIXTURES / "fceux" / "orlen2-test-compressed.fc0",
                          args.tool, scratch)
            assert any(u.endswith(".wasm") for u in host.requests), f"no WebAssembly was asked for: {host.requests}"
        finally:
            host.close()

    def no_byte():
        browser.load(site)
        open_state(browser, FIXTURES / "fceux" / "orlen2-test-compressed.fc0")
        browser.type("txtLife", Keys.END, *[Keys.BACKSPACE] * 4, "-5")
        browser.press_ctrl("s")
        expected = ('Could not save "orlen2-test-compressed.fc0": Life holds "-5", which is not a value from 0 to 255; '
                    "nothing was saved")
        wait_for(lambda: browser.text("message") == expected, lambda: "said: " + browser.text("message"))
        time.sleep(1)
        assert not os.listdir(browser.downloads), f"downloaded: {os.listdir(browser.downloads)}"
        assert browser.script("return !document.getElementById('save').disabled"), "Save is not offered again"

    def fits(width):
        """Nothing wider than the page's width, every control within it."""
        widths = browser.script(
            "const e = document.documentElement; return [e.scrollWidth, e.clientWidth, document.body.scrollWidth];")
        assert max(widths) <= width, f"scroll widths {widths} at {width} pixels"
        outside = browser.script("""
            return [...document.querySelectorAll('input:not([type=file]), button, label, .gauge')]
              .filter(e => { const r = e.getBoundingClientRect(); return r.left < 0 || r.right > arguments[0]; })
              .map(e => e.id || e.textContent);""", width)
        assert not outside, f"outside the screen at {width} pixels: {outside}"

    def no_shift():
        # The rows are in the page before the core arrives: its start moves
        # nothing. Chromium measures it as Lighthouse does (layout shifts);
        # the other engines give no such measure, and show the rows as
        # served, before any script.
        browser.load(site, PHONE, 740, phone=True)
        if engine == "chromium":
            shift = browser.driver.execute_async_script("""
                const done = arguments[0];
                let sum = 0;
                new PerformanceObserver(list => list.getEntries().forEach(e => { if (!e.hadRecentInput) sum += e.value; }))
                  .observe({type: 'layout-shift', buffered: true});
                setTimeout(() => done(sum), 300);""")
            assert shift <= 0.02, f"the page's start shifts its layout by {shift:.3f}"
        served = (pathlib.Path(args.site) / "index.html").read_text()
        assert served.count('id="row-') == len(FIELDS), "the rows are not in the page as served"

    def phone():
        browser.load(site, PHONE, 740, phone=True)
        width = browser.viewport_width()
        open_state(browser, FIXTURES / "mesen" / "mesen-2.1.1-compressed.mss")
        fits(width)
        if width > PHONE and engine == "webkit":
            # The page in a frame of a phone's width is laid out at that
            # width by the same engine.
            note(f"the window's page is {width} pixels wide, not {PHONE} ({browser.narrowest_why}): "
                 f"checked there, and again in a frame {PHONE} pixels wide")
            # The frame's parent is a page of another server: WebKitGTK
            # leaves a frame blank in about:blank once the page was shown.
            holder = scratch / "holder"
            holder.mkdir(exist_ok=True)
            (holder / "frame.html").write_text("<!DOCTYPE html><title>frame</title>")
            other = Server(holder)
            browser.navigate(other.url + "frame.html")
            browser.async_script("""
                const [url, width, done] = arguments;
                const frame = document.createElement('iframe');
                [frame.width, frame.height, frame.style.border] = [width, 740, '0'];
                frame.onload = () => done();
                frame.src = url;
                document.body.append(frame);""", site, PHONE)
            def in_frame():
                browser.driver.switch_to.default_content()
                browser.driver.switch_to.frame(0)
                return browser.script("return location.href") == site

            try:
                wait_for(in_frame, "the frame never showed the page", 30)
                wait_for(lambda: browser.script("return document.documentElement.dataset.ready") == "true",
                         lambda: "the page in the frame did not get ready: " + str(browser.script(
                             "return [location.href, document.readyState, document.body && document.body.innerText]")),
                         30)
                assert browser.viewport_width() == PHONE, f"the frame's page is {browser.viewport_width()} wide"
                open_state(browser, FIXTURES / "mesen" / "mesen-2.1.1-compressed.mss")
                fits(PHONE)
            finally:
                browser.driver.switch_to.default_content()
                other.close()
        elif width > PHONE:
            note(f"the page is {width} pixels wide, not {PHONE}: {browser.narrowest_why}")

    def long_names():
        """A long name opened, and one refused, leave Save on a phone's
        screen: the bar at the bottom never grows past it."""
        browser.load(site, PHONE, 740, phone=True)
        height = browser.script("return window.innerHeight")
        opened = scratch / ("a-long-name-" * 15 + "slot.fc0")[-184:]
        shutil.copy(FIXTURES / "fceux" / "orlen2-test-compressed.fc0", opened)
        refused = scratch / ("a-long-name-" * 13 + "notes.st0")[-150:]
        shutil.copy(states / "notes.st0", refused)
        for state in (opened, refused):
            browser.set_file("picker", state)
            wait_for(lambda: state.name in browser.text("message"), lambda: "said: " + browser.text("message"))
            bar, save = browser.script("""
                const box = e => { const r = e.getBoundingClientRect(); return [r.top, r.bottom]; };
                return [box(document.querySelector('.save-bar')), box(document.getElementById('save'))];""")
            assert 0 <= save[0] and save[1] <= height, f"after {len(state.name)} characters, Save is at {save} " \
                f"on a screen {height} pixels high"
            assert bar[1] - bar[0] <= height / 2, f"the bar at the bottom is {bar[1] - bar[0]:.0f} of {height} pixels"

    def labelled():
        browser.load(site)
        unnamed = browser.script("""
            return [...document.querySelectorAll('input:not([type=file]), button')]
              .filter(e => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.textContent.trim())
              .map(e => e.id);""")
        assert not unnamed, f"controls without a name: {unnamed}"
        # A control named otherwise than by its visible words must hold them
        # (WCAG 2.5.3, label in name): a speech user says what they see.
        mismatched = browser.script("""
            const words = t => t.replace(/\\s+/g, ' ').trim().toLowerCase();
            return [...document.querySelectorAll('button[aria-label], input[aria-label], [role][aria-label]')]
              .filter(e => e.textContent.trim() && !words(e.getAttribute('aria-label')).includes(words(e.textContent)))
              .map(e => e.id);""")
        assert not mismatched, f"names that lack the visible words: {mismatched}"
        live = browser.script("return document.getElementById('message').getAttribute('aria-live')")
        assert live == "polite", "messages are in no live region"

    def single_file():
        edit_and_save(browser, single, FIXTURES / "fceux" / "orlen2-test-compressed.fc0", args.tool, scratch)
        # The site's page loads its WebAssembly from disk where the engine
        # lets a file:// page read the files beside it, and edits as it does
        # served; elsewhere it says which page to open.
        page = (pathlib.Path(args.site) / "index.html").resolve().as_uri()
        browser.load(page, ready=False)
        ready = lambda: browser.script("return document.documentElement.dataset.ready") == "true"
        wait_for(lambda: ready() or browser.text("message") != "", "the site's page from disk says nothing")
        if ready():
            note("the site's page opened from disk works here: the engine lets it load the files beside it")
            edit_and_save(browser, page, FIXTURES / "fceux" / "orlen2-test-compressed.fc0", args.tool, scratch)
        else:
            assert "open orlen2-editor.html" in browser.text("message"), browser.text("message")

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
        wait_for(lambda: browser.text("message").startswith("Opened"), lambda: "not opened: " + browser.text("message"))
        type_values(browser)
        wait_for(lambda: browser.text("message") == f'Saved "{state.name}" in place.',
                 lambda: "said: " + browser.text("message"))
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
            wait_for(lambda: alert_text(driver) is not None, "Save did not ask")
            question = driver.switch_to.alert.text
            assert question == f'"{state.name}" has changed on disk since it was opened. ' \
                               "Overwrite it with the values shown?", question
            if answer == "no":
                driver.switch_to.alert.dismiss()
                wait_for(lambda: browser.text("message") == "Nothing was saved.",
                         lambda: "said: " + browser.text("message"))
                assert stored() == other.read_bytes(), "No still wrote the file"
            else:
                driver.switch_to.alert.accept()
                wait_for(lambda: browser.text("message").endswith("in place."),
                         lambda: "said: " + browser.text("message"))
                assert stored() == expected_bytes(args.tool, other, scratch), "Yes wrote other bytes"

    def save_dialog():
        # The browser's own save dialog cannot be driven headless: the page
        # is given one of its own, which picks a file of the browser's
        # private file system, or is closed.
        state = FIXTURES / "fceux" / "orlen2-test-compressed.fc0"
        driver = browser.driver
        give = """
            const [answer, done] = arguments;
            navigator.storage.getDirectory().then(root => {
              window.showSaveFilePicker = async (options) => {
                window.suggested = options.suggestedName;
                if (answer === 'closed') throw new DOMException('closed', 'AbortError');
                if (answer === 'refused') throw new DOMException('no gesture', 'SecurityError');
                return root.getFileHandle('picked.fc0', {create: true});
              };
              done('ok');
            }, error => done(String(error)));"""
        read = """
            const done = arguments[0];
            navigator.storage.getDirectory().then(root => root.getFileHandle('picked.fc0')).then(h => h.getFile())
              .then(f => f.arrayBuffer()).then(b => done(btoa(String.fromCharCode(...new Uint8Array(b)))),
                    error => done(''));"""
        for answer in ("closed", "refused", "picked"):
            browser.load(site)
            assert driver.execute_async_script(give, answer) == "ok"
            open_state(browser, state)
            type_values(browser)
            if answer == "refused":
                # The browser would not show its dialog: the state is downloaded.
                assert download(browser, state.name) == expected_bytes(args.tool, state, scratch)
                assert driver.execute_async_script(read) == "", "a file was written"
                continue
            if answer == "closed":
                wait_for(lambda: browser.text("message") == "Nothing was saved: the save dialog was closed.",
                         lambda: "said: " + browser.text("message"))
                assert leaving_asks(), "the edit counts as saved"
                assert driver.execute_async_script(read) == "", "a file was written"
            else:
                wait_for(lambda: browser.text("message").startswith("Saved the edited state as"),
                         lambda: "said: " + browser.text("message"))
                assert browser.text("message") == 'Saved the edited state as "picked.fc0"; Save now writes to ' \
                    'that file.', browser.text("message")
                assert base64.b64decode(driver.execute_async_script(read)) == expected_bytes(args.tool, state, scratch)
                assert not leaving_asks(), "leaving after the save still asks"
                assert browser.text("file-name") == "picked.fc0", browser.text("file-name")
                # Later Saves write to the file picked, with no dialog.
                browser.type("txtLiv", Keys.END, *[Keys.BACKSPACE] * 4, "1")
                browser.press_ctrl("s")
                wait_for(lambda: browser.text("message") == 'Saved "picked.fc0" in place.',
                         lambda: "said: " + browser.text("message"))
            assert browser.script("return window.suggested") == state.name, browser.script("return window.suggested")
            time.sleep(0.5)
            assert not os.listdir(browser.downloads), f"downloaded as well: {os.listdir(browser.downloads)}"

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
        browser.script(drop, [[state.name, encoded]])
        wait_for(lambda: browser.text("message").startswith("Opened"), lambda: "not opened: " + browser.text("message"))
        assert browser.text("file-name") == state.name
        assert browser.text("format") == "Nestopia (compressed)"
        browser.script(drop, [["a.st0", encoded], ["b.st0", encoded]])
        wait_for(lambda: "at a time" in browser.text("message"), lambda: "said: " + browser.text("message"))
        assert browser.text("message") == "Open one save state at a time: 2 files were given, and none was opened."
        assert browser.text("file-name") == state.name, "another file is open"

    def no_request_after_load():
        for url in (site, single):
            browser.load(url)
            loading = browser.requests()
            if url == single and not browser.sees_file_loads:
                note("the one-file page's own load is not in the engine's record of requests: "
                     + browser.file_loads_why + "; any request it made to a server would be")
            else:
                assert any(u.endswith(("orlen2-core.wasm", "orlen2-editor.html", "orlen2-core.js")) for u in loading), \
                    f"{url}: the engine's record shows not even the page's loading: {loading}"
            served = len(server.requests)
            # The page itself may fetch nothing more, not even from the
            # server it came from: its policy forbids it.
            blocked = browser.async_script("""
                const done = arguments[arguments.length - 1];
                fetch(arguments[0]).then(() => done('fetched'), () => done('blocked'));""", site)
            assert blocked == "blocked", f"{url}: the page could still fetch"
            open_state(browser, FIXTURES / "retroarch" / "orlen2-test-rzip.state")
            type_values(browser)
            download(browser, "orlen2-test-rzip.state")
            made = [u for u in browser.requests() if not u.endswith(WORKER_CHECK)]
            assert not made, f"{url}: requests after load: {made}"
            asked = [u for u in server.requests[served:] if not u.endswith(WORKER_CHECK)]
            assert not asked, f"{url}: the server was asked for {asked}"

    try:
        case("a compressed FCEUX state: typed, toggled, saved; the download is orlen2-state set's bytes",
             compressed_fceux)
        case("a Nesticle state: the same", nesticle)
        case("a second save: nothing changed, nothing downloaded; a change downloads anew, and the page points "
             "to the newest download; leaving with an edit not saved asks first", second_save)
        case("a refused file: the core's message, no Save, no download", refused)
        case("a file past the largest a state can be (as the core says): refused before it is read", too_large)
        case("a box that holds no byte: the core's message, and nothing is downloaded", no_byte)
        case("WebAssembly served as application/octet-stream: the page still starts and edits", untyped_wasm)
        case(f"{PHONE} x 740 (or the narrowest the engine allows): nothing needs horizontal scrolling, "
             "every control lies on the screen", phone)
        case(f"{PHONE} x 740: a long name opened, or refused, leaves Save on the screen", long_names)
        case("every control has a name; messages are in a live region", labelled)
        case(f"{PHONE} x 740: nothing moves as the page starts (the rows are in the page as served)", no_shift)
        case("the one-file page from file:// edits a compressed FCEUX state into orlen2-state set's bytes; "
             "the site's page from disk does too, or points to it", single_file)
        case("a state dropped on the page opens; two dropped at once open none", dropped)
        if engine == "chromium":
            case("where the browser allows it, Save writes the file in place, and asks first when another program "
                 "wrote it", in_place)
            case("where the browser has a save dialog, Save of a file with no handle uses it: the file picked is "
                 "written and written in place from then on; a dialog closed saves nothing and says so; one the "
                 "browser will not show gives a download", save_dialog)
        else:
            note("no in-place save: only Chromium gives a page a file it may write back (showOpenFilePicker); "
                 "here Save downloads, as tested above")
        if engine == "webkit":
            note("requests are read from the page's Resource Timing and the test server's log: "
                 "WebKitWebDriver offers no network log")
        case("no request after load, on the site and from file://", no_request_after_load)
    finally:
        browser.close()
    return failures


def run_tests(args):
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="orlen2-page-"))
    server = Server(args.site)
    failures = 0
    try:
        for engine in args.engines.split(","):
            failures += run_engine(engine, args, server, scratch)
    finally:
        server.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"== page tests: {failures} failed ==")
    return 1 if failures else 0


def screenshots(args):
    server = Server(args.site)
    browser = engines.launch("chromium")
    out = pathlib.Path(args.screenshots)
    try:
        for name, width, height, phone in (("web-desktop.png", 1000, 780, False), ("web-phone.png", 360, 740, True)):
            browser.load(server.url + "index.html", width, height, phone)
            open_state(browser, FIXTURES / "fceux" / "orlen2-test-compressed.fc0")
            # On a phone the save bar lies over the rows below it until they are scrolled up.
            browser.script("document.getElementById('cmdSpells').scrollIntoView({block: 'center'})")
            browser.click("cmdSpells")
            browser.script("document.activeElement.blur(); window.scrollTo(0, 0)")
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
    parser.add_argument("--engines", default=",".join(engines.ENGINES))
    parser.add_argument("--only", help="run only the cases whose name holds this")
    args = parser.parse_args()
    return screenshots(args) if args.screenshots else run_tests(args)


if __name__ == "__main__":
    sys.exit(main())
