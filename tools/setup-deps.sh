#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the wizard need.
# Idempotent: does nothing when everything is already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libgl-dev qcoro-qt6-dev libicu-dev
  xvfb xauth imagemagick fonts-dejavu-core xdotool
  clang libclang-rt-14-dev
  nodejs npm
  g++-mingw-w64-x86-64-posix wine64 wine
  # windmc, the message compiler of the Application log's texts; Python for the test stand-ins
  binutils-mingw-w64-x86-64 python3
  msitools wixl osslsigncode openssl
  # Qt for Windows from Debian's source (tools/build-qt-windows.sh)
  dpkg-dev xz-utils patch
)

missing=()
for p in "${packages[@]}"; do
  # NodeSource's nodejs brings its own npm, and Debian's npm package conflicts with it.
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The PowerShell grammar for the payload syntax check, when missing or older than its lock file.
ps_syntax="$(dirname "$0")/ps-syntax"
if [ ! -f "$ps_syntax/node_modules/.package-lock.json" ] ||
   [ "$ps_syntax/package-lock.json" -nt "$ps_syntax/node_modules/.package-lock.json" ]; then
  npm ci --prefix "$ps_syntax" --ignore-scripts --no-audit --no-fund --loglevel=error
fi
