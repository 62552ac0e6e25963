#!/usr/bin/env bash
# Signing a release folder and its MSI with a throw-away certificate and osslsigncode's offline
# timestamp authority: every program file (programs, DLLs in every folder, the payload scripts, the
# MSI and the files inside it) verifies with its timestamp; an unsigned file, a flipped byte in
# each kind of file and an MSI changed after signing are each named as failures; the signing
# script refuses a key file outside tests and a missing configuration.
# Usage: signing.sh <scratch folder>   (exit 77: a tool missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in osslsigncode openssl wixl msibuild msiextract x86_64-w64-mingw32-gcc-posix; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (tools/setup-deps.sh)"; exit 77; }
done
work=${1:?scratch folder}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work"' EXIT
cd "$work"
sign="$root/packaging/signing/sign-files.sh"
check="$root/packaging/signing/check-signatures.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A release folder with real PE files: a program, a console program, DLLs at the top and in a
# plugin folder, the two payload scripts, and a data file that is no program.
folder="$work/OrvakProxySetup-1.0.0-win64"
payload="$folder/data/orvak_setup/assets/payload"
mkdir -p "$folder/platforms" "$payload"
printf 'int main(void) { return 0; }\n' >program.c
printf 'int orvak_plugin(void) { return 1; }\n' >library.c
x86_64-w64-mingw32-gcc-posix -O1 -s -mwindows -o "$folder/OrvakProxySetup.exe" program.c
x86_64-w64-mingw32-gcc-posix -O1 -s -o "$folder/OrvakProxySetup.com" program.c
x86_64-w64-mingw32-gcc-posix -O1 -s -shared -o "$folder/Qt6Core.dll" library.c
x86_64-w64-mingw32-gcc-posix -O1 -s -shared -o "$folder/platforms/qwindows.dll" library.c
cp "$root/payload/install-offline.ps1" "$root/payload/run-elevated.ps1" "$payload/"
printf 'OrvakProxySetup.exe\n' >"$folder/setup-files.txt"

signing_environment=$("$root/packaging/signing/make-test-certificates.sh" "$work/certificates")
eval "$signing_environment"
ca=$ORVAK_SIGN_CA_FILE

# Unsigned, the check names every program file and passes over the data file.
if "$check" --ca "$ca" "$folder" 2>unsigned.txt; then fail "an unsigned folder passed"; fi
[ "$(grep -c '^not validly signed: ' unsigned.txt)" = 6 ] || fail "unsigned: $(cat unsigned.txt)"
grep -q 'setup-files.txt' unsigned.txt && fail "a data file was checked"

mapfile -d '' programs < <(find "$folder" -type f -iregex '.*\.\(exe\|com\|dll\|ps1\)' -print0)
"$sign" "${programs[@]}"
"$check" --ca "$ca" "$folder" 2>signed.txt || fail "signed folder: $(cat signed.txt)"
grep -q '6 program files signed and timestamped' signed.txt || fail "signed folder: $(cat signed.txt)"
# The scripts keep their text and end with the signature block PowerShell reads.
for script in install-offline.ps1 run-elevated.ps1; do
  tail -n 1 "$payload/$script" | tr -d '\r' | grep -qx '# SIG # End signature block' ||
    fail "$script has no signature block at its end"
  cmake -DSCRIPTS="$payload/$script" -P "$root/cmake/check_script_signatures.cmake" >/dev/null 2>&1 ||
    fail "$script is refused by the build's own signature block check"
done

# The MSI made from the signed folder, then signed itself: it and every program file inside it.
msi="$work/OrvakProxySetup-1.0.0-x64.msi"
cmake -DFOLDER="$folder" -DVERSION=1.0.0 -DICON="$root/assets/windows/orvak.ico" -DMSI="$msi" \
  -P "$root/packaging/msi/make_msi.cmake" >/dev/null
if "$check" --ca "$ca" "$msi" 2>msi-unsigned.txt; then fail "an unsigned MSI passed"; fi
[ "$(grep -c '^not validly signed: ' msi-unsigned.txt)" = 1 ] || fail "unsigned MSI: $(cat msi-unsigned.txt)"
"$sign" "$msi"
"$check" --ca "$ca" "$msi" 2>msi-signed.txt || fail "signed MSI: $(cat msi-signed.txt)"
grep -q '7 program files signed and timestamped' msi-signed.txt || fail "signed MSI: $(cat msi-signed.txt)"

