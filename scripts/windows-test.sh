#!/usr/bin/env bash
# Cross-builds the command-line tool for 64-bit Windows with MinGW-w64, runs
# it under Wine against the emulator states in tests/fixtures and checks its
# results against the Linux build's, then leaves the release files in
# build-windows/:
#   orlen2-state.exe                 static, stripped, with its version record
#   orlen2-state-1.00-win64.zip      the same program with the licence
#
#   bash scripts/windows-test.sh [LINUX_TOOL]
#
# LINUX_TOOL is the Linux build of orlen2-state to compare with; by default
# build/src/cli/orlen2-state, or a Qt-free build made in build-windows/linux
# when that is missing. Whatever this Debian 12 machine lacks is installed
# with apt-get (run as root, or as a user who may use sudo). Prints one line
# per case and a count; exits non-zero when a case fails.
# shellcheck disable=SC2016 # the bodies of the checks' `bash -c` take their values as arguments
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-windows
jobs=${JOBS:-2}
linux_tool=${1:-}
[ -z "$linux_tool" ] || linux_tool=$(realpath "$linux_tool")
[ -n "$linux_tool" ] || [ ! -x build/src/cli/orlen2-state ] || linux_tool=$root/build/src/cli/orlen2-state

# ---------------------------------------------------------------------------
# What the build and the run need

source scripts/common.sh
packages=(cmake make python3 binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  nlohmann-json3-dev)
[ -n "$linux_tool" ] || packages+=(g++ zlib1g-dev)
install_missing "${packages[@]}"
triplet=x86_64-w64-mingw32

# ---------------------------------------------------------------------------
# The builds

echo "== Cross-building orlen2-state.exe in build-windows/ =="
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DORLEN2_GUI=OFF -DORLEN2_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"
exe=$build/orlen2-state.exe
"$triplet-strip" -o "$exe" "$build/src/cli/orlen2-state.exe"
(cd "$build" && cpack -G ZIP -D CPACK_PACKAGE_FILE_NAME="orlen2-state-$(display_version)-win64" >/dev/null)

if [ -z "$linux_tool" ]; then
  echo "== Building the Linux tool to compare with, in build-windows/linux/ =="
  cmake -S . -B "$build/linux" -DORLEN2_GUI=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/linux" -j"$jobs" --target orlen2-state
  linux_tool=$build/linux/src/cli/orlen2-state
fi

# ---------------------------------------------------------------------------
# Wine: a prefix of its own in the build folder, one server for all the runs

unset DISPLAY WAYLAND_DISPLAY
trap end_wine EXIT
wine_prefix "$build/wine"

# ---------------------------------------------------------------------------
# Cases

echo "== Cases =="
work=$build/cases
rm -rf "$work"
mkdir -p "$work"

# win DIR ARGS...: runs the Windows tool in DIR; sets out, err (both
# without the CRs of Windows line ends) and code.
win() {
  local dir=$1
  shift
  code=0
  (cd "$dir" && "$wine" "$exe" "$@") >"$work/out" 2>"$work/err" || code=$?
  out=$(tr -d '\r' <"$work/out")
  err=$(tr -d '\r' <"$work/err")
}
# lin DIR ARGS...: the same with the Linux tool; sets lout, lerr, lcode.
lin() {
  local dir=$1
  shift
  lcode=0
  (cd "$dir" && "$linux_tool" "$@") >"$work/lout" 2>"$work/lerr" || lcode=$?
  lout=$(cat "$work/lout")
  lerr=$(cat "$work/lerr")
}
expect() { # expect WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] && return 0
  why="$1: got \"$2\", expected \"$3\""
  return 1
}
has() { # has WHAT TEXT PART
  case $2 in *"$3"*) return 0 ;; esac
  why="$1 lacks \"$3\": \"$2\""
  return 1
}
# The block of `show` text output after "==> NAME <==".
block() { awk -v h="==> $2 <==" '$0 == h { on = 1; next } /^==> / { on = 0 } on' <<<"$1"; }
field() { sed -n "s/^$2: *//p" <<<"$1"; }

