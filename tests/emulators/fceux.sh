#!/usr/bin/env bash
# Real FCEUX save states of the project's test program, and a round trip of
# an edited state through FCEUX itself.
#
#   fceux.sh make-fixtures OUTDIR
#       Runs the test program in FCEUX for 60 frames after power-on and keeps
#       two states of it: OUTDIR/orlen2-test-compressed.fc0 (the ordinary slot
#       save, zlib-compressed) and OUTDIR/orlen2-test-stored.fc0 (a state saved
#       by a Lua script, which FCEUX writes uncompressed).
#
#   fceux.sh roundtrip TOOL FIXTUREDIR
#       For each of the two states: edits a copy with
#       `TOOL set COPY <check_ram.py --set-args>`, has FCEUX load the copy,
#       run a few frames and quit, and checks that the RAM FCEUX then holds is
#       the test pattern with the edits (check_ram.py edited). Then edits
#       another copy and takes the edit back with `TOOL undo`: the copy must
#       be the fixture's bytes again, and FCEUX must load it. Prints
#       "FCEUX <form> ok|FAILED" and "FCEUX <form> undone ok|FAILED" per
#       state; exit status 1 if any failed.
#
# FCEUX (the Debian package `fceux`) needs an X server: one Xvfb is started
# on a display it picks itself. Every FCEUX run has its own HOME and XDG
# folders under a temporary folder and is bounded in time (FCEUX_TIMEOUT
# seconds, 60 by default); every process started here is ended on exit, also
# on failure. FCEUX=/path/to/fceux picks another FCEUX.
#
# A state FCEUX cannot read is ignored without a word, and the test program
# then holds its power-on pattern; so a load is judged only by the RAM
# afterwards, read twice: by a Lua script (memory.readbyte) and from the
# battery file FCEUX writes when it quits (the program keeps copying CPU RAM
# to battery RAM).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=roundtrip.sh
source "$here/roundtrip.sh"
rom_name=orlen2-test           # FCEUX names its slot and battery files after the ROM
run_seconds=${FCEUX_TIMEOUT:-60}

fceux_bin=${FCEUX:-$(command -v fceux || echo /usr/games/fceux)}

