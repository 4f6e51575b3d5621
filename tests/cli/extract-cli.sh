#!/usr/bin/env bash
# The command line of `zipextract extract` and `zipextract test`: exit codes,
# the per-entry reasons and the closing summary on stderr, passwords from the
# environment and from a file, patterns, --junk-paths, --overwrite, and the
# safe output paths. Runs the Linux build directly and the Windows build
# through a runner (Wine).
#
# usage: extract-cli.sh FIXTURES_DIR ZIPEXTRACT [RUNNER...]
set -uo pipefail
fixtures=${1:?fixtures folder}/extraction
shift
[ -d "$fixtures" ] || { echo "fixtures missing: skipped"; exit 77; }

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work" || exit 1
password=$(cat "$fixtures/password.txt")

# A path as the program under test sees it: the Windows build under Wine
# reaches the host's files through drive Z:.
winpath() {
  if [ $# -gt 0 ] && [ "$runner_windows" = 1 ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi
}
runner_windows=0
case "$1" in *.exe) runner_windows=1 ;; esac
for a in "$@"; do case "$a" in *.exe) runner_windows=1 ;; esac; done

failures=0
status=0
# Runs a command with stdout/stderr into out.txt/err.txt and its exit code
# into $status. The program never ends with 1 without saying why on stderr;
# under Wine, an exit of 1 with nothing written at all is Wine failing to
# start it (seen once in CI, not reproducible), so that run is made again,
# at most twice, and the log says so.
capture() {
  local attempt
  for attempt in 1 2 3; do
    "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    if [ "$runner_windows" = 1 ] && [ "$status" = 1 ] && [ ! -s "$work/out.txt" ] && [ ! -s "$work/err.txt" ] &&
      [ "$attempt" -lt 3 ]; then
      echo "note: Wine ended a run with 1 and no output; running it again: $*"
      continue
    fi
    break
  done
  # Wine passes the console's line ends through.
  sed -i 's/\r$//' "$work/err.txt" "$work/out.txt"
}
zx() { capture env -u ZIPEXTRACT_PASSWORD "$@"; }
run() { zx "${prog[@]}" "$@"; }
run_with_password() { capture env ZIPEXTRACT_PASSWORD="$password" "${prog[@]}" "$@"; }
check() {  # description, condition...
  local what=$1
  shift
  if "$@"; then :; else
    echo "FAIL: $what"
    echo "  exit $status; stderr:"
    sed 's/^/    /' "$work/err.txt" | tail -8
    failures=$((failures + 1))
  fi
}
last_line() { [ "$(tail -n 1 "$work/err.txt")" = "$1" ]; }
has_line() { grep -qxF -- "$1" "$work/err.txt"; }
same_tree() { diff -r "$1" "$2" >/dev/null; }

prog=("$@")

# ---- crafted archives: a bad CRC, an unknown method, stored names that
# climb out, and one cut short inside an entry's data
python3 - "$work" <<'PY'
import struct, sys, zipfile, zlib
work = sys.argv[1]
def patch_crc(path, name, crc):
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    struct.pack_into("<I", data, info.header_offset + 14, crc)
    cd = data.rfind(b"PK\x01\x02" + data[info.header_offset + 4:info.header_offset + 6])
    pos = 0
    while True:
        pos = data.find(b"PK\x01\x02", pos)
        if pos < 0: break
        n = struct.unpack_from("<H", data, pos + 28)[0]
        if data[pos + 46:pos + 46 + n] == name.encode():
            struct.pack_into("<I", data, pos + 16, crc)
        pos += 4
    open(path, "wb").write(data)
with zipfile.ZipFile(work + "/badcrc.zip", "w") as z:
    z.writestr("good.txt", "fine\n")
    z.writestr("bad.txt", "this will not match\n")
patch_crc(work + "/badcrc.zip", "bad.txt", 0x12345678)
# Method 96 (JPEG, which the format knows and no build decodes) and 77 (a
# number the format does not know) written as a stored entry, then the
# method fields changed.
for method in (96, 77):
    with zipfile.ZipFile(work + "/method%d.zip" % method, "w") as z:
        z.writestr("odd.bin", "x" * 100)
    data = bytearray(open(work + "/method%d.zip" % method, "rb").read())
    struct.pack_into("<H", data, 8, method)
    data[data.find(b"PK\x01\x02") + 10] = method
    open(work + "/method%d.zip" % method, "wb").write(data)
