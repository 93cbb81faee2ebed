#!/usr/bin/env bash
# The editor in a browser: builds the core with emscripten (zlib from
# Debian's source, cached: scripts/web-zlib.sh), makes the two builds of
# the page and runs their tests.
#
#   bash scripts/web.sh                 build both, run the tests
#   bash scripts/web.sh --serve [PORT]  build, then serve the site on 127.0.0.1 (port 8080)
#   bash scripts/web.sh --screenshots   build, then grab the page into docs/ (desktop, phone,
#                                       a refused file, the installed app)
#   bash scripts/web.sh --build-only    build, test nothing
#
# Builds: build-web/site/ (for any static web host) and
# build-web/orlen2-editor.html (one file, opened from disk). The tests:
# the core under node against the Linux orlen2-state (build-web-native/),
# and the real page in three engines (tests/web/engines.py): Debian's
# Chromium through chromedriver, Firefox ESR through WebDriver BiDi, and
# WebKitGTK's MiniBrowser through WebKitWebDriver, on an Xvfb of its own
# (page_test.py); and, in Chromium, the site as an app, offline and handed
# files by other apps, and in what it says (app_test.py).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
install_missing build-essential cmake zlib1g-dev nlohmann-json3-dev python3 \
  emscripten nodejs chromium chromium-driver python3-selenium firefox-esr webkit2gtk-driver xvfb
jobs=${JOBS:-$(nproc)}
started=$(date +%s)

# emscripten's JavaScript optimizer needs Debian's acorn, which a node not
# from Debian does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

echo "== The core in WebAssembly =="
zlib=$(bash scripts/web-zlib.sh | tail -n 1)
emcmake cmake -S . -B build-web/core -DORLEN2_GUI=OFF -DORLEN2_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-fwasm-exceptions -DCMAKE_EXE_LINKER_FLAGS=-fwasm-exceptions \
  -DZLIB_INCLUDE_DIR="$zlib/include" -DZLIB_LIBRARY="$zlib/lib/libz.a" >/dev/null
cmake --build build-web/core -j"$jobs" --target orlen2-core
/usr/bin/python3 web/build_page.py web build-web/core/src/web build-web
echo "The site: build-web/site/; the one-file page: build-web/orlen2-editor.html"

case ${1:-} in
--build-only) exit 0 ;;
--serve)
  port=${2:-8080}
  echo "Serving build-web/site/ at http://127.0.0.1:$port/ (Ctrl+C ends)"
  exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
  ;;
--screenshots)
  node tests/web/states.cjs build-web/test-states
  /usr/bin/python3 tests/web/page_test.py --site build-web/site --states build-web/test-states --screenshots docs
  /usr/bin/python3 tests/web/app_test.py --site build-web/site --states build-web/test-states --screenshots docs
  exit 0
  ;;
esac

echo "== The Linux orlen2-state, to compare with =="
cmake -S . -B build-web-native -DORLEN2_WERROR=ON -DORLEN2_GUI=OFF >/dev/null
cmake --build build-web-native -j"$jobs" --target orlen2-state
tool=$PWD/build-web-native/src/cli/orlen2-state

echo "== The core under node =="
ORLEN2_CORE=build-web/site ORLEN2_STATE=$tool node --test tests/web/core.test.cjs

echo "== The page in Chromium, Firefox and WebKitGTK =="
node tests/web/states.cjs build-web/test-states
/usr/bin/python3 tests/web/page_test.py --site build-web/site --single build-web/orlen2-editor.html \
  --tool "$tool" --states build-web/test-states
echo "== The page as an app, and what it says, in Chromium =="
/usr/bin/python3 tests/web/app_test.py --site build-web/site --single build-web/orlen2-editor.html \
  --tool "$tool" --states build-web/test-states

echo "The editor in a browser: built and tested in $(($(date +%s) - started)) seconds."
