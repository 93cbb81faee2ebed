#!/usr/bin/env bash
# Prints every performance figure of the program as a median ratio against
# its floor, each pair measured side by side in the same run:
#   - the editor's start-up to its first shown window and its peak memory,
#     against a bare Qt main window with one line edit (same harness);
#   - a load and save on a 16 KiB file against the largest Nesticle state (128 KiB);
#   - orlen2-state show and set against xxd reading the same 152 bytes, set
#     on every emulator's state against set on a Nesticle one, show of a
#     Mednafen slot state against zcat, peak memory, and the rename and
#     folder flush of a replacing save (bench/bench_cli.sh).
# Usage: bench/bench.sh [BUILD_DIR]   (default: build-bench, a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${RUNS:-40}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target startup_bench process_bench orlen2-state >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f\n", m}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }

echo "== Editor start-up to first shown window on an X server (Xvfb), the two alternating, $runs runs each =="
# A real X server, as on a player's desktop: the window is mapped and exposed.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break || sleep 0.1; done
DISPLAY=$display QT_QPA_PLATFORM=xcb python3 bench/startup_alternating.py "$build/bench/startup_bench" "$runs"
# Instructions do not depend on what else the machine does: the steadier
# figure on a machine whose timings wander by a few per cent.
instructions() {
  DISPLAY=$display QT_QPA_PLATFORM=xcb valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.$1" \
    "$build/bench/startup_bench" "$1" >/dev/null 2>&1
  callgrind_annotate "$work/callgrind.$1" | sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' | tr -d ,
}
editor_i=$(instructions editor)
minimal_i=$(instructions minimal)
printf '  instructions (callgrind): editor %s, bare window %s: ratio %s\n' "$editor_i" "$minimal_i" \
  "$(ratio "$editor_i" "$minimal_i")"

echo "== Editor start-up to first shown window (offscreen, $runs runs each) =="
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/startup.json" \
  "$build/bench/startup_bench editor" "$build/bench/startup_bench minimal" >/dev/null
read -r editor_ms minimal_ms < <(python3 -c "
import json,sys
r=json.load(open('$work/startup.json'))['results']
print(r[0]['median']*1000, r[1]['median']*1000)")
printf '  editor %.1f ms, bare window %.1f ms: ratio %s (goal <= 1.2)\n' "$editor_ms" "$minimal_ms" "$(ratio "$editor_ms" "$minimal_ms")"

echo "== Peak memory (maximum resident set, 15 runs each) =="
peak() { for _ in $(seq 15); do /usr/bin/time -f %M "$build/bench/startup_bench" "$1" 2>&1 >/dev/null | tail -1; done | median; }
editor_kb=$(peak editor)
minimal_kb=$(peak minimal)
printf '  editor %.0f KiB, bare window %.0f KiB: ratio %s (goal <= 1.1)\n' "$editor_kb" "$minimal_kb" "$(ratio "$editor_kb" "$minimal_kb")"

echo "== Load and save: 16 KiB file against the largest Nesticle state, 128 KiB =="
head -c 16384 /dev/urandom >"$work/small.st0"
head -c 131072 /dev/urandom >"$work/large.st0"
small=(); large=()
for _ in $(seq 7); do
  small+=("$("$build/bench/process_bench" "$work/small.st0" 300)")
  large+=("$("$build/bench/process_bench" "$work/large.st0" 300)")
done
small_us=$(printf '%s\n' "${small[@]}" | median)
large_us=$(printf '%s\n' "${large[@]}" | median)
printf '  16 KiB %.1f us, 128 KiB %.1f us per load and save: ratio %s (goal <= 1.5)\n' "$small_us" "$large_us" "$(ratio "$large_us" "$small_us")"

if [ -x bench/bench_cli.sh ] || [ -f bench/bench_cli.sh ]; then
  echo "== Command-line tool =="
  RUNS=${RUNS:-300} bash bench/bench_cli.sh "$build"
fi
