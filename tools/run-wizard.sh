#!/usr/bin/env bash
# Runs the wizard on Linux for real, in a scratch folder: stand-in net, taskkill and powershell.exe
# (tools/demo/bin) come first on its PATH, the install folder C:\OrvakProxy becomes the folder
# "C:/OrvakProxy" inside the scratch folder, and nothing outside the scratch folder is touched.
# With a display the window opens for you to click through; without one it runs under Xvfb, types
# the details itself and saves a screenshot of every screen. With --silent it installs unattended
# from the command line, with no window, and prints the setup log. With --uninstall it then removes
# the installation again with the copy of Setup it left in the install folder.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: tools/run-wizard.sh [options]
  --fail              the simulated install script fails (the service "does not start")
  --unelevated        start without administrator rights, to show the elevated relaunch
  --uninstall         after the install, run the uninstall (--uninstall, or --uninstall --silent
                      with --silent) from the copy of Setup in the install folder
  --silent            install unattended (--silent --pbx-domain --auth-key-file --log), no window;
                      prints the setup log; with --unelevated it shows exit code 3
  --dir DIR           scratch folder (default: demo/ in the repository); emptied first
  --screenshots DIR   where the screenshots go (default: <scratch folder>/screenshots)
  --headless          drive the wizard under Xvfb even when there is a display
  -h, --help          this text
EOF
}

repo="$(cd "$(dirname "$0")/.." && pwd)"
scratch="$repo/demo"
screenshots=""
fail=0
unelevated=0
headless=0
silent=0
uninstall=0
prepared=0   # set when this script re-runs itself under Xvfb, after building
while [ $# -gt 0 ]; do
  case "$1" in
    --fail) fail=1 ;;
    --unelevated) unelevated=1 ;;
    --silent) silent=1 ;;
    --uninstall) uninstall=1 ;;
    --dir) scratch="$2"; shift ;;
    --screenshots) screenshots="$2"; shift ;;
    --headless) headless=1 ;;
    --prepared) prepared=1 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "Unknown option: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
[ -z "${DISPLAY:-}" ] && headless=1
mkdir -p "$scratch"
scratch="$(cd "$scratch" && pwd)"
if [ -n "$screenshots" ]; then screenshots="$(realpath -m "$screenshots")"; else screenshots="$scratch/screenshots"; fi
exe="$repo/build/OrvakProxySetup"

if [ "$prepared" = 0 ]; then
  "$repo/tools/setup-deps.sh"
  echo "=== Building the wizard (cmake preset linux)"
  (cd "$repo" && cmake --preset linux >/dev/null &&
    cmake --build --preset linux --target OrvakProxySetup -j "$(nproc)")
  if [ "$silent" = 0 ] && [ "$headless" = 1 ] && [ -z "${ORVAK_DEMO_XVFB:-}" ]; then
    args=(--prepared --headless --dir "$scratch" --screenshots "$screenshots")
    [ "$fail" = 1 ] && args+=(--fail)
    [ "$unelevated" = 1 ] && args+=(--unelevated)
    [ "$uninstall" = 1 ] && args+=(--uninstall)
    ORVAK_DEMO_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "${args[@]}"
  fi
fi

# The scratch folder is emptied only when it is empty or an earlier demo made it.
marker="$scratch/.orvak-demo"
if [ -n "$(ls -A "$scratch")" ] && [ ! -f "$marker" ]; then
  echo "$scratch is not empty and was not made by the demo; choose another folder with --dir." >&2
  exit 2
fi
find "$scratch" -mindepth 1 -maxdepth 1 ! -path "$screenshots" -exec rm -rf {} +
touch "$marker"

export PATH="$repo/tools/demo/bin:$PATH"
# The uninstall's temporary copy of Setup goes into the scratch folder too.
mkdir -p "$scratch/tmp"
export TMPDIR="$scratch/tmp"
export ORVAK_DEMO_FAIL="$fail" ORVAK_DEMO_UNELEVATED="$unelevated"
unset ORVAK_DEMO_ELEVATED

