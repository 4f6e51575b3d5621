#!/usr/bin/env bash
# Deflate64 (method 9) archives made by 7zz at two levels: text, binary,
# long runs and sizes around the 64 KB window. zipextract must test them and
# extract every file byte for byte as 7zz does (and unzip, where it knows the
# method).
#
# usage: deflate64.sh ZIPEXTRACT
set -uo pipefail
zx=${1:?zipextract}
case $zx in /*) ;; *) zx=$PWD/$zx ;; esac
for tool in 7zz python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
python3 - "$work/src" <<'PY'
import os, random, sys
out = sys.argv[1]
rng = random.Random(64)
words = [b"the ", b"window ", b"of ", b"sixty-four ", b"kilobytes ", b"reaches ", b"back\n", b"further "]
def text(n):
    b = bytearray()
    while len(b) < n:
        b += rng.choice(words)
    return bytes(b[:n])
sizes = [0, 1, 1000, 65535, 65536, 65537, 65538, 98304, 131071, 131072, 131073, 300000, 1 << 20]
for n in sizes:
    open(os.path.join(out, f"text-{n}"), "wb").write(text(n))
    open(os.path.join(out, f"binary-{n}"), "wb").write(rng.randbytes(n))
    # One byte for far longer than 258: Deflate64's long lengths.
    open(os.path.join(out, f"run-{n}"), "wb").write(b"r" * n)
# A chunk repeated 40 KB and 60 KB later: matches only a 64 KB window finds.
chunk = rng.randbytes(20000)
open(os.path.join(out, "far-matches"), "wb").write(chunk + rng.randbytes(40000) + chunk + rng.randbytes(45000) + chunk)
open(os.path.join(out, "mixed"), "wb").write(text(100000) + rng.randbytes(70000) + b"\0" * 200000 + text(50000))
PY
cd "$work/src" || exit 1
for level in 1 9; do
  7zz a -bd -tzip -mm=Deflate64 -mx=$level "../d64-$level.zip" -- * >/dev/null || exit 1
done
unzip_knows=0
unzip -tqq "$work/d64-9.zip" >/dev/null 2>&1 && unzip_knows=1
failures=0
for archive in "$work"/d64-*.zip; do
  name=$(basename "$archive")
  python3 - "$archive" <<'PY' || { echo "FAIL: $name holds too few Deflate64 entries"; failures=$((failures + 1)); }
import sys, zipfile
# Data that does not compress may be stored; all the rest must be Deflate64.
infos = zipfile.ZipFile(sys.argv[1]).infolist()
deflated = [i for i in infos if i.compress_type == 9]
others = [i.filename for i in infos if i.compress_type not in (0, 9)]
sys.exit(0 if len(deflated) >= 20 and not others else 1)
PY
  rm -rf "$work/peer" "$work/out"
  7zz x -bd -o"$work/peer" "$archive" >/dev/null || { echo "FAIL: 7zz rejects $name"; failures=$((failures + 1)); continue; }
  if [ "$unzip_knows" = 1 ]; then
    rm -rf "$work/unzip"
    unzip -qq "$archive" -d "$work/unzip" && diff -r "$work/peer" "$work/unzip" >/dev/null ||
      { echo "FAIL: unzip and 7zz differ on $name"; failures=$((failures + 1)); }
  fi
  if ! "$zx" test "$archive" >/dev/null 2>"$work/err.txt"; then
    echo "FAIL: zipextract test $name"
    head -5 "$work/err.txt"
    failures=$((failures + 1))
  fi
  if ! "$zx" extract -d "$work/out" "$archive" >/dev/null 2>"$work/err.txt" || ! diff -r "$work/peer" "$work/out" >/dev/null; then
    echo "FAIL: zipextract extract $name differs from 7zz's"
    head -5 "$work/err.txt"
    failures=$((failures + 1))
  fi
  diff -r "$work/src" "$work/peer" >/dev/null || { echo "FAIL: 7zz's files differ from the originals"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] && echo "every Deflate64 archive extracted as 7zz does (unzip compared: $unzip_knows)"
[ "$failures" -eq 0 ]
