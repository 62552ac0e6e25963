#!/usr/bin/env bash
# Compiles every product source for Windows in syntax-only mode with MinGW-w64, against Debian's
# Qt 6 and QCoro headers (the `#ifdef Q_OS_WIN` glue is never built on Linux otherwise), then runs
# windres on the resource script. Finds type and declaration errors only: nothing is linked, and
# MSVC's own warnings and a newer Qt's API are not seen (see the README).
# Usage: tools/check-windows-syntax.sh [parallel compilations, default 2]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${1:-2}
cxx=x86_64-w64-mingw32-g++-posix
cc=x86_64-w64-mingw32-gcc-posix
windres=x86_64-w64-mingw32-windres
for tool in "$cxx" "$cc" "$windres"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup-deps.sh)" >&2; exit 1; }
done

qt=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
qcoro=/usr/include/qcoro6
version=$(sed -n 's/^project(OrvakProxySetup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# Qt's headers define Q_OS_WIN from _WIN32; Debian's Linux-configured qconfig.h parses as it is.
# The defines are the product's own (CMakeLists.txt, src/platform/win32/CMakeLists.txt); ICU is
# not part of the Windows build.
flags=(-fsyntax-only -std=c++20 -fcoroutines -Werror -Wall -Wextra -Wpedantic
  -DUNICODE -D_UNICODE -DQT_NO_KEYWORDS -DQT_NO_CAST_FROM_ASCII "-DORVAK_VERSION=\"$version\""
  -Isrc
  -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
  -isystem "$qcoro" -isystem "$qcoro/qcoro" -isystem "$qcoro/QCoro")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "=== windows syntax: $(find src -name '*.cpp' | wc -l) sources, $jobs at a time"
export cxx work
printf '%s\0' "${flags[@]}" >"$work/flags"
status=0
find src -name '*.cpp' -print0 | sort -z |
  xargs -0 -n 1 -P "$jobs" sh -c '
    xargs -0 -a "$work/flags" "$cxx" "$0" >"$work/$(echo "$0" | tr / _).log" 2>&1 ||
      { echo "FAILED: $0"; cat "$work/$(echo "$0" | tr / _).log"; exit 1; }' || status=1

echo "=== windows syntax: resource script"
# What cmake/windows.cmake fills in for a MinGW build.
quad=$(echo "$version.0.0.0" | cut -d. -f1-4)
commas=${quad//./,}
assets=$(pwd)/assets/windows
sed "s|@ORVAK_VERSION_QUAD@|$quad|g" "$assets/OrvakProxySetup.manifest" >"$work/OrvakProxySetup.manifest"
sed -e "s|@ORVAK_WINDOWS_ICON@|$assets/orvak.ico|g" \
  -e "s|@ORVAK_RC_MANIFEST@|1 24 \"$work/OrvakProxySetup.manifest\"|g" \
  -e "s|@ORVAK_VERSION_COMMAS@|$commas|g" -e "s|@ORVAK_VERSION_QUAD@|$quad|g" \
  -e "s|@PROJECT_VERSION@|$version|g" -e "s|@ORVAK_COPYRIGHT_YEAR@|$(date -u +%Y)|g" \
  "$assets/OrvakProxySetup.rc.in" >"$work/OrvakProxySetup.rc"
if grep -q '@[A-Z_]*@' "$work/OrvakProxySetup.rc"; then
  echo "FAILED: the resource script has a placeholder this check does not fill in" >&2
  status=1
fi
"$windres" --preprocessor="$cc" --preprocessor-arg=-E --preprocessor-arg=-xc \
  --preprocessor-arg=-DRC_INVOKED -i "$work/OrvakProxySetup.rc" -O coff \
  -o "$work/OrvakProxySetup.res" || { echo "FAILED: windres"; status=1; }

if [ "$status" -eq 0 ]; then echo "=== windows syntax: passed"; fi
exit "$status"
