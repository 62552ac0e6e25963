#!/usr/bin/env bash
# Builds the Windows release from Linux and prints the path of OrvakProxySetup-<version>-win64.zip
# as the last line of standard output (everything else goes to stderr). Qt for Windows comes from
# tools/build-qt-windows.sh (built once per machine); the windows-cross preset builds the program
# and the ZIP, and its test checks the ZIP against the program's imports.
# The vendor's binaries: ORVAK_VENDOR_BIN_DIR (then ORVAK_SCRIPT_SIGN_COMMAND is required too, as
# for any release); without it the ZIP carries development stand-ins and must not ship.
# Jobs: ORVAK_JOBS (default: the number of processors); for Qt ORVAK_QT_JOBS (at most 10).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ORVAK_JOBS:-$(nproc)}
# Qt's first build: at most 10 jobs, fewer on a smaller machine.
cores=$(nproc)
export ORVAK_QT_JOBS=${ORVAK_QT_JOBS:-$((cores < 10 ? cores : 10))}
ORVAK_QT_WINDOWS_PREFIX=$(tools/build-qt-windows.sh | tail -n 1)
export ORVAK_QT_WINDOWS_PREFIX

options=()
if [ -n "${ORVAK_VENDOR_BIN_DIR:-}" ]; then
  options+=(-DORVAK_RELEASE=ON "-DORVAK_VENDOR_BIN_DIR=$ORVAK_VENDOR_BIN_DIR"
    "-DORVAK_SCRIPT_SIGN_COMMAND=${ORVAK_SCRIPT_SIGN_COMMAND:-}")
else
  echo "build-windows-release: ORVAK_VENDOR_BIN_DIR is not set: the ZIP carries development" \
    "stand-ins for sipproxy.exe and nssm.exe and must not ship" >&2
fi

cmake --preset windows-cross "${options[@]}" >&2
cmake --build --preset windows-cross -j "$jobs" >&2
ctest --preset windows-cross >&2

version=$(sed -n 's/^project(OrvakProxySetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip="$(pwd)/build-windows/OrvakProxySetup-$version-win64.zip"
test -f "$zip"
echo "$zip"
