#!/usr/bin/env bash
# The console launcher OrvakProxySetup.com under Wine's cmd, in front of a stand-in for
# OrvakProxySetup.exe built on the product's console code: exit codes passed on whole (above 255
# too, read by cmd rather than by this shell), the command line passed through as typed, output
# shown or redirected as the caller asked, standard input handed over, Ctrl+C reaching Setup while
# the launcher waits, and a clear failure when Setup is missing.
# Usage: tests/packaging/launcher_under_wine.sh [build folder, default build-packaging-wine]
set -euo pipefail
source "$(dirname "$0")/wine_programs.sh"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
scratch=$(mktemp -d "$build/scratch.XXXXXX")
cleanup() { "$wine"server -k 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT

app="$scratch/app dir"
mkdir -p "$app" "$scratch/launcher only"
cp "$build/launcher/OrvakProxySetup.com" "$app/"
cp "$build/setup_standin.exe" "$app/OrvakProxySetup.exe"
cp "$build/launcher/OrvakProxySetup.com" "$scratch/launcher only/"
app_windows=$(to_windows "$app")

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Runs a batch file (given on standard input, one command a line) in Wine's cmd, in the scratch
# folder; its output, standard error included, goes to $scratch/<name>.out.
run_batch() {
  local name=$1
  { printf '@echo off\n'; cat; } | sed 's/$/\r/' >"$scratch/$name.cmd"
  (cd "$scratch" && timeout 120 "$wine" cmd /c "$(to_windows "$scratch/$name.cmd")" \
    >"$scratch/$name.out" 2>&1) || true
}
expect_line() { # name, exact line
  grep -qxF -- "$2" <(tr -d '\r' <"$scratch/$1.out") || fail "$1: no line '$2' in: $(cat "$scratch/$1.out")"
}
expect_no_text() { # name, text
  if grep -qF -- "$2" "$scratch/$1.out"; then fail "$1: '$2' shown: $(cat "$scratch/$1.out")"; fi
}

# Exit codes, as cmd sees them.
codes=(0 1 2 3 4 5 1602 1618 70001)
{
  echo 'cd /d "%~dp0app dir"'
  for code in "${codes[@]}"; do
    echo "OrvakProxySetup --exit $code >nul 2>nul"
    echo "echo CODE $code=%ERRORLEVEL%"
  done
} | run_batch exit_codes
for code in "${codes[@]}"; do expect_line exit_codes "CODE $code=$code"; done

# The command line: the launcher is picked before the .exe, by name alone and by a quoted path
# with blanks, and Setup gets the arguments exactly as typed, after its own full path.
typed=' --silent --pbx-domain acme.orvak.cloud --log "C:\Logs and more\setup.log" "" x"y z" \"q\" --auth-key-file=C:\k\office.key'
{
  echo 'cd /d "%~dp0app dir"'
  echo "OrvakProxySetup$typed"
  echo 'cd /d "%~dp0"'
  echo "\"%~dp0app dir\\OrvakProxySetup\"$typed"
} | run_batch command_line
[ "$(grep -c '^COMMAND<' "$scratch/command_line.out")" = 2 ] ||
  fail "command_line: expected two runs: $(cat "$scratch/command_line.out")"
expect_line command_line "COMMAND<\"$app_windows\\OrvakProxySetup.exe\"$typed>"
expect_line command_line "TAIL<$typed>"
for argument in '--log' 'C:\Logs and more\setup.log' '' 'xy z' '"q"' '--auth-key-file=C:\k\office.key'; do
  expect_line command_line "ARG<$argument>"
done

# Output: standard output and error shown in the console; redirected, each goes where it was sent;
# standard input reaches Setup (a key piped to --auth-key-file -).
{
  echo 'cd /d "%~dp0app dir"'
  echo 'OrvakProxySetup --exit 0'
  echo 'echo the key| OrvakProxySetup --read-line 2>"%~dp0err.txt" >"%~dp0out.txt"'
  echo 'echo REDIRECTED=%ERRORLEVEL%'
} | run_batch output
expect_line output "progress on standard error"
expect_line output "TAIL< --exit 0>"
expect_line output "REDIRECTED=0"
[ "$(grep -c 'progress on standard error' "$scratch/output.out")" = 1 ] ||
  fail "output: the redirected run wrote to the console: $(cat "$scratch/output.out")"
grep -qF 'progress on standard error' "$scratch/err.txt" || fail "output: standard error not redirected"
grep -qF 'READ<the key>' "$scratch/out.txt" || fail "output: standard input not handed over: $(cat "$scratch/out.txt")"
expect_no_text output "READ<"

# Ctrl+C in a console of their own (start /wait): Setup receives it, the launcher waits and ends
# with Setup's 1602 instead of being ended itself.
{
  echo 'cd /d "%~dp0app dir"'
  echo 'start "" /wait OrvakProxySetup.com --await-ctrl-c'
  echo 'echo INTERRUPTED=%ERRORLEVEL%'
} | run_batch ctrl_c
expect_line ctrl_c "INTERRUPTED=1602"

# Setup missing beside the launcher: a message naming it, and exit code 1.
{
  echo 'cd /d "%~dp0launcher only"'
  echo 'OrvakProxySetup --silent'
  echo 'echo MISSING=%ERRORLEVEL%'
} | run_batch missing
expect_line missing "MISSING=1"
grep -qF "Could not start $(to_windows "$scratch/launcher only")\\OrvakProxySetup.exe" \
  "$scratch/missing.out" || fail "missing: no message naming the program: $(cat "$scratch/missing.out")"

if [ "$failures" -ne 0 ]; then
  echo "launcher under Wine: $failures failure(s)"
  exit 1
fi
echo "launcher under Wine: all cases passed"
