#!/usr/bin/env bash
# What zipextract says about damage, on archives made by zip: an archive cut
# at every byte of an entry's local header (with --repair), a damaged Deflate
# stream between two good entries, data that decodes to more or fewer bytes
# than declared. Every entry is accounted for: the one that failed is named
# and counted, and the summary is the last line on stderr. Host only.
#
# usage: damage-cli.sh ZIPEXTRACT
set -uo pipefail
prog=${1:?zipextract}
. "$(dirname "$0")/common.sh"
need zip unzip python3
start_work

printf 'alpha %d\n' $(seq 1 50) >a.txt
printf 'bravo %d\n' $(seq 1 400) >b.txt
printf 'charlie %d\n' $(seq 1 600) >c.txt
zip -q -X two.zip a.txt b.txt        # local headers with a name only
zip -q three.zip a.txt b.txt c.txt   # local headers with extra fields
zip -q two-extra.zip a.txt b.txt

# Where the second entry's local header starts, where its name ends, where
# the header ends.
read -r second name_end header_end < <(python3 - <<'PY'
import struct
d = open("two-extra.zip", "rb").read()
second = d.find(b"PK\x03\x04", 4)
n, m = struct.unpack_from("<HH", d, second + 26)
print(second, second + 30 + n, second + 30 + n + m)
PY
)

# ---- cut inside the second entry's local header, from a lone "P" on, and
# just after it (the header whole, its data missing or cut)
cuts=()
for ((k = second + 1; k <= header_end; k++)); do cuts+=("$k"); done
cuts+=($((header_end + 10)))
for k in "${cuts[@]}"; do
  head -c "$k" two-extra.zip >cut.zip
  if [ "$k" -ge "$name_end" ]; then who=b.txt; else who="the entry at offset $second"; fi
  for command in test extract; do
    rm -rf out
    if [ "$command" = test ]; then run test --repair cut.zip; else run extract --repair -d out cut.zip; fi
    check "cut at $k: exit not 0" test "$status" != 0
    check "cut at $k: the entry named" grep -qE "^zipextract: (cut\.zip: )?$who: " err.txt
    if [ "$command" = test ]; then good="1 tested OK"; else good="1 extracted"; fi
    check "cut at $k: counted, summary last" last_line "$good, 1 failed, 0 skipped"
  done
  check "cut at $k: the first entry extracted" cmp -s a.txt out/a.txt
  check "cut at $k: nothing of the second" test ! -e out/b.txt
  check "cut at $k: no temporary file" no_temporary out
  run list --tsv --repair cut.zip
  check "cut at $k: listed" test "$(wc -l <out.txt)" = 2
  # Only a header cut shows in a listing: data is not read.
  if [ "$k" -lt "$header_end" ]; then check "cut at $k: list exit 2" test "$status" = 2; fi
done

# ---- cut inside the first (and only) header: never "0 entries found"
header=$(python3 -c 'import struct; n, m = struct.unpack_from("<HH", open("two.zip", "rb").read(), 26); print(30 + n + m)')
for ((k = 1; k < header; k++)); do
  head -c "$k" two.zip >cut.zip
  run test --repair cut.zip
  check "first header cut at $k: exit 2" test "$status" = 2
  check "first header cut at $k: summary last" last_line "0 tested OK, 1 failed, 0 skipped"
done

# ---- the middle Deflate stream damaged: the run ends on it, named; the
# entry after it is counted as not reached
python3 - <<'PY'
import struct
d = bytearray(open("three.zip", "rb").read())
second = d.find(b"PK\x03\x04", 4)
n, m = struct.unpack_from("<HH", d, second + 26)
d[second + 30 + n + m] = 0xFF  # a final block of the reserved type
open("bad-middle.zip", "wb").write(d)
PY
unzip -tq bad-middle.zip >unzip.txt 2>&1
check "oracle: unzip refuses the middle entry" grep -q "b.txt" unzip.txt
for workers in 1 3; do
  for command in test extract; do
    rm -rf out
    if [ "$command" = test ]; then
      run test --workers "$workers" bad-middle.zip
      good="1 tested OK"
    else
      run extract --workers "$workers" -d out bad-middle.zip
      good="1 extracted"
    fi
    check "damaged stream: exit 3" test "$status" = 3
    check "damaged stream: the entry named" has_start "zipextract: bad-middle.zip: b.txt: the compressed data is damaged"
    check "damaged stream: the rest" has_line "zipextract: bad-middle.zip: 1 entry after it not reached (counted as skipped)"
    check "damaged stream: counted, summary last" last_line "$good, 1 failed, 1 skipped"
  done
  check "damaged stream: only the first file" test -e out/a.txt -a ! -e out/b.txt -a ! -e out/c.txt
  check "damaged stream: no temporary file" no_temporary out
done

# ---- data that decodes to more, or fewer, bytes than the entry declares
python3 - <<'PY'
import struct
src = open("three.zip", "rb").read()
central = src.find(b"PK\x01\x02")
for name, size in (("more.zip", 300), ("fewer.zip", 500)):
    d = bytearray(src)
    struct.pack_into("<I", d, 22, size)           # a.txt's local header
    struct.pack_into("<I", d, central + 24, size)  # and its central record
    open(name, "wb").write(d)
PY
for workers in 1 3; do
  rm -rf out
  run extract --workers "$workers" -d out more.zip
  check "outgrown: exit 2" test "$status" = 2
  check "outgrown: size differs" has_line "zipextract: a.txt: size differs: the data decodes to more than the 300 bytes declared"
  check "outgrown: summary last" last_line "2 extracted, 1 failed, 0 skipped"
  check "outgrown: no file for it" test ! -e out/a.txt -a -e out/c.txt
  run test --workers "$workers" fewer.zip
  check "short: size differs" has_line "zipextract: a.txt: size differs: the data decodes to fewer than the 500 bytes declared"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all damage checks passed (${#cuts[@]} cut positions)"
