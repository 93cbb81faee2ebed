#!/usr/bin/env python3
"""Makes the two builds of the page from web/ and the built core.

    build_page.py WEB_DIR CORE_DIR OUT_DIR

OUT_DIR/site/ is for any static web host, in any folder of it:
index.html, editor.css, editor.js, orlen2-core.js, orlen2-core.wasm, the
app's manifest and icons, and sw.js, the service worker that keeps them
all for use with no network. OUT_DIR/orlen2-editor.html
is one self-contained file with all of it inside (the WebAssembly as
base64 in a data block the page decodes), to be opened from disk.

Each page carries a Content-Security-Policy that lets it load only its own
parts; the one-file page names its inline script and style by their hashes.
"""
import base64
import hashlib
import html
import json
import pathlib
import shutil
import subprocess
import sys

# The site loads its parts from where it is served; after load the page
# adds "connect-src 'none'" itself (editor.js).
SITE_POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:; "
               "connect-src 'self'; manifest-src 'self'; worker-src 'self'; base-uri 'none'; form-action 'none'")
SINGLE_POLICY = ("default-src 'none'; script-src {scripts} 'wasm-unsafe-eval'; style-src {style}; img-src data:; "
                 "connect-src 'none'; base-uri 'none'; form-action 'none'")


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


ICONS = ("web-icon-192.png", "web-icon-512.png", "web-icon-maskable.png")
SCREENSHOTS = ("web-screenshot-phone.png", "web-screenshot-desktop.png")
# The type the app's file handler names the states' extensions under.
STATE_TYPE = "application/x-nes-savestate"
# Crawlers may read the page; it has nothing else to offer them.
ROBOTS = "User-agent: *\nAllow: /\n"
NAME = "Orlen 2 Save State Editor"
# What the service worker keeps: everything the page loads.
KEPT = ("index.html", "editor.css", "editor.js", "orlen2-core.js", "orlen2-core.wasm", "manifest.webmanifest", *ICONS)


