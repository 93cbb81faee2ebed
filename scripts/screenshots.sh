#!/usr/bin/env bash
# Grabs the real editor, About and History windows to docs/editor.png,
# docs/about.png and docs/history.png (offscreen, no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target orlen2-screenshots
QT_QPA_PLATFORM=offscreen "$build/tests/orlen2-screenshots" docs
echo "Wrote docs/editor.png, docs/about.png and docs/history.png"
