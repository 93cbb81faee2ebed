#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks what lands there,
# then builds the Debian package and checks it.
#
#   bash tests/install_test.sh BUILD_DIR SOURCE_DIR
#
# BUILD_DIR must be built already (cmake --build). Nothing is written to it
# or to the source tree: the install and the package go to a temporary
# folder that is removed at the end. A check whose tool is missing
# (desktop-file-validate, appstreamcli, dpkg-deb, dpkg-shlibdeps) fails; the
# manual pages' rendering is skipped without groff. CMAKE and CPACK name the
# cmake and cpack to use, when not the ones on the PATH.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
source_dir=$(cd "$2" && pwd) || exit 2

cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}
app_id=org.example.orlen2_editor
icon_name=orlen2-editor
# As the programs print it ("1.00"), from the one place it is written: the
# project() line of CMakeLists.txt.
version=$(sed -nE 's/^project\(.* VERSION ([0-9]+)\.([0-9]+)[0-9.]* .*/\1 \2/p' "$source_dir/CMakeLists.txt" |
  { read -r major minor && printf '%d.%02d' "$major" "$minor"; }) || {
  echo "install_test: no version in the project() line of $source_dir/CMakeLists.txt" >&2
  exit 2
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok:   $*"; }
skip() { echo "skip: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orlen2-install-test.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
staging=$work/staging

# --- install ---------------------------------------------------------------

if ! "$cmake" --install "$build" --prefix "$staging" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  fail "cmake --install $build --prefix $staging"
  echo "$failures check(s) failed" >&2
  exit 1
fi
pass "cmake --install into a scratch prefix"

desktop=share/applications/$app_id.desktop
metainfo=share/metainfo/$app_id.metainfo.xml
expected=(
  bin/orlen2-editor
  bin/orlen2-state
  "$desktop"
  "share/icons/hicolor/16x16/apps/$icon_name.png"
  "share/icons/hicolor/32x32/apps/$icon_name.png"
  "share/icons/hicolor/128x128/apps/$icon_name.png"
  "$metainfo"
  "share/mime/packages/$app_id.xml"
  share/man/man1/orlen2-state.1.gz
  share/man/man1/orlen2-editor.1.gz
  share/doc/orlen2-editor/changelog.gz
)
for f in "${expected[@]}"; do
  if [ -f "$staging/$f" ]; then pass "installed $f"; else fail "not installed: $f"; fi
done
for f in bin/orlen2-editor bin/orlen2-state; do
  [ -f "$staging/$f" ] && { [ -x "$staging/$f" ] || fail "$f is not executable"; }
done

# Anything installed that the list above does not know of.
while IFS= read -r f; do
  known=0
  for e in "${expected[@]}"; do [ "$f" = "$e" ] && known=1; done
  # The desktop's caches, brought up to date by an install onto the system.
  [[ "$f" == share/mime/* && "$f" != share/mime/packages/* ]] && known=1
  [ "$f" = share/applications/mimeinfo.cache ] && known=1
  [ $known -eq 1 ] || [[ "$f" == share/doc/orlen2-editor/* ]] || fail "unexpected file installed: $f"
done < <(cd "$staging" && find . -type f -o -type l | sed 's|^\./||' | sort)

# --- icons: PNGs of the size their folder names ------------------------------

# Prints "WIDTH HEIGHT" of a PNG, or nothing when the file is no PNG.
png_size() {
  local signature
  signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "$signature" = 89504e470d0a1a0a ] || return 1
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' '  ')
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
for size in 16 32 128; do
  f=share/icons/hicolor/${size}x${size}/apps/$icon_name.png
  [ -f "$staging/$f" ] || continue
  got=$(png_size "$staging/$f") || { fail "$f is not a PNG"; continue; }
  if [ "$got" = "$size $size" ]; then pass "$f is $size x $size"; else fail "$f is ${got/ / x }, not $size x $size"; fi
done

# The installed files are the sources' own, or what the build wrote from them:
# the desktop entry and the types (from the formats' descriptors), the metainfo
# and the 128 px icon as they are, the 16 and 32 px icons as the XPM
# drawings convert.
same_as() { # INSTALLED SOURCE [WHAT THE SOURCE IS]
  [ -f "$staging/$1" ] || return 0
  local what=${3:-${2#"$source_dir"/}}
  if cmp -s "$staging/$1" "$2"; then pass "$1 is $what"; else fail "$1 differs from $what"; fi
}
same_as "$desktop" "$build/packaging/$app_id.desktop" "the desktop entry the build wrote"
same_as "$metainfo" "$source_dir/packaging/$app_id.metainfo.xml"
same_as "share/mime/packages/$app_id.xml" "$build/packaging/$app_id.mime.xml" "the types the build wrote"
same_as share/icons/hicolor/128x128/apps/$icon_name.png "$source_dir/resources/orlen2-editor-128.png"
if command -v python3 >/dev/null; then
  for size in 16 32; do
    xpm=$source_dir/resources/orlen2-editor-$size.xpm
    [ $size = 32 ] && xpm=$source_dir/resources/orlen2-editor.xpm
    if python3 "$source_dir/packaging/xpm2png.py" --size $size "$xpm" "$work/icon-$size.png"; then
      same_as share/icons/hicolor/${size}x${size}/apps/$icon_name.png "$work/icon-$size.png" "${xpm#"$source_dir"/} as PNG"
    else
      fail "packaging/xpm2png.py could not convert $xpm"
    fi
  done
else
  skip "comparing the 16 and 32 px icons with their drawings (no python3)"
fi

# --- desktop entry -----------------------------------------------------------

if [ -f "$staging/$desktop" ]; then
  if ! command -v desktop-file-validate >/dev/null; then
    fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
  elif out=$(desktop-file-validate "$staging/$desktop" 2>&1); then
    pass "desktop-file-validate"
    [ -n "$out" ] && printf '      %s\n' "${out//$'\n'/$'\n'      }" # hints: shown, not failures
  else
    echo "$out" >&2
    fail "desktop-file-validate $desktop"
  fi
  # The keys the menus go by.
  entry_value() { sed -n "s/^$1=//p" "$staging/$desktop"; }
  [ "$(entry_value Name)" = "Orlen 2 Save State Editor" ] || fail "desktop entry: Name is \"$(entry_value Name)\""
  [ "$(entry_value Exec)" = "orlen2-editor %f" ] || fail "desktop entry: Exec is \"$(entry_value Exec)\", not \"orlen2-editor %f\""
  [ "$(entry_value Icon)" = "$icon_name" ] || fail "desktop entry: Icon is \"$(entry_value Icon)\", not $icon_name"
  [ "$(entry_value Categories)" = "Game;Utility;" ] || fail "desktop entry: Categories is \"$(entry_value Categories)\""
  [ -n "$(entry_value Comment)" ] || fail "desktop entry: no Comment"
fi

# --- save-state types ----------------------------------------------------------

# Each emulator's real state, under the names players give them, is known
# by its type in the installed database, and opens in the editor. A .state
# file without RetroArch's magic is not claimed.
if ! command -v xdg-mime >/dev/null || ! command -v mimetype >/dev/null; then
  fail "xdg-mime or mimetype is missing (Debian packages xdg-utils and libfile-mimeinfo-perl)"
elif [ -f "$staging/share/mime/mime.cache" ]; then
  files=$work/states
  mkdir -p "$files"
  fixtures=$source_dir/tests/fixtures
  head -c 16384 /dev/urandom >"$files/orlen2.st1"
  cp "$fixtures/fceux/orlen2-test-compressed.fc0" "$files/orlen2.fc0"
  cp "$fixtures/retroarch/orlen2-test-rzip.state" "$files/Orlen 2.state"
  cp "$fixtures/retroarch/orlen2-test-plain.state" "$files/Orlen 2.state.auto"
  cp "$fixtures/nestopia/orlen2-test.nst" "$files/orlen2.nst"
  cp "$fixtures/mednafen/orlen2-test-gzip.mc0" "$files/orlen2.mc0"
  cp "$fixtures/mednafen/orlen2-test-gzip.mca" "$files/orlen2.mca"
  cp "$fixtures/mesen/mesen-2.1.1-compressed.mss" "$files/Orlen 2_1.mss"
  echo "not a state" >"$files/notes.state"
  mime_of() { XDG_DATA_DIRS="$staging/share:/usr/share" XDG_DATA_HOME="$work/no-home" xdg-mime query "$@" 2>/dev/null; }
  while IFS='|' read -r name type; do
    got=$(mime_of filetype "$files/$name")
    if [ "$got" = "$type" ]; then pass "$name is $type"; else fail "$name is \"$got\", not $type"; fi
    [[ "$type" == application/x-*-savestate ]] || continue
    handler=$(mime_of default "$type")
    [ "$handler" = "$app_id.desktop" ] || fail "$type opens with \"$handler\", not $app_id.desktop"
  done <<'TYPES'
orlen2.st1|application/x-nesticle-savestate
orlen2.fc0|application/x-fceux-savestate
Orlen 2.state|application/x-retroarch-savestate
Orlen 2.state.auto|application/x-retroarch-savestate
orlen2.nst|application/x-nestopia-savestate
orlen2.mc0|application/x-mednafen-savestate
orlen2.mca|application/x-mednafen-savestate
Orlen 2_1.mss|application/x-mesen-savestate
notes.state|text/plain
TYPES
else
  fail "the install made no MIME cache (update-mime-database, Debian package shared-mime-info)"
fi

# --- AppStream metainfo ------------------------------------------------------

if [ -f "$staging/$metainfo" ]; then
  if ! command -v appstreamcli >/dev/null; then
    fail "appstreamcli is missing (Debian package appstream)"
  elif out=$(appstreamcli validate --no-net --pedantic "$staging/$metainfo" 2>&1); then
    pass "appstreamcli validate --no-net --pedantic"
  else
    echo "$out" >&2
    fail "appstreamcli validate $metainfo"
  fi
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$staging/$metainfo" ||
    fail "metainfo: no launchable for $app_id.desktop"
  grep -q "<release version=\"$version\"" "$staging/$metainfo" || fail "metainfo: no release $version"
fi

# --- the programs ------------------------------------------------------------

if [ -x "$staging/bin/orlen2-state" ]; then
  got=$("$staging/bin/orlen2-state" --version 2>&1)
  if [ "$got" = "$version" ]; then pass "installed orlen2-state --version prints $version"; else fail "installed orlen2-state --version printed \"$got\""; fi
  # The tool runs where Qt is not installed: the installed one loads no Qt
  # library, and, linked statically, holds none.
  if libraries=$(ldd "$staging/bin/orlen2-state" 2>&1); then
    if printf '%s\n' "$libraries" | grep -q 'libQt'; then fail "installed orlen2-state loads Qt: $libraries"; else pass "installed orlen2-state loads no Qt library"; fi
  elif grep -q 'libQt' "$staging/bin/orlen2-state"; then
    fail "installed orlen2-state, linked statically, names a Qt library"
  else
    pass "installed orlen2-state is linked statically, without Qt"
  fi
fi

# --- manual pages ------------------------------------------------------------

# Renders an installed page as plain text (no escapes, no overstriking), in
# long lines without hyphenation, with any minus sign read as "-", for grep.
man_text() {
  gzip -dc "$staging/$1" | groff -man -Tutf8 -rLL=250n -rHY=0 -P-cbou 2>/dev/null | sed 's/\xe2\x88\x92/-/g'
}

for program in orlen2-state orlen2-editor; do
  page=share/man/man1/$program.1.gz
  [ -f "$staging/$page" ] || continue
  if ! gzip -t "$staging/$page" 2>/dev/null; then
    fail "$page is not gzip data"
    continue
  fi
  if ! command -v groff >/dev/null; then
    skip "rendering $page (no groff)"
    continue
  fi
  # -ww: every warning; a page that renders cleanly prints none.
  if ! warnings=$(gzip -dc "$staging/$page" | groff -man -Tutf8 -ww -z 2>&1) || [ -n "$warnings" ]; then
    echo "$warnings" >&2
    fail "groff warns about $page"
    continue
  fi
  text=$(man_text "$page")
  if grep -q "^NAME" <<<"$text" && grep -q "^ *$program - " <<<"$text" && grep -q "^SEE ALSO" <<<"$text"; then
    pass "$page renders (groff -man -Tutf8)"
  else
    fail "$page renders without its NAME or SEE ALSO section"
  fi
  # Every option --help lists is in the tool's page.
  if [ "$program" = orlen2-state ] && [ -x "$staging/bin/orlen2-state" ]; then
    for option in $("$staging/bin/orlen2-state" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" <<<"$text" || fail "$page does not mention $option"
    done
  fi
done

# --- the editor's command line, with no display --------------------------------

editor=$staging/bin/orlen2-editor
if [ -x "$editor" ]; then
  headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  code=0
  help=$("${headless[@]}" "$editor" --help 2>&1) || code=$?
  if [ $code = 0 ] && grep -q "^Usage: " <<<"$help" && grep -q -- "--version" <<<"$help" &&
    grep -q -- "^--retroarch HOST:PORT$" <<<"$help" && ! grep -qE -- "--help-all|-platform|-style" <<<"$help"; then
    pass "orlen2-editor --help answers without a display, exit 0, with the editor's own options only"
  else
    fail "orlen2-editor --help without a display: exit $code, \"$help\""
  fi
  code=0
  answer=$("${headless[@]}" "$editor" --version 2>&1) || code=$?
  [ $code = 0 ] && [ "$answer" = "Orlen 2 Editor $version" ] && pass "orlen2-editor --version answers without a display" ||
    fail "orlen2-editor --version without a display: exit $code, \"$answer\""
  code=0
  message=$("${headless[@]}" "$editor" 2>&1) || code=$?
  [ $code = 1 ] && [ "$message" = "orlen2-editor: no display: this program needs a desktop (X11 or Wayland)" ] &&
    pass "orlen2-editor without a display says so in one line, exit 1" ||
    fail "orlen2-editor without a display: exit $code, \"$message\""
  # A display that is named but cannot be reached: the same line, and why.
  code=0
  message=$("${headless[@]}" DISPLAY=:1023 "$editor" 2>&1) || code=$?
  [ $code = 1 ] && [ "$message" = "orlen2-editor: no display: this program needs a desktop (X11 or Wayland); could not connect to display :1023" ] &&
    pass "orlen2-editor with a display it cannot reach says which, exit 1" ||
    fail "orlen2-editor with an unreachable display: exit $code, \"$message\""
fi

# --- Debian package ------------------------------------------------------------

if ! command -v "$cpack" >/dev/null || ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  fail "cpack, dpkg-deb or dpkg-shlibdeps is missing (Debian packages cmake and dpkg-dev)"
elif [ ! -f "$build/CPackConfig.cmake" ]; then
  fail "$build/CPackConfig.cmake is missing: is the packaging folder part of the build?"
else
  packages=$work/packages
  if ! (cd "$build" && "$cpack" -G DEB -B "$packages") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB"
  else
    shopt -s nullglob
    debs=("$packages"/orlen2-editor_*.deb)
    shopt -u nullglob
    if [ ${#debs[@]} -ne 1 ]; then
      fail "cpack -G DEB made ${#debs[@]} orlen2-editor_*.deb files, not one"
    else
      deb=${debs[0]}
      pass "cpack -G DEB made $(basename "$deb")"
      info=$(dpkg-deb -I "$deb")
      depends=$(sed -n 's/^ Depends: //p' <<<"$info")
      echo "      Depends: $depends"
      grep -q 'libqt6widgets6' <<<"$depends" || fail "the package's Depends has no libqt6widgets6: \"$depends\""
      [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is \"$(dpkg-deb -f "$deb" Version)\", not $version"
      [ "$(dpkg-deb -f "$deb" Section)" = "utils" ] || fail "package section is \"$(dpkg-deb -f "$deb" Section)\", not utils"
      contents=$(dpkg-deb -c "$deb")
      for f in "${expected[@]}"; do
        grep -q " \./usr/$f\$" <<<"$contents" || fail "the package lacks /usr/$f"
      done
      # The packaged tool runs and tells its version.
      dpkg-deb -x "$deb" "$work/unpacked"
      got=$("$work/unpacked/usr/bin/orlen2-state" --version 2>&1)
      [ "$got" = "$version" ] || fail "the packaged orlen2-state --version printed \"$got\""
      # Debian's own checks: not one error or warning.
      if ! command -v lintian >/dev/null; then
        fail "lintian is missing (Debian package lintian)"
      elif tags=$(lintian --tag-display-limit 0 --fail-on error,warning "$deb" 2>/dev/null); then
        pass "lintian: no error, no warning"
      else
        fail "lintian: $(tr '\n' ';' <<<"$tags")"
      fi
    fi
  fi
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all install checks passed"
