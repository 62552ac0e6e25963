#!/usr/bin/env bash
# The Windows program from the release ZIP, run unattended under Wine in a fresh prefix with the
# stand-ins for its system programs: install, upgrade, reinstall, a failed upgrade at each failure
# point put back, the lock, bad command lines, a failing script, the uninstall both ways and failed
# ones run again, a run's records with --status, and the MSI's runs; each judged by its whole exit
# code, the Apps & features entry and the event source read back with reg query, the install
# folder, the log folder and the stand-ins' record of calls.
# Usage: setup_end_to_end.sh PROGRAM_FOLDER STANDINS_BUILD WORK_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_prefix.sh"
program_folder=$(cd "$1" && pwd)
standins=$(cd "$2" && pwd)
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

wine_prefix_create "$work/prefix" "$standins"
drive_c=$WINEPREFIX/drive_c
install_dir=$drive_c/OrvakProxy
state=$work/state
scratch=$work/scratch
mkdir -p "$state" "$scratch"
export ORVAK_TEST_ARGV ORVAK_TEST_STATE
ORVAK_TEST_ARGV=$(wine_path "$state/argv.txt")
ORVAK_TEST_STATE=$(wine_path "$state")
setup=$(wine_path "$program_folder/OrvakProxySetup.exe")
entry='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\OrvakProxy'
key='Kx9-tunnel-Secret-7Qw'
printf '%s\r\n' "$key" >"$scratch/office.key"
key_file=$(wine_path "$scratch/office.key")

failures=0
case_name=""
step=0
pass() { echo "PASS $case_name"; }
fail() {
  echo "FAIL $case_name: $*"
  for f in "$work/$step.out" "$work/$step.err"; do
    [ -s "$f" ] && sed 's/^/    | /' "$f" | tail -n 20
  done
  failures=$((failures + 1))
}
# Runs Setup with the arguments given; its whole exit code lands in $exit_code.
setup_run() {
  step=$((step + 1))
  wine_run "$work/$step.out" "$work/$step.err" "$@"
}
entry_value() {
  wine reg query "$entry" /v "$1" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
entry_exists() { wine reg query "$entry" /reg:64 >/dev/null 2>&1; }
script_calls() { grep -c '^powershell.exe .* -File ' "$state/argv.txt" 2>/dev/null || true; }
service_exists() { [ -f "$state/OrvakProxy.service" ]; }
service_runs() { [ -f "$state/OrvakProxy.running" ]; }
install_args=(--silent --pbx-domain acme.orvak.cloud --auth-key-file "$key_file")
# A PC with nothing installed again, whatever the case before left (see expect_code below).
reset_machine() {
  rm -rf "$install_dir" "$state"/OrvakProxy.*
  wine reg delete "$entry" /reg:64 /f >/dev/null 2>&1
}

case_name="unattended install: exit 0, files, the service, the Apps & features entry"
setup_run "$setup" "${install_args[@]}" --log "$(wine_path "$scratch/install.log")"
problems=()
[ "$exit_code" = 0 ] || problems+=("exit code $exit_code, expected 0")
for file in sipproxy.exe nssm.exe install-offline.ps1 orvak-proxy.conf setup/OrvakProxySetup.exe; do
  [ -f "$install_dir/$file" ] || problems+=("no C:\\OrvakProxy\\$file")
done
service_exists || problems+=("the script did not register the service")
[ "$(entry_value DisplayName)" = "Orvak Proxy" ] || problems+=("DisplayName '$(entry_value DisplayName)'")
[ "$(entry_value InstallLocation)" = 'C:\OrvakProxy' ] ||
  problems+=("InstallLocation '$(entry_value InstallLocation)'")
version=$(wine_run "$work/version.out" "$work/version.err" "$setup" --version
  tr -d '\r' <"$work/version.out" | sed -n 's/^Orvak Proxy Setup //p')
[ -n "$version" ] && [ "$(entry_value DisplayVersion)" = "$version" ] ||
  problems+=("DisplayVersion '$(entry_value DisplayVersion)', --version says '$version'")
for name in Publisher DisplayIcon EstimatedSize InstallDate NoModify NoRepair; do
  [ -n "$(entry_value "$name")" ] || problems+=("no $name")
done
[ "$(entry_value NoModify)" = 0x1 ] && [ "$(entry_value NoRepair)" = 0x1 ] ||
  problems+=("NoModify/NoRepair not 1")
quiet=$(entry_value QuietUninstallString)
case "$quiet" in
  *'C:\OrvakProxy\setup\OrvakProxySetup.exe'*--uninstall*--silent*) ;;
  *) problems+=("QuietUninstallString '$quiet'") ;;
