#!/usr/bin/env bash
# The Windows editor's figures, under Wine on a private X server:
#   - the size of Orlen 2 Editor.exe and orlen2-state.exe (stripped);
#   - start-up to the first shown window and peak memory of the editor
#     against a bare Qt main window with one line edit, both from the same
#     harness (startup_bench.exe), built with the same static Qt and run
#     the same way, the two alternating in one run.
# Usage: bench/bench_windows.sh   (after scripts/windows-editor.sh, whose
# build-windows-gui/ and Wine prefix it uses)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows-gui
runs=${RUNS:-20}
harness=$build/startup_bench.exe
[ -f "$harness" ] || {
  echo "run scripts/windows-editor.sh first" >&2
  exit 1
}
source scripts/common.sh

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f\n", m}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }

echo "== Sizes (stripped) =="
for exe in "$build/dist/Orlen 2 Editor.exe" "$build/dist/orlen2-state.exe"; do
  printf '  %-20s %6d KiB\n' "$(basename "$exe")" $(($(stat -c %s "$exe") / 1024))
done

trap 'end_wine; kill "$xvfb" 2>/dev/null || true' EXIT
private_display
wine_prefix "$PWD/$build/wine" # its server is up for every run, started outside the timing
"$wine" "$harness" minimal >/dev/null 2>&1 # warm the caches

echo "== Start-up to first shown window and peak memory under Wine ($runs runs each, alternating) =="
work=$(mktemp -d)
for _ in $(seq "$runs"); do
  for which in editor minimal; do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$wine" "$harness" "$which" >/dev/null 2>&1
    echo $((($(date +%s%N) - start) / 1000)) >>"$work/$which.us"
    cat "$work/rss" >>"$work/$which.kb"
  done
done
editor_ms=$(awk '{print $1 / 1000}' "$work/editor.us" | median)
minimal_ms=$(awk '{print $1 / 1000}' "$work/minimal.us" | median)
editor_kb=$(median <"$work/editor.kb")
minimal_kb=$(median <"$work/minimal.kb")
rm -rf "$work"
printf '  start-up: editor %s ms, bare window %s ms: ratio %s\n' "$editor_ms" "$minimal_ms" "$(ratio "$editor_ms" "$minimal_ms")"
printf '  peak memory: editor %s KiB, bare window %s KiB: ratio %s\n' "$editor_kb" "$minimal_kb" "$(ratio "$editor_kb" "$minimal_kb")"
