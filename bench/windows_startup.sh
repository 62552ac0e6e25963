#!/usr/bin/env bash
# The Windows release under Wine: the ZIP's size, and start to first frame of the wizard (the
# program's own start sequence, welcome page) beside a bare 760 x 540 Qt window built the same way,
# both run from a copy of the release folder, so they load exactly the shipped DLLs. Each start is
# a fresh Wine process on Xvfb (after a warm-up round that is not counted), the two sides
# interleaved; printed: median, minimum and maximum of the wall time (Wine's process start
# included) and of the processor time. Figures, not a test.
# Usage: bench/windows_startup.sh [rounds, default 10]   (after tools/build-windows-release.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-10}
build=$(pwd)/build-windows

zip=$(ls "$build"/OrvakProxySetup-*-win64.zip)
folder="$build/release/$(basename "$zip" .zip)"
for program in bench/bench_startup.exe bench/bench_startup_bare_window.exe; do
  test -f "$build/$program" || { echo "no $build/$program: build the windows-cross preset" >&2; exit 2; }
done

work=$(mktemp -d)
cleanup() {
  WINEPREFIX="$work/wineprefix" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$folder" "$work/app"
for program in bench_startup.exe bench_startup_bare_window.exe; do
  x86_64-w64-mingw32-strip --strip-unneeded -o "$work/app/$program" "$build/bench/$program"
done

echo "ZIP: $(basename "$zip"), $(stat -c %s "$zip") bytes; unpacked $(du -sb "$folder" | cut -f1) bytes" \
  "in $(find "$folder" -type f | wc -l) files"

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WORK="$work" ROUNDS="$rounds"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  wine=$(command -v wine64 || command -v wine)
  "$wine" wineboot -i >/dev/null 2>&1
  once() {
    local start line
    start=$(date +%s%N)
    line=$(ORVAK_BENCH_START_NS=$start "$wine" "$WORK/app/$1" $2 2>/dev/null | tr -d "\r" |
      grep "^first-frame" || true)
    [ -n "$line" ] || { echo "$1 reported no frame" >&2; exit 1; }
    echo "$line"
  }
  for round in $(seq 0 "$ROUNDS"); do
    for side in wizard bare; do
      if [ $((round % 2)) -eq 1 ]; then side=$([ "$side" = wizard ] && echo bare || echo wizard); fi
      if [ "$side" = wizard ]; then r=$(once bench_startup.exe --wizard)
      else r=$(once bench_startup_bare_window.exe ""); fi
      [ "$round" -eq 0 ] || echo "$side $r" >>"$WORK/results"
    done
  done
'
python3 - "$work/results" <<'EOF'
import statistics, sys
sides = {}
for line in open(sys.argv[1]):
    side, _, wall, cpu = line.split()
    sides.setdefault(side, []).append((float(wall), float(cpu)))
for side in ("bare", "wizard"):
    wall = [w for w, _ in sides[side]]
    cpu = [c for _, c in sides[side]]
    print(f"  {side:7} wall median {statistics.median(wall):7.1f} ms (min {min(wall):7.1f}, "
          f"max {max(wall):7.1f})   cpu median {statistics.median(cpu):6.1f} ms")
ratio = statistics.median(w for w, _ in sides["wizard"]) / statistics.median(
    w for w, _ in sides["bare"])
print(f"  wizard / bare: {ratio:.2f}x (medians, {len(sides['bare'])} rounds)")
EOF