esac
case "$(entry_value UninstallString)" in
  *'C:\OrvakProxy\setup\OrvakProxySetup.exe'*--uninstall*) ;;
  *) problems+=("UninstallString '$(entry_value UninstallString)'") ;;
esac
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

case_name="the key travels only in the install script's argument list"
problems=()
grep -v '^powershell.exe .* -AuthKey '"$key"'$' "$state/argv.txt" | grep -q "$key" &&
  problems+=("the key is in another command: $(grep "$key" "$state/argv.txt" | grep -v -- '-File')")
grep -q -- "-AuthKey $key\$" "$state/argv.txt" || problems+=("the script did not get the key")
for f in "$scratch/install.log" "$work/1.out" "$work/1.err"; do
  grep -q "$key" "$f" && problems+=("the key is in $(basename "$f")")
done
wine reg export "$entry" "$(wine_path "$work/entry.reg")" /reg:64 >/dev/null 2>&1
iconv -f UTF-16LE -t UTF-8 "$work/entry.reg" 2>/dev/null | grep -q "$key" &&
  problems+=("the key is in the Apps & features entry")
grep -q -- '-AuthKey \*\*\*\*\*\*\*\*' "$scratch/install.log" ||
  problems+=("the log does not show the masked key")
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

# Wine gives every file the owner of its Unix file (the prefix's user), where Windows makes
# Administrators the owner of what an elevated setup creates; Setup trusts either, being the
# account that made them, so an upgrade, a reinstall and an uninstall must succeed here as there.
expect_code() {
  local expected=$1
  shift
  if [ "$exit_code" = "$expected" ] && [ $# -eq 0 ]; then
    pass
  else
    fail "exit code $exit_code, expected $expected $*"
  fi
}

case_name="upgrade with the installed settings: exit 0, the script gets the installed values"
calls=$(script_calls)
setup_run "$setup" --silent --log "$(wine_path "$scratch/upgrade.log")"
problems=()
if [ "$exit_code" = 0 ]; then
  [ "$(script_calls)" = $((calls + 1)) ] || problems+=("the script did not run once more")
  tail -n 1 "$state/argv.txt" | grep -q -- "-PbxDomain acme.orvak.cloud -AuthKey $key\$" ||
    problems+=("the script got: $(tail -n 1 "$state/argv.txt")")
fi
grep -q "$key" "$scratch/upgrade.log" "$work/$step.err" && problems+=("the key is in the upgrade's output")
expect_code 0 "${problems[@]}"

case_name="install over an existing install: every file replaced, exit 0"
echo "stale" >"$install_dir/sipproxy.exe"
setup_run "$setup" "${install_args[@]}"
problems=()
if [ "$exit_code" = 0 ]; then
  cmp -s "$install_dir/sipproxy.exe" "$program_folder/data/orvak_setup/assets/payload/sipproxy.exe" ||
    problems+=("sipproxy.exe was not replaced")
  cmp -s "$install_dir/setup/OrvakProxySetup.exe" "$program_folder/OrvakProxySetup.exe" ||
    problems+=("the copy of Setup differs from the program")
fi
entry_exists || problems+=("the entry is gone")
expect_code 0 "${problems[@]}"

# A failed upgrade puts the previous version back. The installed files are first made the
# "previous version" (bytes of their own, kept under $work/previous for cmp); each row then
# arranges one failure point after the stop, and the previous files must be back byte for byte,
# C:\OrvakProxy\previous gone, `sc.exe start` asked for exactly when the service ran before, the
# one line that says where the PC stands on standard error and in the log, and the exit code.
kept_names=(sipproxy.exe nssm.exe install-offline.ps1 run-elevated.ps1 orvak-proxy.conf)
mkdir -p "$work/previous"
for name in "${kept_names[@]}"; do
  printf '\r\n# the previous version of %s\r\n' "$name" >>"$install_dir/$name"
  cp "$install_dir/$name" "$work/previous/$name"
done
folder_before=$(ls -A "$install_dir")
powershell=$drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe
cp "$powershell" "$work/powershell.exe"
line_runs="The previous version of Orvak Proxy was put back, and its service OrvakProxy runs again."
line_not="The previous version of Orvak Proxy was put back, but its service OrvakProxy is not running: "
line_lost="The previous version of Orvak Proxy could not be put back"
# name | what fails | the service before (running/stopped) | sc.exe start (ok/fail) | exit code |
# the state line
upgrade_failures=(
  "the script fails|script|running|ok|1|$line_runs"
  "the script fails, the service was stopped|script|stopped|ok|1|${line_not}it was not running before Setup began, so Setup did not start it."
  "the script fails, the service does not start again|script|running|fail|1|${line_not}sc.exe start ended with exit code 1053."
  "PowerShell cannot be started|powershell|running|ok|5|$line_runs"
  "a payload file held open: staging fails|staging|running|ok|4|$line_runs"
)
upgrade_started=$SECONDS
for row in "${upgrade_failures[@]}"; do
  IFS='|' read -r what failure before start expected line <<<"$row"
  case_name="failed upgrade, $what: exit $expected, the previous files back"
  for name in "${kept_names[@]}"; do cp "$work/previous/$name" "$install_dir/$name"; done
  rm -rf "$install_dir/previous"
  : >"$state/OrvakProxy.service"
  if [ "$before" = running ]; then : >"$state/OrvakProxy.running"; else rm -f "$state/OrvakProxy.running"; fi
  scenario=success
  holder=""
  case "$failure" in
    script) scenario=fail ;;
    # Not a program: Windows cannot start it, as when PowerShell is removed or blocked.
    powershell) printf 'not a program\r\n' >"$powershell" ;;
    # A proxy that taskkill could not end, or a virus scanner, holds the third file; the first
    # two have been replaced by then and must come back.
    staging)
      rm -f "$state/release"
      wine 'C:\orvak-test\hold_open.exe' 'C:\OrvakProxy\install-offline.ps1' \
        >"$work/holder.out" 2>&1 </dev/null &
      holder=$!
      for _ in $(seq 1 100); do grep -q held "$work/holder.out" && break; sleep 0.1; done ;;
  esac
  : >"$state/argv.txt"
  log=$scratch/upgrade-$failure-$before-$start.log
  ORVAK_TEST_SCENARIO=$scenario ORVAK_TEST_SERVICE_START=$start \
    setup_run "$setup" "${install_args[@]}" --log "$(wine_path "$log")"
  [ -n "$holder" ] && { : >"$state/release"; wait "$holder"; }
  cp "$work/powershell.exe" "$powershell"
  problems=()
  [ -n "$holder" ] && ! grep -q held "$work/holder.out" &&
    problems+=("the file was not held: $(cat "$work/holder.out")")
  for name in "${kept_names[@]}"; do
    cmp -s "$install_dir/$name" "$work/previous/$name" ||
      problems+=("C:\\OrvakProxy\\$name is not the previous one")
  done
  # Nothing the run added stays (a staged copy, the kept files' folder).
  [ "$(ls -A "$install_dir")" = "$folder_before" ] ||
    problems+=("C:\\OrvakProxy holds $(ls -A "$install_dir" | tr '\n' ' ')")
  if [ "$before" = running ]; then
    grep -q '^sc.exe start OrvakProxy$' "$state/argv.txt" || problems+=("no sc.exe start")
    if [ "$start" = ok ]; then
      service_runs || problems+=("the service does not run")
    fi
  else
    grep -q '^sc.exe start' "$state/argv.txt" && problems+=("sc.exe start was run")
    service_runs && problems+=("the service runs")
  fi
  grep -qF -- "$line" "$work/$step.err" || problems+=("standard error lacks '$line'")
  [ "$(grep -cF -- "$line" "$log")" = 1 ] || problems+=("the log has '$line' $(grep -cF -- "$line" "$log") times")
  states=0
  for state_line in "$line_runs" "$line_not" "$line_lost"; do
    grep -qF -- "$state_line" "$work/$step.err" && states=$((states + 1))
  done
  [ "$states" = 1 ] || problems+=("standard error tells $states states")
  tail -n 1 "$log" | grep -q "Exit code $expected" || problems+=("the log ends: $(tail -n 1 "$log")")
  grep -q "$key" "$log" "$work/$step.err" && problems+=("the key is in the output")
  expect_code "$expected" "${problems[@]}"
