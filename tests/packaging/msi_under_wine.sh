#!/usr/bin/env bash
# The MSI under Wine's msiexec, with a stand-in for OrvakProxySetup.exe that records how it was
# run: an install with PBXDOMAIN and AUTHKEYFILE runs Setup once with them and leaves the files
# and one visible entry, the MSI's; without them Setup upgrades in place; removal runs the
# uninstall and leaves neither files nor entry; a failing Setup fails msiexec and leaves nothing
# installed. (Wine's msiexec ends with 1627 where Windows gives 1603, and does not set
# UPGRADINGPRODUCTCODE in the removal nested in a major upgrade: README's checklist covers both.)
# Usage: tests/packaging/msi_under_wine.sh [build folder, default build-packaging-wine]
set -euo pipefail
source "$(dirname "$0")/wine_programs.sh"
scratch=$(mktemp -d "$build/msi-scratch.XXXXXX")
# A fresh prefix each run, inside the scratch folder: Windows Installer's own records of an
# earlier run (a product left half-registered) would change what msiexec does.
export WINEPREFIX="$scratch/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { "$wine"server -k 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$scratch"; }
trap cleanup EXIT

# A release folder with the stand-in as Setup.
folder="$scratch/OrvakProxySetup-1.0.0-win64"
mkdir -p "$folder/platforms" "$folder/data/orvak_setup/assets/payload"
cp "$build/msi_setup_standin.exe" "$folder/OrvakProxySetup.exe"
cp "$build/launcher/OrvakProxySetup.com" "$folder/"
echo dll >"$folder/Qt6Core.dll"
echo plugin >"$folder/platforms/qwindows.dll"
printf 'OrvakProxySetup.com\nOrvakProxySetup.exe\n' >"$folder/setup-files.txt"
printf 'Write-Output ok\r\n' >"$folder/data/orvak_setup/assets/payload/install-offline.ps1"
msi="$scratch/OrvakProxySetup-1.0.0-x64.msi"
cmake -DFOLDER="$folder" -DVERSION=1.0.0 -DICON="$root/assets/windows/orvak.ico" -DMSI="$msi" \
  -P packaging/msi/make_msi.cmake >/dev/null

drive_c="$WINEPREFIX/drive_c"
record="$drive_c/orvak-msi-test"
installed="$drive_c/Program Files/Orvak Proxy Setup"
"$wine" wineboot -i >/dev/null 2>&1
mkdir -p "$record"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
msiexec() { # name, arguments...: the exit code in $code, the verbose log in $scratch/<name>.log
  local name=$1
  shift
  code=0
  timeout 300 "$wine" msiexec "$@" /qn /l*v "$(to_windows "$scratch/$name.log")" >/dev/null 2>&1 || code=$?
}
runs() { tr -d '\r' 2>/dev/null <"$record/runs.txt" || true; }
# The visible Apps & features entries (with a DisplayName), one "key|DisplayName|DisplayVersion"
# line each.
entries() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '
      /^HKEY_/ { if (name != "") print key "|" name "|" version; key = $0; sub(/.*\\/, "", key); name = ""; version = "" }
      $1 == "DisplayName" { name = $0; sub(/.*REG_SZ[ \t]+/, "", name) }
      $1 == "DisplayVersion" { version = $0; sub(/.*REG_SZ[ \t]+/, "", version) }
      END { if (name != "") print key "|" name "|" version }'
}
product_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
expect_installed() { # case
  for file in OrvakProxySetup.exe OrvakProxySetup.com Qt6Core.dll platforms/qwindows.dll \
    data/orvak_setup/assets/payload/install-offline.ps1; do
    [ -f "$installed/$file" ] || fail "$1: $file not installed"
  done
  [ "$(entries)" = "$product_code|Orvak Proxy|1.0.0" ] || fail "$1: entries '$(entries)'"
}
expect_nothing_installed() { # case
  [ ! -e "$installed" ] || fail "$1: left $(cd "$installed" && find . | tr '\n' ' ')"
  [ -z "$(entries)" ] || fail "$1: entries left: $(entries)"
}

# Install with both properties (a key file path with a blank), then remove.
key_file='C:\Keys and more\office.key'
msiexec install_with_settings /i "$(to_windows "$msi")" PBXDOMAIN=acme.orvak.cloud "AUTHKEYFILE=$key_file"
[ "$code" = 0 ] || fail "install with settings: msiexec $code"
[ "$(runs)" = "ARGS< --silent --pbx-domain \"acme.orvak.cloud\" --auth-key-file \"$key_file\" --msi-owned-entry>" ] ||
  fail "install with settings: Setup ran as: $(runs)"
expect_installed "install with settings"
rm -f "$record/runs.txt"
msiexec remove /x "$(to_windows "$msi")"
[ "$code" = 0 ] || fail "remove: msiexec $code"
[ "$(runs)" = "ARGS< --uninstall --silent --msi-owned-entry>" ] || fail "remove: Setup ran as: $(runs)"
expect_nothing_installed remove

# Without properties: an upgrade in place with the installed settings.
rm -f "$record/runs.txt"
msiexec upgrade_in_place /i "$(to_windows "$msi")"
[ "$code" = 0 ] || fail "upgrade in place: msiexec $code"
[ "$(runs)" = "ARGS< --silent --msi-owned-entry>" ] || fail "upgrade in place: Setup ran as: $(runs)"
expect_installed "upgrade in place"
msiexec remove_again /x "$(to_windows "$msi")"
expect_nothing_installed "remove again"

# Setup fails: so does msiexec (1627 under Wine, 1603 on Windows), and the files are rolled back.
rm -f "$record/runs.txt"
echo 1 >"$record/exit-code.txt"
msiexec failing_setup /i "$(to_windows "$msi")" PBXDOMAIN=acme.orvak.cloud "AUTHKEYFILE=$key_file"
[ "$code" != 0 ] || fail "failing Setup: msiexec succeeded"
[ "$(runs | wc -l)" = 1 ] || fail "failing Setup: Setup ran as: $(runs)"
expect_nothing_installed "failing Setup"
rm -f "$record/exit-code.txt"

# The log names the key file's path, never a key: there is none in the MSI to name.
grep -q 'AUTHKEYFILE' "$scratch/install_with_settings.log" || fail "install log: no AUTHKEYFILE"

if [ "$failures" -ne 0 ]; then
  echo "MSI under Wine: $failures failure(s)"
  exit 1
fi
echo "MSI under Wine: all cases passed"