# Tampering: a flipped byte in each kind of file, one at a time, and an MSI table changed after
# signing; each is named, and only it.
flip() { # file, offset
  local byte
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
for target in OrvakProxySetup.exe OrvakProxySetup.com platforms/qwindows.dll \
  data/orvak_setup/assets/payload/run-elevated.ps1; do
  file="$folder/$target"
  cp "$file" "$work/original"
  flip "$file" 700 # inside the headers' hashed part or the script's text, never the signature
  if "$check" --ca "$ca" "$folder" 2>tampered.txt; then fail "a flipped byte in $target passed"; fi
  [ "$(grep -c '^not validly signed: ' tampered.txt)" = 1 ] && grep -qF "$target" tampered.txt ||
    fail "flipped byte in $target: $(cat tampered.txt)"
  cp "$work/original" "$file"
done
"$check" --ca "$ca" "$folder" 2>/dev/null || fail "the restored folder does not verify"
cp "$msi" "$work/original.msi"
msibuild "$msi" -q "UPDATE \`Property\` SET \`Value\` = 'someone else' WHERE \`Property\` = 'ARPCONTACT'"
if "$check" --ca "$ca" "$msi" 2>/dev/null; then fail "an MSI changed after signing passed"; fi
cp "$work/original.msi" "$msi"

# Signed by another certificate than the one trusted: refused.
eval "$("$root/packaging/signing/make-test-certificates.sh" "$work/stranger")"
if "$check" --ca "$ca" "$ORVAK_SIGN_CERT" "$folder/OrvakProxySetup.exe" 2>/dev/null; then :; fi
cp "$folder/OrvakProxySetup.exe" "$work/stranger.exe"
"$sign" "$work/stranger.exe"
if "$check" --ca "$ca" "$work/stranger.exe" 2>/dev/null; then fail "a stranger's signature passed"; fi

# The signing script: a key file only in tests, and nothing without a configuration.
if ORVAK_SIGN_TEST_ONLY= "$sign" "$work/stranger.exe" 2>refusal.txt; then fail "a key file was used outside tests"; fi
grep -q 'PKCS#11 URI' refusal.txt || fail "refusal: $(cat refusal.txt)"
if env -u ORVAK_SIGN_KEY "$sign" "$work/stranger.exe" 2>/dev/null; then fail "signed without a key"; fi
if ORVAK_SIGN_KEY='pkcs11:token=orvak;object=code;type=private' env -u ORVAK_SIGN_PKCS11_MODULE \
  "$sign" "$work/stranger.exe" 2>module.txt; then fail "a token without its module"; fi
grep -q ORVAK_SIGN_PKCS11_MODULE module.txt || fail "token without module: $(cat module.txt)"

# The release step: signs what is unsigned, makes and signs the MSI, checks all and prints the
# MSI; it refuses to finish when a signature does not verify (here: checked against another root)
# and a release without a signing key.
eval "$signing_environment"
mkdir -p "$work/build/release"
cp -r "$folder" "$work/build/release/"
cp "$root/payload/run-elevated.ps1" "$work/build/release/$(basename "$folder")/data/orvak_setup/assets/payload/"
if ! out=$("$root/packaging/release.sh" "$work/build" 1.0.0 2>release.txt); then
  fail "release step: $(cat release.txt)"
fi
[ "$out" = "$work/build/OrvakProxySetup-1.0.0-x64.msi" ] || fail "release step printed '$out'"
grep -q 'signing 1 files' release.txt || fail "release step: $(cat release.txt)"
[ -f "$work/build/OrvakProxySetup-1.0.0-win64.zip" ] || fail "release step: no ZIP"
"$check" --ca "$ca" "$work/build/OrvakProxySetup-1.0.0-x64.msi" 2>/dev/null || fail "release step: MSI not signed"
if ORVAK_SIGN_CA_FILE="$work/stranger/root.pem" "$root/packaging/release.sh" "$work/build" 1.0.0 \
  >/dev/null 2>release.txt; then
  fail "release step finished with signatures that do not verify"
fi
grep -q 'refusing to finish' release.txt || fail "release step: $(cat release.txt)"
if ORVAK_VENDOR_BIN_DIR="$work" env -u ORVAK_SIGN_KEY "$root/packaging/release.sh" "$work/build" 1.0.0 \
  >/dev/null 2>release.txt; then
  fail "a release finished without a signing key"
fi
grep -q 'a release must be signed' release.txt || fail "release without key: $(cat release.txt)"

if [ "$failures" -ne 0 ]; then
  echo "signing: $failures failure(s)"
  exit 1
fi
echo "signing: as expected"