done

case_name="failed upgrade, a replaced file held open while putting back: exit 1, said what is where"
for name in "${kept_names[@]}"; do cp "$work/previous/$name" "$install_dir/$name"; done
rm -rf "$install_dir/previous" "$state/release" "$state/release-holder"
: >"$state/OrvakProxy.service"
: >"$state/OrvakProxy.running"
: >"$state/argv.txt"
log=$scratch/upgrade-not-put-back.log
step=$((step + 1))
# The script waits until released and then fails; meanwhile the new sipproxy.exe is held open, as
# a proxy started by the failed run and not yet ended would hold it.
(ORVAK_TEST_SCENARIO=hold-fail timeout 120 wine 'C:\orvak-test\exit_code.exe' "$setup" \
  "${install_args[@]}" --log "$(wine_path "$log")" >"$work/$step.out" 2>"$work/$step.err" \
  </dev/null) &
upgrading=$!
for _ in $(seq 1 600); do [ "$(script_calls)" -gt 0 ] && break; sleep 0.1; done
wine 'C:\orvak-test\hold_open.exe' 'C:\OrvakProxy\sipproxy.exe' release-holder \
  >"$work/holder.out" 2>&1 </dev/null &
holder=$!
for _ in $(seq 1 100); do grep -q held "$work/holder.out" && break; sleep 0.1; done
: >"$state/release"
wait "$upgrading"
: >"$state/release-holder"
wait "$holder"
exit_code=$(sed -n 's/^exit code \([0-9]*\)\r\{0,1\}$/\1/p' "$work/$step.out" | tail -n 1)
problems=()
grep -q held "$work/holder.out" || problems+=("the file was not held: $(cat "$work/holder.out")")
cmp -s "$install_dir/sipproxy.exe" "$program_folder/data/orvak_setup/assets/payload/sipproxy.exe" ||
  problems+=("C:\\OrvakProxy\\sipproxy.exe is not the new one")
