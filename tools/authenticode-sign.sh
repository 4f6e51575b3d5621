#!/usr/bin/env bash
# Gives a Windows program an Authenticode signature (SHA-256, no time
# stamp: nothing goes to the network), replacing any it had.
#
# usage: authenticode-sign.sh CERT KEY DESCRIPTION PROGRAM
#   CERT, KEY  the code-signing certificate (PEM, with its chain) and its key
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: authenticode-sign.sh CERT KEY DESCRIPTION PROGRAM" >&2; exit 2; }
cert=$1 key=$2 description=$3 program=$4
if ! command -v osslsigncode >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq osslsigncode >/dev/null 2>&1 ||
    { echo "authenticode-sign.sh: osslsigncode (package osslsigncode) is missing" >&2; exit 1; }
fi
unsigned="$program.unsigned.$$"
signed="$program.signed.$$"
trap 'rm -f "$unsigned" "$signed"' EXIT
# A signed program is signed afresh from its bytes without the signature.
if osslsigncode remove-signature -in "$program" -out "$unsigned" >/dev/null 2>&1; then
  input=$unsigned
else
  input=$program
fi
osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n "$description" -in "$input" -out "$signed" >/dev/null
chmod --reference="$program" "$signed"
mv -f "$signed" "$program"
