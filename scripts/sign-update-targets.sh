#!/usr/bin/env bash
# Signs an update-targets document for the update server: writes DOCUMENT.sig, the
# base64 Ed25519 signature over the document's exact bytes, which the editor and
# kv740ctl check before they believe the document.
#   scripts/sign-update-targets.sh PRIVATE_KEY.pem UpdateTargets.xml
# The key is an Ed25519 private key in PEM (openssl genpkey -algorithm ed25519); its
# public half, base64 of the raw 32 bytes, is what Resources/config/UpdatePublicKey.txt
# holds:  openssl pkey -in KEY.pem -pubout -outform DER | tail -c 32 | base64
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 PRIVATE_KEY.pem DOCUMENT" >&2
  exit 2
fi
key=$1
document=$2
openssl pkeyutl -sign -rawin -inkey "$key" -in "$document" | base64 -w0 > "$document.sig"
echo >> "$document.sig"
echo "$document.sig"
