#!/usr/bin/env bash
# Runs the Windows program under Wine: the release ZIP's OrvakProxySetup.exe unattended (install,
# upgrade, reinstall, the lock, bad command lines, a failing script, the uninstall) and its wizard
# under Xvfb, each in a fresh Wine prefix inside the build folder with stand-ins for
# powershell.exe, sc.exe, net and taskkill. Reuses the Qt-for-Windows cache and the release build.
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

zip=$(tools/build-windows-release.sh | tail -n 1)
rm -rf "$out/program"
mkdir -p "$out/program"
unzip -q "$zip" -d "$out/program"
program=$(dirname "$(find "$out/program" -name OrvakProxySetup.exe | head -n 1)")

status=0
echo "=== windows: the release ZIP's Setup unattended under Wine ($zip)"
tests/windows/setup_end_to_end.sh "$program" "$out/standins" "$out/end-to-end" || status=1
echo "=== windows: the wizard under Xvfb and Wine"
tests/windows/wizard_under_wine.sh "$program" "$out/standins" "$out/wizard" || status=1
exit "$status"
