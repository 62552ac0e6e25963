#!/usr/bin/env bash
# The last steps of the Windows release, after the build laid out the release folder and its ZIP:
# signs every program file of the folder that is not signed yet, zips the folder again, makes the
# MSI from the same folder and signs it, then verifies every signature in the ZIP and the MSI and
# refuses to finish when one is missing or wrong. Prints the MSI's path.
# Usage: packaging/release.sh BUILD_FOLDER VERSION
# Signing: see packaging/signing/sign-files.sh (ORVAK_SIGN_*). A release (ORVAK_VENDOR_BIN_DIR
# set) must name its token or HSM; any other build is signed with a throw-away certificate made
# here, so the whole path runs in every test build; such a build must never ship.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:?build folder}" && pwd)
version=${2:?version}
say() { echo "release: $*" >&2; }

name=OrvakProxySetup-$version-win64
folder="$build/release/$name"
zip="$build/$name.zip"
msi="$build/OrvakProxySetup-$version-x64.msi"
[ -f "$folder/OrvakProxySetup.exe" ] || { say "no release folder $folder: build first"; exit 2; }

test_signing=false
if [ -z "${ORVAK_SIGN_KEY:-}" ]; then
  test_signing=true
  if [ -n "${ORVAK_VENDOR_BIN_DIR:-}" ]; then
    say "a release must be signed: set ORVAK_SIGN_KEY and the rest of ORVAK_SIGN_*" \
      "(packaging/signing/sign-files.sh, README \"Release build\")"
    exit 2
  fi
  say "ORVAK_SIGN_KEY is not set: signing with a throw-away test certificate; never ship this build"
  eval "$("$here/signing/make-test-certificates.sh" "$build/signing-test")"
fi
ca=${ORVAK_SIGN_CA_FILE:-/etc/ssl/certs/ca-certificates.crt}

# Program files without a signature; a vendor's file that carries one keeps it (and is verified
# below like the rest), as does one signed by an earlier run of a release.
program_file='.*\.\(exe\|com\|dll\|ps1\|psm1\)'
unsigned=()
while IFS= read -r -d '' file; do
  # The development stand-ins for the vendor's programs are text, not programs: nothing to sign.
  # A release never has them (the build refuses them); the check below refuses them there.
  if [ -z "${ORVAK_VENDOR_BIN_DIR:-}" ] &&
    cmp -s -n 26 "$file" <(printf 'ORVAK DEVELOPMENT STAND-IN'); then
    continue
  fi
  # A throw-away certificate is new on every run: what an earlier run signed is signed again.
  if $test_signing || ! osslsigncode extract-signature -in "$file" -out "$build/extracted.sig" >/dev/null 2>&1; then
    unsigned+=("$file")
  fi
  rm -f "$build/extracted.sig"
done < <(find "$folder" -type f -iregex "$program_file" -print0 | sort -z)
if [ ${#unsigned[@]} -gt 0 ]; then
  say "signing ${#unsigned[@]} files"
  "$here/signing/sign-files.sh" "${unsigned[@]}"
fi

# The ZIP again, from the signed folder, as the build made it: one folder at the top.
rm -f "$zip"
(cd "$(dirname "$folder")" && cmake -E tar cf "$zip" --format=zip "$name")

cmake -DFOLDER="$folder" -DVERSION="$version" -DICON="$root/assets/windows/orvak.ico" \
  -DMSI="$msi" -P "$here/msi/make_msi.cmake" >&2
"$here/signing/sign-files.sh" "$msi"

# What ships is checked as it ships: the ZIP unpacked, the MSI with the files inside it.
unpacked="$build/release-signature-check"
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
check=("$here/signing/check-signatures.sh" --ca "$ca")
if [ -z "${ORVAK_VENDOR_BIN_DIR:-}" ]; then
  check+=(--allow-standins)
fi
if ! "${check[@]}" "$unpacked" "$msi"; then
  rm -rf "$unpacked"
  say "refusing to finish: a file of the release is not validly signed"
  exit 1
fi
rm -rf "$unpacked"
echo "$msi"
