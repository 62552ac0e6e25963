#!/usr/bin/env bash
# The MSI's tables, read back with msiinfo, against a table of expectations: the custom actions
# (type, program, arguments), each action's condition and place in the execute sequence (set
# explicitly: wixl places actions where no one expects them and drops some in silence), the
# properties, the upgrade rows, one 64-bit component per file of the release folder under
# Program Files, and no auth key anywhere.
# Usage: msi_tables.sh <scratch folder>   (exit 77: msitools missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in wixl msiinfo msibuild; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (tools/setup-deps.sh)"; exit 77; }
done
work=${1:?scratch folder}
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# A release folder as the build lays it out, with a file name that needs XML escaping.
folder="$work/OrvakProxySetup-1.0.0-win64"
mkdir -p "$folder/platforms" "$folder/data/orvak_setup/assets/payload"
for f in OrvakProxySetup.exe OrvakProxySetup.com Qt6Core.dll "libstdc++-6.dll" platforms/qwindows.dll \
  setup-files.txt data/orvak_setup/assets/payload/{install-offline.ps1,run-elevated.ps1,sipproxy.exe,nssm.exe}; do
  echo "$f" >"$folder/$f"
done
msi="$work/OrvakProxySetup-1.0.0-x64.msi"
cmake -DFOLDER="$folder" -DVERSION=1.0.0 -DICON="$root/assets/windows/orvak.ico" -DMSI="$msi" \
  -P "$root/packaging/msi/make_msi.cmake" >/dev/null

# msiinfo writes a table's binary columns (the icon) as files into the folder it runs in.
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
table() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
# The value in column `2` of the row whose first column is `1` (tab-separated).
cell() { table "$1" | awk -F'\t' -v key="$2" -v col="$3" '$1 == key { print $col; found = 1 } END { exit !found }'; }
sequence_of() { cell InstallExecuteSequence "$1" 3 || echo missing; }

# Custom actions: 3090 = an installed program (18) + deferred (1024) + no impersonation (2048),
# so it runs as SYSTEM inside the transaction and its failure rolls the install back.
while IFS='|' read -r action type source target; do
  [ -n "$action" ] || continue
  [ "$(cell CustomAction "$action" 2)" = "$type" ] || fail "$action: type $(cell CustomAction "$action" 2 || true), expected $type"
  [ "$(cell CustomAction "$action" 3)" = "$source" ] || fail "$action: source $(cell CustomAction "$action" 3 || true)"
  [ "$(cell CustomAction "$action" 4)" = "$target" ] || fail "$action: arguments '$(cell CustomAction "$action" 4 || true)'"
done <<'TABLE'
OrvakInstallWithSettings|3090|SetupProgram|--silent --pbx-domain "[PBXDOMAIN]" --auth-key-file "[AUTHKEYFILE]" --msi-owned-entry
OrvakUpgradeInPlace|3090|SetupProgram|--silent --msi-owned-entry
OrvakUninstall|3090|SetupProgram|--uninstall --silent --msi-owned-entry
TABLE
[ "$(table CustomAction | wc -l)" = 3 ] || fail "custom actions: $(table CustomAction | cut -f1 | tr '\n' ' ')"
# The program they run is the installed Setup.
[ "$(cell File SetupProgram 3)" = OrvakProxySetup.exe ] || fail "SetupProgram is not OrvakProxySetup.exe"

# Conditions and places: after | action | before | condition. Every action named here is in
# the sequence, strictly between its neighbours.
while IFS='|' read -r after action before condition; do
  [ -n "$action" ] || continue
  seq=$(sequence_of "$action")
  [ "$seq" != missing ] || { fail "$action not in InstallExecuteSequence"; continue; }
  [ "$(cell InstallExecuteSequence "$action" 2)" = "$condition" ] ||
    fail "$action: condition '$(cell InstallExecuteSequence "$action" 2)', expected '$condition'"
  for neighbour in $after; do
    [ "$(sequence_of "$neighbour")" != missing ] && [ "$(sequence_of "$neighbour")" -lt "$seq" ] ||
      fail "$action ($seq) is not after $neighbour ($(sequence_of "$neighbour"))"
  done
  for neighbour in $before; do
    [ "$(sequence_of "$neighbour")" != missing ] && [ "$(sequence_of "$neighbour")" -gt "$seq" ] ||
      fail "$action ($seq) is not before $neighbour ($(sequence_of "$neighbour"))"
  done
done <<'TABLE'
FindRelatedProducts|RemoveExistingProducts|InstallInitialize|
InstallValidate|RemoveExistingProducts|InstallInitialize|
InstallInitialize|OrvakUninstall|RemoveFiles ProcessComponents|REMOVE~="ALL" AND NOT UPGRADINGPRODUCTCODE
InstallFiles RegisterProduct PublishProduct|OrvakInstallWithSettings|InstallFinalize|NOT REMOVE AND (PBXDOMAIN OR AUTHKEYFILE)
InstallFiles RegisterProduct PublishProduct|OrvakUpgradeInPlace|InstallFinalize|NOT REMOVE AND NOT PBXDOMAIN AND NOT AUTHKEYFILE
TABLE
# The install's Setup run is the last action before InstallFinalize; every action has a number,
# and only the two install runs (never both true) share one.
last=$(table InstallExecuteSequence | sort -t$'\t' -k3 -n | cut -f1 | tail -n 3 | tr '\n' ' ')
case "$last" in
  "OrvakInstallWithSettings OrvakUpgradeInPlace InstallFinalize "|"OrvakUpgradeInPlace OrvakInstallWithSettings InstallFinalize ") ;;
  *) fail "the sequence ends with $last" ;;
