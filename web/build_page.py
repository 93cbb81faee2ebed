#!/usr/bin/env python3
"""Makes the two builds of the page from web/ and the built core.

    build_page.py WEB_DIR CORE_DIR OUT_DIR

OUT_DIR/site/ is for any static web host: index.html, editor.css,
editor.js, orlen2-core.js and orlen2-core.wasm. OUT_DIR/orlen2-editor.html
is one self-contained file with all of it inside (the WebAssembly as
base64 in a data block the page decodes), to be opened from disk.

Each page carries a Content-Security-Policy that lets it load only its own
parts; the one-file page names its inline script and style by their hashes.
"""
import base64
import hashlib
import pathlib
import shutil
import sys

# The site loads its parts from where it is served; after load the page
# adds "connect-src 'none'" itself (editor.js).
SITE_POLICY = ("default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src data:; "
               "connect-src 'self'; base-uri 'none'; form-action 'none'")
SINGLE_POLICY = ("default-src 'none'; script-src {scripts} 'wasm-unsafe-eval'; style-src {style}; img-src data:; "
                 "connect-src 'none'; base-uri 'none'; form-action 'none'")


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def replace_once(page, old, new):
    if page.count(old) != 1:
        sys.exit(f"build_page.py: index.html should hold {old!r} once")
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