with zipfile.ZipFile(work + "/climb.zip", "w") as z:
    for n in ["../up.txt", "../../twice.txt", "/abs.txt", "a/../../b.txt", "..\\back.txt", "C:\\drive.txt"]:
        z.writestr(zipfile.ZipInfo(n), "climb " + n)
with zipfile.ZipFile(work + "/cut.zip", "w") as z:
    z.writestr("first.txt", "whole\n")
    z.writestr("second.bin", bytes(range(256)) * 400)
data = bytearray(open(work + "/cut.zip", "rb").read())
end = data.rfind(b"PK\x05\x06")
cd = struct.unpack_from("<I", data, end + 16)[0]
second = data.find(b"PK\x03\x04", 10)
cut_from = second + 30 + len("second.bin") + 5000
data[cut_from:cd] = b""
end = data.rfind(b"PK\x05\x06")
struct.pack_into("<I", data, end + 16, cut_from)
open(work + "/cut.zip", "wb").write(data)
# Names that would forge a row, shift a column or drive the terminal.
with zipfile.ZipFile(work + "/forge.zip", "w") as z:
    z.writestr("a\nb\tc\x1b[31m\u009b.txt", "forged")
# A 100-byte entry that claims 1,000 bytes (its CRC is right).
with zipfile.ZipFile(work + "/claims.zip", "w") as z:
    z.writestr("claims.bin", b"c" * 100)
data = bytearray(open(work + "/claims.zip", "rb").read())
struct.pack_into("<I", data, 22, 1000)
struct.pack_into("<I", data, data.find(b"PK\x01\x02") + 24, 1000)
open(work + "/claims.zip", "wb").write(data)
# The first entry's data claims the second entry's header too.
with zipfile.ZipFile(work + "/overlap.zip", "w") as z:
    z.writestr("one.bin", b"1" * 100)
    z.writestr("two.bin", b"2" * 100)
data = bytearray(open(work + "/overlap.zip", "rb").read())
cd = data.find(b"PK\x01\x02")
struct.pack_into("<II", data, cd + 20, 300, 300)
open(work + "/overlap.zip", "wb").write(data)
PY
printf '%s\n' "$password" >"$work/pw.txt"

A() { winpath "$1"; }

# ---- names are shown, never sent raw
run list --tsv "$(A "$work/forge.zip")"
check "list: one row" test "$(wc -l <"$work/out.txt")" = 1
check "list: escaped name" test "$(cut -f 8 "$work/out.txt")" = 'a^Jb^Ic^[[31m\x9b.txt'
run extract -d "$(A "$work/o0")" "$(A "$work/claims.zip")"
check "declared size: exit 2" test "$status" = 2
check "declared size: reason" has_line "zipextract: claims.bin: size differs: the data decodes to fewer than the 1000 bytes declared"
check "declared size: no file" test ! -e "$work/o0/claims.bin"
check "no temporary file" test -z "$(ls -A "$work/o0")"
run extract -d "$(A "$work/o00")" "$(A "$work/overlap.zip")"
check "overlapping entries: exit 3" test "$status" = 3
check "overlapping entries: reason" grep -q "overlap" "$work/err.txt"
check "overlapping entries: nothing written" test ! -e "$work/o00/one.bin" -a ! -e "$work/o00/two.bin"

# ---- plain extraction
run extract -d "$(A "$work/o1")" "$(A "$fixtures/zip-deflate.zip")"
check "deflate: exit 0" test "$status" = 0
check "deflate: summary" last_line "6 extracted, 0 failed, 0 skipped"
check "deflate: tree" same_tree "$fixtures/tree/docs" "$work/o1/docs"

