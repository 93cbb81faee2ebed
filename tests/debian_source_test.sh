#!/usr/bin/env bash
# How the scripts fetch Debian's source of what they build (zlib for the
# browser, qt6-base for Windows): from Debian's archive only, every file
# checked against its .dsc, and, when the archive does not serve the
# installed version, the newest served version of the same upstream.
# Fetches zlib's source (a few hundred kilobytes) twice; the installed
# version itself is fetched by every run of scripts/web-zlib.sh.
#
#   bash tests/debian_source_test.sh
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Debian's version order and the upstream part, as dpkg reads them.
# ordered VERSION...: newest_first gives them back in reverse.
ordered() {
  local got
  got=$(printf '%s\n' "$@" | newest_first | tr '\n' ' ')
  [ "$got" = "$(printf '%s\n' "$@" | tac | tr '\n' ' ')" ] || why="got $got"
}
check "newest first: a security update after its release" ordered 1:1.2.13.dfsg-1 1:1.2.13.dfsg-1+deb12u1
check "newest first: ~ sorts before the release" ordered 6.4.2~rc1-1 6.4.2-1 6.4.2+dfsg-10 6.4.2+dfsg-10+deb12u1
check "newest first: revisions compare as numbers" ordered 1.0-2 1.0-9 1.0-10
upstream_is() {
  [ "$(upstream_of "$1")" = "$2" ] || why="upstream_of $1 is $(upstream_of "$1")"
}
check "upstream of an update with an epoch" upstream_is 1:1.2.13.dfsg-1+deb12u1 1.2.13.dfsg
check "upstream of a version with a + in it" upstream_is 6.4.2+dfsg-10 6.4.2+dfsg
check "upstream with a - in it" upstream_is 2.0-beta-3 2.0-beta

# What the version built lacks, from the installed package's changelog: a
# user's Debian 12 has it in /usr/share/doc, an image may leave it out.
changelog_with() { # changelog_with DIR VERSION...: a gzipped changelog, newest first
  local dir=$1 v
  shift
  mkdir -p "$dir"
  for v in "$@"; do
    printf 'zlib (%s) bookworm; urgency=medium\n\n  * The change of %s.\n\n -- A Maintainer <maintainer@example.org>  Sat, 05 Nov 2022 12:24:46 +0000\n\n' "$v" "$v"
  done | gzip -n >"$dir/changelog.Debian.gz"
}
gap_is() { # gap_is DOC BUILT EXPECTED: source_gap's output, and its status 0
  local out
  out=$(debian_doc=$1 source_gap zlib zlib1g 1:1.2.13.dfsg-1+deb12u1 "$2" 2>&1) || { why="status $?: $out"; return 1; }
  [ "$out" = "$3" ] || why="said: $out"
}
changelog_with "$work/doc/zlib1g" 1:1.2.13.dfsg-1+deb12u1 1:1.2.13.dfsg-1 1:1.2.11.dfsg-4
check "the changelog's entries after the version built, and only those" gap_is "$work/doc" 1:1.2.13.dfsg-1 \
  "  zlib (1:1.2.13.dfsg-1+deb12u1) bookworm; urgency=medium
    * The change of 1:1.2.13.dfsg-1+deb12u1."
check "a changelog whose every entry the version built has" gap_is "$work/doc" 1:1.2.13.dfsg-1+deb12u1 \
  "  (the changelog names no change after 1:1.2.13.dfsg-1+deb12u1)"
check "no changelog (an image without /usr/share/doc)" gap_is "$work/none" 1:1.2.13.dfsg-1 \
  "  (no changelog in $work/none/zlib1g)"
