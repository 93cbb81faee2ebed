#!/usr/bin/env bash
# The editor's cases under Wine, the last step of scripts/windows-editor.sh
# (which lists them), on what scripts/windows-editor-build.sh and
# scripts/windows-editor-pack.sh made: the suites, the real window driven
# like a player, the portable copy, the installer and the uninstaller.
# One line a case, then a count; exits non-zero when one fails.
#
#   bash scripts/windows-editor-cases.sh LINUX_BUILD
#
# LINUX_BUILD holds the Linux editor and tool the results are compared with.
# shellcheck disable=SC2016 # the bodies of the checks' `bash -c` take their values as arguments
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
amd64_only "The editor's cases under Wine"
build=$windows_gui_build
dist=$windows_gui_dist
version=$(display_version)
linux_build=$(realpath -m "$1")
linux_editor=$linux_build/src/editor/orlen2-editor
linux_tool=$linux_build/src/cli/orlen2-state
open_with=$linux_build/packaging/orlen2-open-with
editor_exe="$dist/Orlen 2 Editor.exe"
install_missing python3 binutils-mingw-w64-x86-64 wine64 xvfb xdotool xclip x11-utils cmake
triplet=x86_64-w64-mingw32

# ---------------------------------------------------------------------------
# Wine in a prefix of its own, on an X server of its own

unset WAYLAND_DISPLAY
trap 'end_wine; kill "$xvfb" 2>/dev/null || true' EXIT
private_display
wine_prefix "$build/wine"

echo "== Cases =="
work=$build/cases
rm -rf "$work"
mkdir -p "$work"
# check_saying NAME COMMAND...: a case as with check, for a COMMAND that,
# when it fails, says why on its standard output. It runs in this shell,
# not a subshell, so that it may wait for the programs started here.
check_saying() {
  local name=$1 said=$work/said
  shift
  if "$@" >"$said"; then pass "$name"; else fail "$name" "$(cat "$said")"; fi
}

# The programs.
for exe in "$editor_exe" "$dist/orlen2-state.exe"; do
  dlls=$("$triplet-objdump" -p "$exe" | sed -n 's/.*DLL Name: //p' | tr '\n' ' ' | sed 's/ $//')
  check "$(basename "$exe") ($(($(stat -c %s "$exe") / 1024)) KiB) imports only Windows' DLLs: $dlls" \
    bash -c '! grep -qiE "(^| )(lib|qt|zlib)" <<<"$1"' _ "$dlls"
done
check "the editor's version record: $(project_version), shown $(display_version), internal name \"Orlen 2 Editor\", the maker and copyright of LICENSE" \
  version_record "$editor_exe" "Orlen 2 Editor"
check "the installer's version record: $(display_version), the maker and copyright of LICENSE" \
  version_record "$dist/orlen2-editor-$version-setup.exe" -

# The window suites, on Windows' own platform under Wine (Qt's offscreen
# platform finds no fonts on Windows). Qt Test writes to a file there: its
# standard output stays empty under Wine.
for suite in "${windows_gui_suites[@]}"; do
  log=$work/$suite.log
  code=0
  (cd "$build" && timeout 900 "$wine" "$suite.exe" -maxwarnings 0 -o "cases\\$suite.log,txt") \
    >"$work/$suite.out" 2>&1 || code=$?
  totals=$(tr -d '\r' <"$log" 2>/dev/null | grep -E '^Totals:' | tail -n 1 || true)
  check "$suite under Wine: ${totals:-no totals (exit $code)}" \
    bash -c '[ "$1" = 0 ] && [[ $2 == *", 0 failed,"* ]]' _ "$code" "$totals"
  [ "$code" = 0 ] || tr -d '\r' <"$log" | grep -E -A3 '^FAIL!' | head -n 40 || true
done

# The real window, driven like a player: a state given as the argument,
# values typed into the fields, a toggle and the Thrust box switched with
# the space bar, Ctrl+S, then File > Exit.
window_of() { # window_of PID: the editor's window, once shown (its title ends in the program's name)
  local wid
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "(^| - )$(editor_caption | sed 's/\./\\./g')\$" 2>/dev/null | head -n 1) || true
    [ -n "$wid" ] && {
      echo "$wid"
      return 0
    }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
