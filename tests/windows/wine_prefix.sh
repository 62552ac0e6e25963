# Sourced by the Windows test scripts: a fresh Wine prefix with the stand-ins for Setup's system
# programs in its system folder and the wizard's fonts mapped to free ones.
# wine_prefix_create FOLDER STANDINS_BUILD exports WINEPREFIX, WINEDEBUG and WINEDLLOVERRIDES.

wine_prefix_create() {
  local prefix=$1 standins=$2
  export WINEPREFIX=$prefix WINEDEBUG=-all
  # Wine's own powershell.exe, sc.exe, net.exe and taskkill.exe are built in; the stand-ins in the
  # system folder only run when the override names them native.
  export WINEDLLOVERRIDES="powershell.exe,sc.exe,net.exe,taskkill.exe=n;mscoree,mshtml="
  wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  local system32=$prefix/drive_c/windows/system32
  cp "$standins/sc.exe" "$standins/net.exe" "$standins/taskkill.exe" "$system32/"
  cp "$standins/powershell.exe" "$system32/WindowsPowerShell/v1.0/powershell.exe"
  mkdir -p "$prefix/drive_c/orvak-test"
  cp "$standins/exit_code.exe" "$standins/hold_open.exe" "$prefix/drive_c/orvak-test/"
  # No Windows fonts exist in a Wine prefix: the faces the wizard asks for by name become DejaVu.
  local key='HKCU\Software\Wine\Fonts\Replacements'
  wine reg add "$key" /v "Segoe UI" /t REG_SZ /d "DejaVu Sans" /f >/dev/null 2>&1
  wine reg add "$key" /v "Segoe UI Semibold" /t REG_SZ /d "DejaVu Sans" /f >/dev/null 2>&1
  wine reg add "$key" /v "Cascadia Mono" /t REG_SZ /d "DejaVu Sans Mono" /f >/dev/null 2>&1
  wineserver -w
}

# A Unix path as Wine sees it through its Z: drive.
wine_path() { printf 'Z:%s' "${1//\//\\}"; }

# Runs a Windows command line and prints its output; the whole exit code is in $exit_code.
# Standard output and error go to the files given, the command line is the rest.
wine_run() {
  local out=$1 err=$2
  shift 2
  # A run that hangs is ended after two minutes (wineserver -k ends what it started).
  timeout 120 wine 'C:\orvak-test\exit_code.exe' "$@" >"$out" 2>"$err" </dev/null || true
  exit_code=$(sed -n 's/^exit code \([0-9]*\)\r\{0,1\}$/\1/p' "$out" | tail -n 1)
  sed -i '/^exit code [0-9]*\r\{0,1\}$/d' "$out"
  [ -n "$exit_code" ] || exit_code=none
}
