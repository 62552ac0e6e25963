# Sourced by the packaging tests under Wine: builds tests/packaging/wine (the launcher and the
# stand-ins) into the build folder given as $1 (default build-packaging-wine) and sets $root,
# $build, $wine and to_windows. The caller sets WINEPREFIX.
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
root=$(pwd)
build=${1:-build-packaging-wine}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S tests/packaging/wine -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! log=$(cmake --build "$build" -j 4 2>&1); then
  echo "$log"
  exit 1
fi

wine=$(command -v wine64 || command -v wine)
to_windows() { printf 'Z:%s' "${1//\//\\}"; }
