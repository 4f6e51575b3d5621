#!/usr/bin/env bash
# Signs a distribution folder for the setup of a Windows build tree.
#
# usage: sign-distribution.sh BUILD_DIR FOLDER [--key FILE]
#   BUILD_DIR  a configured and built Windows tree (build/win64, build/win32)
#   FOLDER     setup.exe, the payload 936.dat or 950.dat (a ZIP archive made
#              by any tool, under any password) and ocr.ini when there is one
#   --key FILE the distribution's private key (PEM, ECDSA P-256); default:
#              $DISTRIBUTION_SIGNING_KEY, else the demo key of BUILD_DIR
#
# Writes FOLDER/distribution.sig: the payload's and ocr.ini's names, sizes
# and SHA-256 digests ("ocr.ini absent" when there is none) and the ECDSA
# signature of those lines, replacing an older one; and gives setup.exe the
# build's Authenticode signature when it has none. The setup installs a
# distribution only when that file matches what lies beside it. Nothing
# goes to the network.
# Exit codes: 0 signed, 2 wrong arguments (or a key that is not the
# build's), 1 a tool failed.
set -euo pipefail

usage() {
  echo "sign-distribution.sh: $1" >&2
  echo "usage: sign-distribution.sh BUILD_DIR FOLDER [--key FILE]" >&2
  exit 2
}

key=${DISTRIBUTION_SIGNING_KEY:-}
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --key) [ $# -ge 2 ] || usage "--key needs a file"; key=$2; shift 2 ;;
    --key=*) key=${1#--key=}; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -eq 2 ] || usage "two arguments expected, ${#args[@]} given"
build=${args[0]}
folder=${args[1]}
[ -f "$build/CMakeCache.txt" ] || usage "no build tree at '$build' (CMakeCache.txt missing)"
[ -d "$folder" ] || usage "no folder at '$folder'"
[ -f "$folder/setup.exe" ] || usage "no setup.exe in '$folder'"
if [ -f "$folder/936.dat" ]; then
  payload=936.dat
elif [ -f "$folder/950.dat" ]; then
  payload=950.dat
else
  usage "no payload (936.dat or 950.dat) in '$folder'"
fi

setting() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
public=$(setting ZX_DISTRIBUTION_PUBLIC_KEY_FILE)
cert=$(setting ZX_CODE_SIGNING_CERT_FILE)
cert_key=$(setting ZX_CODE_SIGNING_KEY_FILE)
[ -n "$public" ] && [ -f "$public" ] || usage "the build tree '$build' names no distribution key: configure it again"
[ -n "$key" ] || key="$build/signing/distribution-key.pem"
[ -f "$key" ] || usage "no private key at '$key' (--key FILE, or DISTRIBUTION_SIGNING_KEY)"

need=()
command -v openssl >/dev/null || need+=(openssl)
command -v osslsigncode >/dev/null || need+=(osslsigncode)
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null 2>&1 ||
    { echo "sign-distribution.sh: ${need[*]} missing" >&2; exit 1; }
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The key must be the one whose public half the setup holds.
openssl pkey -in "$key" -pubout -outform DER -out "$scratch/key.der" 2>/dev/null ||
  usage "'$key' is no private key openssl can read"
openssl pkey -pubin -in "$public" -outform DER -out "$scratch/public.der"
cmp -s "$scratch/key.der" "$scratch/public.der" ||
  usage "'$key' is not the key of the setup in '$build' (its public key is $public)"

line() {
  local size digest
  size=$(stat -L -c %s "$folder/$1")
  digest=$(sha256sum <"$folder/$1" | cut -d' ' -f1)
  printf '%s %s sha256 %s\n' "$1" "$size" "$digest"
}
{
  printf 'Tolvane OCR distribution\n'
  line "$payload"
  if [ -e "$folder/ocr.ini" ]; then line ocr.ini; else printf 'ocr.ini absent\n'; fi
} >"$scratch/statement"

# openssl signs in DER; the setup takes r and s as 32 bytes each.
openssl dgst -sha256 -sign "$key" -out "$scratch/signature.der" "$scratch/statement"
openssl dgst -sha256 -verify "$public" -signature "$scratch/signature.der" "$scratch/statement" >/dev/null
rs=""
while read -r number; do
  number=$(printf '%s' "$number" | tr 'A-F' 'a-f' | sed 's/^0*//')
  [ ${#number} -le 64 ] || { echo "sign-distribution.sh: unexpected signature from openssl" >&2; exit 1; }
  rs+=$(printf '%64s' "$number" | tr ' ' 0)
done < <(openssl asn1parse -inform DER -in "$scratch/signature.der" | sed -n 's/.*prim: INTEGER *://p')
[ ${#rs} -eq 128 ] || { echo "sign-distribution.sh: unexpected signature from openssl" >&2; exit 1; }
{ cat "$scratch/statement"; printf 'ecdsa-p256-sha256 %s\n' "$rs"; } >"$folder/.distribution.sig.$$"
mv -f "$folder/.distribution.sig.$$" "$folder/distribution.sig"

if ! osslsigncode extract-signature -in "$folder/setup.exe" -out "$scratch/authenticode" >/dev/null 2>&1; then
  [ -f "$cert" ] && [ -f "$cert_key" ] || usage "the build tree '$build' names no code-signing certificate"
  bash "$(dirname "$0")/authenticode-sign.sh" "$cert" "$cert_key" "Tolvane OCR setup" "$folder/setup.exe"
fi
echo "signed: $folder ($payload$([ -e "$folder/ocr.ini" ] && echo ", ocr.ini"))"