type_values() { # type_values WINDOW: the keys of one edit, from the first field on
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.5
  local value
  # Lives, Life, Magic, Sword, Life level, Magic level.
  for value in 7 200 150 3 4 5; do
    xdotool key ctrl+a
    xdotool type --delay 20 "$value"
    xdotool key Tab
  done
  xdotool key space Tab Tab # all spells ON; all items left OFF
  for value in 6 2; do      # magic containers, life potions
    xdotool key ctrl+a
    xdotool type --delay 20 "$value"
    xdotool key Tab
  done
  xdotool key space # Thrust
  sleep 0.3
  xdotool key ctrl+s
}
# title_was PID TITLE EXPECTED: ends the program PID; whether TITLE, read of
# its window, was EXPECTED (says what it was if not).
title_was() {
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  [ "$2" = "$3" ] || {
    echo "the title is \"$2\""
    return 1
  }
}
# edit_with TITLE PROGRAM... -- FILE: runs the editor on FILE, types, saves,
# exits; writes the window's title, read once saved, into the file TITLE.
edit_with() {
  local title_file=$1 file=${*: -1} before pid wid
  shift
  before=$(md5sum <"$file")
  "${@:1:$#-1}" >"$work/editor.out" 2>&1 &
  pid=$!
  wid=$(window_of "$pid") || {
    echo "no editor window: $(tr -d '\r' <"$work/editor.out" | tail -n 3)"
    kill "$pid" 2>/dev/null
    return 1
  }
  type_values "$wid"
  for _ in $(seq 100); do
    [ "$(md5sum <"$file")" != "$before" ] && break
    sleep 0.1
  done
  # Read once the save is done: the window shows before it opens the file,
  # with the program's own title until then.
  xdotool getwindowname "$wid" >"$title_file"
  sleep 0.5
  xdotool key alt+f e # File > Exit
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "File > Exit did not end the editor"
    kill "$pid"
    return 1
  fi
  [ "$(md5sum <"$file")" != "$before" ] || {
    echo "the file was not saved"
    return 1
  }
}
folder="$work/Sävé ☃"
mkdir -p "$folder" "$work/linux"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(0x2000) + bytes((i ^ 0x5A) & 0xFF for i in range(0x800)) + bytes(0x300))' \
  >"$folder/ü.st0"
