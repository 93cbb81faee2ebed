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
install_missing dpkg-dev emscripten zlib1g-dev

version=$(dpkg-query -W -f='${Version}' zlib1g-dev) # e.g. 1:1.2.13.dfsg-1
upstream=${version#*:}
upstream=${upstream%%.dfsg*}
upstream=${upstream%%-*}

flags=(-O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -fPIC)
sources=(adler32.c compress.c crc32.c deflate.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c)
prefix=$orlen2_cache/zlib-$upstream-wasm-$(cache_key "$version" "$(em++ --version | sed -n 1p)" "${flags[@]}" "${sources[@]}")
reuse_cache "$prefix" "zlib $upstream for WebAssembly" "${1:-}"

work=$orlen2_cache/zlib-$upstream-wasm-build
rm -rf "$work" "$prefix"
mkdir -p "$work"
started=$(date +%s)

# The source: Debian's package, unpacked with Debian's patches applied.
debian_source_archive
(cd "$work" && apt-get source --download-only "zlib=$version" >&2)
(cd "$work" && dpkg-source -x --no-check "zlib_${version#*:}.dsc" source >&2)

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
echo "zlib $upstream for WebAssembly built in $(cat "$prefix/.build-seconds") seconds: $prefix" >&2
echo "$prefix"
