#!/usr/bin/env bash
# zipextract under address-space limits, with 64 workers and with the
# default: a run short of memory goes on with fewer workers, or ends saying
# "not enough memory". It never calls valid data damaged, never shows the
# allocator's own error, never aborts, and every file it reports as
# extracted is exact.
#
# usage: memory-limit.sh ZIPEXTRACT
set -uo pipefail
zipextract=$(realpath "${1:?zipextract}")
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# 300 tiny entries in seven folders, and a few larger ones that go through
# the staging folder.
python3 - <<'PY'
import random, zipfile
r = random.Random(5)
with zipfile.ZipFile("a.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(300):
        z.writestr("d%d/f%d.txt" % (i % 7, i), ("line %d\n" % i) * (i % 50 + 1))
    for i in range(3):
        z.writestr("big/b%d.bin" % i, bytes(r.getrandbits(8) for _ in range(400000)))
PY
python3 -c 'import zipfile; zipfile.ZipFile("a.zip").extractall("expected")'

failures=0
for limit in 200 256 320 384 512; do
  for workers in 64 default; do
    rm -rf out
    args=(extract -d out)
    [ "$workers" = default ] || args+=(--workers "$workers")
    (ulimit -v $((limit * 1024)); "$zipextract" "${args[@]}" a.zip >out.txt 2>err.txt)
    rc=$?
    what="limit ${limit} MiB, workers $workers"
    if grep -qiE 'damaged|bad_alloc|terminate|std::' err.txt || [ $rc -gt 3 ]; then
      echo "FAIL $what: exit $rc: $(head -c 300 err.txt)"
      failures=$((failures + 1))
      continue
    fi
    if [ $rc = 0 ]; then
      if ! diff -r expected out >/dev/null; then
        echo "FAIL $what: the files differ from the archive's"
        failures=$((failures + 1))
      fi
    elif ! grep -q 'not enough memory' err.txt; then
      echo "FAIL $what: exit $rc without lack of memory named: $(head -c 300 err.txt)"
      failures=$((failures + 1))
    fi
    if [ -n "$(find out -name '.zx*' 2>/dev/null)" ]; then
      echo "FAIL $what: temporary names left: $(find out -name '.zx*' | head -3)"
      failures=$((failures + 1))
    fi
  done
done
[ $failures = 0 ] && echo "all runs under memory limits good"
exit $((failures > 0))
