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
built=$(realpath "$build/src/cli/orlen2-state")
[[ -x $built ]] || { echo "natural_race.sh: $built not found; build orlen2-state in $build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy of the tool: a build during the run neither changes nor removes it.
cp "$built" "$work/orlen2-state"
# No time limit: every round runs. Markers of copies go to a folder of the run's own.
NATURAL=1 XDG_STATE_HOME=$work/state python3 tests/hostile_writer_test.py "$work/orlen2-state" tests/fixtures \
  "${ROUNDS:-12500}" 1000000