# ---- passwords
run extract -d "$(A "$work/o2")" "$(A "$fixtures/zip-traditional.zip")"
check "no password: exit 2" test "$status" = 2
check "no password: reason" has_line "zipextract: docs/words.txt: no password given (--password-file FILE, ZIPEXTRACT_PASSWORD, or a terminal to ask on)"
check "no password: summary last" last_line "0 extracted, 6 failed, 0 skipped"
check "no password: no file" test ! -e "$work/o2/docs/words.txt"
run extract --password-file "$(A "$work/pw.txt")" -d "$(A "$work/o3")" "$(A "$fixtures/zip-traditional.zip")"
check "password file: exit 0" test "$status" = 0
check "password file: tree" same_tree "$fixtures/tree/docs" "$work/o3/docs"
run_with_password extract -d "$(A "$work/o4")" "$(A "$fixtures/7z-aes256.zip")"
check "environment password, AES: exit 0" test "$status" = 0
check "environment password, AES: tree" same_tree "$fixtures/tree/bin" "$work/o4/bin"

# ---- patterns and --junk-paths
run extract --junk-paths -d "$(A "$work/o5")" "$(A "$fixtures/zip-stored.zip")" 'docs/w*' 'BIN/*'
check "patterns: exit 0" test "$status" = 0
check "patterns: summary" last_line "3 extracted, 0 failed, 0 skipped"
check "junk paths: flat" test -f "$work/o5/words.txt" -a -f "$work/o5/with spaces.txt" -a -f "$work/o5/noise.bin"
check "junk paths: no folders" test ! -e "$work/o5/docs" -a ! -e "$work/o5/bin"
check "patterns: others left out" test ! -e "$work/o5/empty.txt" -a ! -e "$work/o5/leaf.txt"
run extract -d "$(A "$work/o5m")" "$(A "$fixtures/zip-stored.zip")" 'docs/w*' 'no/such/*'
check "a pattern matching nothing: exit 11" test "$status" = 11
check "a pattern matching nothing: named" has_line "zipextract: no/such/*: filename not matched"
check "a pattern matching nothing: the others extracted" last_line "2 extracted, 0 failed, 0 skipped"

# ---- overwrite rule
run extract --junk-paths --overwrite never -d "$(A "$work/o5")" "$(A "$fixtures/zip-stored.zip")" 'docs/words.txt'
check "never: kept, exit 0" test "$status" = 0
check "never: reason" has_line "zipextract: docs/words.txt: kept by the overwrite rule (the file exists)"
check "never: summary" last_line "0 extracted, 0 failed, 1 skipped"
run extract --junk-paths --overwrite diff -d "$(A "$work/o5")" "$(A "$fixtures/zip-stored.zip")" 'docs/w*' 'BIN/*'
check "diff on an up-to-date tree: exit 0" test "$status" = 0
check "diff on an up-to-date tree: all kept" last_line "0 extracted, 0 failed, 3 skipped"

# ---- bad entries
run extract -d "$(A "$work/o6")" "$(A "$work/badcrc.zip")"
check "bad CRC: exit 2" test "$status" = 2
check "bad CRC: reason" has_line "zipextract: bad.txt: bad CRC (computed $(python3 -c 'import zlib; print("%08x" % zlib.crc32(b"this will not match\n"))'), stored 12345678)"
check "bad CRC: file removed, the good one kept" test ! -e "$work/o6/bad.txt" -a -f "$work/o6/good.txt"
run extract -d "$(A "$work/o7")" "$(A "$work/method96.zip")"
check "method 96: exit 2" test "$status" = 2
check "method 96: reason" has_line "zipextract: odd.bin: compression method 96 (JPEG) is not available in this build"
check "method 96: no file" test ! -e "$work/o7/odd.bin"
run extract -d "$(A "$work/o7")" "$(A "$work/method77.zip")"
check "method 77: exit 2" test "$status" = 2
check "method 77: reason" has_line "zipextract: odd.bin: unknown compression method 77"
check "method 77: no file" test ! -e "$work/o7/odd.bin"

