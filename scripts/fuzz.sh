#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, starting from
# the seed corpus in fuzz/corpus. Any finding fails.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DORLEN2_GUI=OFF -DORLEN2_FUZZ=ON -DORLEN2_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzz_conversions fuzz_process fuzz_formats

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in conversions process formats; do
  echo "== fuzz_$target for ${seconds}s =="
  mkdir -p "$work/$target"
  seeds=("fuzz/corpus/$target")
  # The formats start from the real emulators' states.
  [ "$target" = formats ] && seeds+=(tests/fixtures/*/)
  # New inputs go to the scratch folder; the seeds in the repository stay as they are.
  if ! build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=131072 \
      -artifact_prefix="$work/" "$work/$target" "${seeds[@]}" >"$work/$target.log" 2>&1; then
    tail -40 "$work/$target.log"
    echo "fuzz_$target found a fault; the input is kept in fuzz-findings/" >&2
    mkdir -p fuzz-findings && cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* fuzz-findings/ 2>/dev/null || true
    exit 1
  fi
  grep -E "stat::number_of_executed_units|Done" "$work/$target.log" | head -2
done
