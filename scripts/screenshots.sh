#!/usr/bin/env bash
# Grabs the real editor and About windows to docs/editor.png and
# docs/about.png (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target orlen2-screenshots
QT_QPA_PLATFORM=offscreen "$build/tests/orlen2-screenshots" docs
echo "Wrote docs/editor.png and docs/about.png"
