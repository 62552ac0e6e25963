#!/usr/bin/env bash
# Signs files in place with osslsigncode: Authenticode for programs, DLLs and MSIs, the signature
# block for PowerShell scripts; SHA-256, with an RFC 3161 timestamp, so a signature stays valid
# after the certificate expires. Usage: sign-files.sh FILE...
#
# A release: the key stays on a hardware token or in a cloud HSM, reached through PKCS#11.
#   ORVAK_SIGN_PKCS11_MODULE   the token's or HSM's PKCS#11 library (opensc-pkcs11.so, ...)
#   ORVAK_SIGN_PKCS11_ENGINE   optional: OpenSSL's pkcs11 engine (libengine-pkcs11-openssl)
#   ORVAK_SIGN_KEY             the key's PKCS#11 URI ("pkcs11:token=...;object=...;type=private")
#   ORVAK_SIGN_CERT            the certificate chain (PEM file), or a PKCS#11 URI of the certificate
#   ORVAK_SIGN_PIN_FILE        optional: a file holding the PIN (else the token asks, or needs none)
#   ORVAK_SIGN_TIMESTAMP_URL   the CA's RFC 3161 timestamp server
# Tests only: a throw-away key in a file and osslsigncode's built-in timestamp authority, no
# network (made by make-test-certificates.sh):
#   ORVAK_SIGN_TEST_ONLY=1 ORVAK_SIGN_KEY=<key.pem> ORVAK_SIGN_CERT=<cert.pem>
#   ORVAK_SIGN_TSA_CERT=<tsa.pem> ORVAK_SIGN_TSA_KEY=<tsa key.pem>
set -euo pipefail

say() { echo "sign-files: $*" >&2; }
[ $# -gt 0 ] || { say "no files given"; exit 2; }
: "${ORVAK_SIGN_KEY:?ORVAK_SIGN_KEY is not set: the signing key (a PKCS#11 URI)}"
: "${ORVAK_SIGN_CERT:?ORVAK_SIGN_CERT is not set: the certificate chain (PEM) or its PKCS#11 URI}"

options=(-h sha256 -n "Orvak Proxy Setup")
if [[ $ORVAK_SIGN_KEY == pkcs11:* ]]; then
  : "${ORVAK_SIGN_PKCS11_MODULE:?ORVAK_SIGN_PKCS11_MODULE is not set: the PKCS#11 library of the token}"
  : "${ORVAK_SIGN_TIMESTAMP_URL:?ORVAK_SIGN_TIMESTAMP_URL is not set: an RFC 3161 timestamp server}"
  if [ -n "${ORVAK_SIGN_PKCS11_ENGINE:-}" ]; then
    options+=(-pkcs11engine "$ORVAK_SIGN_PKCS11_ENGINE")
  fi
  options+=(-pkcs11module "$ORVAK_SIGN_PKCS11_MODULE" -key "$ORVAK_SIGN_KEY")
  if [[ $ORVAK_SIGN_CERT == pkcs11:* ]]; then
    options+=(-pkcs11cert "$ORVAK_SIGN_CERT")
  else
    options+=(-certs "$ORVAK_SIGN_CERT")
  fi
  if [ -n "${ORVAK_SIGN_PIN_FILE:-}" ]; then
    options+=(-readpass "$ORVAK_SIGN_PIN_FILE")
  fi
  options+=(-ts "$ORVAK_SIGN_TIMESTAMP_URL")
elif [ "${ORVAK_SIGN_TEST_ONLY:-}" = 1 ]; then
  # Since June 2023 no CA issues a code-signing key outside a token or HSM: a key file can only
  # be a test's.
  : "${ORVAK_SIGN_TSA_CERT:?ORVAK_SIGN_TSA_CERT is not set: the certificate of the test timestamp authority}"
  : "${ORVAK_SIGN_TSA_KEY:?ORVAK_SIGN_TSA_KEY is not set: the key of the test timestamp authority}"
  options+=(-certs "$ORVAK_SIGN_CERT" -key "$ORVAK_SIGN_KEY"
    -TSA-certs "$ORVAK_SIGN_TSA_CERT" -TSA-key "$ORVAK_SIGN_TSA_KEY")
else
  say "ORVAK_SIGN_KEY must be a PKCS#11 URI (pkcs11:...): a release key lives on a token or HSM." \
    "A key file is accepted for tests only, with ORVAK_SIGN_TEST_ONLY=1."
  exit 2
fi

for file in "$@"; do
  signed="$file.signing"
  rm -f "$signed"
  if ! output=$(osslsigncode sign "${options[@]}" -in "$file" -out "$signed" 2>&1); then
    rm -f "$signed"
    say "could not sign $file:"
    echo "$output" >&2
    exit 1
  fi
  mv -f "$signed" "$file"
done
