#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and this
# Debian 12 machine lacks. Run as root, or as a user who may use sudo.
set -euo pipefail

packages=(
  build-essential cmake qt6-base-dev qt6-base-dev-tools libgl-dev # build
  python3                                                         # icon conversion at build time
  fonts-liberation fonts-dejavu-core                              # the windows' fonts
  xvfb xauth                                                      # a display for the run command when none is there
  clang libclang-rt-14-dev                                        # fuzzing and sanitizers
  xxd hyperfine time                                              # benchmarks
  clang-format                                                    # the code style check
  desktop-file-utils appstream dpkg-dev file imagemagick          # install and package checks, screenshots
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
