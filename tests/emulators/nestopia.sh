#!/usr/bin/env bash
# Save states of the test program in the real standalone Nestopia (1.52).
#
#   nestopia.sh make-fixtures OUTDIR
#       Runs the test program in Nestopia, saves slot 0 (F5) about 1.5 s after
#       power-on and writes OUTDIR/orlen2-test.nst (as Nestopia wrote it, CPU
#       RAM stored) and OUTDIR/orlen2-test-zlib.nst (the same state with every
#       chunk Nestopia may compress zlib-compressed, as a Nestopia built to
#       compress its states writes it). Each file is checked (chunks walked,
#       CPU RAM compared with the test program's pattern) and proven loadable:
#       a copy with the RAM edited in the same encoding is loaded (F7) and the
#       RAM Nestopia then holds is checked.
#
#   nestopia.sh roundtrip TOOL FIXTUREDIR
#       For each *.nst in FIXTUREDIR: edits a copy with
#       `TOOL set COPY <check_ram.py --set-args>`, loads it in Nestopia (F7),
#       quits (Alt+Q, which writes the battery file) and checks the battery
#       file with `check_ram.py edited`. Prints `Nestopia <form> ok|FAILED` per
#       fixture (form: stored or zlib, the encoding of the fixture's CPU RAM);
#       exits 1 if any failed.
#
# Nestopia has no command-line state options, so it is driven with key
# presses (xdotool) on a private Xvnc server that opens no TCP port (it dies
# with a floating-point exception on Xvfb, whose screen reports a 0 Hz
# refresh rate). It prints "State Loaded" even when a load failed, so a load
# is judged only by the RAM the emulator holds afterwards: the test program
# copies CPU RAM to battery work RAM all the time, and Nestopia writes the
# battery file when it quits.
#
# Needs the Debian packages nestopia, tigervnc-standalone-server, xdotool.
# Environment: NESTOPIA (emulator binary, default: nestopia from PATH or
# /usr/games/nestopia), NESTOPIA_KEEP=1 keeps the work folder.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=roundtrip.sh
source "$HERE/roundtrip.sh"
CHECK_RAM="$HERE/check_ram.py"
MAKE_ROM="$HERE/make_test_rom.py"

SESSION_LIMIT=40   # seconds one Nestopia run may take at most
WORK=""
XVNC_PID=""
EMU_PID=""

