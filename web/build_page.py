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
NAME = "Orlen 2 Save State Editor"
# What the service worker keeps: everything the page loads.
KEPT = ("index.html", "editor.css", "editor.js", "orlen2-core.js", "orlen2-core.wasm", "manifest.webmanifest", *ICONS)


def extensions(core):
    """The state extensions of the program's one name table, as the core has them."""
    script = ("require(process.argv[1])({print() {}, printErr() {}, wasmBinary: require('fs').readFileSync(process.argv[2])})"
              ".then(m => process.stdout.write(m.cwrap('orlen2_extensions', 'string', [])()))")
    out = subprocess.run(["node", "-e", script, str((core / "orlen2-core.js").resolve()),
                          str((core / "orlen2-core.wasm").resolve())], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def manifest(names):
    """The app's manifest. Every address in it is relative to the manifest,
    so the site works from any folder of a host."""
    return {
        "id": "./",
        "name": NAME,
        "short_name": "Orlen 2 Editor",
        "description": "Opens a save state on this device and saves it back.",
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
        # "Open with" on desktops and Chromebooks; the page gets the file
        # through launchQueue, with a handle it may write back to.
        "file_handlers": [{"action": "./", "accept": {"application/octet-stream": names}}],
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
    page = (web / "index.html").read_text()

    site = out / "site"
    if site.exists():
        shutil.rmtree(site)
    site.mkdir(parents=True)
    (site / "index.html").write_text(replace_once(page, "@POLICY@", SITE_POLICY))
    for name in ("editor.css", "editor.js"):
        shutil.copy(web / name, site / name)
    for name in ("orlen2-core.js", "orlen2-core.wasm"):
        shutil.copy(core / name, site / name)
    for name in ICONS:
        shutil.copy(web.parent / "resources" / name, site / name)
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