usage() {
  sed -n '2,19s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

die() {
  echo "fceux.sh: $*" >&2
  exit 1
}

need_tools() {
  [[ -x $fceux_bin ]] || die "FCEUX not found (install the Debian package fceux, or set FCEUX=/path/to/fceux)"
  command -v Xvfb >/dev/null || die "Xvfb not found (install the Debian package xvfb)"
  command -v python3 >/dev/null || die "python3 not found"
}

# --- processes: everything started here is recorded and ended on exit -------

work=""
xvfb_pid=""
fceux_pid=""

cleanup() {
  if [[ -n $fceux_pid ]]; then
    kill "$fceux_pid" 2>/dev/null || true # timeout passes the signal on to FCEUX
    wait "$fceux_pid" 2>/dev/null || true
    fceux_pid=""
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
  if [[ -n $work ]]; then
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_xvfb: starts Xvfb on a display it picks itself; sets DISPLAY.
start_xvfb() {
  local fdfile=$work/display
  : >"$fdfile"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>"$fdfile" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local i
  for ((i = 0; i < 100; i++)); do
    if [[ -s $fdfile ]] && grep -q '^[0-9]' "$fdfile"; then
      DISPLAY=":$(head -n1 "$fdfile" | tr -dc 0-9)"
      export DISPLAY
      return 0
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/xvfb.log" >&2 || true
  die "Xvfb did not start"
}

# run_fceux HOMEDIR LOG ARGS...: one FCEUX run with a private home, bounded in
# time. Returns FCEUX's exit status (124 when the time ran out).
run_fceux() {
  local home=$1 log=$2
  shift 2
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/run"
  chmod 700 "$home/run"
  local status=0
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" \
    SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb \
    timeout -k 5 "$run_seconds" "$fceux_bin" --sound 0 "$@" >"$log" 2>&1 &
  fceux_pid=$!
  wait "$fceux_pid" || status=$?
  fceux_pid=""
  return $status
}

# --- FCEUX state files -------------------------------------------------------

# fcs_ram STATE FORM OUT: checks STATE is an FCEUX state of the given form
# (compressed|stored) and writes its RAM entry (2 KiB) to OUT. Prints the
# header fields and where the RAM entry sits.
fcs_ram() {
  python3 - "$@" <<'EOF'
import struct, sys, zlib

path, form, out = sys.argv[1:4]
data = open(path, "rb").read()

def fail(message):
    print(f"{path}: {message}")
    sys.exit(1)

if len(data) < 16 or data[:4] != b"FCSX":
    fail("no FCSX header")
decoded_len, version, packed = struct.unpack_from("<III", data, 4)
if packed == 0xFFFFFFFF:
    actual = "stored"
    stream = data[16:16 + decoded_len]
    base = 16
    if len(stream) != decoded_len:
        fail(f"stored state is cut short: {len(stream)} of {decoded_len} bytes")
else:
    actual = "compressed"
    base = None
    if 16 + packed > len(data):
        fail(f"compressed length {packed} runs past the end of the file")
    try:
        stream = zlib.decompress(data[16:16 + packed])
    except zlib.error as e:
        fail(f"zlib stream does not decompress: {e}")
    if len(stream) != decoded_len:
        fail(f"decompresses to {len(stream)} bytes, header says {decoded_len}")
if actual != form:
    fail(f"is {actual}, expected {form}")

ram = None
pos = 0
while pos + 5 <= len(stream):
    kind, size = struct.unpack_from("<BI", stream, pos)
    if kind == 1:
        q, end = pos + 5, pos + 5 + size
        while q + 8 <= end:
            name, esize = struct.unpack_from("<4sI", stream, q)
            if name == b"RAM\0":
                ram = q + 8
                if esize != 0x800:
                    fail(f"RAM entry holds {esize} bytes, not 2048")
            q += 8 + esize
    pos += 5 + size
if ram is None:
    fail("no RAM entry in chunk 1")

where = f"RAM data at stream offset {ram}"
if base is not None:
    where += f" (file offset {base + ram})"
print(f"{path}: {len(data)} bytes, {form}, version {version}, decoded length {decoded_len}, {where}")
open(out, "wb").write(stream[ram:ram + 0x800])
EOF
}

# check_state STATE FORM plain|edited: the state's own RAM entry against the
# expected RAM. Prints check_ram.py's findings on failure.
check_state() {
  local state=$1 form=$2 expect=$3 dump
  dump=$(mktemp "$work/ram.XXXXXX")
  fcs_ram "$state" "$form" "$dump" || return 1
  if ! python3 "$here/check_ram.py" "$expect" "$dump"; then
    echo "$state: its RAM entry is not the $expect pattern"
    return 1
  fi
}

lua_dump_ram() { # FILE: Lua lines that write $0000-$07FF to FILE
  cat <<EOF
local out = assert(io.open("$1", "wb"))
local bytes = {}
for address = 0, 0x7FF do bytes[#bytes + 1] = string.char(memory.readbyte(address)) end
out:write(table.concat(bytes))
out:close()
EOF
}

# --- make-fixtures -------------------------------------------------------------

make_fixtures() {
  local outdir=$1
  mkdir -p "$outdir"
  work=$(mktemp -d)
  python3 "$here/make_test_rom.py" "$work/$rom_name.nes"
  start_xvfb

  local home=$work/home
  # Sixty frames after power-on, a state in slot 1 through Lua (stored, as
  # Lua's savestate.save writes it), a RAM dump, and quit; on the way out
  # FCEUX saves slot 0 itself (--savestate 0), compressed as usual.
  {
    echo 'for i = 1, 60 do emu.frameadvance() end'
    echo 'local state = savestate.object(1)'
    echo 'savestate.save(state)'
    echo 'savestate.persist(state)'
    lua_dump_ram "$work/ram-lua.bin"
    echo 'emu.exit()'
  } >"$work/save.lua"
  local status=0
  run_fceux "$home" "$work/fceux.log" --savestate 0 --loadlua "$work/save.lua" "$work/$rom_name.nes" || status=$?
  if ((status != 0)); then
    cat "$work/fceux.log" >&2
    die "FCEUX exited with status $status$( ((status == 124)) && echo ' (timed out)')"
  fi

  local fcs=$home/.fceux/fcs failed=0
  [[ -f $fcs/$rom_name.fc0 ]] || { ls -la "$fcs" >&2 || true; die "FCEUX wrote no slot 0 state"; }
  [[ -f $fcs/$rom_name.fc1 ]] || { ls -la "$fcs" >&2 || true; die "the Lua script wrote no slot 1 state"; }
  python3 "$here/check_ram.py" plain "$work/ram-lua.bin" || { echo "FCEUX's RAM (Lua dump) is not the pattern"; failed=1; }
  check_state "$fcs/$rom_name.fc0" compressed plain || failed=1
  check_state "$fcs/$rom_name.fc1" stored plain || failed=1
  ((failed == 0)) || die "the states FCEUX wrote are not as expected; nothing copied"

  cp "$fcs/$rom_name.fc0" "$outdir/$rom_name-compressed.fc0"
  cp "$fcs/$rom_name.fc1" "$outdir/$rom_name-stored.fc0"
  echo "wrote $outdir/$rom_name-compressed.fc0 and $outdir/$rom_name-stored.fc0"
}

# --- roundtrip -------------------------------------------------------------------

# indent_brief: indents its input; of a long check_ram.py listing keeps the
# first lines and the count at the end.
indent_brief() {
  awk -v pad="${1:-  }" '{ line[NR] = $0 }
    END {
      for (i = 1; i <= NR; i++)
        if (NR <= 10 || i <= 8 || i == NR) print pad line[i]
        else if (i == 9) print pad "..."
    }'
}

# The round trip (roundtrip.sh) with FCEUX's own parts.

# roundtrip_form FIXTURE: orlen2-test-compressed.fc0 -> compressed
roundtrip_form() {
  local form=${1##*/"$rom_name"-}
  echo "${form%.fc0}"
}

# roundtrip_unedited COPY DIR: the fixture is an FCEUX state of the form its
# name gives, holding the plain pattern.
roundtrip_unedited() {
  local copy=$1 dir=$2 form
  form=$(roundtrip_form "$copy")
  check_state "$copy" "$form" plain >"$dir/fixture.log" 2>&1 && return 0
  echo "$copy: not a $form FCEUX state of the plain pattern:"
  indent_brief <"$dir/fixture.log"
  return 1
}

# roundtrip_load COPY DIR: FCEUX loads the edited COPY; the RAM it then holds
# (read by Lua, and in the battery file) must be the edited pattern.
roundtrip_load() {
  local copy=$1 dir=$2 home=$2/home form
  form=$(roundtrip_form "$copy")
  mkdir -p "$home/.fceux/fcs"
  cp "$copy" "$home/.fceux/fcs/$rom_name.fc0"
  # A few frames after the load, dump RAM and quit; no state is saved on the way out.
  {
    echo 'for i = 1, 10 do emu.frameadvance() end'
    lua_dump_ram "$dir/ram-lua.bin"
    echo 'emu.exit()'
  } >"$dir/load.lua"
  local status=0
  run_fceux "$home" "$dir/fceux.log" --loadstate 0 --savestate 99 --loadlua "$dir/load.lua" \
    "$work/$rom_name.nes" || status=$?
  if ((status != 0)); then
    echo "$copy: FCEUX exited with status $status$( ((status == 124)) && echo ' (timed out)'); its output:"
    indent_brief <"$dir/fceux.log"
    return 1
  fi

  local failed=0 dump label
  for dump in "$dir/ram-lua.bin" "$home/.fceux/sav/$rom_name.sav"; do
    label="the RAM read by Lua"
    [[ $dump == *.sav ]] && label="the battery file FCEUX wrote"
    if [[ ! -f $dump ]]; then
      echo "$copy: FCEUX left no $label ($dump)"
      failed=1
    elif ! python3 "$here/check_ram.py" edited "$dump" >"$dir/check.log" 2>&1; then
      echo "$copy: after FCEUX loaded the edited copy, $label is not the edited pattern; check_ram.py edited says:"
      indent_brief <"$dir/check.log"
      if python3 "$here/check_ram.py" plain "$dump" >/dev/null 2>&1; then
        echo "  (that is the unedited pattern: FCEUX ignored the state, or the tool changed nothing)"
      fi
      failed=1
    fi
  done
  if ((failed)); then
    # What the edited copy holds, read by this script: a hint, FCEUX's verdict is what counts.
    if check_state "$copy" "$form" edited >"$dir/own.log" 2>&1; then
      echo "  the edited copy itself holds the edits in its RAM entry, as this script reads it:"
    else
      echo "  the edited copy itself, as this script reads it:"
    fi
    indent_brief "    " <"$dir/own.log"
    echo "  FCEUX's output:"
    indent_brief "    " <"$dir/fceux.log"
  fi
  return $failed
}

# undo_roundtrip TOOL FIXTUREDIR: each state edited and the edit taken back
# with `TOOL undo`: the copy must be the fixture's very bytes again (their
# digests compared), and FCEUX must load it and hold the plain pattern.
undo_roundtrip() {
  local tool fixture form dir home copy failed=0 result
  tool=$(roundtrip_tool "$1") || return 2
  local -a set_args
  read -r -a set_args <<<"$(python3 "$here/check_ram.py" --set-args)"
  for fixture in "$2/$rom_name-compressed.fc0" "$2/$rom_name-stored.fc0"; do
    form=$(roundtrip_form "$fixture")
    dir=$work/undo-$form home=$work/undo-$form/home copy=$work/undo-$form/$(basename "$fixture")
    mkdir -p "$home/.fceux/fcs"
    cp "$fixture" "$copy"
    result=FAILED
    if ! "$tool" set "$copy" "${set_args[@]}" >"$dir/tool.log" 2>&1 || ! "$tool" undo "$copy" >>"$dir/tool.log" 2>&1; then
      echo "$copy: set, then undo, failed:"
      indent_brief <"$dir/tool.log"
    elif [[ $(sha256sum <"$copy") != "$(sha256sum <"$fixture")" ]]; then
      echo "$copy: undone, but not the fixture's bytes"
    else
      cp "$copy" "$home/.fceux/fcs/$rom_name.fc0"
      {
        echo 'for i = 1, 10 do emu.frameadvance() end'
        lua_dump_ram "$dir/ram-lua.bin"
        echo 'emu.exit()'
      } >"$dir/load.lua"
      if ! run_fceux "$home" "$dir/fceux.log" --loadstate 0 --savestate 99 --loadlua "$dir/load.lua" \
        "$work/$rom_name.nes"; then
        echo "$copy: FCEUX did not load the undone state:"
        indent_brief <"$dir/fceux.log"
      elif python3 "$here/check_ram.py" plain "$dir/ram-lua.bin" >"$dir/check.log" 2>&1; then
        result=ok
      else
        echo "$copy: after FCEUX loaded the undone state, its RAM is not the plain pattern:"
        indent_brief <"$dir/check.log"
      fi
    fi
    echo "FCEUX $form undone $result"
    [[ $result == ok ]] || failed=1
  done
  return "$failed"
}

roundtrip() {
  work=$(mktemp -d)
  # The tool's history of these copies stays with them.
  export XDG_STATE_HOME=$work/state
  python3 "$here/make_test_rom.py" "$work/$rom_name.nes"
  start_xvfb
  local status=0
  roundtrip_each FCEUX "$1" "$work" "$2/$rom_name-compressed.fc0" "$2/$rom_name-stored.fc0" || status=$?
  undo_roundtrip "$1" "$2" || status=1
  return "$status"
}

case ${1:-} in
  make-fixtures)
    [[ $# -eq 2 ]] || usage
    need_tools
    make_fixtures "$2"
    ;;
  roundtrip)
    [[ $# -eq 3 ]] || usage
    need_tools
    roundtrip "$2" "$3"
    ;;
  *) usage ;;
esac
