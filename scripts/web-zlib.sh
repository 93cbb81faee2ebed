#!/usr/bin/env bash
# Builds zlib for WebAssembly from Debian's own source of zlib, the same
# version as the Linux build's, with Debian's emscripten, and installs it
# into a cache outside the work tree (emscripten's own "ports" would
# download it from elsewhere):
#
#   bash scripts/web-zlib.sh            prints the zlib prefix on its last line
#   bash scripts/web-zlib.sh --prefix   only names it, building nothing
#
# The cache is ${ORLEN2_CACHE:-$HOME/.cache/orlen2}/zlib-VERSION-wasm-KEY,
# KEY a hash of the source's version, the compiler's version and the flags,
# so a build is reused until one of them changes. Only the deflate and
# inflate code goes in (no gz* file functions: the program reads no file
# through zlib). A few seconds to build; a reused cache takes none.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/common.sh
install_missing dpkg-dev emscripten zlib1g-dev binutils python3

# zlib_gap_in_code BUILT: where the code of Debian's
# installed zlib differs from BUILT's, read off the two versions' libraries
# (the installed one, and BUILT's binary package), each piece named with the
# source file that holds it, whether the page's build compiles that file,
# and whether the page's core calls the function.
zlib_gap_in_code() {
  local dir piece name file what files=" ${sources[*]} "
  dir=$(mktemp -d)
  if ! (cd "$dir" && apt-get download "zlib1g=$1" && dpkg-deb -x zlib1g_*.deb old) >/dev/null 2>&1; then
    echo "  (the archive does not serve zlib1g $1 either: its code cannot be compared)"
    rm -rf "$dir"
    return
  fi
  dpkg-source -x "$source_dsc" "$dir/source" >/dev/null 2>&1
  while read -r piece; do
    what=
    for name in ${piece#between }; do
      file=$(grep -lE "ZEXPORT(VA)? +$name *\(" "$dir"/source/*.c | head -n 1)
      file=${file##*/}
      if [ -z "$file" ]; then
        what+=" $name (not found in the source)"
      elif [[ $files != *" $file "* ]]; then
        what+=" $name ($file, not built for the page)"
      elif grep -rqw "$name" src/; then
        what+=" $name ($file, built for the page, and the page's core calls it)"
      else
        what+=" $name ($file, built for the page; the page's core does not call it)"
      fi
    done
    case $piece in
      between*) echo "  internal code changed, between:$what" ;;
      *) echo "  changed:$what" ;;
    esac
  done < <(python3 scripts/changed-functions.py "$dir"/old/lib/*/libz.so.1.* "$(dpkg -L zlib1g | grep -m1 '/libz\.so\.1\.')")
  rm -rf "$dir"
}

installed=$(dpkg-query -W -f='${Version}' zlib1g-dev) # e.g. 1:1.2.13.dfsg-1
upstream=$(upstream_of "$installed")
upstream=${upstream%%.dfsg*}

flags=(-O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -fPIC)
sources=(adler32.c compress.c crc32.c deflate.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c)
prefix_for() { echo "$orlen2_cache/zlib-$upstream-wasm-$(cache_key "$1" "$(em++ --version | sed -n 1p)" "${flags[@]}" "${sources[@]}")"; }
if [ "${1:-}" = --prefix ]; then
  reuse_cache "$(prefix_for "$installed")" "" --prefix
fi

# The source is fetched anew on every run, even when the build is cached,
# so that a run proves what a new machine can still download.
fetched=$(mktemp -d)
trap 'rm -rf "$fetched"' EXIT
debian_source zlib "$installed" "$fetched"
if [ "$source_version" != "$installed" ]; then
  echo "zlib $source_version lacks what Debian's $installed changed:" >&2
  source_gap zlib zlib1g "$installed" "$source_version" >&2
  zlib_gap_in_code "$source_version" >&2
fi
prefix=$(prefix_for "$source_version")
reuse_cache "$prefix" "zlib $source_version for WebAssembly"

work=$orlen2_cache/zlib-$upstream-wasm-build
rm -rf "$work" "$prefix"
mkdir -p "$work"
started=$(date +%s)

# The source: Debian's package, unpacked with Debian's patches applied.
dpkg-source -x "$source_dsc" "$work/source" >&2

# emscripten keeps its compiled system libraries in a cache of its own,
# which Debian's package ships read-only: nothing here may need a new one.
mkdir -p "$prefix/include" "$prefix/lib" "$work/objects"
for file in "${sources[@]}"; do
  emcc "${flags[@]}" -c "$work/source/$file" -o "$work/objects/${file%.c}.o"
done
emar rcs "$prefix/lib/libz.a" "$work/objects"/*.o
cp "$work/source/zlib.h" "$work/source/zconf.h" "$prefix/include/"
cp "$work/source/README" "$prefix/README.zlib"
echo "$(($(date +%s) - started))" >"$prefix/.build-seconds"
touch "$prefix/.complete"
rm -rf "$work"
echo "zlib $source_version for WebAssembly built in $(cat "$prefix/.build-seconds") seconds: $prefix" >&2
echo "$prefix"
