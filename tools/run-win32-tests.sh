#!/usr/bin/env bash
# Cross-compiles the Win32 layer's tests with MinGW-w64 and runs them under Wine, in a throw-away
# Wine prefix inside the build folder (the first Wine start takes about 15 seconds).
# Usage: tools/run-win32-tests.sh [build folder, default build-win32]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-win32}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S tests/win32 -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"

wine=$(command -v wine64 || command -v wine)
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Every run starts from an empty scratch folder; Wine reaches it through its Z: drive.
scratch="$build/scratch"
rm -rf "$scratch"
mkdir -p "$scratch/link-target" "$scratch/walk" "$scratch/walk-link-target" "$scratch/tree" \
  "$scratch/tree-link-target" "$scratch/plant"
# Wine cannot make a junction itself, but it shows a Unix link to a folder as a reparse point.
ln -s "$scratch/link-target" "$scratch/linked-folder"
# A link inside a folder that is walked, whose target must survive the walk, and files with two
# names (hard links), which Wine reports with their Unix link count.
echo "must survive" >"$scratch/walk-link-target/keep.txt"
ln -s "$scratch/walk-link-target" "$scratch/walk/linked-folder"
echo "other name" >"$scratch/kept-elsewhere.txt"
ln "$scratch/kept-elsewhere.txt" "$scratch/walk/hard-linked.txt"
# The same for the uninstall's deletion walk.
echo "must survive" >"$scratch/tree-link-target/keep.txt"
ln -s "$scratch/tree-link-target" "$scratch/tree/linked-folder"
# A DLL planted in a folder the loader must not search once Setup limits it.
cp "$build/planted/orvak_planted.dll" "$scratch/plant/"
echo "two names" >"$scratch/two-names.txt"
ln "$scratch/two-names.txt" "$scratch/two-names-too.txt"
to_windows() { printf 'Z:%s' "${1//\//\\}"; }

status=0
"$wine" "$build/tst_win32_layer.exe" "$(to_windows "$scratch")" \
  "$(to_windows "$scratch/linked-folder")" || status=$?
"$wine"server -k 2>/dev/null || true
rm -rf "$scratch"
exit "$status"