usage() {
    sed -n '2,21p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

die() {
    echo "nestopia.sh: $*" >&2
    exit 2
}

stop_pid() {
    # Ends one process we started: a polite signal first, then SIGKILL
    # (Nestopia ignores SIGTERM).
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    kill "$pid" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    stop_pid "$EMU_PID"
    EMU_PID=""
    stop_pid "$XVNC_PID"
    XVNC_PID=""
    if [ -n "$WORK" ] && [ -d "$WORK" ]; then
        if [ "${NESTOPIA_KEEP:-0}" = 1 ]; then
            echo "work folder kept: $WORK" >&2
        else
            rm -rf "$WORK"
        fi
    fi
    exit "$status"
}

find_nestopia() {
    if [ -n "${NESTOPIA:-}" ]; then
        echo "$NESTOPIA"
    elif command -v nestopia >/dev/null 2>&1; then
        command -v nestopia
    elif [ -x /usr/games/nestopia ]; then
        echo /usr/games/nestopia
    else
        die "nestopia not found (Debian package nestopia)"
    fi
}

setup() {
    command -v Xvnc >/dev/null 2>&1 || die "Xvnc not found (Debian package tigervnc-standalone-server)"
    command -v xdotool >/dev/null 2>&1 || die "xdotool not found (Debian package xdotool)"
    command -v python3 >/dev/null 2>&1 || die "python3 not found"
    NST_BIN=$(find_nestopia)

    WORK=$(mktemp -d "${TMPDIR:-/tmp}/orlen2-nestopia.XXXXXX")
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    # Nothing of the user's is read or written: every program gets a private
    # home and private XDG folders.
    export HOME="$WORK/home"
    export XDG_CONFIG_HOME="$WORK/home/config"
    export XDG_DATA_HOME="$WORK/home/data"
    export XDG_CACHE_HOME="$WORK/home/cache"
    export XDG_RUNTIME_DIR="$WORK/home/runtime"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export SDL_AUDIODRIVER=dummy
    # A session bus address that leads nowhere: without one, libdbus would
    # autolaunch a bus daemon for the X display.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus"
    unset XAUTHORITY WAYLAND_DISPLAY

    mkdir -p "$WORK/rom"
    ROM="$WORK/rom/orlen2-test.nes"   # Nestopia names its files after the ROM
    python3 "$MAKE_ROM" "$ROM"
    write_helper

    start_x
}

start_x() {
    # -rfbport -1: no VNC port at all; -nolisten tcp: no X port. The server
    # picks a free display number itself and reports it on -displayfd.
    : >"$WORK/display"
    Xvnc -displayfd 3 -SecurityTypes None -localhost -rfbport -1 -nolisten tcp \
        -geometry 800x600 -depth 24 -desktop orlen2-test \
        3>"$WORK/display" >"$WORK/xvnc.log" 2>&1 &
    XVNC_PID=$!
    local display=""
    for _ in $(seq 100); do
        display=$(tr -dc '0-9' <"$WORK/display")
        [ -n "$display" ] && break
        kill -0 "$XVNC_PID" 2>/dev/null || { cat "$WORK/xvnc.log" >&2; die "Xvnc did not start"; }
        sleep 0.1
    done
    [ -n "$display" ] || die "Xvnc reported no display"
    export DISPLAY=":$display"
}

# Writes the chunk helper the checks use (walking, re-encoding and probing
# Nestopia states) to $WORK/nstchunks.py.
write_helper() {
    cat >"$WORK/nstchunks.py" <<'PYEOF'
"""Nestopia state files: nested chunks of a 4-byte id and a 4-byte
little-endian payload length. Payloads written with the core's Compress()
start with a method byte (0 stored, 1 zlib)."""
import gzip
import os
import struct
import sys
import zlib

sys.path.insert(0, os.environ["EMULATORS_DIR"])
from make_test_rom import pattern  # noqa: E402
from check_ram import edited  # noqa: E402

# Chunks whose payload is a list of chunks, on the paths we need.
CONTAINERS = {b"NST\x1a", b"CPU\0", b"PPU\0", b"IMG\0", b"MPR\0"}
# Chunks written by Compress() (parent, id), with their sizes where fixed.
COMPRESSIBLE = {(b"CPU\0", b"RAM\0"): 0x800, (b"PPU\0", b"PAL\0"): 32,
                (b"PPU\0", b"OAM\0"): 256, (b"PPU\0", b"NMT\0"): 0x800,
                (b"MPR\0", b"WRM\0"): None, (b"MPR\0", b"VRM\0"): None}
RAM_PATH = [b"NST\x1a", b"CPU\0", b"RAM\0"]


class Chunk:
    def __init__(self, cid, payload=b"", children=None):
        self.cid, self.payload, self.children = cid, payload, children

    def encode(self):
        body = self.payload if self.children is None else b"".join(c.encode() for c in self.children)
        return self.cid + struct.pack("<I", len(body)) + body


def parse(data, start=0, end=None):
    end = len(data) if end is None else end
    chunks, pos = [], start
    while pos < end:
        if end - pos < 8:
            raise ValueError(f"truncated chunk header at {pos:#x}")
        cid = data[pos:pos + 4]
        (length,) = struct.unpack_from("<I", data, pos + 4)
        body = pos + 8
        if body + length > end:
            raise ValueError(f"chunk {cid!r} at {pos:#x} runs past its parent")
        if cid in CONTAINERS:
            chunks.append(Chunk(cid, children=parse(data, body, body + length)))
        else:
            chunks.append(Chunk(cid, payload=data[body:body + length]))
        pos = body + length
    return chunks


def load(path):
    raw = open(path, "rb").read()
    wrapped = raw[:2] == b"\x1f\x8b"
    data = gzip.decompress(raw) if wrapped else raw
    if data[:4] != b"NST\x1a":
        raise ValueError(f"{path}: no NST\\x1a header")
    tree = parse(data)
    if len(tree) != 1:
        raise ValueError(f"{path}: {len(tree)} top-level chunks")
    return tree, wrapped, raw


def find(chunks, path):
    for c in chunks:
        if c.cid == path[0]:
            return c if len(path) == 1 else find(c.children or [], path[1:])
    return None


def walk(chunks, parent=b""):
    """Yields (parent id, chunk) for every chunk, depth first."""
    for c in chunks:
        yield parent, c
        if c.children is not None:
            yield from walk(c.children, c.cid)


def compressible(tree):
    """The chunks Compress() wrote, as ((parent id, id), chunk)."""
    return [((parent, c.cid), c) for parent, c in walk(tree) if (parent, c.cid) in COMPRESSIBLE]


def decode(chunk, size=None):
    method, body = chunk.payload[0], chunk.payload[1:]
    if method == 0:
        data = body
    elif method == 1:
        data = zlib.decompress(body)
    else:
        raise ValueError(f"{chunk.cid!r}: unknown method byte {method}")
    if size is not None and len(data) != size:
        raise ValueError(f"{chunk.cid!r}: {len(data)} bytes, expected {size}")
    return method, data


def encode(data, method):
    return bytes([method]) + (zlib.compress(data, 9) if method == 1 else data)


def ram_chunk(tree):
    chunk = find(tree, RAM_PATH)
    if chunk is None:
        raise ValueError("no NST\\x1a/CPU/RAM chunk")
    return chunk


def save(tree, path):
    with open(path, "wb") as out:
        out.write(tree[0].encode())


def cmd_verify(path):
    """Checks the structure and that CPU RAM holds the power-on pattern."""
    tree, wrapped, raw = load(path)
    if wrapped:
        raise ValueError(f"{path}: gzip-wrapped, Nestopia 1.52 writes plain files")
    if tree[0].encode() != raw:
        raise ValueError(f"{path}: re-encoding the chunks does not give the file back")
    nfo = find(tree, [b"NST\x1a", b"NFO\0"])
    if nfo is None or len(nfo.payload) != 8:
        raise ValueError(f"{path}: no 8-byte NFO chunk")
    crc, frame = struct.unpack("<II", nfo.payload)
    method, ram = decode(ram_chunk(tree), 0x800)
    if ram != pattern():
        wrong = sum(a != b for a, b in zip(ram, pattern()))
        raise ValueError(f"{path}: {wrong} CPU RAM bytes differ from the pattern")
    wrm = find(tree, [b"NST\x1a", b"IMG\0", b"MPR\0", b"WRM\0"])
    wrm_note = "no work RAM chunk"
    if wrm is not None:
        wmethod, wdata = decode(wrm)
        same = wdata[:0x800] == pattern()
        wrm_note = f"work RAM {len(wdata)} bytes method {wmethod}, first 2 KiB {'=' if same else '!='} CPU RAM"
    methods = []
    for (parent, cid), c in compressible(tree):
        decode(c, COMPRESSIBLE[(parent, cid)])
        methods.append(f"{parent[:3].decode()}/{cid[:3].decode()}={c.payload[0]}")
    methods = " ".join(methods)
    print(f"{os.path.basename(path)}: {len(raw)} bytes, NST chunks, not gzip; "
          f"NFO prg-crc {crc:08X} frame {frame}; CPU/RAM method {method} "
          f"({'zlib' if method else 'stored'}), matches the pattern; {wrm_note}; methods {methods}")


def cmd_form(path):
    tree, _, _ = load(path)
    print("zlib" if ram_chunk(tree).payload[0] == 1 else "stored")


def cmd_zlib(src, dst):
    """Re-encodes every Compress() chunk the way a compressing Nestopia does
    (zlib level 9, kept only when shorter than the data); CPU RAM always."""
    tree, _, _ = load(src)
    for key, c in compressible(tree):
        _, data = decode(c, COMPRESSIBLE[key])
        packed = encode(data, 1)
        if key[1] == b"RAM\0" or len(packed) - 1 < len(data):  # zlib data must be shorter
            c.payload = packed
        else:
            c.payload = encode(data, 0)
    if ram_chunk(tree).payload[0] != 1:
        raise ValueError("CPU RAM did not end up compressed")
    save(tree, dst)


def cmd_probe(src, dst):
    """Writes the round trip's edited RAM into a copy, in the same encoding."""
    tree, _, _ = load(src)
    chunk = ram_chunk(tree)
    method, _ = decode(chunk, 0x800)
    chunk.payload = encode(edited(), method)
    save(tree, dst)


if __name__ == "__main__":
    commands = {"verify": cmd_verify, "form": cmd_form, "zlib": cmd_zlib, "probe": cmd_probe}
    try:
        commands[sys.argv[1]](*sys.argv[2:])
    except (ValueError, OSError, zlib.error) as error:
        sys.exit(f"nstchunks: {error}")
PYEOF
}

chunks() {
    EMULATORS_DIR="$HERE" python3 "$WORK/nstchunks.py" "$@"
}

log_count() {
    grep -c -- "$1" "$EMU_LOG" 2>/dev/null || true
}

# Presses KEY until Nestopia's log shows one more MESSAGE line (at most 3
# presses, 5 s each). Safe to repeat: saving or loading slot 0 again does the
# same thing again.
press_until_logged() {
    local key=$1 message=$2 before
    before=$(log_count "$message")
    for _ in 1 2 3; do
        timeout 10 xdotool windowfocus --sync "$EMU_WIN" >/dev/null 2>&1 || true
        timeout 10 xdotool key --delay 80 "$key" || true
        for _ in $(seq 50); do
            [ "$(log_count "$message")" -gt "$before" ] && return 0
            kill -0 "$EMU_PID" 2>/dev/null || return 1
            sleep 0.1
        done
    done
    return 1
}

# One Nestopia run with a fresh profile: waits for the window, lets the
# program run, presses ACTION (save: F5, load: F7), then quits with Alt+Q.
# Leaves the profile in $PROFILE (state/ and save/ under $PROFILE/data).
session() {
    local action=$1 name=$2
    PROFILE="$WORK/$name"
    rm -rf "$PROFILE"
    mkdir -p "$PROFILE/config/nestopia" "$PROFILE/data/nestopia/state" "$PROFILE/data/nestopia/save"
    if [ -n "${3:-}" ]; then
        cp "$3" "$PROFILE/data/nestopia/state/orlen2-test_0.nst"
    fi
    # Window mode, small window, silent, RAM at power-on all zeros.
    cat >"$PROFILE/config/nestopia/nestopia.conf" <<'EOF'
[video]
filter=0
scale_factor=1
fullscreen=0

[audio]
volume=0

[misc]
default_system=1
soft_patching=0
config_pause=0
power_state=0
EOF
    EMU_LOG="$PROFILE/nestopia.log"
    local started=$SECONDS
    XDG_CONFIG_HOME="$PROFILE/config" XDG_DATA_HOME="$PROFILE/data" \
        "$NST_BIN" "$ROM" >"$EMU_LOG" 2>&1 </dev/null &
    EMU_PID=$!

    local ok=1
    EMU_WIN=$(timeout 20 xdotool search --sync --onlyvisible --name '^orlen2-test$' 2>/dev/null | head -n 1) || true
    if [ -z "$EMU_WIN" ]; then
        echo "nestopia.sh: no Nestopia window (see $EMU_LOG)" >&2
        ok=0
    fi
    if [ "$ok" = 1 ]; then
        sleep 1.5   # the test program fills RAM at once; let it run a while
        case $action in
            save) press_until_logged F5 "State Saved" || { echo "nestopia.sh: F5 not taken" >&2; ok=0; } ;;
            load)
                press_until_logged F7 "State Loaded" || { echo "nestopia.sh: F7 not taken" >&2; ok=0; }
                if grep -q "No State to Load" "$EMU_LOG"; then ok=0; fi
                ;;
        esac
        sleep 1   # about 60 frames: the program copies the RAM to battery RAM
    fi
    # Alt+Q quits and writes the battery file; a killed Nestopia writes none,
    # so a failed quit can only make the check fail.
    for _ in 1 2 3; do
        if ! kill -0 "$EMU_PID" 2>/dev/null || [ $((SECONDS - started)) -ge "$SESSION_LIMIT" ]; then
            break
        fi
        if [ -n "$EMU_WIN" ]; then
            timeout 10 xdotool windowfocus --sync "$EMU_WIN" >/dev/null 2>&1 || true
        fi
        timeout 10 xdotool key --delay 80 alt+q >/dev/null 2>&1 || true
        for _ in $(seq 50); do
            if ! kill -0 "$EMU_PID" 2>/dev/null || [ $((SECONDS - started)) -ge "$SESSION_LIMIT" ]; then
                break
            fi
            sleep 0.1
        done
    done
    if kill -0 "$EMU_PID" 2>/dev/null; then
        echo "nestopia.sh: Nestopia did not quit, killed (no battery file)" >&2
        ok=0
    fi
    stop_pid "$EMU_PID"
    EMU_PID=""
    STATE_FILE="$PROFILE/data/nestopia/state/orlen2-test_0.nst"
    BATTERY_FILE="$PROFILE/data/nestopia/save/orlen2-test.sav"
    [ "$ok" = 1 ]
}

