# Helpers the project's scripts share; sourced by them, not run.
# shellcheck shell=bash

# The project's folder, found from this file's own whatever the caller's
# current folder.
orlen2_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Under `set -e`, a failing command that ends a script says which, where
# and with what status, in one line (set -E carries this into functions and
# subshells, so a run never stops without a word).
if [[ $- == *e* ]]; then
  set -E
  trap 'orlen2_status=$?; echo "$(basename "${BASH_SOURCE[0]:-$0}"):$LINENO: stopped: \"$BASH_COMMAND\" failed with status $orlen2_status" >&2' ERR
fi

# install_missing PACKAGE...: installs with apt-get those of Debian's
# packages that are not installed (as root, or through sudo).
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >&2
}

# debian_source_archive: makes `apt-get source` work, adding Debian's source
# archive (deb-src) beside the binary one, described the same way, when
# there is none yet: from the deb822 files (*.sources, as Debian's images
# write them) and from the one-line lists (sources.list, as Debian's
# installer and debootstrap write it). It says so: the file it adds stays,
# and is the one change the scripts make to the system's apt sources.
debian_source_archive() {
  local apt=/etc/apt sudo=() deb822 oneline
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if grep -rqs '^Types:.*deb-src' "$apt/sources.list.d/" || grep -qsE '^deb-src ' "$apt/sources.list" "$apt"/sources.list.d/*.list; then
    return 0
  fi
  deb822=$(cat "$apt"/sources.list.d/*.sources 2>/dev/null | sed 's/^Types: deb$/Types: deb-src/' || true)
  oneline=$(cat "$apt/sources.list" "$apt"/sources.list.d/*.list 2>/dev/null | sed -n 's/^deb /deb-src /p' || true)
  if ! grep -q '^Types: deb-src' <<<"$deb822" && [ -z "$oneline" ]; then
    echo "apt's sources name no Debian archive to take the source from (looked in $apt/sources.list and $apt/sources.list.d)" >&2
    return 1
  fi
  if grep -q '^Types: deb-src' <<<"$deb822"; then
    echo "Adding Debian's source archive to apt's sources ($apt/sources.list.d/debian-src.sources, kept for later runs; delete it to undo)" >&2
    "${sudo[@]}" tee "$apt/sources.list.d/debian-src.sources" <<<"$deb822" >/dev/null
  fi
  if [ -n "$oneline" ]; then
    echo "Adding Debian's source archive to apt's sources ($apt/sources.list.d/debian-src.list, kept for later runs; delete it to undo)" >&2
    "${sudo[@]}" tee "$apt/sources.list.d/debian-src.list" <<<"$oneline" >/dev/null
  fi
  "${sudo[@]}" apt-get update >&2
}

# upstream_of VERSION: a Debian version's upstream part ("1:1.2.13.dfsg-1+deb12u1"
# gives "1.2.13.dfsg").
upstream_of() {
  local v=${1#*:}
  echo "${v%-*}"
}

# debian_source PACKAGE VERSION DIR: downloads Debian's source package
# PACKAGE into DIR (made empty first) and checks every file against its .dsc.
# It asks for VERSION, the installed one; when the archive does not serve
# that version, it takes the newest it does serve of the same upstream
# version, never another upstream and never from anywhere else, and says so
# in one line. Sets source_version to the version fetched and source_dsc to
# its .dsc; fails with apt's own words when nothing can be had.
debian_source() {
  local package=$1 wanted=$2 dir=$3 upstream candidates=() v log
  upstream=$(upstream_of "$wanted")
  debian_source_archive
  log=$(mktemp)
  # The installed version first, then the others of the same upstream, newest first.
  candidates=("$wanted")
  while read -r v; do
    [ "$v" != "$wanted" ] && [ "$(upstream_of "$v")" = "$upstream" ] && candidates+=("$v")
  done < <(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | newest_first)
  for v in "${candidates[@]}"; do
    rm -rf "$dir"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get source --download-only "$package=$v") >"$log" 2>&1; then
      source_version=$v
      source_dsc=$dir/${package}_${v#*:}.dsc
      rm -f "$log"
      check_against_dsc "$source_dsc" || return 1
      if [ "$v" != "$wanted" ]; then
        echo "$package: building Debian's $v: the archive does not serve the installed $wanted ($(failed_fetch "$wanted"))" >&2
      fi
      return 0
    fi
    echo "$package $v: the archive does not serve it: $(grep -m1 -E '^(E|Err):' "$log" || tail -n 1 "$log")" >&2
    failed_fetches+=("$v	$(grep -m1 -oE '[^ ]+\.(dsc|tar\.[a-z0-9]+|diff\.gz)[^ ]* +[0-9]{3} [A-Za-z ]+' "$log" || grep -m1 -E '^E:' "$log")")
  done
  rm -f "$log"
  echo "$package: Debian's archive serves no source of upstream version $upstream (tried: ${candidates[*]})" >&2
  return 1
}
failed_fetches=()
# failed_fetch VERSION: what the archive answered when asked for VERSION.
failed_fetch() {
  local f
  for f in "${failed_fetches[@]}"; do
    [ "${f%%	*}" != "$1" ] || { echo "${f#*	}"; return; }
  done
}

# newest_first: Debian versions, one a line, sorted as dpkg orders them.
newest_first() {
  local sorted=() v i
  while read -r v; do
    [ -n "$v" ] || continue
    i=${#sorted[@]}
    while [ "$i" -gt 0 ] && dpkg --compare-versions "$v" gt "${sorted[$((i - 1))]}"; do
      sorted[i]=${sorted[$((i - 1))]}
      i=$((i - 1))
    done
    sorted[i]=$v
  done
  [ ${#sorted[@]} -eq 0 ] || printf '%s\n' "${sorted[@]}"
}

# check_against_dsc DSC: every file the .dsc names is beside it, of the size
# and SHA-256 it gives.
check_against_dsc() {
  local dsc=$1 dir sum size name bad=0
  dir=$(dirname "$dsc")
  while read -r sum size name; do
    if [ ! -f "$dir/$name" ]; then
      echo "$(basename "$dsc"): $name is missing" >&2
      bad=1
    elif [ "$(stat -c %s "$dir/$name")" != "$size" ] || [ "$(sha256sum <"$dir/$name" | cut -d' ' -f1)" != "$sum" ]; then
      echo "$(basename "$dsc"): $name does not match its SHA-256 or size" >&2
      bad=1
    fi
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
  [ "$bad" -eq 0 ]
}

# Where Debian's packages keep their changelogs.
debian_doc=/usr/share/doc
# source_gap PACKAGE BINARY INSTALLED BUILT: what the installed binary
# package's changelog says BUILT lacks, the entries after it, indented.
# A machine whose image leaves out /usr/share/doc has no changelog: that is
# said, and is no failure.
source_gap() {
  local changelog=$debian_doc/$2/changelog.Debian.gz
  [ -f "$changelog" ] || { echo "  (no changelog in $debian_doc/$2)"; return 0; }
  changelog_since "$changelog" "$4" | sed 's/^/  /'
}

# changelog_since CHANGELOG VERSION: the entries of a Debian changelog
# (plain or gzipped) newer than VERSION, as the changelog words them, less
# their blank and sign-off lines; a line saying so when there are none.
# Every entry is read and compared here: dpkg-parsechangelog's --since
# gives the newest entry, not none, when VERSION is that entry.
changelog_since() {
  local entries line version= keep=0 changes=0 shown=0
  entries=$(dpkg-parsechangelog -l "$1" --all --format rfc822) || {
    echo "changelog_since: dpkg-parsechangelog could not read $1 (its error is above)" >&2
    return 1
  }
  while IFS= read -r line; do
    case $line in
      "") changes=0 ;;
      "Version: "*)
        version=${line#Version: }
        keep=0
        if dpkg --compare-versions "$version" gt "$2"; then keep=1; fi
        ;;
      "Changes:"*) changes=1 ;;
      " ."*) ;;
      " "*)
        if [ "$changes" -eq 1 ] && [ "$keep" -eq 1 ]; then
          printf '%s\n' "${line# }"
          shown=$((shown + 1))
        fi
        ;;
      *) changes=0 ;;
    esac
  done <<<"$entries"
  [ "$shown" -gt 0 ] || echo "(the changelog names no change after $2)"
}

# What is built once and kept outside the work tree (Qt for Windows, zlib
# for WebAssembly).
# shellcheck disable=SC2034 # used by the scripts that source this file
orlen2_cache=${ORLEN2_CACHE:-$HOME/.cache/orlen2}
# cache_key PART...: twelve hex digits of a hash of the parts, one a line;
# a change of any part makes a new key, and so a new build.
cache_key() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }
# reuse_cache PREFIX WHAT [--prefix]: with --prefix, prints PREFIX and ends
# the script, building nothing; so too, saying that WHAT is reused, when a
# whole build is there.
reuse_cache() {
  if [ "${3:-}" = --prefix ]; then
    echo "$1"
    exit 0
  fi
  if [ -f "$1/.complete" ]; then
    echo "$2: reusing $1" >&2
    echo "$1"
    exit 0
  fi
}

# amd64_only WHAT: fails, saying why, on a machine other than amd64: Debian's
# Wine runs x86-64 Windows programs only there.
amd64_only() {
  local arch
  arch=$(dpkg --print-architecture)
  [ "$arch" != amd64 ] || return 0
  echo "$1 needs an amd64 machine: Debian's Wine runs x86-64 Windows programs only there, and this one is $arch." >&2
  return 1
}

# The editor's Windows build (scripts/windows-editor-*.sh): its folder, the
# release files' folder, and the Qt Test suites cross-built and run under Wine.
windows_gui_build=$orlen2_root/build-windows-gui
# shellcheck disable=SC2034 # used by the scripts that source this file
windows_gui_dist=$windows_gui_build/dist
# shellcheck disable=SC2034
windows_gui_suites=(test_editor test_conversions test_process test_history test_formats test_binary_file test_format_mednafen
  test_format_mesen test_format_retroarch test_live)

# Wine as Debian installs it (wine64 may be off the PATH).
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# wine_prefix DIR: a Wine of its own in DIR: no menu entries, no add-on
# downloads, names on command lines read as UTF-8, one server kept up for
# all the runs (ended by end_wine).
wine_prefix() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
  export LC_ALL=C.UTF-8
  mkdir -p "$WINEPREFIX"
  # A server left up for the prefix (an earlier run's, or one's own wine)
  # serves this run too; wineserver then ends at once with status 2.
  "$wineserver" -p || [ $? -eq 2 ]
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== Creating the Wine prefix (once) =="
    "$wine" wineboot -i >/dev/null 2>&1
  fi
}
end_wine() { "$wineserver" -k 2>/dev/null || true; }

# private_display: starts Xvfb on a free display, exports DISPLAY and sets
# xvfb to its process (for the caller's trap).
private_display() {
  local n
  # Free by its lock file, its socket and its abstract socket: in a chroot
  # (scripts/fresh-debian.sh) /tmp is the root's own, but the abstract
  # sockets, which X clients try first, are this machine's.
  for n in $(seq 90 199); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix ||
      break
  done
  local log
  log=$(mktemp)
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$log" 2>&1 &
  xvfb=$!
  export DISPLAY=:$n
  for _ in $(seq 50); do
    if xdpyinfo >/dev/null 2>&1; then
      rm -f "$log"
      return 0
    fi
    kill -0 "$xvfb" 2>/dev/null || break # Xvfb ended: no use waiting
    sleep 0.1
  done
  # Say why here, not later as "no editor window".
  if kill -0 "$xvfb" 2>/dev/null; then
    echo "private_display: Xvfb on :$n did not answer within 5 s" >&2
  else
    echo "private_display: Xvfb on :$n ended: $(tail -n 3 "$log" | tr '\n' ' ')" >&2
  fi
  rm -f "$log"
  return 1
}

# version_record EXE NAME: whether a Windows program's version record says
# the project's version (project_version, 1.0.0.0), shows it as the
# programs do (display_version, 1.00), has the internal name NAME and the
# file name NAME.exe (NAME "-": any), and names the maker and the copyright
# line as the Linux metadata and LICENSE do.
version_record() {
  python3 - "$1" "$2" "$orlen2_root/packaging/org.example.orlen2_editor.metainfo.xml" "$orlen2_root/LICENSE" \
    "$(project_version)" "$(display_version)" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
fixed = data.find(struct.pack("<I", 0xFEEF04BD))
assert fixed > 0, "no VS_FIXEDFILEINFO"
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, fixed + 8)
numbers = [int(n) for n in (sys.argv[5].split(".") + ["0"] * 4)[:4]]
wanted = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
assert (file_ms, file_ls) == wanted and (product_ms, product_ls) == wanted, f"version is not {sys.argv[5]}"
table = data.find("StringFileInfo".encode("utf-16-le"))
assert table > 0, "no StringFileInfo"
def value(key):  # a String entry: its key, padding to 32 bits, its value; all UTF-16
    at = data.find(key.encode("utf-16-le") + b"\0\0", table) + 2 * len(key) + 2
    at += -at % 4
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le")
import re
name = sys.argv[2]
maker = re.search(r"<developer_name>(.*)</developer_name>", open(sys.argv[3]).read()).group(1)
copyright = next(line.strip() for line in open(sys.argv[4]) if line.startswith("Copyright"))
expected = [("FileVersion", sys.argv[6]), ("ProductVersion", sys.argv[6]), ("CompanyName", maker),
            ("LegalCopyright", copyright)]
if name != "-":
    expected += [("InternalName", name), ("OriginalFilename", name + ".exe")]
for key, wanted in expected:
    assert value(key) == wanted, f"{key} is {value(key)!r}, not {wanted!r}"
EOF
}

# Test cases, a line each, and the count at the end (finish_cases).
passed=0
failed=0
why=
pass() {
  printf 'ok    %s\n' "$1"
  passed=$((passed + 1))
}
fail() {
  printf 'FAIL  %s\n' "$1"
  [ -z "${2:-}" ] || printf '      %s\n' "$2"
  failed=$((failed + 1))
}
# check NAME COMMAND...: one case, passed when the command succeeds; a
# failing command may leave its reason in `why`.
check() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name" "${why:-}"; fi
  why=
}
finish_cases() {
  echo "== $passed passed, $failed failed =="
  [ "$failed" -eq 0 ]
}

# The project's version, from the one place it is written (the project()
# line of CMakeLists.txt): "1.0.0.0", and as the programs print it, "1.00".
project_version() { sed -nE 's/^project\(.* VERSION ([0-9.]+) .*/\1/p' "$orlen2_root/CMakeLists.txt"; }
display_version() {
  local major minor
  IFS=. read -r major minor _ <<<"$(project_version)"
  printf '%d.%02d\n' "$major" "$minor"
}
# The version in the windows' captions: "1.0" ("v1.0" in the title).
caption_version() {
  local major minor
  IFS=. read -r major minor _ <<<"$(project_version)"
  printf '%d.%d\n' "$major" "$minor"
}
# The editor's window title ends so: " - Orlen 2 Save State Editor v1.0".
editor_caption() { printf 'Orlen 2 Save State Editor v%s\n' "$(caption_version)"; }
