#!/usr/bin/env bash
# Builds zipextractor_alone.cpp the way a user of the component would, and
# runs it over a small archive made here.
#   build-alone.sh GXX SOURCE_DIR LIBZIPCOMP LIBPLATFORM WORK_DIR
set -euo pipefail
gxx=$1 src=$2 zipcomp=$3 platform=$4 work=$5
mkdir -p "$work"
cd "$work"
"$gxx" -std=c++17 -I "$src/zip/include" -I "$src/platform/include" \
  "$src/tests/header/zipextractor_alone.cpp" "$zipcomp" "$platform" -lz -lcrypto -pthread -o alone
rm -rf archive && mkdir -p archive/sub
printf 'one\n' >archive/a.txt
printf 'two two\n' >archive/sub/b.txt
rm -f alone.zip
(cd archive && python3 -c 'import zipfile,sys
with zipfile.ZipFile("../alone.zip","w",zipfile.ZIP_DEFLATED) as z:
    z.write("a.txt"); z.write("sub/b.txt")')
./alone alone.zip >out.txt
grep -qx 'a.txt 4' out.txt
grep -qx 'sub\\b.txt 8' out.txt