esac
if table InstallExecuteSequence | awk -F'\t' '$3 == "" { exit 1 }'; then :; else fail "an action without a number"; fi
shared=$(table InstallExecuteSequence | cut -f3 | sort | uniq -d | tr '\n' ' ')
[ "$shared" = "$(sequence_of OrvakUpgradeInPlace) " ] || fail "actions share numbers: $shared"
# No custom action that wixl left in the sequence without its definition, and none undone.
for action in $(table InstallExecuteSequence | cut -f1 | grep '^Orvak' || true); do
  cell CustomAction "$action" 1 >/dev/null || fail "$action is sequenced but not defined"
done

# Properties.
while IFS='|' read -r property value; do
  [ -n "$property" ] || continue
  [ "$(cell Property "$property" 2 || echo missing)" = "$value" ] ||
    fail "property $property is '$(cell Property "$property" 2 || echo missing)', expected '$value'"
done <<'TABLE'
ALLUSERS|1
ProductName|Orvak Proxy
Manufacturer|Orvak
ProductVersion|1.0.0
UpgradeCode|{6B0F3C52-4D1E-4F0B-9A57-2E8C1D93A4B7}
ARPPRODUCTICON|OrvakIcon
ARPNOMODIFY|1
SecureCustomProperties|PBXDOMAIN;AUTHKEYFILE;ORVAK_OLDER_FOUND;ORVAK_NEWER_FOUND
TABLE
cell Icon OrvakIcon 1 >/dev/null || fail "no icon OrvakIcon for Apps & features"
for property in PBXDOMAIN AUTHKEYFILE; do
  cell Property "$property" 1 >/dev/null && fail "$property has a default value in the MSI"
done
msiinfo suminfo "$msi" | grep -qx 'Template: x64;1033' || fail "summary: not an x64 package"

# Major upgrades: older versions are found and removed, a newer one stops the install.
upgrade=$(table Upgrade | sort)
expected_upgrade=$(printf '%s\n' \
  $'{6B0F3C52-4D1E-4F0B-9A57-2E8C1D93A4B7}\t0.0.0\t1.0.0\t\t256\t\tORVAK_OLDER_FOUND' \
  $'{6B0F3C52-4D1E-4F0B-9A57-2E8C1D93A4B7}\t1.0.0\t\t\t2\t\tORVAK_NEWER_FOUND' | sort)
[ "$upgrade" = "$expected_upgrade" ] || fail "Upgrade table: $upgrade"
table LaunchCondition | cut -f1 | grep -qx 'NOT ORVAK_NEWER_FOUND' || fail "no launch condition against a newer version"

# Files: one 64-bit component (attribute 256) per file of the folder, each its key path, under
# Program Files\Orvak Proxy Setup in the folders of the release.
expected_files=$(cd "$folder" && find . -type f | sed 's|^\./||' | sort)
[ "$(table File | wc -l)" = "$(echo "$expected_files" | wc -l)" ] || fail "File table: $(table File | cut -f3 | tr '\n' ' ')"
[ "$(table Component | awk -F'\t' '$4 != 256' | wc -l)" = 0 ] || fail "components not 64-bit: $(table Component | awk -F'\t' '$4 != 256')"
[ "$(table Component | awk -F'\t' '$6 == ""' | wc -l)" = 0 ] || fail "a component without key path"
[ "$(cell Directory INSTALLDIR 2)" = ProgramFiles64Folder ] || fail "INSTALLDIR is not in ProgramFiles64Folder"
[ "$(cell Directory INSTALLDIR 3)" = "Orvak Proxy Setup" ] || fail "INSTALLDIR is named $(cell Directory INSTALLDIR 3)"
# Each file's path, rebuilt from the Directory table, is the path in the release folder.
paths=$(table File | while IFS=$'\t' read -r file component name _; do
  directory=$(cell Component "$component" 3)
  path=$name
  while [ "$directory" != INSTALLDIR ]; do
    path="$(cell Directory "$directory" 3)/$path"
    directory=$(cell Directory "$directory" 2)
  done
  echo "$path"
done | sort)
[ "$paths" = "$expected_files" ] || fail "installed paths: $(echo "$paths" | tr '\n' ' ')"

# No key anywhere: no property, argument or value that would carry the auth key itself.
for t in $(msiinfo tables "$msi"); do
  if table "$t" 2>/dev/null | grep -Eiq -- 'AUTHKEY([^F]|$)|--auth-key( |=|$)|-AuthKey'; then
    fail "table $t mentions an auth key: $(table "$t" | grep -Ei -- 'AUTHKEY([^F]|$)|--auth-key( |=|$)|-AuthKey')"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "MSI tables: $failures failure(s)"
  exit 1
fi
echo "MSI tables: as expected"