unreadable_changelog() {
  local out
  mkdir -p "$work/bad/zlib1g"
  echo "not a changelog" | gzip -n >"$work/bad/zlib1g/changelog.Debian.gz"
  if out=$(debian_doc=$work/bad source_gap zlib zlib1g 1:1.2.13.dfsg-1+deb12u1 1:1.2.13.dfsg-1 2>&1); then
    why="passed, saying: $out"
    return 1
  fi
  grep -q "could not read $work/bad/zlib1g/changelog.Debian.gz" <<<"$out" || why="said: $out"
}
check "a changelog that cannot be read fails, saying which" unreadable_changelog
# The installed package's own changelog, where this machine has one: read
# to its end whatever the version built.
installed_changelog() {
  local out
  [ -f /usr/share/doc/zlib1g/changelog.Debian.gz ] || return 0
  out=$(source_gap zlib zlib1g "$(dpkg-query -W -f='${Version}' zlib1g)" 1:1.2.11.dfsg-1 2>&1) || { why="status $?: $out"; return 1; }
  grep -q '^  zlib (1:1.2.13' <<<"$out" || why="said: $out"
}
check "the installed zlib1g's changelog, where there is one" installed_changelog
# A run stopped by a failing command says which command, in one line.
says_why_it_stopped() {
  local out
  out=$(bash -c 'set -euo pipefail; source scripts/common.sh; f() { false; }; f; echo after' 2>&1) && { why="went on: $out"; return 1; }
  grep -qE '^bash:[0-9]+: stopped: "false" failed with status 1$' <<<"$out" || why="said: $out"
}
check "a command that ends a run says so in one line" says_why_it_stopped

installed=$(dpkg-query -W -f='${Version}' zlib1g-dev)
upstream=$(upstream_of "$installed")

# A version the archive does not serve: the newest served one of the same
# upstream is fetched, checked, and named in one line.
falls_back() {
  local log=$work/log
  debian_source zlib "${upstream}-1+unserved1" "$work/fallback" 2>"$log" || {
    why=$(tail -n 3 "$log")
    return 1
  }
  [ "$(upstream_of "$source_version")" = "$upstream" ] || why="fetched $source_version, another upstream"
  [ "$(grep -c "zlib: building Debian's $source_version: the archive does not serve the installed ${upstream}-1+unserved1" "$log")" = 1 ] ||
    why="no line says which version was built and why: $(cat "$log")"
  [ -f "$source_dsc" ] && check_against_dsc "$source_dsc" || why="the files fetched do not match their .dsc"
  [ -z "$why" ]
}
check "an unserved version of zlib falls back to the same upstream" falls_back

# Another upstream is never taken in its place.
refuses_other_upstream() {
  if debian_source zlib "1:0.0.1-1" "$work/other" 2>"$work/log"; then
    why="fetched $source_version for upstream 0.0.1"
    return 1
  fi
  grep -q "serves no source of upstream version 0.0.1" "$work/log" || why=$(cat "$work/log")
  [ -z "$why" ] && [ -z "$(ls -A "$work/other")" ] || { why=${why:-"files were left: $(ls "$work/other")"}; return 1; }
}
check "a version whose upstream the archive lacks fails, fetching nothing" refuses_other_upstream

# A file changed after the download is caught by the .dsc's SHA-256.
catches_changed_file() {
  local tarball dsc
  cp -r "$work/fallback" "$work/changed"
  tarball=$(ls "$work/changed"/*.orig.tar.*)
  dsc=$(ls "$work/changed"/*.dsc)
  printf 'x' | dd of="$tarball" bs=1 seek=100 conv=notrunc status=none
  if check_against_dsc "$dsc" 2>"$work/log"; then
    why="a changed tarball passed"
    return 1
  fi
  grep -q "$(basename "$tarball") does not match its SHA-256 or size" "$work/log" || { why=$(cat "$work/log"); return 1; }
  rm "$tarball"
  check_against_dsc "$dsc" 2>"$work/log" && { why="a missing tarball passed"; return 1; }
  grep -q "$(basename "$tarball") is missing" "$work/log" || { why=$(cat "$work/log"); return 1; }
}
check "a file that does not match its .dsc, or is missing, is caught" catches_changed_file

finish_cases
