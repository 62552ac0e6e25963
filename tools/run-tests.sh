#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the wizard and runs the whole test suite twice:
# once in the normal build (warnings are errors) and once under AddressSanitizer + UBSan; then the
# Windows program, cross-compiled with MinGW-w64 against Qt for Windows (built from Debian's source
# once per machine, about half an hour on two cores the first time), and its release ZIP checked
# against the program's imports; the Windows program's own test suites and the release ZIP's
# program (unattended and its wizard) under Wine; last, the Win32 layer's tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh

jobs=$(nproc)
for preset in linux linux-asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --preset "$preset" -j "$jobs"
done

echo "=== windows: the Windows program and its release ZIP"
start=$(date +%s)
zip=$(ORVAK_JOBS="$jobs" tools/build-windows-release.sh | tail -n 1)
echo "=== windows: $zip ($(($(date +%s) - start)) s)"

start=$(date +%s)
ORVAK_JOBS="$jobs" tools/run-windows-tests.sh
echo "=== windows: under Wine in $(($(date +%s) - start)) s"

echo "=== win32: the Win32 layer under Wine"
tools/run-win32-tests.sh

echo "=== packaging: the console launcher and the MSI under Wine"
tests/packaging/launcher_under_wine.sh
tests/packaging/msi_under_wine.sh
