#!/usr/bin/env bash
# Save states of the test program made by RetroArch with the Nestopia core,
# and a round trip through RetroArch for states edited by orlen2-state.
#
#   retroarch.sh make-fixtures OUTDIR
#       Runs the test program 60 frames and keeps the automatic state twice:
#       orlen2-test-rzip.state (RZIP, RetroArch's default) and
#       orlen2-test-plain.state (savestate_file_compression off). Each is
#       decoded and its CPU RAM compared with the test program's pattern.
#
#   retroarch.sh roundtrip TOOL FIXTUREDIR
#       For every FIXTUREDIR/*.state: edits a copy with
#       `TOOL set COPY <check_ram.py --set-args>`, lets RetroArch load it as
#       its automatic state and run a few frames, and checks the battery file
#       it writes on exit (the test program keeps copying CPU RAM there).
#       Prints "RetroArch <form> ok|FAILED" per fixture; exit 1 if any failed.
#
#   retroarch.sh serve DIR PORT
#       Runs the test program in DIR until killed (or for RETROARCH_TIME_LIMIT
#       seconds), with the network commands on at UDP PORT, for the live test.
#
# Needs the Debian packages retroarch, libretro-nestopia and
# libretro-core-info. Runs without a display: null video, audio and input
# drivers. Everything is written under a private temporary folder, every
# run is bounded in time, and every process started is ended on exit.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=roundtrip.sh
source "$HERE/roundtrip.sh"
RETROARCH=${RETROARCH:-retroarch}
CORE=${NESTOPIA_CORE:-/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so}
INFO_DIR=${LIBRETRO_INFO_DIR:-/usr/share/libretro/info}
TIME_LIMIT=${RETROARCH_TIME_LIMIT:-60}   # seconds, for any one run
FIXTURE_FRAMES=60
ROUNDTRIP_FRAMES=120 # enough for the automatic state to load, which RetroArch does in a task of its own

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlen2-retroarch.XXXXXX")
CHILD=
cleanup() {
    if [[ -n $CHILD ]] && kill -0 "$CHILD" 2>/dev/null; then
        kill -TERM "$CHILD" 2>/dev/null || true
        sleep 1
        kill -KILL "$CHILD" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

need() {
    command -v "$RETROARCH" >/dev/null || { echo "retroarch not found (apt-get install retroarch)" >&2; exit 2; }
    [[ -f $CORE ]] || { echo "$CORE missing (apt-get install libretro-nestopia)" >&2; exit 2; }
    [[ -f $INFO_DIR/nestopia_libretro.info ]] ||
        { echo "$INFO_DIR/nestopia_libretro.info missing (apt-get install libretro-core-info)" >&2; exit 2; }
}

# run_retroarch DIR FRAMES COMPRESS AUTOLOAD [PORT]
# Runs DIR/Game.nes for FRAMES frames (0: until the time limit) with DIR as
# RetroArch's whole world; leaves DIR/states/Game.state.auto and the battery
# file DIR/saves/Game.srm. With PORT, the network commands are on there.
run_retroarch() {
    local dir=$1 frames=$2 compress=$3 autoload=$4 port=${5:-}
    local limit=(--max-frames="$frames")
    ((frames > 0)) || limit=()
    mkdir -p "$dir"/{home,saves,states,system,runtime}
    chmod 700 "$dir/runtime"
    cat >"$dir/retroarch.cfg" <<EOF
video_driver = "null"
audio_driver = "null"
input_driver = "null"
input_joypad_driver = "null"
menu_driver = "null"
audio_enable = "false"
video_vsync = "false"
libretro_directory = "$(dirname "$CORE")"
libretro_info_path = "$INFO_DIR"
system_directory = "$dir/system"
savefile_directory = "$dir/saves"
savestate_directory = "$dir/states"
savefiles_in_content_dir = "false"
savestates_in_content_dir = "false"
sort_savefiles_enable = "false"
sort_savestates_enable = "false"
sort_savefiles_by_content_enable = "false"
sort_savestates_by_content_enable = "false"
savestate_auto_save = "true"
savestate_auto_load = "$autoload"
savestate_thumbnail_enable = "false"
savestate_file_compression = "$compress"
history_list_enable = "false"
config_save_on_exit = "false"
network_cmd_enable = "$([[ -n $port ]] && echo true || echo false)"
network_cmd_port = "${port:-55355}"
cheevos_enable = "false"
EOF
    # RetroArch writes history files into the current folder: run inside DIR.
    (
        cd "$dir"
        exec env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" \
            XDG_CACHE_HOME="$dir/home/.cache" XDG_DATA_HOME="$dir/home/.local/share" \
            XDG_RUNTIME_DIR="$dir/runtime" DBUS_FATAL_WARNINGS=0 \
            timeout -k 5 "$TIME_LIMIT" "$RETROARCH" -c "$dir/retroarch.cfg" -L "$CORE" \
            "${limit[@]}" "$dir/Game.nes"
    ) >"$dir/retroarch.log" 2>&1 &
    CHILD=$!
    local status=0
    wait "$CHILD" || status=$?
    CHILD=
    if ((status != 0)); then
        echo "retroarch ended with status $status; its log:" >&2
        tail -n 20 "$dir/retroarch.log" >&2
        return 1
    fi
}

# describe STATE: decodes the RetroArch state, prints its layers and the path
# to the CPU RAM, and fails unless that RAM is the test program's pattern.
describe() {
    python3 - "$1" "$HERE" <<'EOF'
import struct, sys, zlib
sys.path.insert(0, sys.argv[2])
from make_test_rom import pattern

path = sys.argv[1]
data = open(path, "rb").read()
layers = []
if data[:8] == b"#RZIPv\x01#":
    chunk, total = struct.unpack_from("<IQ", data, 8)
    pos, raw, n = 20, b"", 0
    while pos < len(data):
        size, = struct.unpack_from("<I", data, pos)
        raw += zlib.decompress(data[pos + 4:pos + 4 + size])
        pos += 4 + size
        n += 1
    assert len(raw) == total, "RZIP total size wrong"
    layers.append(f"RZIP v1 chunk size 0x{chunk:X}, {n} chunk(s), {total} bytes unpacked")
    data = raw
base = 0
if data[:7] == b"RASTATE":
    assert data[7] == 1, "RASTATE version"
    pos, blocks, mem = 8, [], None
    while pos < len(data):
        bid = data[pos:pos + 4]
        size, = struct.unpack_from("<I", data, pos + 4)
        blocks.append(f"{bid.decode().strip()}@{pos} ({size} bytes)")
        if bid == b"MEM ":
            mem, base = data[pos + 8:pos + 8 + size], pos + 8
        pos += 8 + (size + 7) // 8 * 8
        if bid == b"END ":
            break
    layers.append("RASTATE v1 blocks " + ", ".join(blocks))
    data = mem

def chunks(buf, start, end):
    pos = start
    while pos + 8 <= end:
        cid = buf[pos:pos + 4]
        size, = struct.unpack_from("<I", buf, pos + 4)
        assert pos + 8 + size <= end, "chunk overruns its parent"
        yield cid, pos, size
        pos += 8 + size

route, ram = [], None
for cid, pos, size in chunks(data, 0, len(data)):
    if cid != b"NST\x1a":
        continue
    route.append(f"NST\\x1a@{base + pos}")
    for cid2, pos2, size2 in chunks(data, pos + 8, pos + 8 + size):
        if cid2 != b"CPU\0":
            continue
        route.append(f"CPU@{base + pos2}")
        for cid3, pos3, size3 in chunks(data, pos2 + 8, pos2 + 8 + size2):
            if cid3 == b"RAM\0":
                method = data[pos3 + 8]
                body = data[pos3 + 9:pos3 + 8 + size3]
                ram = body if method == 0 else zlib.decompress(body)
                route.append(f"RAM@{base + pos3} (length {size3}, method byte {method} = "
                             f"{'stored' if method == 0 else 'zlib'}, RAM at {base + pos3 + 9})")
layers.append("Nestopia state: " + " > ".join(route))
print(f"{path}:")
for layer in layers:
    print("  " + layer)
if ram != pattern():
    sys.exit(f"  CPU RAM is not the test program's pattern")
print("  CPU RAM matches the test program's pattern")
EOF
}

make_fixtures() {
    local out=$1
    need
    mkdir -p "$out"
    local form compress
    for form in rzip plain; do
        compress=true
        [[ $form == plain ]] && compress=false
        local dir=$WORK/make-$form
        mkdir -p "$dir"
        python3 "$HERE/make_test_rom.py" "$dir/Game.nes"
        run_retroarch "$dir" "$FIXTURE_FRAMES" "$compress" false
        [[ -f $dir/states/Game.state.auto ]] || { echo "RetroArch wrote no state ($form)" >&2; exit 1; }
        python3 "$HERE/check_ram.py" plain "$dir/saves/Game.srm" >/dev/null ||
            { echo "battery file does not hold the pattern ($form)" >&2; exit 1; }
        cp "$dir/states/Game.state.auto" "$out/orlen2-test-$form.state"
        describe "$out/orlen2-test-$form.state"
    done
    ls -l "$out"/orlen2-test-*.state
}

# The round trip (roundtrip.sh) with RetroArch's own parts.

roundtrip_form() {  # orlen2-test-rzip.state -> rzip
    local name
    name=$(basename "$1" .state)
    echo "${name#orlen2-test-}"
}

# roundtrip_load COPY DIR: RetroArch loads the edited COPY as its automatic
# state and runs a few frames; the battery file it writes on exit must hold
# the edited RAM.
roundtrip_load() {
    local copy=$1 dir=$2
    python3 "$HERE/make_test_rom.py" "$dir/Game.nes"
    mkdir -p "$dir/states"
    cp "$copy" "$dir/states/Game.state.auto"
    run_retroarch "$dir" "$ROUNDTRIP_FRAMES" false true && roundtrip_check "$dir/saves/Game.srm"
}

roundtrip() {
    need
    shopt -s nullglob
    roundtrip_each RetroArch "$1" "$WORK/roundtrip" "$2"/*.state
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
serve)
    (($# == 3)) || usage
    need
    mkdir -p "$2"
    python3 "$HERE/make_test_rom.py" "$2/Game.nes"
    run_retroarch "$2" 0 false false "$3"
    ;;
*)
    usage
    ;;
esac
