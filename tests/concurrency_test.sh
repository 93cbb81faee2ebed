#!/usr/bin/env bash
# Two saves of one state at once never lose a change: round after round, two
# real orlen2-state processes set two different values of the same file at
# the same moment; both must succeed, say nothing on standard error, and the
# file must then hold both values. On a compressed state (replaced whole), a
# RetroArch RZIP state and a Nesticle state (changed in place).
#
#   tests/concurrency_test.sh TOOL FIXTURES [ROUNDS]
set -euo pipefail
tool=$1
fixtures=$2
rounds=${3:-${ROUNDS:-60}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -c 'import sys; sys.stdout.buffer.write(bytes(0x2000) + bytes((i ^ 0x5A) & 0xFF for i in range(0x800)) + bytes(0x300))' \
  >"$work/nesticle.st0"
states=("$fixtures/fceux/orlen2-test-compressed.fc0" "$fixtures/retroarch/orlen2-test-rzip.state" "$work/nesticle.st0")

failed=0
passed=0
for state in "${states[@]}"; do
  name=$(basename "$state")
  lost=0
  said=0
  for round in $(seq "$rounds"); do
    file=$work/round-$name
    cp "$state" "$file"
    chmod u+w "$file"
    "$tool" set "$file" --lives 1 2>"$work/err1" &
    one=$!
    "$tool" set "$file" --life 77 2>"$work/err2" &
    two=$!
    code1=0 code2=0
    wait "$one" || code1=$?
    wait "$two" || code2=$?
    json=$("$tool" show --json "$file")
    if [ "$code1$code2" != 00 ] || [ -s "$work/err1" ] || [ -s "$work/err2" ]; then
      said=$((said + 1))
      [ "$said" -gt 1 ] || echo "  round $round: exits $code1 and $code2: $(cat "$work/err1" "$work/err2")"
    elif [[ $json != *'"lives": 1, "life": 77,'* ]]; then
      lost=$((lost + 1))
      [ "$lost" -gt 1 ] || echo "  round $round: a change was lost: $json"
    fi
  done
  if [ "$lost" = 0 ] && [ "$said" = 0 ]; then
    echo "ok    $name: $rounds rounds of two saves at once, both changes kept every time"
    passed=$((passed + 1))
  else
    echo "FAIL  $name: $rounds rounds: $lost lost a change, $said failed or spoke"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
