#!/usr/bin/env bash
# Makes throw-away signing material for tests in the folder given, valid for two days: a root,
# a code-signing certificate and a timestamping certificate under it, with their keys. Prints the
# environment for sign-files.sh and check-signatures.sh (eval it).
# Usage: make-test-certificates.sh FOLDER
set -euo pipefail
dir=${1:?folder}
mkdir -p "$dir"
cd "$dir"
cat >extensions.cnf <<'CNF'
[code]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
[tsa]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
CNF
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 \
  -subj "/CN=Orvak Proxy Setup test root (throw-away)" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
for kind in code tsa; do
  openssl req -newkey rsa:2048 -nodes -keyout "$kind.key" -out "$kind.csr" \
    -subj "/O=Orvak/CN=Orvak Proxy Setup test $kind (throw-away)" 2>/dev/null
  openssl x509 -req -in "$kind.csr" -CA root.pem -CAkey root.key -CAcreateserial -days 2 \
    -extfile extensions.cnf -extensions "$kind" -out "$kind.pem" 2>/dev/null
done
here=$(pwd)
cat <<ENV
export ORVAK_SIGN_TEST_ONLY=1
export ORVAK_SIGN_KEY='$here/code.key' ORVAK_SIGN_CERT='$here/code.pem'
export ORVAK_SIGN_TSA_KEY='$here/tsa.key' ORVAK_SIGN_TSA_CERT='$here/tsa.pem'
export ORVAK_SIGN_CA_FILE='$here/root.pem'
ENV