# Loads STATE (slot 0, F7) and checks the RAM Nestopia then holds.
load_and_check() {
    local state=$1 expect=$2 name=$3
    session load "$name" "$state" || return 1
    [ -f "$BATTERY_FILE" ] || { echo "nestopia.sh: no battery file written" >&2; return 1; }
    python3 "$CHECK_RAM" "$expect" "$BATTERY_FILE" >&2
}

make_fixtures() {
    local out=$1
    mkdir -p "$out"
    setup
    session save make || die "saving the state failed (log: $EMU_LOG)"
    [ -f "$STATE_FILE" ] || die "Nestopia wrote no state file"
    python3 "$CHECK_RAM" plain "$BATTERY_FILE" >&2 || die "the test program's RAM is not the pattern"

    cp "$STATE_FILE" "$WORK/orlen2-test.nst"
    chunks verify "$WORK/orlen2-test.nst"
    [ "$(chunks form "$WORK/orlen2-test.nst")" = stored ] || die "expected Nestopia 1.52 to store CPU RAM uncompressed"
    chunks zlib "$WORK/orlen2-test.nst" "$WORK/orlen2-test-zlib.nst"
    chunks verify "$WORK/orlen2-test-zlib.nst"

    # The pattern is what the program puts in RAM at power-on anyway, so a
    # load is only proven by loading different RAM: the edited RAM, in the
    # same encoding as the fixture.
    local f form failed=0
    for f in orlen2-test.nst orlen2-test-zlib.nst; do
        form=$(chunks form "$WORK/$f")
        chunks probe "$WORK/$f" "$WORK/probe-$f"
        if load_and_check "$WORK/probe-$f" edited "probe-$form"; then
            echo "Nestopia loads $f ($form)"
        else
            echo "Nestopia does NOT load $f ($form)" >&2
            failed=1
        fi
    done
    [ "$failed" = 0 ] || die "a fixture did not load; nothing written"
    cp "$WORK/orlen2-test.nst" "$WORK/orlen2-test-zlib.nst" "$out/"
    ls -l "$out"/orlen2-test.nst "$out"/orlen2-test-zlib.nst
}

# The round trip (roundtrip.sh) with Nestopia's own parts.

# roundtrip_form FIXTURE: the encoding of its CPU RAM (stored or zlib).
roundtrip_form() {
    chunks form "$1" 2>/dev/null || basename "$1" .nst
}

# roundtrip_load COPY DIR: Nestopia loads the edited COPY (F7) and quits;
# its battery file must hold the edited RAM.
roundtrip_load() {
    load_and_check "$1" edited "${2#"$WORK"/}/profile"
}

roundtrip() {
    local tool=$1 dir=$2
    [ -d "$dir" ] || die "no folder $dir"
    local fixtures=("$dir"/*.nst)
    [ -e "${fixtures[0]}" ] || die "no .nst files in $dir"
    setup
    roundtrip_each Nestopia "$tool" "$WORK/roundtrip" "${fixtures[@]}"
}

case "${1:-}" in
    make-fixtures)
        [ $# -eq 2 ] || usage
        make_fixtures "$2"
        ;;
    roundtrip)
        [ $# -eq 3 ] || usage
        roundtrip "$2" "$3"
        ;;
    *)
        usage
        ;;
esac
