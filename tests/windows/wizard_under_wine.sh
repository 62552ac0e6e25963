#!/usr/bin/env bash
# The Windows wizard from the release ZIP under Xvfb and Wine, driven by the keyboard through
# every page (welcome, details, progress, finish) once to success and once to a failing script,
# then a second wizard beside a first one (its message, exit code 1618).
# Checks that the window is 760 x 540 and centred, the exit codes (0 after Finish, 1 after Close),
# and keeps a screenshot of each page in WORK_FOLDER/screenshots.
# Usage: wizard_under_wine.sh PROGRAM_FOLDER STANDINS_BUILD WORK_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_prefix.sh"
program_folder=$(cd "$1" && pwd)
standins=$(cd "$2" && pwd)
work=$3
rm -rf "$work"
mkdir -p "$work/screenshots" "$work/state"
work=$(cd "$work" && pwd)
shots=$work/screenshots
screen_w=1280
screen_h=800

# A display of our own; Xvfb picks a free number and tells it.
exec 8< <(Xvfb -displayfd 1 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp 2>/dev/null)
xvfb_pid=$!
read -r display <&8 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

wine_prefix_create "$work/prefix" "$standins"
export ORVAK_TEST_ARGV ORVAK_TEST_STATE
ORVAK_TEST_ARGV=$(wine_path "$work/state/argv.txt")
ORVAK_TEST_STATE=$(wine_path "$work/state")
setup=$(wine_path "$program_folder/OrvakProxySetup.exe")
failures=0
probe=$work/probe

shoot() {
  import -window "$window" -strip -define png:compression-level=9 "$shots/$1.png"
  echo "Screenshot: $shots/$1.png"
}
band() { import -window "$window" -crop 760x64+0+0 +repage "$1" 2>/dev/null; }
# Waits until the top band of the window differs from the one saved before.
wait_for_next_page() {
  for _ in $(seq 1 240); do
    band "$probe-now.png"
    if ! compare -metric AE "$probe-before.png" "$probe-now.png" null: 2>/dev/null; then
      sleep 1 # let the new page finish drawing
      return 0
    fi
    sleep 0.25
  done
  return 1
}
press_and_wait() {
  band "$probe-before.png"
  xdotool key --clearmodifiers "$1"
  wait_for_next_page
}

