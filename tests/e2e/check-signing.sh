#!/usr/bin/env bash
# The signing tools against OpenSSL and osslsigncode (host only, no Wine):
# what make-distribution.sh lays out, what sign-distribution.sh writes when
# a folder is signed again, the keys it refuses, and the Authenticode
# signatures of the built programs.
#
# usage: check-signing.sh BUILD_DIR WORK
set -uo pipefail
build=$(cd "$1" && pwd)
work=$2
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
cert=$(sed -n 's/^ZX_CODE_SIGNING_CERT_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")
public=$(sed -n 's/^ZX_DISTRIBUTION_PUBLIC_KEY_FILE:[A-Z]*=//p' "$build/CMakeCache.txt")

# The signature file of FOLDER verifies with openssl over its first three
# lines, and those lines describe the folder's payload and ocr.ini.
verify() {  # FOLDER
  local sig=$1/distribution.sig rs r s line name size digest
  [ "$(wc -l <"$sig")" -eq 4 ] || { fail "$sig: not four lines"; return; }
  head -n 3 "$sig" >"$work/statement"
  rs=$(sed -n '4s/^ecdsa-p256-sha256 \([0-9a-f]\{128\}\)$/\1/p' "$sig")
  [ ${#rs} -eq 128 ] || { fail "$sig: no signature line"; return; }
  r=${rs:0:64} s=${rs:64}
  printf 'asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x%s\ns=INTEGER:0x%s\n' "$r" "$s" >"$work/sig.conf"
  openssl asn1parse -genconf "$work/sig.conf" -out "$work/sig.der" -noout >/dev/null
  openssl dgst -sha256 -verify "$public" -signature "$work/sig.der" "$work/statement" >/dev/null ||
    fail "$sig: openssl does not verify the signature"
  [ "$(sed -n 1p "$sig")" = "Tolvane OCR distribution" ] || fail "$sig: header"
  for name in 936.dat ocr.ini; do
    line=$(grep "^$name " "$sig")
    if [ -e "$1/$name" ]; then
      size=$(stat -c %s "$1/$name")
      digest=$(sha256sum <"$1/$name" | cut -d' ' -f1)
      [ "$line" = "$name $size sha256 $digest" ] || fail "$sig: '$line' does not describe $name"
    else
      [ "$line" = "$name absent" ] || fail "$sig: '$line' for an absent $name"
    fi
  done
}

dist=$work/dist
bash "$tools/make-distribution.sh" "$build" "$build/demo-product" 936 1 "$dist" >/dev/null || fail "make-distribution.sh"
[ "$(cd "$dist" && find . -mindepth 1 | sort | tr '\n' ' ')" = "./936.dat ./distribution.sig ./ocr.ini ./setup.exe " ] ||
  fail "the distribution holds $(cd "$dist" && find . -mindepth 1 | tr '\n' ' ')"
verify "$dist"

# Edited after make-distribution.sh and signed again: the signature is
# replaced, also when ocr.ini goes; --key names the key.
printf 'Version=2.5\r\n' >>"$dist/ocr.ini"
bash "$tools/sign-distribution.sh" "$build" "$dist" >/dev/null || fail "signing an edited folder"
verify "$dist"
rm "$dist/ocr.ini"
bash "$tools/sign-distribution.sh" "$build" "$dist" --key "$build/signing/distribution-key.pem" >/dev/null ||
  fail "signing with --key"
verify "$dist"

# Another key is refused, the signature stays.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/other-key.pem" 2>/dev/null
cp "$dist/distribution.sig" "$work/before.sig"
DISTRIBUTION_SIGNING_KEY=$work/other-key.pem bash "$tools/sign-distribution.sh" "$build" "$dist" 2>/dev/null
[ $? -eq 2 ] || fail "another key (DISTRIBUTION_SIGNING_KEY) not refused with exit code 2"
bash "$tools/make-distribution.sh" --key "$work/other-key.pem" "$build" "$build/demo-product" 936 1 "$work/other" \
  2>/dev/null && fail "make-distribution.sh signed with another key"
[ -e "$work/other" ] && fail "make-distribution.sh left a folder after a refused key"
cmp -s "$work/before.sig" "$dist/distribution.sig" || fail "a refused key changed the signature"
bash "$tools/sign-distribution.sh" "$build" 2>/dev/null
[ $? -eq 2 ] || fail "one argument not refused with exit code 2"

# A folder laid out by hand: any ZIP tool, any password, setup.exe without
# a signature; it gets both.
hand=$work/hand
mkdir -p "$hand"
osslsigncode remove-signature -in "$build/bin/setup.exe" -out "$hand/setup.exe" >/dev/null
(cd "$build/demo-product" && printf 'Other1\nOther1\n' | 7zz a -tzip -mem=ZipCrypto -p -bso0 -bsp0 "$hand/936.dat" . >/dev/null)
bash "$tools/sign-distribution.sh" "$build" "$hand" >/dev/null || fail "signing a folder laid out by hand"
verify "$hand"

# Authenticode: the built programs, the staged ones and the signed setups,
# each signature's digest matching its file.
for program in "$build/bin/setup.exe" "$build/bin/UnInstall.exe" "$build/bin/Update.exe" \
  "$build/demo-product/UnInstall.exe" "$build/demo-product/Update.exe" "$dist/setup.exe" "$hand/setup.exe"; do
  out=$(osslsigncode verify -CAfile "$cert" -in "$program" 2>&1)
  if [ $? -ne 0 ] || ! grep -q '^Signature verification: ok' <<<"$out"; then
    fail "$program: no valid Authenticode signature"
    printf '%s\n' "$out" | tail -5
  fi
done
# The payload holds the signed programs.
mkdir -p "$work/unpacked"
password=$(sed -n 's/^SETUP_ARCHIVE_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")
printf '%s' "$password" | python3 -c '
import sys, zipfile
password = sys.stdin.buffer.read()
with zipfile.ZipFile(sys.argv[1]) as payload:
    for name in sys.argv[3:]:
        open(sys.argv[2] + "/" + name, "wb").write(payload.read(name, pwd=password))
' "$dist/936.dat" "$work/unpacked" UnInstall.exe Update.exe
for program in UnInstall.exe Update.exe; do
  osslsigncode verify -CAfile "$cert" -in "$work/unpacked/$program" >/dev/null 2>&1 || fail "the payload's $program is not signed"
done

[ $failures -eq 0 ] && echo "signing: all checks passed"
exit $((failures > 0))
