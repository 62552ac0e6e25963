#!/usr/bin/env bash
# Builds the Windows release from Linux and prints the paths of OrvakProxySetup-<version>-x64.msi
# and, as the last line of standard output, OrvakProxySetup-<version>-win64.zip (everything else
# goes to stderr). Qt for Windows comes from tools/build-qt-windows.sh (built once per machine);
# the windows-cross preset builds the program and the ZIP, packaging/release.sh signs every
# program file, makes the MSI from the same folder, signs it and verifies every signature, and the
# preset's test checks the ZIP against the program's imports.
# The vendor's binaries: ORVAK_VENDOR_BIN_DIR; without it the ZIP carries development stand-ins
# and must not ship. Signing: ORVAK_SIGN_* (packaging/signing/sign-files.sh), required for a
# release; the payload scripts are signed with the same key before they are embedded
# (ORVAK_SCRIPT_SIGN_COMMAND, by default packaging/signing/sign-files.sh). Without ORVAK_SIGN_KEY
# and outside a release, a throw-away test certificate signs everything.
# Jobs: ORVAK_JOBS (default: the number of processors).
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
    "-DORVAK_SCRIPT_SIGN_COMMAND=${ORVAK_SCRIPT_SIGN_COMMAND:-$(pwd)/packaging/signing/sign-files.sh}")
else
  echo "build-windows-release: ORVAK_VENDOR_BIN_DIR is not set: the ZIP carries development" \
    "stand-ins for sipproxy.exe and nssm.exe and must not ship" >&2
fi

cmake --preset windows-cross "${options[@]}" >&2
cmake --build --preset windows-cross -j "$jobs" >&2

version=$(sed -n 's/^project(OrvakProxySetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
msi=$(packaging/release.sh build-windows "$version")
ctest --preset windows-cross >&2

zip="$(pwd)/build-windows/OrvakProxySetup-$version-win64.zip"
test -f "$zip"
test -f "$msi"
echo "$msi"
echo "$zip"
