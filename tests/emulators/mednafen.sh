#!/usr/bin/env bash
# Save states of the test program made by Mednafen, and a round trip through
# Mednafen for states edited by orlen2-state.
#
#   mednafen.sh make-fixtures OUTDIR
#       orlen2-test-gzip.mc0   slot state (F5, gzip, with its screen preview),
#                              about 60 frames after power-on; needs an X
#                              server for the key press, so it runs under Xvfb
#       orlen2-test-gzip.mca   automatic state written on exit (gzip, no preview)
#       orlen2-test-plain.mca  automatic state with compression off
#                              (-filesys.state_comp_level -1)
#       Each is decoded and its CPU RAM compared with the test program's pattern.
#
#   mednafen.sh roundtrip TOOL FIXTUREDIR
#       For every orlen2-test-* state in FIXTUREDIR: edits a copy with
#       `TOOL set COPY <check_ram.py --set-args>`, has Mednafen load it as its
#       automatic state (-autosave 1, -filesys.fname_state COPY), lets it run,
#       ends it with SIGTERM and checks the battery file it writes (the test
#       program keeps copying CPU RAM there).
#       Prints "Mednafen <form> ok|FAILED" per fixture; exit 1 if any failed.
#
# Needs the Debian packages mednafen, and for make-fixtures xvfb and xdotool.
# Everything is written under a private temporary folder, every run is
# bounded in time, and every process started is ended on exit.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=roundtrip.sh
source "$HERE/roundtrip.sh"
MEDNAFEN=${MEDNAFEN:-$(command -v mednafen || echo /usr/games/mednafen)}
RUN_SECONDS=${RUN_SECONDS:-2}   # emulated time per run: about 60 frames a second

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlen2-mednafen.XXXXXX")
CHILDREN=()
stop() {  # stop PID: SIGTERM, then SIGKILL if it is still there after 5 s
    local pid=$1 i
    if kill -TERM "$pid" 2>/dev/null; then
        for i in {1..50}; do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    local kept=() child
    for child in "${CHILDREN[@]}"; do
        [[ $child == "$pid" ]] || kept+=("$child")
    done
    CHILDREN=("${kept[@]}")
}
cleanup() {
    while ((${#CHILDREN[@]})); do
        stop "${CHILDREN[0]}"
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

need() {
    [[ -x $MEDNAFEN ]] || { echo "mednafen not found (apt-get install mednafen)" >&2; exit 2; }
}

# Starts Xvfb on a free display (unix socket only) and exports DISPLAY.
start_xvfb() {
    command -v Xvfb >/dev/null || { echo "Xvfb not found (apt-get install xvfb)" >&2; exit 2; }
    command -v xdotool >/dev/null || { echo "xdotool not found (apt-get install xdotool)" >&2; exit 2; }
    : >"$WORK/display"
    Xvfb -displayfd 9 -nolisten tcp -screen 0 1280x1024x24 9>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    CHILDREN+=("$!")
    local i
    for i in {1..100}; do
        [[ -s $WORK/display ]] && break
        sleep 0.1
    done
    [[ -s $WORK/display ]] || { echo "Xvfb did not start" >&2; cat "$WORK/xvfb.log" >&2; exit 1; }
    DISPLAY=":$(head -n 1 "$WORK/display")"
    export DISPLAY
}

# start_mednafen DIR OPTIONS...: runs DIR/Game.nes in the background with DIR
# as Mednafen's home; sets MEDNAFEN_PID.
start_mednafen() {
    local dir=$1
    shift
    mkdir -p "$dir/home"
    (
        cd "$dir"
        if [[ -z ${DISPLAY:-} ]]; then
            export SDL_VIDEODRIVER=dummy
        fi
        export SDL_AUDIODRIVER=dummy MEDNAFEN_HOME="$dir/home" HOME="$dir" \
            XDG_CONFIG_HOME="$dir/.config" XDG_RUNTIME_DIR="$dir/runtime"
        mkdir -p "$XDG_RUNTIME_DIR"
        chmod 700 "$XDG_RUNTIME_DIR"
        # timeout bounds the run should the script itself be killed.
        exec timeout -k 5 60 "$MEDNAFEN" -sound 0 -video.driver softfb -video.fs 0 "$@" "$dir/Game.nes"
    ) >"$dir/mednafen.log" 2>&1 &
    MEDNAFEN_PID=$!
    CHILDREN+=("$MEDNAFEN_PID")
}

# end_mednafen: SIGTERM (Mednafen then writes its battery file and, with
# -autosave 1, its automatic state) and waits for it.
end_mednafen() {
    stop "$MEDNAFEN_PID"
    grep -q 'SIGTERM' "$1/mednafen.log" ||
        { echo "mednafen did not end cleanly; its log:" >&2; tail -n 20 "$1/mednafen.log" >&2; return 1; }
}

# describe STATE: decodes the Mednafen state, prints its layers and where the
# CPU RAM is, and fails unless that RAM is the test program's pattern.
describe() {
    python3 - "$1" "$HERE" <<'EOF'
import gzip, struct, sys
sys.path.insert(0, sys.argv[2])
from make_test_rom import pattern

path = sys.argv[1]
data = open(path, "rb").read()
packed = data[:2] == b"\x1f\x8b"
if packed:
    data = gzip.decompress(data)
assert data[:8] == b"MDFNSVST", "no MDFNSVST header"
when, version, total, width, height = struct.unpack_from("<QIIII", data, 8)
big_endian = bool(total & 0x80000000)
total &= 0x7FFFFFFF
assert total == len(data), f"total length {total} but {len(data)} bytes"
order = ">" if big_endian else "<"
print(f"{path}:")
print(f"  {'gzip' if packed else 'plain'}, {len(data)} bytes unpacked; MDFNSVST version 0x{version:X}, "
      f"{'big' if big_endian else 'little'}-endian data, preview {width}x{height} "
      f"({width * height * 3} bytes)")
pos, ram, sections = 32 + width * height * 3, None, []
while pos < len(data):
    name = data[pos:pos + 32].rstrip(b"\0").decode()
    size, = struct.unpack_from(order + "I", data, pos + 32)
    sections.append(name)
    entry = pos + 36
    while entry < pos + 36 + size:
        length = data[entry]
        entry_name = data[entry + 1:entry + 1 + length]
        entry_size, = struct.unpack_from(order + "I", data, entry + 1 + length)
        start = entry + 5 + length
        if name == "CPU" and entry_name == b"RAM":
            ram = data[start:start + entry_size]
            print(f"  section CPU at {pos} (size {size}) > entry RAM at {entry} "
                  f"(size {entry_size}), RAM at {start}")
        entry = start + entry_size
    assert entry == pos + 36 + size, f"entries overrun section {name}"
    pos += 36 + size
print("  sections " + " ".join(sections))
if ram != pattern():
    sys.exit("  CPU RAM is not the test program's pattern")
print("  CPU RAM matches the test program's pattern")
EOF
}

make_fixtures() {
    local out=$1 dir
    need
    unset DISPLAY
    mkdir -p "$out"

    # Automatic state without compression; no display needed.
    dir=$WORK/make-plain
    mkdir -p "$dir"
    python3 "$HERE/make_test_rom.py" "$dir/Game.nes"
    start_mednafen "$dir" -autosave 1 -filesys.state_comp_level -1
    sleep 1   # about 60 frames
    end_mednafen "$dir"
    cp "$dir"/home/mcs/*.mca "$out/orlen2-test-plain.mca"

    # Slot state with its preview, and the automatic state written at exit.
    dir=$WORK/make-gzip
    mkdir -p "$dir"
    python3 "$HERE/make_test_rom.py" "$dir/Game.nes"
    start_xvfb
    start_mednafen "$dir" -autosave 1
    local window
    window=$(timeout 20 xdotool search --sync --class mednafen | head -n 1) ||
        { echo "no Mednafen window" >&2; exit 1; }
    sleep 1   # about 60 frames
    local slot="" i
    for i in {1..5}; do
        # No window manager: the focus follows the pointer.
        xdotool mousemove --window "$window" 100 100 key F5
        sleep 0.5
        slot=$(find "$dir/home/mcs" -name '*.mc0' 2>/dev/null | head -n 1)
        [[ -n $slot ]] && break
    done
    [[ -n $slot ]] || { echo "Mednafen wrote no slot state" >&2; exit 1; }
    end_mednafen "$dir"
    cp "$slot" "$out/orlen2-test-gzip.mc0"
    cp "$dir"/home/mcs/*.mca "$out/orlen2-test-gzip.mca"
    python3 "$HERE/check_ram.py" plain "$dir"/home/sav/*.sav >/dev/null ||
        { echo "battery file does not hold the pattern" >&2; exit 1; }

    for i in gzip.mc0 gzip.mca plain.mca; do
        describe "$out/orlen2-test-$i"
    done
    ls -l "$out"/orlen2-test-*.mc?
}

# The round trip (roundtrip.sh) with Mednafen's own parts.

roundtrip_form() {  # orlen2-test-gzip.mc0 -> gzip.mc0
    local name
    name=$(basename "$1")
    echo "${name#orlen2-test-}"
}

# roundtrip_load COPY DIR: the edited COPY is Mednafen's automatic state,
# loaded at start (and overwritten at exit); the battery file it writes must
# hold the edited RAM.
roundtrip_load() {
    local copy=$1 dir=$2
    python3 "$HERE/make_test_rom.py" "$dir/Game.nes"
    start_mednafen "$dir" -autosave 1 -filesys.fname_state "$copy"
    sleep "$RUN_SECONDS"
    end_mednafen "$dir" || return 1
    local batteries=("$dir"/home/sav/*.sav)
    ((${#batteries[@]} == 1)) || { echo "  Mednafen left ${#batteries[@]} battery files" >&2; return 1; }
    roundtrip_check "${batteries[0]}"
}

roundtrip() {
    need
    unset DISPLAY
    shopt -s nullglob
    roundtrip_each Mednafen "$1" "$WORK/roundtrip" "$2"/orlen2-test-*.mc?
}

case ${1:-} in
make-fixtures)
    (($# == 2)) || usage
    make_fixtures "$2"
    ;;
roundtrip)
    (($# == 3)) || usage
    roundtrip "$2" "$3"
    ;;
*)
    usage
    ;;
esac
