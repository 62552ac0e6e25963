#!/usr/bin/env bash
# The release MSI with the real Setup inside, under Wine's msiexec in a fresh prefix with the
# stand-ins for Setup's system programs: the install runs Setup with PBXDOMAIN and AUTHKEYFILE and
# leaves the proxy installed with the MSI's entry alone (none of Setup's, no copy of Setup), the
# event source naming the program the MSI installed and the run's log in the log folder; the
# removal runs Setup's uninstall and leaves neither the proxy nor the event source.
# Usage: msi_setup_under_wine.sh MSI STANDINS_BUILD WORK_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_prefix.sh"
msi=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
standins=$(cd "$2" && pwd)
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

wine_prefix_create "$work/prefix" "$standins"
drive_c=$WINEPREFIX/drive_c
state=$work/state
mkdir -p "$state"
export ORVAK_TEST_ARGV ORVAK_TEST_STATE
ORVAK_TEST_ARGV=$(wine_path "$state/argv.txt")
ORVAK_TEST_STATE=$(wine_path "$state")
key='Kx9-tunnel-Secret-7Qw'
printf '%s\r\n' "$key" >"$work/office.key"
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\OrvakProxySetup'
setup_entry='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\OrvakProxy'

failures=0
check() { # description, condition...
  local what=$1
  shift
  if "$@"; then echo "PASS $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
msiexec_run() { # log name, arguments...: the exit code in $code
  local name=$1
  shift
  code=0
  timeout 300 wine msiexec "$@" /qn /l*v "$(wine_path "$work/$name.log")" >/dev/null 2>&1 || code=$?
  wineserver -w
}
message_file() {
  wine reg query "$source_key" /v EventMessageFile /reg:64 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *EventMessageFile *REG_[A-Z_]* *//p'
}
log_folder() { find "$drive_c/windows" -maxdepth 2 -ipath '*/logs/OrvakProxySetup' | head -n 1; }

msiexec_run install /i "$(wine_path "$msi")" PBXDOMAIN=acme.orvak.cloud \
  AUTHKEYFILE="$(wine_path "$work/office.key")"
check "install: msiexec ends with 0 (got $code)" [ "$code" = 0 ]
check "install: the script ran with the key" grep -q -- "-AuthKey $key\$" "$state/argv.txt"
check "install: the proxy's settings are there" [ -f "$drive_c/OrvakProxy/orvak-proxy.conf" ]
check "install: no entry of Setup's own" bash -c "! wine reg query '$setup_entry' /reg:64 >/dev/null 2>&1"
check "install: no copy of Setup in C:\\OrvakProxy\\setup" [ ! -e "$drive_c/OrvakProxy/setup" ]
check "install: the event source names the installed program ($(message_file))" \
  [ "$(message_file)" = 'C:\Program Files\Orvak Proxy Setup\OrvakProxySetup.exe' ]
check "install: Setup's log in the log folder" bash -c "ls '$(log_folder)'/*_install.log >/dev/null 2>&1"
check "install: the key in no log" bash -c "! grep -rq '$key' '$(log_folder)' '$work/install.log'"

msiexec_run remove /x "$(wine_path "$msi")"
check "removal: msiexec ends with 0 (got $code)" [ "$code" = 0 ]
check "removal: C:\\OrvakProxy is gone" [ ! -e "$drive_c/OrvakProxy" ]
check "removal: the event source is gone" bash -c "! wine reg query '$source_key' /reg:64 >/dev/null 2>&1"
check "removal: Setup's uninstall log in the log folder" \
  bash -c "ls '$(log_folder)'/*_uninstall.log >/dev/null 2>&1"

wineserver -k 2>/dev/null || true
echo "$failures failed"
[ "$failures" -eq 0 ]
