#!/usr/bin/env bash
# `orlen2-state show|set --retroarch` against a running game, no save state:
#   - the real RetroArch (Debian's, Nestopia core, null drivers, network
#     commands on a private port) running the project's test program: show
#     reads its CPU RAM, set writes every value and they read back, every
#     other byte of $0700-$0796 unchanged, and they stay while the game runs;
#     and the editor, started connected to it on an X server of its own,
#     saves a value typed into its window into the running game;
#   - a stand-in (live/fake_retroarch.py) for what RetroArch does not do on
#     demand: another console's game, no game, malformed, short or RAM-less
#     answers, writes that do not take, silence; and a closed port. Each is
#     refused with its message and writes nothing.
# Usage: live_test.sh ORLEN2_STATE [ORLEN2_EDITOR]
set -euo pipefail
tool=$1
editor=${2:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orlen2-live.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
pass() { echo "ok    $*"; }
fail() {
  echo "FAIL  $*"
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# ask PORT COMMAND: one datagram, the answer (empty after 1 s of silence).
ask() {
  python3 - "$1" "$2" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1)
s.sendto(sys.argv[2].encode(), ("127.0.0.1", int(sys.argv[1])))
try:
    print(s.recv(65536).decode().strip())
except OSError:
    pass
EOF
}

free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The window $0700-$0796 as the test program leaves it, then with `set`'s
# values, as the tool's JSON keys.
expected_json() { # expected_json pattern|edited
  python3 - "$1" <<'EOF'
import json, sys
ram = {a: (a & 0xFF) ^ 0x5A for a in range(0x700, 0x797)}
if sys.argv[1] == "edited":
    ram.update({0x700: 7, 0x773: 100, 0x774: 200, 0x777: 5, 0x778: 4, 0x779: 6, 0x783: 3, 0x784: 2, 0x796: 20})
    ram.update({a: 1 for a in list(range(0x77B, 0x783)) + list(range(0x785, 0x78D))})
keys = {"lives": 0x700, "life": 0x774, "magic": 0x773, "sword_level": 0x777, "life_level": 0x779,
        "magic_level": 0x778, "life_potions": 0x783, "magic_containers": 0x784}
out = {k: ram[a] for k, a in keys.items()}
out["all_spells"] = all(ram[a] == 1 for a in range(0x77B, 0x783))
out["all_items"] = all(ram[a] == 1 for a in range(0x785, 0x78D))
out["thrust"] = ram[0x796] == 20
print(json.dumps(out, sort_keys=True))
print(" ".join(f"{ram[a]:02X}" for a in range(0x700, 0x797)))
EOF
}
# The values of the tool's JSON output, without the file and the kind.
values_of() {
  python3 -c 'import json, sys; o = json.load(sys.stdin)[0]; [o.pop(key) for key in ("file", "format", "emulator", "variant")]; print(json.dumps(o, sort_keys=True))'
}

set_args=(--lives 7 --life 200 --magic 100 --sword 5 --life-level 6 --magic-level 4
          --life-potions 3 --magic-containers 2 --all-spells --all-items --thrust)

echo "== The real RetroArch =="
game=$work/game
port=$(free_port)
RETROARCH_TIME_LIMIT=300 bash "$here/emulators/retroarch.sh" serve "$game" "$port" &
pids+=($!)
for _ in $(seq 1 40); do
  [ -n "$(ask "$port" VERSION)" ] && break
  sleep 0.5
done
status=$(ask "$port" GET_STATUS)
if [[ $status != "GET_STATUS PLAYING nes,Game,"* ]]; then
  echo "RetroArch did not start playing the test program (status: \"$status\"); its log:" >&2
  tail -n 20 "$game/retroarch.log" >&2
  exit 1
fi

out=$("$tool" show --retroarch=127.0.0.1:"$port")
check "show: the running game's format line" grep -qx 'Format:                RetroArch (live, Game)' <<<"$out"
check "show: lives as the test program set them (90)" grep -qx 'Lives:                 90' <<<"$out"
mapfile -t pattern < <(expected_json pattern)
mapfile -t edited < <(expected_json edited)
json=$("$tool" show --json --retroarch=127.0.0.1:"$port")
check "show --json: every value as in CPU RAM" test "$(values_of <<<"$json")" = "${pattern[0]}"
check "show --json: \"file\" names the address, \"format\" the game, \"emulator\" and \"variant\" the kind" \
  grep -q '"file": "127.0.0.1:'"$port"'", "format": "RetroArch (live, Game)", "emulator": "retroarch", "variant": "live"' <<<"$json"

err=$("$tool" set --retroarch=127.0.0.1:"$port" "${set_args[@]}" 2>&1) && status=0 || status=$?
check "set of every value: exit 0, nothing on standard error" test "$status:$err" = "0:"
json=$("$tool" show --json --retroarch=127.0.0.1:"$port")
check "set: every value reads back" test "$(values_of <<<"$json")" = "${edited[0]}"
window=$(ask "$port" "READ_CORE_RAM 0700 151")
check "set: \$0700-\$0796 hold the values, every other byte unchanged" \
  test "${window#READ_CORE_RAM 700 }" = "${edited[1]}"
sleep 1 # about 60 frames
check "the game still runs, and the values stay" \
  test "$(ask "$port" GET_STATUS | cut -d' ' -f2):$("$tool" show --json --retroarch=127.0.0.1:"$port" | values_of)" \
  = "PLAYING:${edited[0]}"
"$tool" set --retroarch=127.0.0.1:"$port" --lives 3 >/dev/null
window=$(ask "$port" "READ_CORE_RAM 0700 151")
check "set --lives 3: only \$0700 changes" test "${window#READ_CORE_RAM 700 }" = "03${edited[1]#07}"

if [ -n "$editor" ]; then
  # The real window, keys and all: it starts connected, shows the game's
  # lives (3) and names the game in its title; 4 typed over them and
  # Ctrl+S write into the running game, and nothing else changes.
  # A display Xvfb picks itself: one no other X server holds, by its lock
  # file or by its socket (a chroot beside this machine's has other lock
  # files but the same sockets).
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break || sleep 0.1; done
  display=:$(cat "$work/display")
  mkdir -p "$work/editor-home"
  HOME=$work/editor-home XDG_CONFIG_HOME=$work/editor-home/.config DISPLAY=$display \
    "$editor" --retroarch 127.0.0.1:"$port" >"$work/editor.log" 2>&1 &
  pids+=($!)
  title="Game (RetroArch, live) - Orlen 2 Save State Editor v1.0"
  # Its start is given a minute: on a machine busy with two builds the
  # window has been seen to take over 20 seconds to map. What is checked is
  # the title it shows, not how soon.
  if id=$(DISPLAY=$display timeout 60 xdotool search --sync --name "^${title//(/\\(}\$" | head -1) && [ -n "$id" ]; then
    pass "the editor connects at start; its title: \"$title\""
    DISPLAY=$display xdotool windowfocus --sync "$id"
    DISPLAY=$display xdotool key --window "$id" ctrl+a type --window "$id" 4
    DISPLAY=$display xdotool key --window "$id" ctrl+s
    for _ in $(seq 40); do
      [ "$(ask "$port" "READ_CORE_RAM 0700 1")" = "READ_CORE_RAM 700 04" ] && break
      sleep 0.1
    done
    window=$(ask "$port" "READ_CORE_RAM 0700 151")
    check "the editor's Save: 4 lives in the running game, every other byte as it was" \
      test "${window#READ_CORE_RAM 700 }" = "04${edited[1]#07}"
  else
    fail "the editor did not show \"$title\" (its output: $(tr '\n' ' ' <"$work/editor.log"))"
  fi
fi
kill "${pids[0]}" 2>/dev/null || true

echo "== Refusals =="
# fake MODE: starts the stand-in; sets $fport and $flog.
fake() {
  flog=$work/fake-$1.log
  : >"$flog"
  rm -f "$work/port"
  python3 "$here/live/fake_retroarch.py" "$1" "$flog" >"$work/port" &
  fake_pid=$!
  pids+=("$fake_pid")
  for _ in $(seq 1 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
  done
  fport=$(cat "$work/port")
}
stop_fake() {
  ask "$fport" QUIT >/dev/null
  wait "$fake_pid" 2>/dev/null || true
}
# refused MODE COMMAND MESSAGE: exit 1, MESSAGE on standard error, nothing
# on standard output (JSON: an empty array), no write sent.
refused() {
  local mode=$1 command=$2 message=$3 out err status
  fake "$mode"
  local args=(show --retroarch=127.0.0.1:"$fport")
  [ "$command" = set ] && args=(set --retroarch=127.0.0.1:"$fport" "${set_args[@]}")
  status=0
  out=$("$tool" "${args[@]}" 2>"$work/err") || status=$?
  err=$(cat "$work/err")
  stop_fake
  if [ "$status" -eq 1 ] && [[ $err == *"$message"* ]] && [ -z "$out" ] && ! grep -q WRITE "$flog"; then
    pass "$mode, $command: exit 1, \"$message\", nothing written"
  else
    fail "$mode, $command: exit $status, stdout \"$out\", stderr \"$err\", $(grep -c WRITE "$flog") writes"
  fi
}
refused gameboy show 'RetroArch runs "Tiny Boy" on the system "game_boy", not an NES game'
refused gameboy set 'not an NES game; nothing was read or written'
refused contentless set 'RetroArch runs no game (CONTENTLESS)'
refused malformed show 'answer is malformed or too short: "READ_CORE_RAM 700 5A 5B 58 ZZ'
refused malformed set 'answer is malformed or too short'
refused short set 'answer is malformed or too short'
refused no-ram set 'the running core gives no system RAM'
refused silent show 'RetroArch is not running, or its network commands are off: Settings › Network › Network Commands'

closed=$(free_port)
start=$(date +%s%N)
err=$("$tool" show --retroarch=127.0.0.1:"$closed" 2>&1) && status=0 || status=$?
ms=$((($(date +%s%N) - start) / 1000000))
check "a closed port: exit 1 at once (${ms} ms), the not-running message naming the address" \
  test "$status:$err" = "1:orlen2-state: RetroArch at 127.0.0.1:$closed: RetroArch is not running, or its network commands are off: Settings › Network › Network Commands"

fake stubborn
err=$("$tool" set --retroarch=127.0.0.1:"$fport" --lives 7 --thrust 2>&1) && status=0 || status=$?
stop_fake
check "writes that do not take: exit 1, each byte named" \
  test "$status:$err" = "1:orlen2-state: RetroArch at 127.0.0.1:$fport: Some values did not take (\$0700 holds 90, not 7, \$0796 holds 204, not 20): the game may have changed them, or RetroArch did not write them"

echo "== Writes =="
fake nes
"$tool" set --retroarch=127.0.0.1:"$fport" --lives 7 --all-items
"$tool" set --retroarch=127.0.0.1:"$fport" --lives 7
"$tool" set --retroarch=127.0.0.1:"$fport" "${set_args[@]}"
stop_fake
check "one command per run of changed bytes, none for a byte already so" \
  diff <(grep WRITE "$flog") - <<'EOF'
WRITE_CORE_RAM 0700 07
WRITE_CORE_RAM 0785 01 01 01 01 01 01 01 01
WRITE_CORE_RAM 0773 64 C8
WRITE_CORE_RAM 0777 05 04 06
WRITE_CORE_RAM 077B 01 01 01 01 01 01 01 01 03 02
WRITE_CORE_RAM 0796 14
EOF
fake paused
out=$("$tool" show --retroarch=127.0.0.1:"$fport")
stop_fake
check "a paused game is shown, its name with a comma whole" grep -qx 'Format:                RetroArch (live, Orlen 2, fake)' <<<"$out"

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "All live cases passed."
