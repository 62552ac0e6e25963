#!/usr/bin/env bash
# Redraws assets/windows/orvak.ico (16, 24, 32, 48 and 256 px) from assets/windows/orvak-icon.svg.
# The build does not run this: the icon is committed. Needs g++, pkg-config, qt6-base-dev,
# qt6-svg-dev and imagemagick (all in tools/setup-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -fPIC -o "$work/draw-windows-icon" "$root/tools/draw-windows-icon.cpp" \
  $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
QT_QPA_PLATFORM=offscreen "$work/draw-windows-icon" "$root/assets/windows/orvak-icon.svg" "$work"
convert "$work"/icon-{16,24,32,48,256}.png "$root/assets/windows/orvak.ico"
identify "$root/assets/windows/orvak.ico"
