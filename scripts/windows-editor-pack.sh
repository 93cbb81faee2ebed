#!/usr/bin/env bash
# The editor's release files for Windows, the second step of
# scripts/windows-editor.sh, from what scripts/windows-editor-build.sh
# built, in build-windows-gui/dist/: the two programs stripped, the ZIP of
# the portable copy and the installer.
#
#   bash scripts/windows-editor-pack.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/common.sh
build=$windows_gui_build
dist=$windows_gui_dist
version=$(display_version)
install_missing nsis binutils-mingw-w64-x86-64 cmake
triplet=x86_64-w64-mingw32

echo "== Packing the release files in build-windows-gui/dist/ =="
rm -rf "$dist"
mkdir -p "$dist"
editor_exe="$dist/Orlen 2 Editor.exe"
# (Qt's build rules put every program at the top of the build folder, where
# Windows would look for DLLs.)
"$triplet-strip" -o "$editor_exe" "$build/Orlen 2 Editor.exe"
"$triplet-strip" -o "$dist/orlen2-state.exe" "$build/orlen2-state.exe"
zip_dir=$build/zip/orlen2-editor-$version
rm -rf "$build/zip"
mkdir -p "$zip_dir"
cp "$editor_exe" "$dist/orlen2-state.exe" "$zip_dir/"
sed 's/$/\r/' LICENSE >"$zip_dir/LICENSE.txt"
sed -e "s/@ORLEN2_VERSION@/$version/" -e 's/$/\r/' packaging/windows/README.txt >"$zip_dir/README.txt"
# The marker that keeps the portable copy's settings beside it.
sed 's/$/\r/' packaging/windows/portable.txt >"$zip_dir/portable.txt"
(cd "$build/zip" && cmake -E tar cf "$dist/orlen2-editor-$version-win64.zip" --format=zip "orlen2-editor-$version")
size_kb=$(($(stat -c %s "$editor_exe") / 1024 + $(stat -c %s "$dist/orlen2-state.exe") / 1024))
makensis -V2 -DVERSION="$version" -DFILE_VERSION="$(project_version)" -DBUILD="$dist" -DSOURCE="$root" -DSIZE_KB="$size_kb" \
  -DOPEN_WITH="$build/open-with.nsh" -DOUTFILE="$dist/orlen2-editor-$version-setup.exe" packaging/windows/orlen2-editor.nsi
ls -l "$dist"

