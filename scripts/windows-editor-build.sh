#!/usr/bin/env bash
# The editor's Windows build, the first step of scripts/windows-editor.sh:
# Qt for Windows (scripts/windows-qt.sh, built once and cached), then the
# editor, the tool and the window suites cross-built in build-windows-gui/,
# and the Linux programs the cases compare with, and the installer's "Open
# with" list, in LINUX_BUILD (built there when missing).
#
#   bash scripts/windows-editor-build.sh LINUX_BUILD
#
# Runs on any Debian machine with MinGW-w64: only the Wine cases need amd64.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/common.sh
build=$windows_gui_build
jobs=${JOBS:-$(nproc)}
linux_build=$(realpath -m "$1")
install_missing cmake ninja-build python3 dpkg-dev binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix \
  libz-mingw-w64-dev qt6-base-dev zlib1g-dev nlohmann-json3-dev

echo "== Qt for Windows =="
qt=$(bash scripts/windows-qt.sh | tail -n 1)

echo "== Cross-building the editor in build-windows-gui/ =="
# Qt's own toolchain file adds its prefix to where packages are looked
# for, then loads the project's. A build folder made with another Qt is
# configured anew.
mkdir -p "$build"
if [ -f "$build/CMakeCache.txt" ] && ! grep -qE "^CMAKE_TOOLCHAIN_FILE:[A-Z]+=$qt/" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
  -DORLEN2_WERROR=ON >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log"
  exit 1
}
cmake --build "$build" -j"$jobs" --target orlen2-editor orlen2-state startup_bench "${windows_gui_suites[@]}"

if [ ! -x "$linux_build/src/editor/orlen2-editor" ] || [ ! -x "$linux_build/src/cli/orlen2-state" ]; then
  echo "== Building the Linux editor to compare with, in $linux_build =="
  cmake -S . -B "$linux_build" >/dev/null
  cmake --build "$linux_build" -j"$jobs" --target orlen2-editor orlen2-state
fi
# The installer's "Open with" list, from the table of the emulators' names
# for their states, by a program of this machine.
cmake --build "$linux_build" -j"$jobs" --target orlen2-open-with
"$linux_build/packaging/orlen2-open-with" >"$build/open-with.nsh"

