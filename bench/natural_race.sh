#!/usr/bin/env bash
# The emulator race at natural speed, long: orlen2-state set racing a writer
# that saves numbered states into the same file (tests/hostile_writer_test.py
# with no strace), 12,500 rounds on each of its four states, 50,000 in all,
# on the local disk under /tmp. Prints each state's rounds, emulator saves,
# and the saves lost (the goal is none).
#
# Usage: bench/natural_race.sh [BUILD_DIR]    (default: build)
# ROUNDS=N sets the rounds a state (default 12500).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
tool=$(realpath "$build/src/cli/orlen2-state")
[[ -x $tool ]] || { echo "natural_race.sh: $tool not found; build orlen2-state in $build first" >&2; exit 2; }
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
# No time limit: every round runs. Markers of copies go to a folder of the run's own.
NATURAL=1 XDG_STATE_HOME=$state exec python3 tests/hostile_writer_test.py "$tool" tests/fixtures \
  "${ROUNDS:-12500}" 1000000
