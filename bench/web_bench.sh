#!/usr/bin/env bash
# The editor in a browser: what the site transfers, its start against a
# minimal emscripten page built the same way, and an open and a save of
# the largest fixture in the page (first on a freshly loaded page, and,
# when the site has a service worker, served from its cache), in Chromium,
# Firefox and WebKitGTK (bench/web_bench.py; tests/web/engines.py drives them).
# Usage: bench/web_bench.sh   (RUNS: loads of each page, default 30;
#   ENGINES: which engines, default chromium,firefox,webkit)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-30}
engines=${ENGINES:-chromium,firefox,webkit}
bash scripts/web.sh --build-only
cmake -S . -B build-web/core -DORLEN2_WEB_BENCH=ON >/dev/null
NODE_PATH=/usr/share/nodejs cmake --build build-web/core --target web-minimal >/dev/null
minimal=$(mktemp -d)
trap 'rm -rf "$minimal"' EXIT
cp build-web/core/bench-web/web-minimal.js build-web/core/bench-web/web-minimal.wasm \
  bench/web/minimal.html bench/web/minimal.js "$minimal/"
/usr/bin/python3 bench/web_bench.py build-web/site build-web/orlen2-editor.html "$minimal" "$runs" "$engines"