cp tests/fixtures/fceux/orlen2-test-compressed.fc0 "$folder/ö.fc0"
chmod u+w "$folder"/*
for name in ü.st0 ö.fc0; do
  cp "$folder/$name" "$work/linux/$name"
  windows_path=$("$wine" winepath -w "$folder/$name" 2>/dev/null | tr -d '\r')
  : >"$work/title"
  check_saying "Windows editor: \"$windows_path\" opened, edited by keys, saved with Ctrl+S" \
    edit_with "$work/title" "$wine" "$editor_exe" "$windows_path" -- "$folder/$name"
  title=$(cat "$work/title")
  [ "$name" = ü.st0 ] && format=Nesticle || format="FCEUX, compressed"
  check "its title names the file Save writes and its format first: \"$title\"" \
    test "$title" = "$name ($format) - $(editor_caption)"
  check_saying "Linux editor: the same keys on a copy" \
    edit_with /dev/null env QT_QPA_PLATFORM=xcb "$linux_editor" "$work/linux/$name" -- "$work/linux/$name"
  shown=$("$linux_tool" show --json "$folder/$name")
  check "$name: the Windows editor wrote the Linux editor's bytes, which read back as typed" bash -c '
    cmp -s "$1" "$2" && [[ $3 == *"\"lives\": 7, \"life\": 200, \"magic\": 150, \"sword_level\": 3, \"life_level\": 4, \"magic_level\": 5, \"life_potions\": 2, \"magic_containers\": 6, \"all_spells\": true, \"all_items\": false, \"thrust\": true"* ]]' \
    _ "$folder/$name" "$work/linux/$name" "$shown"
done

# The Open dialog (the system's own, as Wine draws it): Ctrl+O, the path
# pasted into its name box (xdotool's typing of letters outside ASCII races
# with Wine's reading of the keyboard map), Enter; then a value typed and
# Ctrl+S.
dialog_open() {
  local pid wid dialog clipboard
  "$wine" "$editor_exe" >"$work/editor.out" 2>&1 &
  pid=$!
  wid=$(window_of "$pid") || return 1
  xdotool windowfocus --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid"
  sleep 0.5
  xdotool key ctrl+o
  for _ in $(seq 100); do
    dialog=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n 1) || true
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || {
    echo "no Open dialog"
    return 1
  }
  printf '%s' "$1" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
  clipboard=$!
  xdotool windowfocus "$dialog"
  sleep 0.5
  xdotool key ctrl+v
  sleep 0.5
  xdotool key Return
  kill "$clipboard" 2>/dev/null || true
  sleep 2
  xdotool windowfocus "$wid"
  xdotool key ctrl+a
  xdotool type --delay 20 9
  xdotool key ctrl+s
  sleep 2
  xdotool key alt+f e
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
}
cp "$folder/ü.st0" "$folder/Über.st1"
dialog_path=$("$wine" winepath -w "$folder/Über.st1" 2>/dev/null | tr -d '\r')
opened_in_dialog() {
  dialog_open "$dialog_path" || return 1
  [[ $("$linux_tool" show --json "$folder/Über.st1") == *"\"lives\": 9, \"life\": 200,"* ]] || {
    echo "the state chosen was not opened and saved"
    return 1
  }
}
check_saying "File > Open: \"$dialog_path\" chosen in the Windows Open dialog, Lives set to 9, saved" opened_in_dialog

# Live: the title names the game running in RetroArch first (a stand-in
# answering as RetroArch does, tests/live/).
python3 tests/live/fake_retroarch.py nes >"$work/fake.port" &
fake=$!
for _ in $(seq 100); do
  [ -s "$work/fake.port" ] && break
  sleep 0.05
done
live_title() {
  local pid wid title
  "$wine" "$editor_exe" --retroarch "127.0.0.1:$(head -n 1 "$work/fake.port")" >"$work/editor.out" 2>&1 &
  pid=$!
  wid=$(window_of "$pid") || return 1
  # The connection is made once the window shows, with the program's own title.
  for _ in $(seq 100); do
    title=$(xdotool getwindowname "$wid")
    [ "$title" = "$(editor_caption)" ] || break
    sleep 0.1
  done
  title_was "$pid" "$title" "Orlen 2, fake (RetroArch, live) - $(editor_caption)"
}
check_saying "--retroarch: the title names the running game first, \"Orlen 2, fake (RetroArch, live) - ...\"" live_title
kill "$fake" 2>/dev/null || true
wait "$fake" 2>/dev/null || true

# --help and /? (here into a file; with no console, a message box): the
# editor's own options, none of Qt's.
for option in --help "/?"; do
  code=0
  "$wine" "$editor_exe" "$option" >"$work/help.out" 2>/dev/null || code=$?
  help=$(tr -d '\r' <"$work/help.out")
  check "$option: exit 0, the editor's own options" bash -c '
    [ "$1" = 0 ] && [[ $2 == "Usage: \"Orlen 2 Editor.exe\" [FILE]"* ]] && [[ $2 == *$'"'"'\n--retroarch HOST:PORT\n'"'"'* ]] &&
      [[ $2 == *$'"'"'\n-h, --help, /?\n'"'"'* ]] && ! grep -qE -- "--help-all|-platform|-style" <<<"$2"' _ "$code" "$help"
done

# The portable copy from the ZIP: its settings in "Orlen 2 Editor.ini"
# beside it (portable.txt is there), nothing in the registry.
portable=$work/portable
mkdir -p "$portable"
(cd "$portable" && cmake -E tar xf "$dist/orlen2-editor-$version-win64.zip")
portable_exe="$portable/orlen2-editor-$version/Orlen 2 Editor.exe"
timeout 60 "$wine" reg delete 'HKCU\Software\orlen2-editor' /f </dev/null >/dev/null 2>&1 || true
python3 -c 'import sys; sys.stdout.buffer.write(bytes(0x2000) + bytes((i ^ 0x5A) & 0xFF for i in range(0x800)) + bytes(0x300))' \
  >"$work/portable.st0"
check_saying "the portable copy: opened, edited, saved" \
  edit_with /dev/null "$wine" "$portable_exe" "$("$wine" winepath -w "$work/portable.st0" 2>/dev/null | tr -d '\r')" -- "$work/portable.st0"
check "the portable copy keeps its settings in \"Orlen 2 Editor.ini\" beside it, none in the registry" bash -c '
  [ -f "$1/Orlen 2 Editor.ini" ] && grep -q "^font=" "$1/Orlen 2 Editor.ini" &&
    ! timeout 60 "$2" reg query "HKCU\\Software\\orlen2-editor" </dev/null >/dev/null 2>&1' _ \
  "$portable/orlen2-editor-$version" "$wine"

# The installer and the uninstaller, silently, for this user alone.
# reg_query KEY [OPTIONS]: what `reg query` prints, or nothing when the key
# is not there (reg says so on standard output).
reg_query() {
  local out
  out=$(timeout 60 "$wine" reg query "$@" </dev/null 2>/dev/null) || return 0
  tr -d '\r' <<<"$out"
}
classes='HKCU\Software\Classes'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlen2Editor'
# An emulator that already owns .fc0: its default must survive both.
"$wine" reg add "$classes\\.fc0" /ve /d FCEUX.SaveState /f >/dev/null 2>&1
local_appdata=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
install_dir=$("$wine" winepath -u "$local_appdata\\Programs\\Orlen 2 Editor" 2>/dev/null)
start_menu=$("$wine" winepath -u "$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
# No editor of the cases before may still run: the installer would wait for it.
timeout 30 "$wine" taskkill /f /im "Orlen 2 Editor.exe" </dev/null >/dev/null 2>&1 || true
# The installer's window, interactive: its own title, with no blank at its end.
installer_title() {
  local pid wid title
  "$wine" "$dist/orlen2-editor-$version-setup.exe" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name "^Orlen 2 Editor" 2>/dev/null | head -n 1) || true
    [ -n "$wid" ] && break
    sleep 0.1
  done
  sleep 1
  title=$([ -n "$wid" ] && xdotool getwindowname "$wid")
  timeout 30 "$wine" taskkill /f /im "orlen2-editor-$version-setup.exe" </dev/null >/dev/null 2>&1 || true
  title_was "$pid" "$title" "Orlen 2 Editor $version Setup"
}
check_saying "the installer's window is titled \"Orlen 2 Editor $version Setup\"" installer_title
code=0
"$wine" "$dist/orlen2-editor-$version-setup.exe" /S || code=$?
check "setup /S: exit 0, both programs, licence and uninstaller in %LOCALAPPDATA%\\Programs\\Orlen 2 Editor" bash -c '
  [ "$1" = 0 ] && [ -f "$2/Orlen 2 Editor.exe" ] && [ -f "$2/orlen2-state.exe" ] && [ -f "$2/LICENSE.txt" ] &&
    [ -f "$2/Uninstall.exe" ] && [ -f "$3/Orlen 2 Editor.lnk" ]' _ "$code" "$install_dir" "$start_menu"
check "the uninstaller is registered for this user" bash -c '
  [[ $1 == *"DisplayName    REG_SZ    Orlen 2 Editor"* ]] && [[ $1 == *"Uninstall.exe\" /S"* ]]' _ \
  "$(reg_query "$uninstall_key")"
# "Open with": every extension of the table the Open dialog is made from,
# and no other; .mca and the Nestopia slots among them.
mapfile -t extensions < <("$open_with" --list)
open_with_lists_the_table() {
  local ext supported
  for ext in "${extensions[@]}"; do
    "$wine" reg query "$classes\\$ext\\OpenWithProgids" /v Orlen2Editor.SaveState </dev/null >/dev/null 2>&1 || {
      echo "$ext is not offered"
      return 1
    }
  done
  supported=$(reg_query "$classes\\Applications\\Orlen 2 Editor.exe\\SupportedTypes" | grep -cE '^ +\.' || true)
  [ "$supported" = "${#extensions[@]}" ] || {
    echo "the editor names $supported types, the table ${#extensions[@]}"
    return 1
  }
  [[ " ${extensions[*]} " == *" .mca "* && " ${extensions[*]} " == *" .ns1 "* && " ${extensions[*]} " == *" .ns9 "* ]] || {
    echo "the table lacks .mca or .ns1-.ns9: ${extensions[*]}"
    return 1
  }
  reg_query "$classes\\Orlen2Editor.SaveState\\shell\\open\\command" | grep -qF "Orlen 2 Editor.exe\" \"%1\""
}
check_saying "\"Open with\" offers the editor for the table's ${#extensions[@]} extensions, .mca and .ns1-.ns9 among them, and no other" \
  open_with_lists_the_table
check "no extension's default was taken: .fc0 still FCEUX.SaveState, .st0 without one" bash -c '
  [[ $1 == *"(Default)    REG_SZ    FCEUX.SaveState"* ]] && ! grep -qE "\(Default\) +REG_SZ +[^ (]" <<<"$2"' _ \
  "$(reg_query "$classes\\.fc0" /ve)" "$(reg_query "$classes\\.st0" /ve)"
cp "$work/linux/ü.st0" "$work/installed.st0"
(cd "$work" && "$wine" "$install_dir/Orlen 2 Editor.exe" installed.st0 >/dev/null 2>&1) &
installed=$!
shows_window() { window_of "$1" >/dev/null; }
check "the installed editor starts and shows its window" shows_window "$installed"
# The uninstaller runs from a copy of itself in %TEMP% (Un.exe), which the
# first one does not wait for: it is waited for here.
uninstaller_done() {
  for _ in $(seq 300); do
    pgrep -f '\\Un\.exe' >/dev/null || return 0
    sleep 0.2
  done
}
# While the editor runs: a silent uninstall changes nothing (the answer to
# its question is Cancel); an interactive one asks to close the editor, and
# Retry once it is closed goes on to the uninstaller's own page.
"$wine" "$install_dir/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
uninstaller_done
check "uninstall /S while the editor runs: refused, the program, the uninstaller and their keys all stay" bash -c '
  [ -f "$1/Orlen 2 Editor.exe" ] && [ -f "$1/Uninstall.exe" ] && [ -n "$2" ] && [ -n "$3" ]' _ \
  "$install_dir" "$(reg_query "$uninstall_key")" "$(reg_query "$classes\\Orlen2Editor.SaveState")"
# uninstaller_windows WIDE: the uninstaller's visible windows, its
# questions (WIDE 0) or its pages (WIDE 1), told apart by their width.
uninstaller_windows() {
  local wid width
  for wid in $(xdotool search --onlyvisible --name "^Orlen 2 Editor $version Uninstall\$" 2>/dev/null); do
    width=$(xdotool getwindowgeometry "$wid" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
    [ "$(( ${width:-0} > 400 ))" = "$1" ] && echo "$wid"
  done
  return 0
}
# wait_for_uninstaller WIDE: the first such window, within 10 seconds.
wait_for_uninstaller() {
  local wid
  for _ in $(seq 100); do
    wid=$(uninstaller_windows "$1" | head -n 1)
    [ -n "$wid" ] && {
      echo "$wid"
      return 0
    }
    sleep 0.1
  done
  return 1
}
asks_to_close_the_editor() {
  local pid box page
  "$wine" "$install_dir/Uninstall.exe" >/dev/null 2>&1 &
  pid=$!
  box=$(wait_for_uninstaller 0) || {
    echo "no question"
    return 1
  }
  sleep 1
  # Retry with the editor still running: asked again, no page.
  xdotool windowfocus "$box" 2>/dev/null
  xdotool key Return
  sleep 1
  if ! box=$(wait_for_uninstaller 0) || [ -n "$(uninstaller_windows 1)" ]; then
    echo "Retry with the editor running did not ask again"
    return 1
  fi
  timeout 30 "$wine" taskkill /f /im "Orlen 2 Editor.exe" </dev/null >/dev/null 2>&1 || true
  wait "$installed" 2>/dev/null || true
  sleep 1
  xdotool windowfocus "$box" 2>/dev/null
  xdotool key Return
  page=$(wait_for_uninstaller 1) || true
  # Ended there (the key that answered the question may reach the page
  # too under Wine, and uninstall); the silent uninstall below starts anew.
  timeout 30 "$wine" taskkill /f /im Un.exe </dev/null >/dev/null 2>&1 || true
  kill "$pid" 2>/dev/null
  uninstaller_done
  [ -n "$page" ] || {
    echo "Retry once the editor was closed did not go on to the uninstaller's page"
    return 1
  }
}
check_saying "uninstall while the editor runs: asks to close it, asks again on Retry while it runs, goes on once it is closed" \
  asks_to_close_the_editor
timeout 30 "$wine" taskkill /f /im "Orlen 2 Editor.exe" </dev/null >/dev/null 2>&1 || true
wait "$installed" 2>/dev/null || true
[ -f "$install_dir/Uninstall.exe" ] || "$wine" "$dist/orlen2-editor-$version-setup.exe" /S || true
code=0
"$wine" "$install_dir/Uninstall.exe" /S </dev/null || code=$?
# The uninstaller runs from a copy of itself, so it is waited for here.
for _ in $(seq 300); do
  [ -e "$install_dir" ] || break
  sleep 0.2
done
sleep 1
check "uninstall /S: exit 0, the folder and the Start-menu entry gone" bash -c '
  [ "$1" = 0 ] && [ ! -e "$2" ] && [ ! -e "$3/Orlen 2 Editor.lnk" ]' _ "$code" "$install_dir" "$start_menu"
check "uninstall /S: no key left (uninstaller, program, \"Open with\"), .fc0 still FCEUX.SaveState" bash -c '
  [ -z "$1" ] && [ -z "$2" ] && [ -z "$3" ] && [ -z "$4" ] && [[ $5 == *"REG_SZ    FCEUX.SaveState"* ]] &&
    [[ $5 != *OpenWithProgids* ]]' _ \
  "$(reg_query "$uninstall_key")" "$(reg_query "$classes\\Orlen2Editor.SaveState")" \
  "$(reg_query "$classes\\Applications\\Orlen 2 Editor.exe")" "$(reg_query "$classes\\.st0")" \
  "$(reg_query "$classes\\.fc0" /s)"

finish_cases