# ---- archive-level errors
run extract -d "$(A "$work/o8")" "$(A "$work/cut.zip")"
check "cut short: exit 3" test "$status" = 3
check "cut short: message names the archive and the entry" has_line "zipextract: $(A "$work/cut.zip"): second.bin: Premature end of file reached"
check "cut short: the entry counted, summary last" last_line "1 extracted, 1 failed, 0 skipped"
check "cut short: no partial file" test ! -e "$work/o8/second.bin" -a -f "$work/o8/first.txt"
run extract -d "$(A "$work/o9")" "$(A "$work/missing.zip")"
check "missing archive: exit 3" test "$status" = 3
check "missing archive: message names it" grep -qF "zipextract: $(A "$work/missing.zip"): " "$work/err.txt"
printf 'plain text, no archive\n' >"$work/notes.txt"
run list "$(A "$work/notes.txt")"
check "not an archive: exit 3" test "$status" = 3
check "not an archive: in words" last_line "zipextract: $(A "$work/notes.txt"): not a ZIP archive"
# No end record: the message points to --repair, which reads the entries.
python3 -c "import sys; d = open(sys.argv[1], 'rb').read(); open(sys.argv[2], 'wb').write(d[:d.rfind(b'PK\x05\x06')])" \
  "$fixtures/zip-deflate.zip" "$work/noend.zip"
run test "$(A "$work/noend.zip")"
check "no end record: exit 3" test "$status" = 3
check "no end record: --repair advised" grep -q -- "--repair" "$work/err.txt"
run test --repair "$(A "$work/noend.zip")"
check "--repair: exit 0" test "$status" = 0

# ---- split archives (zip -s 64k): both namings, and a missing part
disksets=$(dirname "$fixtures")/disksets
if [ -d "$disksets" ]; then
  run extract -d "$(A "$work/s1")" "$(A "$disksets/set.zip")"
  check "split set: exit 0" test "$status" = 0
  check "split set: the tree, identical" same_tree "$work/s1/tree" "$disksets/tree"
  last=$(ls "$disksets"/classic.0* | tail -n 1)
  run extract --classic-names -d "$(A "$work/s2")" "$(A "$last")"
  check "classic names: exit 0" test "$status" = 0
  check "classic names: the tree, identical" same_tree "$work/s2/tree" "$disksets/tree"
  mkdir -p "$work/gap" && cp "$disksets"/set.* "$work/gap/" && rm "$work/gap/set.z02"
  run test "$(A "$work/gap/set.zip")"
  check "missing part: exit 3" test "$status" = 3
  check "missing part: named" grep -q "set.z02: .*part 2 of" "$work/err.txt"
fi

# ---- -p: the entries' bytes on stdout as they are (no line ends made on
# Windows), and the forms --dir=DIR and -dDIR
python3 -c "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); sys.stdout.buffer.write(b''.join(z.read(n) for n in z.namelist()))" \
  "$fixtures/zip-deflate.zip" >"$work/p-want.bin"
env -u ZIPEXTRACT_PASSWORD "${prog[@]}" extract -p "$(A "$fixtures/zip-deflate.zip")" </dev/null >"$work/p-got.bin" 2>/dev/null
check "-p: the bytes, unchanged" cmp -s "$work/p-want.bin" "$work/p-got.bin"
for form in "--dir=$(A "$work/o11")" "-d$(A "$work/o12")"; do
  run extract "$form" "$(A "$fixtures/zip-deflate.zip")"
  check "$form: the tree" same_tree "$fixtures/tree/docs" "$work/o1${form: -1}/docs"
done

# ---- the command line itself
run --help
check "--help: exit 0, usage on stdout" test "$status" = 0 -a -s "$work/out.txt" -a ! -s "$work/err.txt"
for h in -h help; do
  run "$h"
  check "$h: exit 0" test "$status" = 0 -a -s "$work/out.txt"
done
run --version
check "--version: exit 0" grep -q "^zipextract" "$work/out.txt"
for bad in "" "frobnicate" "extract --no-such-option x.zip" "list"; do
  # shellcheck disable=SC2086
  run $bad
  check "usage error \"$bad\": exit 3, usage on stderr" test "$status" = 3 -a ! -s "$work/out.txt"
  check "usage error \"$bad\": usage shown" grep -q "^usage:" "$work/err.txt"
done

