#!/usr/bin/env bash
# orlen2-state against its yardsticks, medians of hyperfine runs:
#   - show and set of a Nesticle state against xxd reading the same 152
#     bytes, and set on the largest Nesticle state (128 KiB) against a 16 KiB one;
#   - set on every emulator's real state (tests/fixtures) against set on a
#     Nesticle state;
#   - the refusal of a file nothing has written for years against xxd of it;
#   - show of a Mednafen slot state (gzip, with its screen preview) against
#     zcat of the same file;
#   - the peak memory of set on every format against xxd's;
#   - what the rename and the folder flush of a replacing save cost
#     (strace -T, the time each of the two calls took).
#
# Usage: bench/bench_cli.sh [BUILD_DIR]    (default: build)
# RUNS=N sets the number of timed runs per command (default 300).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
tool=$(realpath "$build/src/cli/orlen2-state")
runs=${RUNS:-300}
[[ -x $tool ]] || { echo "bench_cli.sh: $tool not found; build orlen2-state in $build first" >&2; exit 2; }
for needed in xxd hyperfine zcat strace /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "bench_cli.sh: $needed is needed" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 16384 /dev/urandom >"$work/nesticle.st0"
head -c 131072 /dev/urandom >"$work/big.st0" # the largest a Nesticle state can be
fixtures=(fceux/orlen2-test-compressed.fc0 fceux/orlen2-test-stored.fc0
  retroarch/orlen2-test-rzip.state retroarch/orlen2-test-plain.state
  nestopia/orlen2-test.nst nestopia/orlen2-test-zlib.nst
  mednafen/orlen2-test-gzip.mc0 mednafen/orlen2-test-plain.mca
  mesen/mesen-2.1.1-compressed.mss mesen/mesen-2.1.1-stored.mss)
for f in "${fixtures[@]}"; do cp "tests/fixtures/$f" "$work/"; done
mc0=$work/orlen2-test-gzip.mc0

labels=("xxd -s 9984 -l 152" "show Nesticle" "set Nesticle" "set Nesticle, 128 KiB")
commands=("xxd -s 9984 -l 152 $work/nesticle.st0" "$tool show $work/nesticle.st0"
  "$tool set $work/nesticle.st0 --lives 3" "$tool set $work/big.st0 --lives 3")
for f in "${fixtures[@]}"; do
  labels+=("set $(basename "$f")")
  commands+=("$tool set $work/$(basename "$f") --lives 3")
done
labels+=("show Mednafen slot (.mc0)" "zcat the same .mc0")
commands+=("$tool show $mc0" "zcat $mc0")

# -N: no shell in between, so the figures are the programs' own.
hyperfine -N --style none --warmup 20 --runs "$runs" --export-json "$work/h.json" "${commands[@]}" \
  >/dev/null 2>"$work/h.log" || { cat "$work/h.log" >&2; exit 1; }
mapfile -t medians < <(python3 -c "
import json; [print(r['median']) for r in json.load(open('$work/h.json'))['results']]")

ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "Median of $runs runs each (hyperfine -N):"
printf '  %-40s %10s %10s\n' "command" "ms" "ratio"
nesticle_set=${medians[2]}
for i in "${!labels[@]}"; do
  case $i in
    0) against=${medians[0]} ;;                              # the yardstick itself
    1 | 2) against=${medians[0]} ;;                          # against xxd
    3) against=$nesticle_set ;;                              # 128 KiB against 16 KiB
    $((${#labels[@]} - 2))) against=${medians[$((i + 1))]} ;; # show .mc0 against zcat
    $((${#labels[@]} - 1))) against=${medians[$i]} ;;
    *) against=$nesticle_set ;;                              # each format against Nesticle
  esac
  printf '  %-40s %10s %10s\n' "${labels[$i]}" "$(ms "${medians[$i]}")" "$(ratio "${medians[$i]}" "$against")"
done
# A refusal of a file nothing has written for years (its change time too:
# a copy would be new), against xxd of it; a run of its own, as the tool
# exits 1 there.
settled=/usr/share/common-licenses/GPL-3
hyperfine -N -i --style none --warmup 20 --runs "$runs" --export-json "$work/r.json" "$tool show $settled" \
  "xxd $settled" >/dev/null 2>"$work/r.log" || { cat "$work/r.log" >&2; exit 1; }
mapfile -t refusal < <(python3 -c "
import json; [print(r['median']) for r in json.load(open('$work/r.json'))['results']]")
printf '  %-40s %10s %10s\n' "show a settled text file (refused)" "$(ms "${refusal[0]}")" "$(ratio "${refusal[0]}" "${refusal[1]}")"
printf '  %-40s %10s %10s\n' "xxd the same file" "$(ms "${refusal[1]}")" "1.00"
echo "  (ratios: show and set Nesticle against xxd, goal for show <= 0.8; the 128 KiB file and every"
echo "   format against set Nesticle, goal <= 2 for compressed ones; the .mc0 show against zcat, goal <= 1.5;"
echo "   the refusal of a settled file against xxd of it, goal <= 2)"

echo
echo "Peak memory (maximum resident set, median of 9 runs), KiB:"
peak() { for _ in 1 2 3 4 5 6 7 8 9; do /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; done | sort -n | sed -n 5p; }
xxd_kb=$(peak xxd -s 9984 -l 152 "$work/nesticle.st0")
printf '  %-40s %10s\n' "xxd -s 9984 -l 152" "$xxd_kb"
worst=0
for f in nesticle.st0 "${fixtures[@]}"; do
  kb=$(peak "$tool" set "$work/$(basename "$f")" --lives 3)
  printf '  %-40s %10s %+10d\n' "set $(basename "$f")" "$kb" $((kb - xxd_kb))
  [ $((kb - xxd_kb)) -le "$worst" ] || worst=$((kb - xxd_kb))
done
echo "  (most above xxd: $worst KiB; goal: within 1024 KiB)"

echo
echo "A replacing save's last two steps, compressed FCEUX state (strace -T, median of 50):"
fc0=$work/orlen2-test-compressed.fc0
for _ in $(seq 50); do
  strace -T -e trace=rename,fsync -o "$work/trace" "$tool" set "$fc0" --lives 3
  # The rename, and the fsync after it (the folder's).
  awk '/^rename\(/ { match($0, /<[0-9.]+>/); r = substr($0, RSTART + 1, RLENGTH - 2); seen = 1; next }
       seen && /^fsync\(/ { match($0, /<[0-9.]+>/); f = substr($0, RSTART + 1, RLENGTH - 2) }
       END { print r, f }' "$work/trace"
done >"$work/steps"
median_of() { sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] * 1e6 }'; }
printf '  rename %s us, folder flush %s us (file system of %s)\n' \
  "$(cut -d' ' -f1 "$work/steps" | median_of)" "$(cut -d' ' -f2 "$work/steps" | median_of)" "$(df --output=fstype "$work" | tail -1)"
