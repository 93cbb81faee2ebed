#!/usr/bin/env bash
# How long orlen2-state takes next to xxd reading the same 152 bytes, and
# whether the cost of a set depends on the size of the file (it should not:
# every read and write is one positioned byte, so a 1 GiB file costs what a
# 16 KiB one does).
#
# Usage: bench/bench_cli.sh [BUILD_DIR]    (default: build)
# RUNS=N sets the number of timed runs per command (default 300).
# Uses hyperfine when installed, else a loop timed with date +%s%N.
set -euo pipefail

build=${1:-build}
tool=$build/src/cli/orlen2-state
runs=${RUNS:-300}
if [[ ! -x $tool ]]; then
  echo "bench_cli.sh: $tool not found; build the orlen2-state target in $build first" >&2
  exit 2
fi
command -v xxd >/dev/null || { echo "bench_cli.sh: xxd is needed as the yardstick" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=$work/small.st0
big=$work/big.st0
head -c 16384 /dev/urandom >"$small"
truncate -s 1G "$big" # sparse: takes no room on the disk

labels=("xxd -s 9984 -l 152 (16 KiB)" "show (16 KiB)" "set --lives 3 (16 KiB)" "set --lives 3 (1 GiB sparse)"
  "--version (start-up alone)")
# Quoted, so a build folder with blanks in its name works too.
printf -v qtool '%q' "$tool"
printf -v qsmall '%q' "$small"
printf -v qbig '%q' "$big"
commands=(
  "xxd -s 9984 -l 152 $qsmall"
  "$qtool show $qsmall"
  "$qtool set $qsmall --lives 3"
  "$qtool set $qbig --lives 3"
  "$qtool --version"
)

# The median of each command in seconds, one a line, in the order given.
medians_hyperfine() {
  local json=$work/hyperfine.json
  # -N: no shell in between, so the figures are the programs' own.
  # Its warnings about outliers go to a log, shown only should it fail.
  if ! hyperfine -N --style none --warmup 20 --runs "$runs" --export-json "$json" "${commands[@]}" \
    >/dev/null 2>"$work/hyperfine.log"; then
    cat "$work/hyperfine.log" >&2
    return 1
  fi
  grep -o '"median": *[0-9.eE+-]*' "$json" | sed 's/.*: *//'
}

medians_loop() {
  local command start end i
  for command in "${commands[@]}"; do
    for ((i = 0; i < 20; i++)); do eval "$command" >/dev/null; done # warm up
    for ((i = 0; i < runs; i++)); do
      start=$(date +%s%N)
      eval "$command" >/dev/null
      end=$(date +%s%N)
      echo $((end - start))
    done | sort -n | awk '{ t[NR] = $1 } END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.9f\n", m / 1e9 }'
  done
}

if command -v hyperfine >/dev/null; then
  method="hyperfine, $runs runs each"
  mapfile -t medians < <(medians_hyperfine)
else
  method="date +%s%N loop, $runs runs each (includes the shell's own start cost)"
  mapfile -t medians < <(medians_loop)
fi
if [[ ${#medians[@]} -ne ${#commands[@]} ]]; then
  echo "bench_cli.sh: expected ${#commands[@]} medians, got ${#medians[@]}" >&2
  exit 1
fi

echo "orlen2-state against xxd, median of $method"
echo
printf '%-32s %12s\n' "command" "median (ms)"
for i in "${!labels[@]}"; do
  printf '%-32s %12s\n' "${labels[$i]}" "$(awk -v s="${medians[$i]}" 'BEGIN { printf "%.3f", s * 1000 }')"
done
echo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-32s %12s\n' "show / xxd" "$(ratio "${medians[1]}" "${medians[0]}")"
printf '%-32s %12s\n' "set / xxd" "$(ratio "${medians[2]}" "${medians[0]}")"
printf '%-32s %12s\n' "set 1 GiB / set 16 KiB" "$(ratio "${medians[3]}" "${medians[2]}")"
