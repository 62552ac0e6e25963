#!/usr/bin/env bash
# Runs the Windows program under Wine: the product's Qt Test suites with Windows branches
# (windows-cross-tests preset), the release ZIP's OrvakProxySetup.exe unattended (install, upgrade,
# reinstall, failed upgrades put back, the lock, bad command lines, a failing script, the
# uninstall and failed ones run again, a run's records and --status), the release MSI with that Setup under msiexec, and its wizard under
# Xvfb, each in a fresh Wine prefix inside its build folder with stand-ins for powershell.exe,
# sc.exe, net and taskkill. Reuses the Qt-for-Windows cache and the release build.
# Jobs: ORVAK_JOBS (default: the number of processors).
# Usage: tools/run-windows-tests.sh [build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
out=$build/wine-tests
mkdir -p "$out"

cmake -S tests/windows/standins -B "$out/standins" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out/standins" >/dev/null

jobs=${ORVAK_JOBS:-$(nproc)}
status=0
echo "=== windows: the Qt Test suites with Windows branches under Wine"
ORVAK_QT_WINDOWS_PREFIX=$(tools/build-qt-windows.sh | tail -n 1)
export ORVAK_QT_WINDOWS_PREFIX
cmake --preset windows-cross-tests >/dev/null
cmake --build --preset windows-cross-tests -j "$jobs"
# A fresh prefix for the suites: the emulator replaces one older than this stamp.
touch build-windows-tests/wine-suites/run-stamp
ctest --preset windows-cross-tests -j "$jobs" || status=1

zip=$(ORVAK_JOBS=$jobs tools/build-windows-release.sh | tail -n 1)
rm -rf "$out/program"
mkdir -p "$out/program"
unzip -q "$zip" -d "$out/program"
program=$(dirname "$(find "$out/program" -name OrvakProxySetup.exe | head -n 1)")

echo "=== windows: the release ZIP's Setup unattended under Wine ($zip)"
tests/windows/setup_end_to_end.sh "$program" "$out/standins" "$out/end-to-end" || status=1
echo "=== windows: the release MSI with its Setup under Wine's msiexec"
tests/windows/msi_setup_under_wine.sh "${zip%-win64.zip}-x64.msi" "$out/standins" "$out/msi" ||
  status=1
echo "=== windows: the wizard under Xvfb and Wine"
tests/windows/wizard_under_wine.sh "$program" "$out/standins" "$out/wizard" || status=1
exit "$status"
