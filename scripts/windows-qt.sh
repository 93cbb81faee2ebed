#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian's own source of qt6-base, the
# same version as the Linux build's Qt, with Debian's MinGW-w64 compilers,
# and installs it into a cache outside the work tree:
#
#   bash scripts/windows-qt.sh            prints the Qt prefix on its last line
#   bash scripts/windows-qt.sh --prefix   only names it, building nothing
#
# The cache is ${ORLEN2_CACHE:-$HOME/.cache/orlen2}/qt-VERSION-mingw-KEY,
# KEY a hash of the version built and this script's options, so a build is
# reused until either changes; the source is fetched anew on every run all
# the same (a few seconds). A static Qt Core, Gui, Widgets and Test with
# the Windows and offscreen platform plugins and the Windows styles; the
# libraries Qt keeps in its own source (zlib, libpng, freetype, harfbuzz,
# pcre2, double-conversion) are built in, so nothing else is needed.
# About 55 minutes of processor time: half an hour on two idle cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

# What the source and the build need; deb-src is Debian's own archive,
# described the same way as the binary one.
packages=(dpkg-dev cmake ninja-build perl python3 qt6-base-dev qt6-base-dev-tools
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
source scripts/common.sh
install_missing "${packages[@]}"

installed=$(dpkg-query -W -f='${Version}' qt6-base-dev) # e.g. 6.4.2+dfsg-10
upstream=$(upstream_of "$installed")
upstream=${upstream%%+*}

# The configure options; any change to them, or to the toolchain file's
# contents (not where the work tree lies), makes a new cache. Besides what
# Windows lacks and what the two programs never use (SQL, network, printing,
# XML, OpenGL), the widgets, dialogs, documents, pictures and calendars that
# neither the window, Qt's own file and message dialogs, nor the suites need
# are left out: less to compile, the same programs. (QInputDialog stays: the
# WindowsVista style includes its header whatever the features say. Direct2D
# stays: without it Qt 6.4 leaves out the DirectWrite font database that
# the Windows platform plugin still calls, and the editor does not link.)
options=(
  -xplatform win32-g++ -qt-host-path /usr -static -release -optimize-size -strip
  -nomake tests -nomake examples -no-opengl -no-dbus -no-icu -no-glib
  -qt-zlib -qt-libpng -no-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre -qt-doubleconversion
  -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-xml
  -no-feature-concurrent -no-feature-vulkan -no-feature-testlib_selfcover
  -no-feature-tabletevent # Debian's source leaves out wintab.h, which pen tablets need
  -no-feature-graphicsview -no-feature-calendarwidget -no-feature-mdiarea -no-feature-dial
  -no-feature-lcdnumber -no-feature-splashscreen -no-feature-syntaxhighlighter -no-feature-textbrowser
  -no-feature-undocommand -no-feature-wizard -no-feature-toolbox -no-feature-columnview
  -no-feature-datawidgetmapper -no-feature-keysequenceedit -no-feature-fontcombobox -no-feature-fontdialog
  -no-feature-colordialog -no-feature-errormessage -no-feature-tablewidget
  -no-feature-pdf -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
  -no-feature-movie -no-feature-gif -no-feature-systemtrayicon -no-feature-sessionmanager
  -no-feature-jalalicalendar -no-feature-hijricalendar -no-feature-islamiccivilcalendar
)
toolchain_sum=$(sha256sum <"$root/cmake/mingw-w64.cmake")
prefix_for() { echo "$orlen2_cache/qt-$upstream-mingw-$(cache_key "$1" "${options[@]}" "$toolchain_sum")"; }
if [ "${1:-}" = --prefix ]; then
  reuse_cache "$(prefix_for "$installed")" "" --prefix
fi

# The source is fetched anew on every run, even when the build is cached,
# so that a run proves what a new machine can still download.
work=$orlen2_cache/qt-$upstream-mingw-build
fetched=$(mktemp -d)
trap 'rm -rf "$fetched"' EXIT
debian_source qt6-base "$installed" "$fetched"
if [ "$source_version" != "$installed" ]; then
  echo "WARNING: the Windows programs get Qt $source_version, which lacks what Debian's $installed changed:" >&2
  source_gap qt6-base libqt6core6 "$installed" "$source_version" >&2
  echo "WARNING: see the README (Qt for Windows) before releasing a Windows build." >&2
fi
prefix=$(prefix_for "$source_version")
reuse_cache "$prefix" "Qt $source_version for Windows"

mkdir -p "$work"
started=$(date +%s)

# The source: Debian's package, unpacked with Debian's patches applied.
source_dir=$work/source
rm -rf "$source_dir"
dpkg-source -x "$source_dsc" "$source_dir" >&2
echo "Qt source: $source_dir" >&2

build=$work/build
rm -rf "$build" "$prefix"
mkdir -p "$build"
cd "$build"
"$source_dir/configure" -prefix "$prefix" "${options[@]}" -- \
  -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DORLEN2_NO_WINE=ON >configure.log 2>&1 || {
  tail -n 40 configure.log >&2
  exit 1
}
cmake --build . --parallel "$jobs" >build.log 2>&1 || {
  tail -n 40 build.log >&2
  exit 1
}
cmake --install . >install.log 2>&1
minutes=$((($(date +%s) - started + 59) / 60))
echo "$minutes" >"$prefix/.build-minutes"
touch "$prefix/.complete"
cd "$root"
rm -rf "$build"
echo "Qt $upstream for Windows built in $minutes minutes: $prefix" >&2
echo "$prefix"
