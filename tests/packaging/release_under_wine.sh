#!/usr/bin/env bash
# The release program itself under Wine, for what it does without PowerShell: --status on a PC
# with nothing installed, and an unattended uninstall that logs to the log folder (no --log), names
# the log first on standard error and leaves the last-run record that --status then shows.
# Usage: tests/packaging/release_under_wine.sh <release folder> <work folder>
set -euo pipefail
folder=$1
work=$2
wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
  echo "Wine is not installed"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { "$wine"server -k 2>/dev/null || true; [ -n "${KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
setup="$folder/OrvakProxySetup.com"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { # output file, arguments...: the exit code in $code
  local out=$1
  shift
  code=0
  timeout 120 "$wine" "$setup" "$@" >"$work/$out.out" 2>"$work/$out.err" || code=$?
}

run status --status
[ "$code" = 11 ] || fail "--status ended with $code, not 11 (not installed)"
grep -q '^Orvak Proxy: not installed' "$work/status.out" || fail "--status: $(cat "$work/status.out")"
run json --status --json
[ "$code" = 11 ] || fail "--status --json ended with $code"
python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); assert o["installed"] is False and o["exitCode"] == 11 and o["lastRun"] is None, o' \
  "$work/json.out" || fail "--status --json: $(cat "$work/json.out")"
logs="$WINEPREFIX/drive_c/windows/logs/OrvakProxySetup"
[ ! -e "$logs" ] || fail "--status made the log folder"

# Wine's sc.exe answers otherwise than Windows' (no 1060), so the uninstall may end with 1 here;
# what is checked is that its end is recorded, whatever it was.
run uninstall --uninstall --silent
uninstall_code=$code
first=$(head -n 1 "$work/uninstall.err" | tr -d '\r')
case "$first" in
  'Setup log: C:\windows\Logs\OrvakProxySetup\'*_uninstall.log) ;;
  *) fail "the first line on standard error does not name the log: $first" ;;
esac
name=${first##*\\}
[ -f "$logs/$name" ] || fail "no log $name in the log folder"
grep -q "Exit code $uninstall_code" "$logs/$name" || fail "the log lacks its exit code $uninstall_code"
python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); assert o["run"] == "uninstall" and o["exitCode"] == int(sys.argv[2]) and o["logPath"].endswith(sys.argv[3]), o' \
  "$logs/last-run.json" "$uninstall_code" "$name" || fail "last-run.json: $(cat "$logs/last-run.json" 2>&1)"
run after --status
grep -q "^Last run: uninstall .*exit code $uninstall_code" "$work/after.out" ||
  fail "--status after the uninstall: $(cat "$work/after.out")"
grep -q "^Last run's log: C:.windows.Logs.OrvakProxySetup.$name" "$work/after.out" ||
  fail "--status does not name the log: $(cat "$work/after.out")"

if [ "$failures" -gt 0 ]; then
  echo "release_under_wine: $failures failure(s)"
  exit 1
fi
echo "release_under_wine: passed"
