#!/usr/bin/env bash
# A libretro core's state on its own, edited by orlen2-state and handed back
# to the core itself: bare, as older RetroArch versions and other front ends
# keep it, or inside gzip, as Lemuroid does (it unpacks the file and gives
# the core what is inside).
#
#   libretro_core.sh roundtrip TOOL FIXTUREDIR
#       For every FIXTUREDIR/<core>-*.state and *.mst: edits a copy with
#       `TOOL set COPY <check_ram.py --set-args>`, loads the project's test
#       program into the core, hands it the state through the core's
#       unserialize call (libretro_state.py) and checks CPU RAM: it must be
#       the RAM the core holds after loading the unedited fixture, with the
#       edits. Prints "<fixture> ok|FAILED" per fixture; exit 1 if any failed.
#
# The RAM is compared with the unedited fixture's, not with the test
# program's pattern, because the fixtures taken out of RetroArch's states
# (../retroarch-cores/) are of an earlier build of the test program, which
# filled only $0700-$07FF. For the same reason a Mesen state is handed to
# the core with this ROM's SHA-1 (libretro_state.py --mesen).
#
# The cores: Debian's Nestopia core (libretro-nestopia) by default; the
# others only where a path to one is given, since Debian has none of them:
# FCEUMM_CORE, QUICKNES_CORE, MESEN_CORE (the first Mesen's core as the
# RetroArch fixtures were made with, which writes no screen picture) and
# MESEN_099_CORE (the same core built from the 0.9.9 tag, which writes the
# .mst files' form). A fixture whose core is missing is skipped.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DRIVER=$HERE/libretro_state.py
# shellcheck source-path=SCRIPTDIR source=roundtrip.sh
source "$HERE/roundtrip.sh"
NESTOPIA_CORE=${NESTOPIA_CORE:-/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so}

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlen2-libretro.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# The core for a fixture, by the start of its name; empty when none is here.
core_for() {
    case $(basename "$1") in
        nestopia-*) echo "$NESTOPIA_CORE" ;;
        fceumm-*) echo "${FCEUMM_CORE:-}" ;;
        quicknes-*) echo "${QUICKNES_CORE:-}" ;;
        mesen-*) echo "${MESEN_CORE:-}" ;;
        *.mst) echo "${MESEN_099_CORE:-}" ;;
    esac
}

# load CORE STATE DUMP: hands STATE (unpacked first if it is gzip) to the
# core and writes the CPU RAM the core then holds to DUMP.
load() {
    local core=$1 state=$2 dump=$3 option=()
    if [ "$(head -c 2 "$state" | od -An -tx1 | tr -d ' ')" = 1f8b ]; then
        gzip -dc <"$state" >"$state.unpacked"
        state=$state.unpacked
    fi
    case $(basename "$2") in *mesen-* | *.mst) option=(--mesen) ;; esac
    timeout 60 python3 "$DRIVER" "$core" "$WORK/orlen2-test.nes" load "$state" "$dump" "${option[@]}"
}

# The round trip (roundtrip.sh) with the cores' own parts.

roundtrip_form() { basename "$1"; }

# roundtrip_unedited COPY DIR: the RAM the core holds after loading the
# unedited COPY, which the edited one must match but for the edits.
roundtrip_unedited() {
    load "$(core_for "$1")" "$1" "$2/unedited.ram" || { echo "the core does not load it unedited" >&2; return 1; }
}

roundtrip_load() {
    local copy=$1 dir=$2
    load "$(core_for "$copy")" "$copy" "$dir/edited.ram" &&
        roundtrip_check "$dir/edited.ram" "$dir/unedited.ram"
}

roundtrip() {
    local dir=$2 f core fixtures=()
    [ -d "$dir" ] || { echo "no folder $dir" >&2; exit 2; }
    python3 "$HERE/make_test_rom.py" "$WORK/orlen2-test.nes"
    for f in "$dir"/*.state "$dir"/*.mst; do
        [ -e "$f" ] || continue
        core=$(core_for "$f")
        if [ -z "$core" ] || [ ! -f "$core" ]; then
            echo "$(basename "$f"): skipped, no core for it here"
        else
            fixtures+=("$f")
        fi
    done
    roundtrip_each "" "$1" "$WORK/roundtrip" "${fixtures[@]}"
}

case ${1:-} in
    roundtrip) [ $# -eq 3 ] || usage; roundtrip "$2" "$3" ;;
    *) usage ;;
esac