# ---- names that climb out stay inside
mkdir -p "$work/deep/er"
cd "$work/deep/er" && zx "${prog[@]}" extract -d "$(A "$work/deep/er/o10")" "$(A "$work/climb.zip")"
cd "$work" || exit 1
check "climbing names: exit 0" test "$status" = 0
check "climbing names: all inside" test "$(cd "$work/deep/er/o10" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = \
  "./a/b.txt ./abs.txt ./back.txt ./drive.txt ./twice.txt ./up.txt "
check "climbing names: nothing beside" test "$(ls "$work/deep/er" | tr '\n' ' ')" = "o10 " -a "$(ls "$work/deep" | tr '\n' ' ')" = "er "

# ---- test
mkdir -p "$work/t"
cd "$work/t" && zx "${prog[@]}" test "$(A "$fixtures/zip-forced-dd.zip")"
cd "$work" || exit 1
check "test: exit 0" test "$status" = 0
check "test: summary" last_line "6 tested OK, 0 failed, 0 skipped"
check "test: nothing written" test -z "$(ls -A "$work/t")"
run test "$(A "$work/badcrc.zip")"
check "test bad CRC: exit 2" test "$status" = 2
check "test bad CRC: summary" last_line "1 tested OK, 1 failed, 0 skipped"

# ---- archive names and split archives, on the Linux build: a backslash is
# part of a name there, and the system's zip makes the parts
if [ "$runner_windows" = 0 ] && command -v zip >/dev/null; then
  mkdir -p "$work/bs/a"
  cp "$fixtures/zip-deflate.zip" "$work/bs/a\\b.zip"
  cp "$work/overlap.zip" "$work/bs/a/b.zip"
  run extract -d "$work/bs/o\\ut" "$work/bs/a\\b.zip"
  check "backslash names: exit 0" test "$status" = 0
  check "backslash names: the archive named" same_tree "$fixtures/tree/docs" "$work/bs/o\\ut/docs"
  check "backslash names: no other folder" test ! -e "$work/bs/o"

  mkdir -p "$work/up" && cd "$work/up" || exit 1
  python3 -c "import random; random.seed(3); open('words.txt', 'w').write(''.join(random.choice('abc def\n') for _ in range(400000)))"
  head -c 150000 /dev/urandom >noise.bin
  zip -q -s 64k UP.ZIP noise.bin words.txt
  cd "$work" || exit 1
  run test "$work/up/UP.ZIP"
  check "split, upper-case name: exit 0" test "$status" = 0
  check "split, upper-case name: summary" last_line "2 tested OK, 0 failed, 0 skipped"
  # words.txt starts in a middle part, after noise.bin; its Deflate data
  # there begins with a block of the reserved type, which ends the run.
  python3 - "$work/up" <<'PY'
import os, struct, sys
folder = sys.argv[1]
parts = sorted(p for p in os.listdir(folder) if p.startswith("UP.z")) + ["UP.ZIP"]
whole = b"".join(open(os.path.join(folder, p), "rb").read() for p in parts)
at = whole.find(b"PK\x03\x04", whole.find(b"PK\x03\x04") + 4)
name_length, extra_length = struct.unpack_from("<HH", whole, at + 26)
data = at + 30 + name_length + extra_length
for p in parts:
    size = os.path.getsize(os.path.join(folder, p))
    if data < size:
        with open(os.path.join(folder, p), "r+b") as f:
            f.seek(data)
            f.write(b"\xff")
        break
    data -= size
PY
  run test "$work/up/UP.ZIP"
  check "split, damaged part: exit 3" test "$status" = 3
  check "split, damaged part: entry and part named" \
    grep -qx "zipextract: $work/up/UP.ZIP: words.txt (part 3 of [0-9]*): the compressed data is damaged (error)" \
    "$work/err.txt"
  check "split, damaged part: counted, summary last" last_line "1 tested OK, 1 failed, 0 skipped"
  mkfifo "$work/up/UP.z01.fifo" && mv "$work/up/UP.z01" "$work/up/UP.z01.file" && mv "$work/up/UP.z01.fifo" "$work/up/UP.z01"
  run test "$work/up/UP.ZIP"
  check "split, a FIFO for a part: exit 3" test "$status" = 3
  check "split, a FIFO for a part: named" grep -q "UP.z01: not a regular file (part 1 of" "$work/err.txt"
fi

echo "$failures failures"
[ "$failures" = 0 ]