# The program itself.
check "the .exe links no DLL but the system's ($(
  "$triplet-objdump" -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ' | sed 's/ $//'
))" bash -c '! "$1" -p "$2" | grep -qiE "DLL Name: (lib|zlib)"' _ "$triplet-objdump" "$exe"
check "version record: $(project_version), shown $(display_version), internal name orlen2-state, the maker and copyright of LICENSE" version_record "$exe" orlen2-state
win "$work" --version
check "--version prints $(display_version), exit 0" expect "--version" "$code $out" "0 $(display_version)"
win "$work" --help
lin "$work" --help
check "--help is the Linux build's text" expect "--help" "$code $(md5sum <<<"$out")" "0 $(md5sum <<<"$lout")"
win "$work" "/?"
check "/? is --help, as every Windows tool takes it" expect "/?" "$code $(md5sum <<<"$out")" "0 $(md5sum <<<"$lout")"

# The states: every fixture, and a Nesticle state made here (no header, RAM
# at 0x2000), each as a Windows copy and a Linux copy.
mkdir -p "$work/win" "$work/lin"
names=()
for file in tests/fixtures/*/*; do
  case $file in *.md | *.txt) continue ;; esac
  [ -f "$file" ] || continue
  name=$(basename "$(dirname "$file")")-$(basename "$file")
  names+=("$name")
  cp "$file" "$work/win/$name"
  cp "$file" "$work/lin/$name"
done
python3 -c 'import sys; sys.stdout.buffer.write(bytes(0x2000) + bytes((i ^ 0x5A) & 0xFF for i in range(0x800)) + bytes(0x300))' \
  >"$work/nesticle.st0"
names+=(nesticle.st0)
cp "$work/nesticle.st0" "$work/win/"
cp "$work/nesticle.st0" "$work/lin/"
chmod u+w "$work"/win/* "$work"/lin/*
cp -r "$work/win" "$work/original"

# show: every state in one call (a "==> NAME <==" line before each), the
# same text as the Linux build's, and the test program's Lives 90, Life 46.
win "$work/win" show "${names[@]}"
lin "$work/lin" show "${names[@]}"
check "show of ${#names[@]} states in one call: exit 0, the Linux build's output" \
  expect "show" "$code $(md5sum <<<"$out")" "0 $(md5sum <<<"$lout")"
declare -A formats
for name in "${names[@]}"; do
  text=$(block "$out" "$name")
  formats[$name]=$(field "$text" Format)
  check "show $name: ${formats[$name]}, Lives 90, Life 46" \
    expect "$name" "$(field "$text" Lives) $(field "$text" Life)" "90 46"
done

# set: every state in one call, by both builds; a state kept plainly must
# come out byte for byte as the Linux build writes it, a compressed one (a
# core's state in gzip too, whose header names the system that wrote it)
# must read back with the same values (by both builds).
values=(--lives 7 --life 200 --sword 3 --magic-containers 5 --all-spells --thrust)
win "$work/win" set "${names[@]}" "${values[@]}"
lin "$work/lin" set "${names[@]}" "${values[@]}"
check "set on ${#names[@]} states in one call: exit 0, nothing on standard error" \
  expect "set" "$code $lcode [$err]" "0 0 []"
win "$work/win" show --json "${names[@]}"
win_json=$out
lin "$work/win" show --json "${names[@]}"
lin_reads_win=$lout
lin "$work/lin" show --json "${names[@]}"
lin_json=$lout
json_of() { grep -F "{\"file\": \"$2\"" <<<"$1"; }
for name in "${names[@]}"; do
  mine=$(json_of "$win_json" "$name")
  if [[ ${formats[$name]} == *"(compressed)"* || ${formats[$name]} == *"(gzip)"* ]]; then
    same=$(cmp -s "$work/win/$name" "$work/lin/$name" && echo "bytes identical" || echo "bytes differ")
    check "set $name: reads back as the Linux build's ($same)" bash -c '
      [ -n "$1" ] && [ "$1" = "$2" ] && [ "$1" = "$3" ] && [[ $1 == *"\"lives\": 7, \"life\": 200"* ]] &&
        ! cmp -s "$4" "$5"' _ "$mine" "$(json_of "$lin_json" "$name")" "$(json_of "$lin_reads_win" "$name")" \
      "$work/win/$name" "$work/original/$name"
  else
    check "set $name: byte for byte the Linux build's file" bash -c '
      cmp -s "$1" "$2" && ! cmp -s "$1" "$3" && [[ $4 == *"\"lives\": 7, \"life\": 200"* ]]' _ \
      "$work/win/$name" "$work/lin/$name" "$work/original/$name" "$mine"
  fi
done
check "no file left over from the replacing saves" \
  bash -c '[ -z "$(find "$1" -name ".*.orlen2-*")" ]' _ "$work/win"

# Names: a folder and files with characters outside ASCII, as typed in cmd.
folder='Sävé ☃'
mkdir -p "$work/$folder" "$work/lin-names"
cp "$work/nesticle.st0" "$work/$folder/ü.st1"
cp "$work/nesticle.st0" "$work/lin-names/ü.st1"
cp tests/fixtures/fceux/orlen2-test-compressed.fc0 "$work/$folder/ö.fc0"
chmod u+w "$work/$folder"/* "$work/lin-names"/*
win "$work" show "$folder\\ü.st1"
check "show $folder\\ü.st1: exit 0, Lives 90" expect "show" "$code $(field "$out" Lives)" "0 90"
win "$work" show --json "$folder\\ü.st1"
check "show --json prints the name as typed, in UTF-8" has "JSON" "$out" "{\"file\": \"Sävé ☃\\\\ü.st1\", \"format\": \"Nesticle\""
win "$work" set "$folder\\ü.st1" --lives 3
lin "$work/lin-names" set ü.st1 --lives 3
check "set $folder\\ü.st1 (in place): exit 0, the Linux build's bytes" \
  bash -c '[ "$1" = 0 ] && cmp -s "$2" "$3"' _ "$code" "$work/$folder/ü.st1" "$work/lin-names/ü.st1"
win "$work" set "$folder/ö.fc0" --lives 3
win "$work" show --json "$folder/ö.fc0"
check "set $folder/ö.fc0 (replaced): exit 0, Lives 3, no file left over" bash -c '
  [ "$1" = 0 ] && [[ $2 == *"\"lives\": 3,"* ]] && [ "$(ls -A "$3" | wc -l)" = 2 ]' _ "$code" "$out" "$work/$folder"
win "$work" show "$folder\\fehlt-ä.st0"
check "a missing name outside ASCII: exit 1, \"File not found\" with the name as typed" \
  expect "missing" "$code $err" "1 orlen2-state: $folder\\fehlt-ä.st0: File not found"

# Names that are no save state.
win "$work" show nothing-here.st0
check "a missing file: exit 1, \"File not found\"" \
  expect "missing" "$code $err" "1 orlen2-state: nothing-here.st0: File not found"
win "$work" show "$folder"
check "a folder: exit 1, \"Not a regular file: it is a folder\"" \
  expect "folder" "$code $err" "1 orlen2-state: $folder: Not a regular file: it is a folder"
win "$work" show "$folder\\"
check "a folder named with a \\ at its end: the same" \
  expect "folder" "$code $err" "1 orlen2-state: $folder\\: Not a regular file: it is a folder"
head -c 100 "$work/nesticle.st0" >"$work/short.st0"
cp "$work/short.st0" "$work/short-before.st0"
win "$work" set short.st0 --lives 3
lin "$work" show short.st0
check "a short file: exit 1, the Linux build's message, left alone" bash -c '
  [ "$1" = 1 ] && [ "$2" = "$3" ] && cmp -s "$4" "$5"' _ "$code" "$err" "$lerr" \
  "$work/short.st0" "$work/short-before.st0"

# The read-only attribute, set from Windows (attrib +r; Wine keeps it as the
# file's missing write permission) and from Linux (chmod a-w): no save, in
# place or by replacing, and the state can still be shown.
mkdir -p "$work/ro"
cp "$work/nesticle.st0" "$work/ro/attrib.st0"
cp tests/fixtures/fceux/orlen2-test-compressed.fc0 "$work/ro/attrib.fc0"
cp "$work/nesticle.st0" "$work/ro/chmod.st0"
cp tests/fixtures/fceux/orlen2-test-compressed.fc0 "$work/ro/chmod.fc0"
chmod u+w "$work"/ro/*
(cd "$work/ro" && "$wine" cmd /c attrib +r attrib.st0 && "$wine" cmd /c attrib +r attrib.fc0) >/dev/null 2>&1
chmod a-w "$work/ro/chmod.st0" "$work/ro/chmod.fc0"
(cd "$work/ro" && "$wine" cmd /c attrib) >"$work/attrib" 2>/dev/null || true
check "attrib +r shows as R, and on Linux as no write permission ($(stat -c %A "$work/ro/attrib.st0"))" bash -c '
  [ "$(grep -cE " R .*attrib[.](st0|fc0)" "$1")" = 2 ] && [ "$(stat -c %a "$2")" = 444 ]' _ \
  "$work/attrib" "$work/ro/attrib.st0"
for name in attrib.st0 attrib.fc0 chmod.st0 chmod.fc0; do
  [[ $name == *.st0 ]] && how="in place" || how="replacing"
  cp -p "$work/ro/$name" "$work/ro-before"
  win "$work/ro" set "$name" --lives 3
  check "read-only $name ($how): exit 1, \"The file is read-only\", unchanged" bash -c '
    [ "$1" = 1 ] && [ "$2" = "orlen2-state: $3: The file is read-only (its Read-only attribute is set)" ] &&
      cmp -s "$4" "$5" &&
      [ -z "$(find "$6" -name ".*.orlen2-*")" ]' _ "$code" "$err" "$name" "$work/ro/$name" "$work/ro-before" "$work/ro"
done
win "$work/ro" show attrib.st0 attrib.fc0
check "read-only states can still be shown: exit 0" expect "show" "$code" 0

# Two saves of one file at once, as on Linux: each waits for the other's
# lock, which a replacing save holds until its new file has the name.
printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$exe" >"$work/wine-tool"
chmod +x "$work/wine-tool"
check "two saves of one file at once, 15 rounds on each kind of commit: both saved, no change lost" \
  bash tests/concurrency_test.sh "$work/wine-tool" tests/fixtures 15
# The same at the moment that matters, every time: one save held at its
# commit, while the name has no file (Windows' replace moves the old file
# aside before the new one takes the name), and another save, or a read,
# run then; and a save whose commit meets another program looking into
# the file for a moment (tests/test_save_turns.cpp).
code=0
(cd "$work" && "$wine" "$build/tests/test_save_turns.exe") >"$work/turns" 2>&1 || code=$?
turns=$(tr -d '\r' <"$work/turns")
sed -n 's/^/  /p' <<<"$turns"
check "a save, or a read, of a file another save holds at its commit, or another program looks into: done" \
  expect "test_save_turns" "$code $(tail -n 1 <<<"$turns")" "0 4 passed, 0 failed"

# Several files in one call, one of them missing: the others are done.
cp "$work/nesticle.st0" "$work/one.st0"
cp tests/fixtures/fceux/orlen2-test-compressed.fc0 "$work/two.fc0"
chmod u+w "$work/one.st0" "$work/two.fc0"
win "$work" set one.st0 gone.st0 two.fc0 --lives 4
one=$code
one_err=$err
win "$work" show --json one.st0 two.fc0
check "set on three files, the second missing: exit 1, the other two saved" bash -c '
  [ "$1" = 1 ] && [ "$2" = "orlen2-state: gone.st0: File not found" ] &&
    [ "$(grep -c "\"lives\": 4," <<<"$3")" = 2 ]' _ "$one" "$one_err" "$out"

# Usage errors: exit 2, nothing written.
cp "$work/nesticle.st0" "$work/usage.st0"
win "$work" set usage.st0
check "set without a value: exit 2" expect "exit" "$code $err" "2 orlen2-state: set needs at least one value to write
Try \"orlen2-state --help\"."
win "$work" set usage.st0 --lives 10
check "set --lives 10: exit 2, the file unchanged" bash -c '[ "$1" = 2 ] && cmp -s "$2" "$3"' _ \
  "$code" "$work/usage.st0" "$work/nesticle.st0"
win "$work" frobnicate usage.st0
check "an unknown command: exit 2" expect "exit" "$code" 2

# A running game through RetroArch's network commands, over Winsock: a
# stand-in answering as RetroArch does (tests/live/), on this machine.
fake_log=$work/fake.log
: >"$fake_log"
python3 tests/live/fake_retroarch.py nes "$fake_log" >"$work/fake.port" &
fake_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/fake.port" ] && break
  sleep 0.05
done
fport=$(cat "$work/fake.port")
win "$work" show --retroarch=127.0.0.1:"$fport"
check "show --retroarch: exit 0, the running game and its lives" \
  expect "show" "$code $(field "$out" Format) $(field "$out" Lives)" "0 RetroArch (live, Orlen 2, fake) 90"
win "$work" set --retroarch=127.0.0.1:"$fport" --lives 7 --all-items
check "set --retroarch: exit 0, one command per run of changed bytes" \
  expect "writes" "$code $(grep WRITE "$fake_log" | tr '\n' '|')" \
  "0 WRITE_CORE_RAM 0700 07|WRITE_CORE_RAM 0785 01 01 01 01 01 01 01 01|"
"$linux_tool" show --retroarch=127.0.0.1:"$fport" >"$work/live"
check "the values read back by the Linux tool" \
  expect "read back" "$(field "$(cat "$work/live")" Lives) $(field "$(cat "$work/live")" "All items")" "7 yes"
kill "$fake_pid"
wait "$fake_pid" 2>/dev/null || true
win "$work" show --retroarch=127.0.0.1:"$fport"
check "show --retroarch with nothing listening: exit 1, the Linux build's message" \
  expect "closed port" "$code $err" "1 orlen2-state: RetroArch at 127.0.0.1:$fport: RetroArch is not running, or its network commands are off: Settings › Network › Network Commands"

# The console: when the output is a console (here a terminal Wine turns
# into one), names still come out as typed.
if command -v script >/dev/null; then
  code=0
  (cd "$work" && script -qec "'$wine' '$exe' show '$folder\\ü.st1' nesticle.st0 '$folder\\fehlt-ä.st0'" /dev/null) \
    </dev/null >"$work/console" 2>&1 || code=$?
  # What a terminal shows: Wine's console draws a blank as "erase, one to
  # the right" and hides the cursor while it writes.
  console=$(sed -e 's/\x1b\[K\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console" | tr -d '\r')
  check "console: the name as typed in the output and in the message, exit 1" bash -c '
    [ "$1" = 1 ] && [[ $2 == *"==> Sävé ☃\\ü.st1 <=="* ]] &&
      [[ $2 == *"orlen2-state: Sävé ☃\\fehlt-ä.st0: File not found"* ]]' _ "$code" "$console"
fi

finish_cases