# Starts the wizard in the scratch folder; sets wizard_pid.
start_wizard() {
  (cd "$scratch" && exec "$exe") &
  wizard_pid=$!
}

# The wizard's exit code; an unelevated wizard waits for its elevated copy and ends with its code.
finish_wizard() {
  local code=0
  wait "$wizard_pid" || code=$?
  if [ -f "$scratch/orvak-demo-elevated.pid" ]; then
    echo "The unelevated wizard handed over to an elevated copy and passed its exit code on."
  fi
  wizard_exit="$code"
}

report() {
  echo "=== The wizard ended with exit code $wizard_exit"
  echo "Commands it ran (auth key masked), from $scratch/orvak-demo-commands.log:"
  sed 's/^/  /' "$scratch/orvak-demo-commands.log" 2>/dev/null || true
  echo "Install folder $scratch/C:/OrvakProxy:"
  (cd "$scratch" && find "C:/OrvakProxy" -type f 2>/dev/null | sort | sed 's/^/  /') || true
  echo "Apps & features entry ($entry):"
  sed 's/^/  /' "$scratch/$entry" 2>/dev/null || echo "  none"
}

entry="HKLM/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/OrvakProxy.ini"
installed="$scratch/C:/OrvakProxy/setup/OrvakProxySetup"

# The uninstall left nothing: no install folder, no entry, no service.
check_removed() {
  if [ -e "$scratch/C:/OrvakProxy" ] || [ -e "$scratch/$entry" ] || [ -e "$scratch/OrvakProxy.service" ]; then
    echo "The uninstall left something behind." >&2
    exit 1
  fi
  echo "Removed: no install folder, no Apps & features entry, no service."
}

if [ "$silent" = 1 ]; then
  # The key goes in a file only its owner can read; it never appears on a command line.
  (umask 077 && echo "demo-7f3c9a1e5b2d" > "$scratch/office.key")
  args=(--silent --pbx-domain acme-office.orvak.cloud --auth-key-file office.key --log setup.log)
  echo "=== OrvakProxySetup ${args[*]}   (in $scratch)"
  code=0
  (cd "$scratch" && exec "$exe" "${args[@]}") || code=$?
  rm -f "$scratch/office.key"
  wizard_exit="$code"
  report
  echo "Setup log $scratch/setup.log:"
  sed 's/^/  /' "$scratch/setup.log"
  expected=0
  [ "$fail" = 1 ] && expected=1
  [ "$unelevated" = 1 ] && expected=3
  if [ "$wizard_exit" != "$expected" ]; then
    echo "Expected exit code $expected from the silent install." >&2
    exit 1
  fi
  if [ "$uninstall" = 1 ] && [ "$expected" = 0 ]; then
    echo "=== C:/OrvakProxy/setup/OrvakProxySetup --uninstall --silent --log setup.log   (in $scratch)"
    code=0
    (cd "$scratch" && exec "$installed" --uninstall --silent --log setup.log) || code=$?
    echo "=== The uninstall ended with exit code $code"
    sed 's/^/  /' "$scratch/setup.log" | grep -F -e uninstall -e Remov -e Delet -e "Exit code" | tail -n 12
    [ "$code" = 0 ] || exit 1
    check_removed
  fi
  exit 0
fi

if [ "$headless" = 0 ]; then
  echo "=== Starting the wizard in $scratch"
  start_wizard
  finish_wizard
  report
  if [ "$uninstall" = 1 ] && [ -x "$installed" ]; then
    echo "=== Starting the uninstall (C:/OrvakProxy/setup/OrvakProxySetup --uninstall)"
    code=0
    (cd "$scratch" && exec "$installed" --uninstall) || code=$?
    echo "=== The uninstall ended with exit code $code"
    report
  fi
  exit 0
fi

# Headless: drive the wizard with synthetic key presses and capture each screen. Each step waits
# for the page to change (the top band of the window differs) rather than for a fixed time.
mkdir -p "$screenshots"
suffix=""
[ "$fail" = 1 ] && suffix="-failed"
domain="acme-office.orvak.cloud"
key="demo-7f3c9a1e5b2d"
probe="$scratch/orvak-demo-probe"