cmp -s "$install_dir/previous/sipproxy.exe" "$work/previous/sipproxy.exe" ||
  problems+=("C:\\OrvakProxy\\previous\\sipproxy.exe is not the previous one")
for name in "${kept_names[@]:1}"; do
  cmp -s "$install_dir/$name" "$work/previous/$name" ||
    problems+=("C:\\OrvakProxy\\$name is not the previous one")
done
line="$line_lost whole: C:\\OrvakProxy\\sipproxy.exe is the new version's and the previous one is C:\\OrvakProxy\\previous\\sipproxy.exe ("
grep -qF -- "$line" "$work/$step.err" || problems+=("standard error lacks '$line'")
grep -qF -- "the other files are back in place, and the service OrvakProxy was left stopped." \
  "$work/$step.err" || problems+=("standard error does not say the rest is back and stopped")
[ "$(grep -cF -- "$line_lost" "$log")" = 1 ] || problems+=("the log has the line $(grep -cF -- "$line_lost" "$log") times")
grep -qF -- "$line_runs" "$work/$step.err" && problems+=("it says the service runs again")
grep -q '^sc.exe start' "$state/argv.txt" && problems+=("sc.exe start was run")
service_runs && problems+=("the service runs")
tail -n 1 "$log" | grep -q "Exit code 1" || problems+=("the log ends: $(tail -n 1 "$log")")
expect_code 1 "${problems[@]}"

