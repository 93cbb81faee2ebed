#!/usr/bin/env bash
# Installs what is missing, builds and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run

cmake -S . -B build
cmake --build build -j"$(nproc)" --target orlen2-editor

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "orlen2-editor: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Start it from a desktop session (the editor is built: build/src/editor/orlen2-editor)." >&2
  exit 1
fi
exec build/src/editor/orlen2-editor
