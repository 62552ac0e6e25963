#!/usr/bin/env bash
# Builds Qt for Windows x64 (qtbase from Debian's qt6-base source, MinGW-w64 posix threads) once per
# machine and prints the install prefix as the last line of standard output; all else goes to stderr.
#
# Cache: ${ORVAK_QT_CACHE:-$HOME/.cache/orvak-setup}/qt-6.4.2-mingw64-<hash of this script>. A
# finished build leaves a stamp in the prefix; a later run finds it and only prints the path.
# Jobs: ORVAK_QT_JOBS (default 10). Build log and timing: <prefix>.log beside the prefix.
set -euo pipefail

qt_version=6.4.2
deb_version=6.4.2+dfsg-10
# Every Debian patch is applied: none breaks the Windows build (the CVE ones touch the network and
# SQL code that is not configured; the cross and zstd ones only change which host things are used).
# A patch named here would be left out.
excluded_patches=()

script="$(readlink -f "${BASH_SOURCE[0]}")"
recipe_hash="$(sha256sum "$script" | cut -c1-12)"
cache_root="${ORVAK_QT_CACHE:-$HOME/.cache/orvak-setup}"
prefix="$cache_root/qt-$qt_version-mingw64-$recipe_hash"
stamp="$prefix/.orvak-qt-complete"
log="$prefix.log"
jobs="${ORVAK_QT_JOBS:-10}"

say() { echo "build-qt-windows: $*" >&2; }

mkdir -p "$cache_root"
# One build per cache at a time: a second caller waits here, then finds the stamp.
exec 9>"$prefix.lock"
if ! flock -n 9; then
  say "another build of $prefix is running; waiting for it"
  flock 9
fi

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

# Debian packages this build needs (also listed in tools/setup-deps.sh).
needed=(dpkg-dev xz-utils patch cmake ninja-build g++-mingw-w64-x86-64-posix
        qt6-base-dev qt6-base-dev-tools)
missing=()
for p in "${needed[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >&2
fi

# The source package needs a deb-src entry for the release this machine runs.
if ! apt-cache showsrc qt6-base 2>/dev/null | grep -qx "Version: $deb_version"; then
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  say "adding a deb-src entry for $codename"
  $sudo tee /etc/apt/sources.list.d/orvak-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq >&2
fi

work="$prefix.work"
rm -rf "$work" "$prefix"
mkdir -p "$work"
: >"$log"
say "building Qt $qt_version for Windows into $prefix (log: $log)"

(
  cd "$work"
  apt-get source --download-only "qt6-base=$deb_version"
  dpkg-source --skip-patches -x "qt6-base_$deb_version.dsc" src
  while read -r entry _; do
    case "$entry" in '' | '#'*) continue ;; esac
    for skip in "${excluded_patches[@]}"; do
      if [ "$entry" = "$skip" ]; then
        echo "leaving out Debian patch $entry"
        continue 2
      fi
    done
    echo "applying Debian patch $entry"
    patch -d src -p1 -s --forward <"src/debian/patches/$entry"
  done <src/debian/patches/series
) >>"$log" 2>&1

host_cmake_dir="$(dirname "$(dirname "$(ls /usr/lib/*/cmake/Qt6/Qt6Config.cmake | head -n1)")")"
cat >"$work/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

mkdir -p "$work/build"
cd "$work/build"
start=$(date +%s)
TIMEFORMAT='wall %R s, user %U s, system %S s'
{
  time {
    ../src/configure -prefix "$prefix" -release -shared -platform win32-g++ -qt-host-path /usr \
      -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-vulkan -no-zstd \
      -no-feature-sql -no-feature-network -no-feature-xml -no-feature-concurrent \
      -no-feature-printsupport -no-feature-tabletevent \
      -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-freetype -qt-doubleconversion \
      -- -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" &&
      cmake --build . --parallel "$jobs" &&
      cmake --install .
  }
} >>"$log" 2>&1 || {
  say "the Qt build failed after $(($(date +%s) - start)) s; see $log"
  tail -n 30 "$log" >&2
  exit 1
}

timing="$(tail -n 1 "$log")"
printf 'Qt %s (%s) for Windows x64, MinGW-w64 posix, %s jobs: %s\n' \
  "$qt_version" "$deb_version" "$jobs" "$timing" >"$stamp"
say "done: $timing"
cd /
rm -rf "$work"
echo "$prefix"
