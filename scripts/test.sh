#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test six ways:
#   1. the normal build, warnings as errors;
#   2. the same tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the editor in a browser: the core in WebAssembly (zlib from Debian's
#      source, fetched every run, its build cached) under node, and the page
#      in headless Chromium, Firefox ESR and WebKitGTK;
#   4. the command-line tool cross-built for Windows and run under Wine;
#   5. the editor cross-built for Windows against a Qt built from Debian's
#      source (once, then cached outside the work tree: 12 minutes on an
#      idle 2-core machine), its window suites, its real window and its
#      installer under Wine;
#   6. the fuzz targets, about 30 seconds each (FUZZ_SECONDS to change).
# Fails on the first failing step.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh # a failing step says which, in one line
bash scripts/install-deps.sh
jobs=$(nproc)

echo "== Build and test =="
cmake -S . -B build -DORLEN2_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -DORLEN2_WERROR=ON -DORLEN2_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== Debian's sources: fetched from the archive alone, checked, with a fallback =="
bash tests/debian_source_test.sh

echo "== The editor in a browser =="
bash scripts/web.sh

echo "== The command-line tool for Windows, under Wine =="
bash scripts/windows-test.sh build/src/cli/orlen2-state

echo "== The editor for Windows: Qt built from Debian's source (cached), the editor under Wine =="
bash scripts/windows-editor.sh build

echo "== Fuzz =="
bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"

echo "All tests passed: normal build, sanitizer build, the browser build, Windows builds under Wine and fuzzing."