case_name="a successful upgrade after them: exit 0, the new files, nothing kept, nothing left"
: >"$state/argv.txt"
setup_run "$setup" "${install_args[@]}" --log "$(wine_path "$scratch/upgrade-again.log")"
problems=()
for name in sipproxy.exe nssm.exe install-offline.ps1 run-elevated.ps1; do
  cmp -s "$install_dir/$name" "$program_folder/data/orvak_setup/assets/payload/$name" ||
    problems+=("C:\\OrvakProxy\\$name is not the new one")
done
cmp -s "$install_dir/orvak-proxy.conf" "$work/previous/orvak-proxy.conf" &&
  problems+=("the settings file is the previous one")
[ -e "$install_dir/previous" ] &&
  problems+=("C:\\OrvakProxy\\previous is still there: $(ls -A "$install_dir/previous")")
grep -q 'Removed the previous version.s files kept in C:\\OrvakProxy\\previous' \
  "$scratch/upgrade-again.log" || problems+=("the log does not say the kept files were removed")
grep -q '^sc.exe start' "$state/argv.txt" && problems+=("sc.exe start was run")
grep -q 'The previous version of Orvak Proxy' "$work/$step.err" && problems+=("a put-back line")
service_runs || problems+=("the service does not run")
expect_code 0 "${problems[@]}"
echo "    (the failed upgrades and the one after them took $((SECONDS - upgrade_started)) s)"

# Runs the entry's QuietUninstallString as Apps & features does: the command line as written,
# from the system folder.
quiet_uninstall() {
  local quiet
  quiet=$(entry_value QuietUninstallString)
  step=$((step + 1))
  (cd "$drive_c/windows/system32" &&
    ORVAK_RUN_COMMAND_LINE=$quiet timeout 120 wine 'C:\orvak-test\exit_code.exe' \
      >"$work/$step.out" 2>"$work/$step.err" </dev/null)
  exit_code=$(sed -n 's/^exit code \([0-9]*\)\r\{0,1\}$/\1/p' "$work/$step.out" | tail -n 1)
  [ -n "$exit_code" ] || exit_code=none
}

case_name="quiet uninstall as Apps & features starts it: exit 0, service, entry and folder gone"
quiet_uninstall
problems=()
if [ "$exit_code" = 0 ]; then
  entry_exists && problems+=("the entry is still there")
  [ -e "$install_dir" ] && problems+=("C:\\OrvakProxy is still there: $(ls -A "$install_dir")")
  service_exists && problems+=("the service was not deleted")
  grep -q '^sc.exe delete OrvakProxy$' "$state/argv.txt" || problems+=("no sc.exe delete")
else
  # Refused, the uninstall must have left everything as it was.
  entry_exists || problems+=("the entry is gone")
  [ -f "$install_dir/sipproxy.exe" ] || problems+=("files are gone")
fi
expect_code 0 "${problems[@]}"

case_name="uninstall again: nothing installed, exit 0"
reset_machine
setup_run "$setup" --uninstall --silent
[ "$exit_code" = 0 ] && pass || fail "exit code $exit_code, expected 0"

