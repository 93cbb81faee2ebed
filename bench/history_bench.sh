#!/usr/bin/env bash
# The cost of the history: a save that keeps a version against one that
# does not, for the largest FCEUX and Mednafen fixtures, and `history` of a
# state with 100 versions (the goals: at most 1.2 times; under 50 ms).
# Usage: bench/history_bench.sh [BUILD_DIR]   (default: build-bench, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${ROUNDS:-200}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target history_bench >/dev/null
for fixture in tests/fixtures/fceux/orlen2-test-stored.fc0 tests/fixtures/fceux/orlen2-test-compressed.fc0 \
  tests/fixtures/mednafen/orlen2-test-plain.mca tests/fixtures/mednafen/orlen2-test-gzip.mc0; do
  "$build/bench/history_bench" "$fixture" "$rounds"
done