shoot() {
  local file="$screenshots/$1.png"
  import -window "$window" -strip -define png:compression-level=9 "$file"
  echo "Screenshot: $file"
}

band() { import -window "$window" -crop 760x64+0+0 +repage "$1"; }

# Waits until the top band of the window is no longer the one saved in $probe-before.png.
wait_for_next_page() {
  for _ in $(seq 1 120); do
    band "$probe-now.png"
    if ! compare -metric AE "$probe-before.png" "$probe-now.png" null: 2>/dev/null; then
      sleep 0.7 # let the new page finish drawing
      return 0
    fi
    sleep 0.25
  done
  echo "The wizard did not move on to the next page." >&2
  return 1
}

press_enter_and_wait() {
  band "$probe-before.png"
  xdotool key --clearmodifiers Return
  wait_for_next_page
}

give_up() {
  kill "$wizard_pid" 2>/dev/null || true
  [ -f "$scratch/orvak-demo-elevated.pid" ] && kill "$(cat "$scratch/orvak-demo-elevated.pid")" 2>/dev/null
  exit 1
}

# Some wizard is still running: this one waits for the elevated copy it handed over to.
wizard_alive() {
  kill -0 "$wizard_pid" 2>/dev/null
}

start_wizard
# Without rights the first wizard waits while its elevated copy opens the window.
window=""
for _ in $(seq 1 240); do
  window="$(xdotool search --onlyvisible --name '^Setup - Orvak Proxy$' 2>/dev/null | head -n 1)" || true
  [ -n "$window" ] && break
  if ! wizard_alive; then
    finish_wizard
    echo "The wizard ended with exit code $wizard_exit before it showed its window." >&2
    exit 1
  fi
  sleep 0.25
done
if [ -z "$window" ]; then
  echo "The wizard's window did not appear within a minute." >&2
  give_up
fi
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 1.5
shoot "1-welcome"
press_enter_and_wait || give_up
xdotool type --delay 25 "$domain"
xdotool key Tab
xdotool type --delay 25 "$key"
sleep 0.5
shoot "2-details"
press_enter_and_wait || give_up
band "$probe-before.png"
# The progress page mid-way: a few seconds after the (simulated) install script has started.
for _ in $(seq 1 120); do
  grep -q -- "-File" "$scratch/orvak-demo-commands.log" 2>/dev/null && break
  sleep 0.25
done
sleep 2.5
shoot "3-progress$suffix"
wait_for_next_page || give_up
shoot "4-finish$suffix"
xdotool key --clearmodifiers Return
rm -f "$probe"-*.png
finish_wizard
report
expected=0
[ "$fail" = 1 ] && expected=1
if [ "$wizard_exit" != "$expected" ]; then
  echo "Expected exit code $expected from the wizard." >&2
  exit 1
fi
if [ "$uninstall" = 1 ] && [ "$expected" = 0 ]; then
  # Apps & features runs the UninstallString: the copy of Setup in the install folder.
  echo "=== Starting the uninstall: C:/OrvakProxy/setup/OrvakProxySetup --uninstall"
  (cd "$scratch" && exec "$installed" --uninstall) &
  wizard_pid=$!
  window=""
  for _ in $(seq 1 240); do
    window="$(xdotool search --onlyvisible --name '^Setup - Orvak Proxy$' 2>/dev/null | head -n 1)" || true
    [ -n "$window" ] && break
    sleep 0.25
  done
  [ -n "$window" ] || { echo "The uninstall's window did not appear." >&2; give_up; }
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.8
  # It asks first; Enter is Remove.
  shoot "5-uninstall-confirm"
  xdotool key --clearmodifiers Return
  sleep 0.5
  shoot "5-uninstall-progress"
  band "$probe-before.png"
  wait_for_next_page || give_up
  shoot "6-uninstall-finish"
  xdotool key --clearmodifiers Return
  rm -f "$probe"-*.png
  finish_wizard
  echo "=== The uninstall ended with exit code $wizard_exit"
  [ "$wizard_exit" = 0 ] || exit 1
  check_removed
fi
echo "Screenshots of every screen are in $screenshots"
