#!/usr/bin/env bash
# Redraws assets/branding/backgrounds/{wizard_backdrop,hero_rings}{,@2x}.png with a small Qt program.
# The build does not run this: the images are committed. Needs g++, pkg-config and qt6-base-dev
# (all in tools/setup-deps.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -fPIC -o "$work/draw-branding" "$root/tools/draw-branding.cpp" \
  $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/draw-branding" "$root/assets/branding/backgrounds"
ls -l "$root/assets/branding/backgrounds/"*.png