# An uninstall that fails can be run again: the entry stays, the program its QuietUninstallString
# names still exists, and a second run after the cause is gone ends with 0.
quiet_program() { # the program QuietUninstallString names, as a Unix path
  local program
  program=$(entry_value QuietUninstallString | sed -n 's/^"\([^"]*\)".*/\1/p')
  program=${program#C:\\}
  printf '%s/%s' "$drive_c" "${program//\\//}"
}
# name | the cause | the exit code of the first run | what its message names
uninstall_failures=(
  "sc.exe delete is denied (5)|delete-denied|1|sc.exe delete ended with exit code 5"
  "a file held open|held|1|Could not delete C:\\OrvakProxy\\sipproxy.exe"
)
uninstall_started=$SECONDS
for row in "${uninstall_failures[@]}"; do
  IFS='|' read -r what cause expected named <<<"$row"
  case_name="a failed uninstall, $what: exit $expected, the entry's program there; again: exit 0"
  reset_machine
  setup_run "$setup" "${install_args[@]}"
  problems=()
  [ "$exit_code" = 0 ] || problems+=("the install ended with $exit_code")
  program=$(quiet_program)
  [ -f "$program" ] || problems+=("QuietUninstallString names no program: '$program'")
  holder=""
  delete=""
  case "$cause" in
    delete-denied) delete=denied ;;
    held)
      rm -f "$state/release"
      wine 'C:\orvak-test\hold_open.exe' 'C:\OrvakProxy\sipproxy.exe' \
        >"$work/holder.out" 2>&1 </dev/null &
      holder=$!
      for _ in $(seq 1 100); do grep -q held "$work/holder.out" && break; sleep 0.1; done
      grep -q held "$work/holder.out" || problems+=("not held: $(cat "$work/holder.out")") ;;
  esac
  : >"$state/argv.txt"
  ORVAK_TEST_SERVICE_DELETE=$delete quiet_uninstall
  first=$exit_code
  [ -n "$holder" ] && { : >"$state/release"; wait "$holder"; }
  [ "$first" = "$expected" ] || problems+=("the first run ended with $first, expected $expected")
  entry_exists || problems+=("the entry is gone after the failed run")
  [ -f "$program" ] || problems+=("the entry's program is gone after the failed run")
  grep -qF -- "$named" "$work/$step.err" || problems+=("standard error does not name $named")
  grep -q 'Orvak Proxy was removed' "$work/$step.err" && problems+=("it says it was removed")
  case "$cause" in
    delete-denied)
      # The still registered service runs nssm.exe from the folder: nothing was deleted.
      service_exists || problems+=("the service is gone")
      for name in "${kept_names[@]}"; do
        [ -f "$install_dir/$name" ] || problems+=("C:\\OrvakProxy\\$name was deleted")
      done ;;
    held) [ -f "$install_dir/sipproxy.exe" ] || problems+=("the held file is gone") ;;
  esac
  quiet_uninstall
  [ "$exit_code" = 0 ] || problems+=("the second run ended with $exit_code")
  entry_exists && problems+=("the entry is still there")
  [ -e "$install_dir" ] && problems+=("C:\\OrvakProxy is still there: $(ls -A "$install_dir")")
  service_exists && problems+=("the service is still there")
  [ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"
done
echo "    (the failed uninstalls took $((SECONDS - uninstall_started)) s)"

case_name="a second setup while one runs: exit 1618, nothing touched"
calls=$(script_calls)
rm -f "$state/release"
(ORVAK_TEST_SCENARIO=hold timeout 120 wine 'C:\orvak-test\exit_code.exe' "$setup" \
  "${install_args[@]}" >"$work/holder.out" 2>"$work/holder.err" </dev/null) &
holder=$!
for _ in $(seq 1 600); do
  [ "$(script_calls)" -gt "$calls" ] && break
  sleep 0.1
done
setup_run "$setup" "${install_args[@]}"
second=$exit_code
setup_run "$setup" --uninstall --silent
second_uninstall=$exit_code
: >"$state/release"
wait "$holder"
problems=()
[ "$second" = 1618 ] || problems+=("second install: exit code $second, expected 1618")
[ "$second_uninstall" = 1618 ] || problems+=("uninstall meanwhile: exit code $second_uninstall")
[ "$(script_calls)" = $((calls + 1)) ] || problems+=("the second setup ran the script")
grep -q '^exit code 0' "$work/holder.out" || problems+=("the first setup: $(tail -n 1 "$work/holder.out")")
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

case_name="uninstall by the copy of Setup, started inside C:\\OrvakProxy\\setup: exit 0, all gone"
problems=()
entry_exists || problems+=("nothing installed before it")
# A deployment tool's "start in" folder: the program's own folder is its current folder.
ORVAK_RUN_IN_FOLDER='C:\OrvakProxy\setup' \
  setup_run 'C:\OrvakProxy\setup\OrvakProxySetup.exe' --uninstall --silent
if [ "$exit_code" = 0 ]; then
  entry_exists && problems+=("the entry is still there")
  [ -e "$install_dir" ] && problems+=("C:\\OrvakProxy is still there: $(ls -A "$install_dir")")
fi
# The temporary copy's progress is UTF-8; read in the console's code page it would come out
# as "installedΓÇª".
grep -q "Checking what is installed…" "$work/$step.err" ||
  problems+=("the copy's progress reached the original garbled: $(head -n 1 "$work/$step.err")")
expect_code 0 "${problems[@]}"

case_name="bad command lines: exit 2, the script never runs"
# Each of the cases below starts from a PC with nothing installed, whatever the last one left.
reset_machine
calls=$(script_calls)
problems=()
bad_lines=(
  "--silent --bogus"
  "--silent /S"
  "--silent --pbx-domain acme.orvak.cloud"
  "--silent --pbx-domain acme.orvak.cloud --auth-key-file $key_file stray"
  "--silent --pbx-domain acme.orvak.cloud --pbx-domain acme.orvak.cloud --auth-key-file $key_file"
  "--silent --log"
  "--silent --help"
  "--silent --pbx-domain not_a_domain --auth-key-file $key_file"
  "--silent --pbx-domain acme.orvak.cloud --auth-key-file $(wine_path "$scratch/missing.key")"
  "--silent"
)
for line in "${bad_lines[@]}"; do
  # shellcheck disable=SC2086
  setup_run "$setup" $line
  [ "$exit_code" = 2 ] || problems+=("'$line': exit code $exit_code")
done
[ "$(script_calls)" = "$calls" ] || problems+=("the script ran")
[ -e "$install_dir" ] && problems+=("C:\\OrvakProxy was made")
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

case_name="a failing script: exit 1, no Apps & features entry"
reset_machine
ORVAK_TEST_SCENARIO=fail setup_run "$setup" "${install_args[@]}"
problems=()
[ "$exit_code" = 1 ] || problems+=("exit code $exit_code, expected 1")
entry_exists && problems+=("an entry was written")
grep -q 'Port 5060 is in use' "$work/$step.err" || problems+=("the [FAIL] line is not reported")
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

# The records of a run: its log in the log folder when no --log is named, the Application log's
# event source, the last-run record, and --status reading them; then the MSI's runs.
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\OrvakProxySetup'
message_file() {
  wine reg query "$source_key" /v EventMessageFile /reg:64 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *EventMessageFile *REG_[A-Z_]* *//p'
}
log_folder() { find "$drive_c/windows" -maxdepth 2 -ipath '*/logs/OrvakProxySetup' | head -n 1; }
last_run() { # a field of last-run.json
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \
    "$(log_folder)/last-run.json" "$1" 2>/dev/null
}

case_name="an install without --log: its log in the log folder, the event source, the record"
reset_machine
setup_run "$setup" "${install_args[@]}"
problems=()
[ "$exit_code" = 0 ] || problems+=("exit code $exit_code, expected 0")
first=$(head -n 1 "$work/$step.err" | tr -d '\r')
case "$first" in
  # A second run within the same second gets a numbered name.
  'Setup log: C:\windows\Logs\OrvakProxySetup\'*_install.log | \
    'Setup log: C:\windows\Logs\OrvakProxySetup\'*_install_[0-9]*.log) ;;
  *) problems+=("the first line on standard error: '$first'") ;;
