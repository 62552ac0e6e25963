#!/usr/bin/env bash
# Verifies the Authenticode signature and its RFC 3161 timestamp on every program file given or
# found in the folders given (.exe, .com, .dll, .ps1, .psm1, .msi; an MSI's own files too, unpacked
# with msiextract), and fails naming each file that is unsigned, altered or not timestamped.
# Usage: check-signatures.sh [--ca <PEM bundle>] [--allow-standins] FILE_OR_FOLDER...
# The bundle holds the roots the certificate and the timestamp chain up to (default: the system's).
# --allow-standins (development builds only) passes over the payload's development stand-ins for
# the vendor's programs, which are text marked as such.
set -euo pipefail

ca=/etc/ssl/certs/ca-certificates.crt
allow_standins=false
while [ $# -gt 0 ]; do
  case "$1" in
    --ca) ca=$2; shift 2 ;;
    --allow-standins) allow_standins=true; shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "check-signatures: nothing given" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program_file='.*\.\(exe\|com\|dll\|ps1\|psm1\|msi\)'

files=()
for item in "$@"; do
  if [ -d "$item" ]; then
    while IFS= read -r -d '' file; do files+=("$file"); done \
      < <(find "$item" -type f -iregex "$program_file" -print0 | sort -z)
  else
    files+=("$item")
  fi
done

bad=0
checked=0
verify() { # file, the name to report
  if $allow_standins && cmp -s -n 26 "$1" <(printf 'ORVAK DEVELOPMENT STAND-IN'); then
    echo "passed over, a development stand-in: $2" >&2
    return
  fi
  checked=$((checked + 1))
  local output
  if ! output=$(osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$1" 2>&1); then
    echo "not validly signed: $2" >&2
    echo "$output" | grep -iE "error|fail|no signature|mismatch" | head -n 3 | sed 's/^/  /' >&2
    bad=$((bad + 1))
  elif ! grep -q "Timestamp Server Signature verification: ok" <<<"$output"; then
    echo "signed without a timestamp: $2" >&2
    bad=$((bad + 1))
  fi
}
for file in "${files[@]}"; do
  verify "$file" "$file"
  case "${file,,}" in
    *.msi)
      inner="$work/$(basename "$file")"
      mkdir -p "$inner"
      msiextract -C "$inner" "$file" >/dev/null
      while IFS= read -r -d '' member; do
        verify "$member" "$file: ${member#"$inner"/}"
      done < <(find "$inner" -type f -iregex "$program_file" -print0 | sort -z)
      ;;
  esac
done

if [ "$bad" -ne 0 ]; then
  echo "check-signatures: $bad of $checked program files are not validly signed and timestamped" >&2
  exit 1
fi
echo "check-signatures: $checked program files signed and timestamped" >&2