def ask_core(core, function):
    """What the core's `function` (no arguments, a JSON answer) answers, run under node."""
    script = ("require(process.argv[1])({print() {}, printErr() {}, wasmBinary: require('fs').readFileSync(process.argv[2])})"
              ".then(m => process.stdout.write(m.cwrap(process.argv[3], 'string', [])()))")
    out = subprocess.run(["node", "-e", script, str((core / "orlen2-core.js").resolve()),
                          str((core / "orlen2-core.wasm").resolve()), function],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def extensions(core):
    """The state extensions of the program's one name table, as the core has them."""
    return ask_core(core, "orlen2_extensions")


# The fields with a gauge beside their box, as in the window.
GAUGED = ("txtLife", "txtMagic")


def field_rows(table):
    """The eight rows of label, box (and gauge) and limit, made from the
    core's field table, so that they are in the page before the core
    loads and nothing moves when it comes (editor.js binds them)."""
    rows = []
    fields = table["fields"]
    for index, field in enumerate(fields):
        name, label = field["name"], field["label"]
        limit = f"0 to {field['maximum']}" if field["maximum"] >= 0 else "one digit"
        gauge = ""
        if name in GAUGED:
            gauge = (f'<div class="gauge" id="gauge-{name}" role="progressbar" '
                     f'aria-label="{html.escape(label.rstrip(":"))}" aria-valuemin="0" '
                     f'aria-valuemax="{field["maximum"]}"><div class="bar"></div></div>')
        hint = "next" if index < len(fields) - 1 else "done"
        rows.append(
            f'<div class="field{" with-gauge" if gauge else ""}" id="row-{name}">'
            f'<label for="{name}" id="label-{name}">{html.escape(label)}</label>{gauge}'
            f'<input type="text" id="{name}" name="{name}" inputmode="numeric" autocomplete="off" spellcheck="false" '
            f'maxlength="{field["length"]}" size="{max(3, field["length"] + 1)}" aria-describedby="limit-{name}" '
            f'enterkeyhint="{hint}" disabled>'
            f'<span class="limit" id="limit-{name}">{limit}</span></div>')
    return "\n      ".join(rows)


def with_fields(page, table):
    page = replace_once(page, '<div id="fields" class="fields"></div>',
                        '<div id="fields" class="fields">\n      ' + field_rows(table) + "\n    </div>")
    return replace_once(page, '<span id="thrust-label">Thrust</span>',
                        f'<span id="thrust-label">{html.escape(table["thrust"])}</span>')


def manifest(names):
    """The app's manifest. Every address in it is relative to the manifest,
    so the site works from any folder of a host."""
    return {
        "id": "./",
        "name": NAME,
        "short_name": "Orlen 2 Editor",
        "description": "Opens a save state on this device and saves it back.",
        "lang": "en",
        "dir": "ltr",
        "start_url": "./",
        "scope": "./",
        "display": "standalone",
        "theme_color": "#1d233a",
        "background_color": "#1d233a",
        "icons": [
            {"src": "web-icon-192.png", "sizes": "192x192", "type": "image/png", "purpose": "any"},
            {"src": "web-icon-512.png", "sizes": "512x512", "type": "image/png", "purpose": "any"},
            {"src": "web-icon-maskable.png", "sizes": "512x512", "type": "image/png", "purpose": "maskable"},
        ],
        # "Open with" on desktops and Chromebooks, for the states' own
        # extensions only (a type of their own: "application/octet-stream"
        # would offer the app for every unknown file); the page gets the
        # file through launchQueue, with a handle it may write back to.
        "file_handlers": [{"action": "./", "accept": {STATE_TYPE: names}}],
        # A file opened from the system gets a window of its own: an edit
        # not yet saved in another window is never replaced.
        "launch_handler": {"client_mode": "navigate-new"},
        # The install sheet's pictures (not kept offline: only the sheet shows them).
        "screenshots": [
            {"src": "web-screenshot-phone.png", "sizes": "720x1560", "type": "image/png", "form_factor": "narrow",
             "label": "A state open on a phone"},
            {"src": "web-screenshot-desktop.png", "sizes": "1000x780", "type": "image/png", "form_factor": "wide",
             "label": "A state open on a desktop"},
        ],
        # Android's share sheet; the service worker takes the POST.
        "share_target": {
            "action": "./share",
            "method": "POST",
            "enctype": "multipart/form-data",
            "params": {"files": [{"name": "state", "accept": ["application/octet-stream", *names]}]},
        },
    }


def service_worker(web, site, names):
    """sw.js for exactly these files: its version is the hash of them all."""
    files = {}
    whole = hashlib.sha256()
    for name in names:
        data = (site / name).read_bytes()
        files[name] = base64.b64encode(hashlib.sha256(data).digest()).decode()
        whole.update(name.encode() + b"\0" + hashlib.sha256(data).digest())
    text = (web / "sw.js").read_text()
    text = replace_once(text, '"@VERSION@"', json.dumps(whole.hexdigest()[:16]), "sw.js")
    return replace_once(text, "@FILES@", json.dumps(files, indent=2), "sw.js")


def replace_once(page, old, new, where="index.html"):
    if page.count(old) != 1:
        sys.exit(f"build_page.py: {where} should hold {old!r} once")
    return page.replace(old, new)


def main():
    web, core, out = (pathlib.Path(a) for a in sys.argv[1:4])
    page = with_fields((web / "index.html").read_text(), ask_core(core, "orlen2_fields"))

    site = out / "site"
    if site.exists():
        shutil.rmtree(site)
    site.mkdir(parents=True)
    (site / "index.html").write_text(replace_once(page, "@POLICY@", SITE_POLICY))
    for name in ("editor.css", "editor.js"):
        shutil.copy(web / name, site / name)
    for name in ("orlen2-core.js", "orlen2-core.wasm"):
        shutil.copy(core / name, site / name)
    for name in ICONS + SCREENSHOTS:
        shutil.copy(web.parent / "resources" / name, site / name)
    (site / "robots.txt").write_text(ROBOTS)
    (site / "manifest.webmanifest").write_text(json.dumps(manifest(extensions(core)), indent=1) + "\n")
    (site / "sw.js").write_text(service_worker(web, site, KEPT))

    # The one-file page is no app: it is opened from disk, which needs no
    # service worker, and it names no other file.
    start, end = page.index("<!--app-->"), page.index("<!--/app-->") + len("<!--/app-->\n")
    page = page[:start] + page[end:]

    style = (web / "editor.css").read_text()
    scripts = [(core / "orlen2-core.js").read_text(), (web / "editor.js").read_text()]
    for script in scripts:
        if "</script" in script.lower():
            sys.exit("build_page.py: a script holds </script and cannot be put inline")
    wasm = base64.b64encode((core / "orlen2-core.wasm").read_bytes()).decode()
    single = replace_once(page, "@POLICY@",
                          SINGLE_POLICY.format(scripts=" ".join(digest(s) for s in scripts), style=digest(style)))
    single = replace_once(single, '<link rel="stylesheet" href="editor.css">', "<style>" + style + "</style>")
    single = replace_once(
        single, '<script src="orlen2-core.js"></script>',
        '<script type="application/octet-stream" id="orlen2-wasm">' + wasm + "</script>\n<script>" + scripts[0] +
        "</script>")
    single = replace_once(single, '<script src="editor.js"></script>', "<script>" + scripts[1] + "</script>")
    (out / "orlen2-editor.html").write_text(single)


if __name__ == "__main__":
    main()
