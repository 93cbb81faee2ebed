#!/usr/bin/env bash
# The editor's first window comes up without Qt so much as looking for an
# image-format plugin: one image file read through Qt's image reader loads
# every one of them from disk, a twentieth of the editor's start-up.
# Usage: startup_plugins_test.sh STARTUP_BENCH   (bench/startup.cpp)
set -euo pipefail
trace=$(QT_QPA_PLATFORM=offscreen QT_DEBUG_PLUGINS=1 "$1" editor 2>&1)
# The trace names the platform plugin it loads, or it shows nothing at all.
if ! grep -q 'platforms/.*loaded library' <<<"$trace"; then
  echo "FAIL: no plugin trace from Qt; the check below would prove nothing"
  exit 1
fi
if grep -q imageformats <<<"$trace"; then
  echo "FAIL: the editor's start-up looked for image-format plugins:"
  grep imageformats <<<"$trace" | head -5
  exit 1
fi
echo "PASS: the editor's first window came up without an image-format plugin"
