#!/usr/bin/env bash
# Grabs the Windows editor, run under Wine, to docs/editor-windows.png: the
# real program from build-windows-gui/dist/ (scripts/windows-editor.sh makes
# it) in a Wine desktop window on a private X server, with a small sample
# state open, the window whole: its title, which names the state, and its
# icon.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe="$root/build-windows-gui/dist/Orlen 2 Editor.exe"
[ -f "$exe" ] || {
  echo "run scripts/windows-editor.sh first" >&2
  exit 1
}
source scripts/common.sh
install_missing imagemagick xvfb xdotool wine64 x11-utils
work=$(mktemp -d)
trap 'end_wine; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
private_display
wine_prefix "$work/wine"

# The sample: the same values as the Linux screenshot's.
python3 - "$work/orlen2.st0" <<'EOF'
import sys
state = bytearray(16384)
for position, value in [(9985, 3), (10100, 120), (10101, 200), (10104, 5), (10105, 4), (10106, 6), (10116, 2), (10117, 7)]:
    state[position - 1] = value
open(sys.argv[1], "wb").write(state)
EOF
state=$("$wine" winepath -w "$work/orlen2.st0" 2>/dev/null | tr -d '\r')
"$wine" explorer "/desktop=Editor,330x300" "$exe" "$state" >/dev/null 2>&1 &
for _ in $(seq 300); do
  wid=$(xdotool search --name " - $(editor_caption | sed 's/\./\\./g')\$" 2>/dev/null | head -n 1) || true
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || {
  echo "the editor did not show" >&2
  exit 1
}
sleep 2
xdotool key --window "$wid" Tab Tab Tab Tab Tab Tab space Tab Tab Tab Tab space # all spells ON, Thrust
sleep 1
desktop=$(xdotool search --name '^Editor - Wine desktop$' | head -n 1)
import -window "${desktop:-root}" "$work/desktop.png"
# The window with the frame Wine draws, title and icon: the desktop's
# background trimmed away.
convert "$work/desktop.png" -trim +repage docs/editor-windows.png
echo "Wrote docs/editor-windows.png"
