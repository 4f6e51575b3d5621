#!/usr/bin/env bash
# Deflate entries of every size around the 32 KB block boundaries, highly
# compressible and random, made by zip, 7zz and Python's zipfile at several
# levels: zipextract must test and extract every one of them exactly as
# unzip does. zlib often holds the end of such a stream after its last input
# byte, when the call before stopped on a full output block.
#
# usage: deflate-sweep.sh ZIPEXTRACT
set -uo pipefail
zx=${1:?zipextract}
for tool in zip 7zz unzip python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
python3 - "$work/src" <<'PY'
import os, random, sys
out = sys.argv[1]
rng = random.Random(7)
sizes = set()
for k in range(1, 9):
    for d in range(-3, 5):
        sizes.add(k * 32768 + d)
sizes.update([1, 255, 32767 * 3 + 1, 65540, 1 << 20])
for n in sorted(sizes):
    open(os.path.join(out, f"zero-{n}"), "wb").write(bytes(n))
    # Random bytes come out stored inside the Deflate stream; a long run
    # of one byte after them gives a block that ends well past its input.
    open(os.path.join(out, f"mixed-{n}"), "wb").write(rng.randbytes(n // 2) + b"a" * (n - n // 2))
PY
cd "$work/src" || exit 1
zip -q -6 ../zip6.zip -- * && zip -q -9 ../zip9.zip -- * && zip -q -1 ../zip1.zip -- * || exit 1
7zz a -bd -tzip -mm=Deflate -mx=9 ../7zz.zip -- * >/dev/null || exit 1
python3 - .. <<'PY' || exit 1
import os, sys, zipfile
for level in (1, 6, 9):
    with zipfile.ZipFile(os.path.join(sys.argv[1], f"py{level}.zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        for name in sorted(os.listdir(".")):
            z.write(name)
PY
failures=0
for archive in "$work"/*.zip; do
  name=$(basename "$archive")
  unzip -tqq "$archive" >/dev/null || { echo "FAIL: unzip rejects $name (fixture broken)"; failures=$((failures + 1)); continue; }
  if ! "$zx" test "$archive" >/dev/null 2>"$work/err.txt"; then
    echo "FAIL: zipextract test $name"
    head -5 "$work/err.txt"
    failures=$((failures + 1))
  fi
  rm -rf "$work/out"
  if ! "$zx" extract -d "$work/out" "$archive" >/dev/null 2>"$work/err.txt" || ! diff -r "$work/src" "$work/out" >/dev/null; then
    echo "FAIL: zipextract extract $name differs from the files zipped"
    head -5 "$work/err.txt"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] && echo "every size of every archive decoded as unzip does"
[ "$failures" -eq 0 ]
