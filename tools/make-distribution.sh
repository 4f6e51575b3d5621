#!/usr/bin/env bash
# Lays out a distribution folder: setup.exe from a Windows build tree, a
# password-protected payload archive "936.dat" made of demo product files,
# and "ocr.ini". The password is the build's SETUP_ARCHIVE_PASSWORD.
# Usage: make-distribution.sh BUILD_DIR OUT_DIR [936|950]
set -euo pipefail
build=${1:?build dir}
out=${2:?output dir}
region=${3:-936}
password=$(sed -n 's/^SETUP_ARCHIVE_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$password" ] || { echo "no SETUP_ARCHIVE_PASSWORD in $build/CMakeCache.txt" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
cp "$build/bin/setup.exe" "$out/"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/Dict" "$stage/Help"
# The product's own program is outside this project; a small stand-in
# program takes its place in the demo payload.
if [ -f "$build/bin/zipextract.exe" ]; then cp "$build/bin/zipextract.exe" "$stage/Update.exe"; fi
printf 'Tolvane OCR demo payload\r\n' > "$stage/ReadMe.txt"
head -c 300000 /dev/urandom | base64 > "$stage/Dict/words.dat"
printf '<html><body>Help</body></html>\r\n' > "$stage/Help/index.html"
(cd "$stage" && zip -q -r -P "$password" "$out/$region.dat" .)
printf '[System]\r\nEdition=1\r\n' > "$out/ocr.ini"