# One run through the wizard; $1 is the outcome ("success" or "failed").
drive() {
  local outcome=$1 problems=()
  local scenario=success expected=0
  [ "$outcome" = failed ] && scenario=fail expected=1
  # Each run starts from a PC with nothing installed.
  rm -rf "$WINEPREFIX/drive_c/OrvakProxy" "$work/state/OrvakProxy.service"
  wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\OrvakProxy' \
    /reg:64 /f >/dev/null 2>&1
  ORVAK_TEST_SCENARIO=$scenario wine 'C:\orvak-test\exit_code.exe' "$setup" \
    >"$work/wizard-$outcome.out" 2>"$work/wizard-$outcome.err" </dev/null &
  local wizard=$!
  window=""
  for _ in $(seq 1 240); do
    window=$(xdotool search --onlyvisible --name '^Setup - Orvak Proxy$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$wizard" 2>/dev/null || break
    sleep 0.25
  done
  if [ -z "$window" ]; then
    echo "FAIL wizard ($outcome): no window; $(tail -n 3 "$work/wizard-$outcome.err")"
    failures=$((failures + 1))
    wineserver -k 2>/dev/null
    wait "$wizard"
    return
  fi
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 2
  # The client area: Wine draws no frame of its own without a window manager.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = 760 ] && [ "$HEIGHT" = 540 ] || problems+=("window ${WIDTH}x${HEIGHT}")
  local dx=$(( X - (screen_w - WIDTH) / 2 )) dy=$(( Y - (screen_h - HEIGHT) / 2 ))
  # Centred as Windows centres: the work area, give or take the title bar Wine leaves out.
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 40 ] || problems+=("window at $X,$Y, not centred")
  [ "$outcome" = success ] && shoot 1-welcome
  press_and_wait Return || problems+=("Install did not lead to the details")
  xdotool type --delay 25 "acme-office.orvak.cloud"
  xdotool key Tab
  xdotool type --delay 25 "demo-7f3c9a1e5b2d"
  sleep 0.7
  [ "$outcome" = success ] && shoot 2-details
  band "$probe-before.png"
  xdotool key --clearmodifiers Return
  for _ in $(seq 1 120); do
    grep -q -- "-File" "$work/state/argv.txt" 2>/dev/null && break
    sleep 0.25
  done
  if [ "$outcome" = success ]; then
    # The progress page holds for two seconds after success before the finish page.
    sleep 0.5
    shoot 3-progress
  fi
  wait_for_next_page || problems+=("no finish page")
  # The progress page may come first; wait until the band stops changing.
  sleep 2.5
  band "$probe-before.png"
  shoot "4-finish-$outcome"
  xdotool key --clearmodifiers Return
  for _ in $(seq 1 120); do
    kill -0 "$wizard" 2>/dev/null || break
    sleep 0.25
  done
  if kill -0 "$wizard" 2>/dev/null; then
    problems+=("Enter on the finish page did not end the wizard")
    wineserver -k 2>/dev/null
  fi
  wait "$wizard"
  local code
  code=$(sed -n 's/^exit code \([0-9]*\)\r\{0,1\}$/\1/p' "$work/wizard-$outcome.out")
  [ "$code" = "$expected" ] || problems+=("exit code '$code', expected $expected")
  rm -f "$work/state/argv.txt"
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS wizard ($outcome): 760x540 centred, every page by keyboard, exit code $expected"
  else
    echo "FAIL wizard ($outcome): ${problems[*]}"
    failures=$((failures + 1))
  fi
}

# A second wizard while the first one is open: the message in the wizard's own look, no number in
# it (not checked here: the Qt suite reads its texts), closed by Enter with exit code 1618.
second_wizard() {
  local problems=()
  rm -rf "$WINEPREFIX/drive_c/OrvakProxy" "$work/state/OrvakProxy.service"
  wine 'C:\orvak-test\exit_code.exe' "$setup" >"$work/first.out" 2>"$work/first.err" </dev/null &
  local first=$! first_window="" window=""
  for _ in $(seq 1 240); do
    first_window=$(xdotool search --onlyvisible --name '^Setup - Orvak Proxy$' 2>/dev/null | head -n 1)
    [ -n "$first_window" ] && break
    sleep 0.25
  done
  wine 'C:\orvak-test\exit_code.exe' "$setup" >"$work/second.out" 2>"$work/second.err" </dev/null &
  local second=$!
  for _ in $(seq 1 240); do
    window=$(xdotool search --onlyvisible --name '^Setup - Orvak Proxy$' 2>/dev/null |
      grep -vx "$first_window" | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$second" 2>/dev/null || break
    sleep 0.25
  done
  if [ -z "$first_window" ] || [ -z "$window" ]; then
    problems+=("no window for the first or the second wizard")
  else
    sleep 2
    shoot 5-another-setup-running
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers Return
  fi
  for _ in $(seq 1 120); do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.25
  done
  kill -0 "$second" 2>/dev/null && problems+=("Enter did not close the second wizard's message")
  # The first wizard changed nothing; it goes with the Wine session.
  wineserver -k 2>/dev/null
  wait "$second" "$first"
  local code
  code=$(sed -n 's/^exit code \([0-9]*\)\r\{0,1\}$/\1/p' "$work/second.out")
  [ "$code" = 1618 ] || problems+=("exit code '$code', expected 1618")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS a second wizard: its own message, closed by Enter, exit code 1618"
  else
    echo "FAIL a second wizard: ${problems[*]}"
    failures=$((failures + 1))
  fi
}

drive success
drive failed
second_wizard
rm -f "$probe"-*.png
echo "Screenshots: $shots"
[ "$failures" -eq 0 ]
