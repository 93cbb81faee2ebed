#!/usr/bin/env bash
# Cross-builds the editor for 64-bit Windows against the static Qt that
# scripts/windows-qt.sh builds from Debian's source, proves it under Wine
# on a private X server, and leaves the release files in
# build-windows-gui/dist/:
#   Orlen 2 Editor.exe                     static, stripped, icon and version record
#   orlen2-state.exe                       the command-line tool, the same way
#   orlen2-editor-1.00-setup.exe           the installer (per user, no administrator)
#   orlen2-editor-1.00-win64.zip           both programs, the licence, a read-me
#
#   bash scripts/windows-editor.sh [LINUX_BUILD]
#
# LINUX_BUILD is the Linux build folder whose editor and tool the Windows
# programs are compared with (default build/, built here when missing).
# Three steps, each a script of its own that may be run again alone:
#   windows-editor-build.sh LINUX_BUILD  Qt for Windows (windows-qt.sh, cached), the
#                                        programs and the window suites cross-built,
#                                        the Linux programs to compare with
#   windows-editor-pack.sh               the release files in dist/
#   windows-editor-cases.sh LINUX_BUILD  the cases under Wine (an amd64 machine only)
# The cases, one line each, then a count; exits non-zero when one fails:
#   - the programs import only Windows' own DLLs;
#   - the window suites (Qt Test) under Wine;
#   - the real window under Wine, a state named outside ASCII given as its
#     argument, values typed with real key events and saved with Ctrl+S:
#     the file then holds the bytes the Linux editor writes for the same keys
#     (a Nesticle state and a compressed FCEUX state); and a state chosen in
#     the Windows Open dialog;
#   - the window's title naming the file and its format, or the running
#     game in RetroArch; the editor's --help and /?;
#   - the portable copy from the ZIP keeping its settings beside it;
#   - the installer's title, run silently, the installed editor started, the
#     registry's uninstaller and "Open with" entries (every extension of the
#     table the Open dialog is made from, no default changed), the
#     uninstaller refusing while the editor runs, and, once it is closed,
#     leaving no file or key behind.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(realpath -m "${1:-build}")
source scripts/common.sh
# Said before a build that would be of no use here.
amd64_only "The editor's cases under Wine"

bash scripts/windows-editor-build.sh "$linux_build"
bash scripts/windows-editor-pack.sh
bash scripts/windows-editor-cases.sh "$linux_build"
