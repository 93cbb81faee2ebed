#!/usr/bin/env bash
# Installs, with apt-get, whatever this Debian 12 machine lacks to build and
# run the editor ("run"), or to build and run every test and benchmark
# ("test", the default). Run as root, or as a user who may use sudo.
set -euo pipefail

run_packages=(
  build-essential cmake qt6-base-dev qt6-base-dev-tools libgl-dev # the build
  zlib1g-dev                                                      # compressed save states
  nlohmann-json3-dev                                              # the tool's JSON output
  python3                                                         # icon conversion at build time
  fonts-liberation fonts-dejavu-core                              # the windows' fonts
  qt6-wayland                                                     # for Wayland desktops without X11
)
test_packages=(
  clang libclang-rt-14-dev                 # fuzzing
  clang-format                             # the code style check
  desktop-file-utils appstream dpkg-dev    # install and package checks
  lintian                                  #   (Debian's own, on the package),
  shared-mime-info xdg-utils               #   the save-state types
  libfile-mimeinfo-perl                    #   (xdg-mime reads them with mimetype)
  at-spi2-core python3-pyatspi dbus-daemon # what a screen reader hears (AT-SPI)
  groff-base                               # the manual pages' check
  xxd hyperfine time valgrind              # benchmarks (bench/)
  strace                                   # the save's kill and failure points
  dosfstools fusefat                       # saves on a FAT memory card (an image through FUSE)
  fceux xvfb                               # round trips through the real emulators:
  retroarch libretro-nestopia              #   FCEUX, RetroArch's Nestopia core,
  mednafen xdotool                         #   Mednafen, and Nestopia, which needs an X
  nestopia tigervnc-standalone-server      #   server with a real refresh rate
  g++-mingw-w64-x86-64-posix wine64        # the Windows build of orlen2-state,
  libz-mingw-w64-dev binutils-mingw-w64-x86-64 #  tested under Wine, and the editor's
  ninja-build nsis x11-utils xclip         #   Windows build (Qt from source), installer and Wine cases
  emscripten nodejs dpkg-dev               # the editor in a browser: the core in WebAssembly, its node tests,
  chromium chromium-driver python3-selenium #   the page in headless Chromium,
  firefox-esr webkit2gtk-driver            #   Firefox (WebDriver BiDi) and WebKitGTK (WebKitWebDriver)
)

packages=("${run_packages[@]}")
[ "${1:-test}" = run ] || packages+=("${test_packages[@]}")

source "$(dirname "$0")/common.sh"
install_missing "${packages[@]}"
