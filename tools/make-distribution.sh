#!/usr/bin/env bash
# Lays out a distribution folder: setup.exe from a Windows build tree, the
# product's files packed as the payload ("936.dat" or "950.dat": a ZIP
# archive with traditional encryption under the build's
# SETUP_ARCHIVE_PASSWORD), "ocr.ini" with the edition code, and
# "distribution.sig", the signature of the payload and ocr.ini that the
# setup checks (tools/sign-distribution.sh).
#
# usage: make-distribution.sh [--key FILE] BUILD_DIR PRODUCT_DIR REGION EDITION OUT_DIR
#   BUILD_DIR    a configured and built Windows tree (build/win64, build/win32)
#   PRODUCT_DIR  the files to install (the demo product: BUILD_DIR/demo-product)
#   REGION       936 (simplified Chinese) or 950 (traditional Chinese)
#   EDITION      the edition code: -1 Trial, 0 Standard, 1 Professional, 2 Enterprise
#   OUT_DIR      the folder to write; made afresh
#   --key FILE   the distribution's private key (also $DISTRIBUTION_SIGNING_KEY);
#                default: the demo key of BUILD_DIR
# Exit codes: 0 done, 2 wrong arguments, 1 a tool failed. OUT_DIR appears
# only when complete.
set -euo pipefail

usage() {
  echo "make-distribution.sh: $1" >&2
  echo "usage: make-distribution.sh BUILD_DIR PRODUCT_DIR REGION(936|950) EDITION OUT_DIR" >&2
  exit 2
}

key=()
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --key) [ $# -ge 2 ] || usage "--key needs a file"; key=(--key "$2"); shift 2 ;;
    --key=*) key=(--key "${1#--key=}"); shift ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -eq 5 ] || usage "five arguments expected, ${#args[@]} given"
build=${args[0]}
product=${args[1]}
region=${args[2]}
edition=${args[3]}
out=${args[4]}
[ -f "$build/CMakeCache.txt" ] || usage "no build tree at '$build' (CMakeCache.txt missing)"
[ -f "$build/bin/setup.exe" ] || usage "no setup.exe in '$build/bin': build the Windows preset first"
[ -d "$product" ] || usage "no product folder at '$product'"
[ -n "$(ls -A "$product")" ] || usage "the product folder '$product' is empty"
case "$region" in 936 | 950) ;; *) usage "unknown region '$region' (936 or 950)" ;; esac
[[ "$edition" =~ ^-?[0-9]+$ ]] || usage "the edition code '$edition' is not a whole number"
[ -n "$out" ] || usage "no output folder"
password=$(sed -n 's/^SETUP_ARCHIVE_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")
[ ${#password} -eq 6 ] || usage "no six-character SETUP_ARCHIVE_PASSWORD in $build/CMakeCache.txt"
if ! command -v 7zz >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq 7zip >/dev/null 2>&1 ||
    { echo "make-distribution.sh: 7zz (package 7zip) is missing" >&2; exit 1; }
fi

# Everything is made beside the output folder and moved there at the end, so
# a failure leaves no half-made distribution.
parent=$(dirname "$out")
mkdir -p "$parent"
stage=$(mktemp -d "$(cd "$parent" && pwd)/.distribution.XXXXXX")
trap 'rm -rf "$stage"' EXIT
product=$(cd "$product" && pwd)
cp "$build/bin/setup.exe" "$stage/"
# The password goes to 7zz on its standard input, not on a command line
# other users can read.
(cd "$product" && printf '%s\n%s\n' "$password" "$password" |
  7zz a -tzip -mem=ZipCrypto -p -bso0 -bsp0 "$stage/$region.dat" . >/dev/null)
printf '[System]\r\nEdition=%s\r\n' "$edition" > "$stage/ocr.ini"
# A product with its own uninstaller (the demo product) removes its entry
# from Apps & Features, so the setup may list it there.
[ -f "$product/UnInstall.exe" ] && printf 'Register=1\r\n' >> "$stage/ocr.ini"
bash "$(dirname "$0")/sign-distribution.sh" "$(cd "$build" && pwd)" "$stage" ${key[@]+"${key[@]}"} >/dev/null
rm -rf "$out"
mv "$stage" "$out"
chmod 755 "$out"
trap - EXIT
echo "distribution: $out (setup.exe, $region.dat, ocr.ini, distribution.sig)"