esac
[ -f "$(log_folder)/${first##*\\}" ] || problems+=("no ${first##*\\} in the log folder")
[ "$(message_file)" = 'C:\OrvakProxy\setup\OrvakProxySetup.exe' ] ||
  problems+=("EventMessageFile '$(message_file)'")
[ "$(last_run run)" = install ] && [ "$(last_run outcome)" = succeeded ] ||
  problems+=("last-run.json: $(cat "$(log_folder)/last-run.json" 2>&1)")
grep -q "$key" "$(log_folder)"/* && problems+=("the key is in the log folder")
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

case_name="--status: installed and running (0), stopped by net stop (10), the domain, the last run"
problems=()
for expected in "0 running" "10 not-running"; do
  # The install's script started the service; net stop stops it for the second answer.
  [ "${expected%% *}" = 10 ] && wine net stop OrvakProxy >/dev/null 2>&1
  step=$((step + 1))
  wine_run "$work/$step.out" "$work/$step.err" "$setup" --status --json
  [ "$exit_code" = "${expected%% *}" ] || problems+=("exit code $exit_code, expected ${expected%% *}")
  python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); assert o["installed"] and o["pbxDomain"] == "acme.orvak.cloud" and o["service"] == sys.argv[2] and o["lastRun"]["run"] == "install" and o["entry"], o' \
    "$work/$step.out" "${expected#* }" || problems+=("the JSON: $(cat "$work/$step.out")")
  grep -q "$key" "$work/$step.out" && problems+=("the key is in the status")
done
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

case_name="the MSI's install: no entry of Setup's, no copy, the event source names the program"
setup_run "$setup" "${install_args[@]}" --msi-owned-entry
problems=()
[ "$exit_code" = 0 ] || problems+=("exit code $exit_code, expected 0")
entry_exists && problems+=("Setup's entry is still there")
[ -e "$install_dir/setup" ] && problems+=("C:\\OrvakProxy\\setup is still there")
grep -q "Removed Setup's own Apps & features entry" "$(log_folder)"/*_install*.log ||
  problems+=("the log does not say the entry was removed")
case "$(message_file)" in
  *'\OrvakProxySetup.exe') [ "$(message_file)" != 'C:\OrvakProxy\setup\OrvakProxySetup.exe' ] ||
    problems+=("EventMessageFile still names the copy") ;;
  *) problems+=("EventMessageFile '$(message_file)'") ;;
esac
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

case_name="the MSI's removal: exit 0, the event source removed, --status not installed (11)"
setup_run "$setup" --uninstall --silent --msi-owned-entry
problems=()
[ "$exit_code" = 0 ] || problems+=("exit code $exit_code, expected 0")
wine reg query "$source_key" /reg:64 >/dev/null 2>&1 && problems+=("the event source is still there")
[ "$(last_run run)" = uninstall ] && [ "$(last_run outcome)" = succeeded ] ||
  problems+=("last-run.json: $(cat "$(log_folder)/last-run.json" 2>&1)")
step=$((step + 1))
wine_run "$work/$step.out" "$work/$step.err" "$setup" --status
[ "$exit_code" = 11 ] || problems+=("--status ended with $exit_code, expected 11")
[ ${#problems[@]} -eq 0 ] && pass || fail "${problems[*]}"

wineserver -k 2>/dev/null || true
echo "$failures failed"
[ "$failures" -eq 0 ]
