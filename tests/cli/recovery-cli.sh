#!/usr/bin/env bash
# Damaged, streamed, joined and prefixed archives through zipextract, made by
# real tools: what a rebuilt catalogue gives (the entries' own bytes, or a
# named failure, never an empty "good" file), the one note on stderr that
# says the catalogue was rebuilt, and the archive other readers see when
# archives are joined. Host only.
#
# usage: recovery-cli.sh ZIPEXTRACT
set -uo pipefail
prog=${1:?zipextract}
. "$(dirname "$0")/common.sh"
need zip unzip python3
start_work
notes() { grep -c "the catalogue was rebuilt by scanning" "$work/err.txt"; }

# ---- the files the archives hold
mkdir -p src
python3 - <<'PY'
import random
random.seed(7)
open("src/text.txt", "w").write("".join("line %d of the text\n" % i for i in range(4000)))
open("src/noise.bin", "wb").write(bytes(random.getrandbits(8) for _ in range(30000)))
open("src/small.txt", "w").write("small\n")
PY
files=(text.txt noise.bin small.txt)

# Streamed archives: written to a pipe, sizes in data descriptors after
# each entry (zip, and Python's zipfile on a stream it cannot seek).
(cd src && zip -q - "${files[@]}" | cat >../pipe-deflate.zip)
(cd src && zip -q -0 - "${files[@]}" | cat >../pipe-stored.zip)
(cd src && cat text.txt | zip -q - - | cat >../pipe-stdin.zip)
python3 - <<'PY'
import zipfile
class Sink:
    def __init__(self): self.b = bytearray()
    def write(self, d): self.b += d; return len(d)
    def flush(self): pass
s = Sink()
with zipfile.ZipFile(s, "w") as z:
    for name, method in (("text.txt", zipfile.ZIP_DEFLATED), ("noise.bin", zipfile.ZIP_STORED),
                         ("small.txt", zipfile.ZIP_DEFLATED)):
        info = zipfile.ZipInfo(name)
        info.compress_type = method
        with z.open(info, "w") as f:
            f.write(open("src/" + name, "rb").read())
data = bytes(s.b)
open("python-stream.zip", "wb").write(data)
# One damaged central record: the second one's signature.
first = data.find(b"PK\x01\x02")
second = data.find(b"PK\x01\x02", first + 4)
damaged = bytearray(data)
damaged[second:second + 4] = b"PK\x09\x09"
open("python-damaged.zip", "wb").write(damaged)
# Each streamed archive without its directory and end record.
for name in ("pipe-deflate", "pipe-stored", "pipe-stdin", "python-stream"):
    data = open(name + ".zip", "rb").read()
    open(name + "-nodir.zip", "wb").write(data[:data.find(b"PK\x01\x02")])
PY

for name in pipe-deflate pipe-stored python-stream; do
  rm -rf "out-$name"
  run extract --repair -d "out-$name" "$name-nodir.zip"
  check "$name without directory: exit 0" test "$status" = 0
  check "$name without directory: one note" test "$(notes)" = 1
  check "$name without directory: the note" has_line \
    "zipextract: $name-nodir.zip: it has no end record; the catalogue was rebuilt by scanning the entries' local headers: 3 entries found"
  check "$name without directory: summary" last_line "3 extracted, 0 failed, 0 skipped"
  check "$name without directory: the files" diff -r src "out-$name"
done
run test --repair pipe-stdin-nodir.zip
check "stdin streamed: exit 0" test "$status" = 0
check "stdin streamed: summary" last_line "1 tested OK, 0 failed, 0 skipped"

# A readable directory: no note.
run test pipe-stored.zip
check "whole archive: exit 0, no note" test "$status" = 0 -a "$(notes)" = 0

# One damaged central record, no --repair: rebuilt on its own, in each command.
run list --tsv python-damaged.zip
check "damaged record, list: exit 0" test "$status" = 0
check "damaged record, list: three rows" test "$(wc -l <out.txt)" = 3
check "damaged record, list: the note" has_line \
  "zipextract: python-damaged.zip: a record of its central directory cannot be read; the catalogue was rebuilt by scanning the entries' local headers: 3 entries found"
run test python-damaged.zip
check "damaged record, test: exit 0, one note" test "$status" = 0 -a "$(notes)" = 1
check "damaged record, test: summary" last_line "3 tested OK, 0 failed, 0 skipped"
rm -rf out-damaged
run extract -d out-damaged python-damaged.zip
check "damaged record, extract: exit 0, one note" test "$status" = 0 -a "$(notes)" = 1
check "damaged record, extract: the files" diff -r src out-damaged

# Cut inside a stored entry whose sizes wait in its descriptor: a named
# failure, exit 2; the entry before it is good.
python3 - <<'PY'
data = open("pipe-stored-nodir.zip", "rb").read()
second = data.find(b"PK\x03\x04", 4)
open("cut-stored.zip", "wb").write(data[:second + 30 + len("noise.bin") + 1000])
PY
run test --repair cut-stored.zip
check "cut stored entry: exit 2" test "$status" = 2
check "cut stored entry: reason" has_line \
  "zipextract: noise.bin: its sizes were left for a data descriptor, and none comes before the end of the file (the archive is cut short)"
check "cut stored entry: summary" last_line "1 tested OK, 1 failed, 0 skipped"
rm -rf out-cut
run extract --repair -d out-cut cut-stored.zip
check "cut stored entry: no file for it" test ! -e out-cut/noise.bin -a -e out-cut/text.txt

# Cut inside a stored entry whose sizes its local header gives: the run
# ends, and the message names the entry it ended on.
python3 - <<'PY'
import os, zipfile
with zipfile.ZipFile("sized.zip", "w", zipfile.ZIP_STORED) as z:
    z.writestr("first.txt", "hello\n")
    z.writestr("second.bin", os.urandom(5000))
data = open("sized.zip", "rb").read()
second = data.find(b"PK\x03\x04", 4)
open("cut-sized.zip", "wb").write(data[:second + 30 + len("second.bin") + 2000])
PY
rm -rf out-cut-sized
run extract --repair -d out-cut-sized cut-sized.zip
check "cut entry of a rebuilt catalogue: exit 3" test "$status" = 3
check "cut entry of a rebuilt catalogue: the entry named" has_line \
  "zipextract: cut-sized.zip: second.bin: Premature end of file reached"
check "cut entry of a rebuilt catalogue: counted, summary last" last_line "1 extracted, 1 failed, 0 skipped"

# Two archives joined: the second one, as unzip reads it.
mkdir -p other && printf 'other\n' >other/other.txt && (cd other && zip -q ../second.zip other.txt)
cat pipe-deflate.zip second.zip >joined.zip
run list --tsv joined.zip
check "joined: exit 0" test "$status" = 0
check "joined: the second archive's entry" test "$(cut -f 8 out.txt)" = "other.txt"
rm -rf out-joined && mkdir out-joined && (cd out-joined && unzip -qq ../joined.zip 2>/dev/null)
rm -rf out-joined-zx
run extract -d out-joined-zx joined.zip
check "joined: what unzip extracts" diff -r out-joined out-joined-zx

echo "$failures failures"
[ "$failures" = 0 ]
