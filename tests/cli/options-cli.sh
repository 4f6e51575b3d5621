#!/usr/bin/env bash
# zipextract's everyday options against unzip, 7zz and bsdtar: -p (data on
# stdout, nothing else), -x before and after the archive, -q and -v, the
# overwrite rule (never without a terminal, ask on one, -o, -n), the
# listing (header, method names, totals, comment, -v, --tsv, the index of
# each entry whatever the order), the forms of options, NAME for NAME.zip,
# several archives on a line and the help. Host only.
#
# usage: options-cli.sh ZIPEXTRACT
set -uo pipefail
set -f  # patterns in the tables stay as they are
zx=${1:?zipextract}
for tool in unzip 7zz bsdtar zip python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
status=0
# The exit codes for "an entry failed" and "a usage error".
failed=2
usage=3
# Runs zipextract with stdout/stderr into out/err and its exit code into
# $status; stdin is empty unless given by IN.
run() {
  "$zx" "$@" <"${IN:-/dev/null}" >out 2>err
  status=$?
}
check() {  # description, condition...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    echo "  exit $status; stdout, stderr:"
    head -c 600 out | sed 's/^/    /'
    sed 's/^/    /' err | tail -6
    failures=$((failures + 1))
  fi
}
tree() { (cd "$1" 2>/dev/null && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' '); }
same_tree() { [ "$(tree "$1")" = "$(tree "$2")" ] && diff -r "$1" "$2" >/dev/null; }

# ---- the archives: folders, two methods, an archive comment, an entry
# comment, a name starting with "-", a second archive, a damaged one
mkdir -p src/docs/deep src/bin
printf 'hello\n' >src/docs/a.txt
seq 1 3000 >src/docs/deep/numbers.txt
head -c 5000 /dev/urandom >src/bin/noise.bin
printf 'dash\n' >src/-dash.txt
chmod 0640 src/docs/a.txt
(cd src && zip -qr -z ../basic.zip docs bin -- -dash.txt <<<$'the first line\nthe second line' &&
  printf 'about numbers\n' | zip -q -c ../basic.zip docs/deep/numbers.txt)
mkdir -p src2 && printf 'other\n' >src2/other.txt && (cd src2 && zip -q ../second.zip other.txt)
python3 - <<'PY'
import struct, zipfile
with zipfile.ZipFile("badcrc.zip", "w") as z:
    z.writestr("good.txt", "fine\n")
    z.writestr("bad.txt", "this will not match\n")
data = bytearray(open("badcrc.zip", "rb").read())
for sig, at in ((b"PK\x03\x04", 14), (b"PK\x01\x02", 16)):
    pos = 0
    while (pos := data.find(sig, pos)) >= 0:
        if sig == b"PK\x03\x04" and data[pos + 30:pos + 37] == b"bad.txt" or \
           sig == b"PK\x01\x02" and data[pos + 46:pos + 53] == b"bad.txt":
            struct.pack_into("<I", data, pos + at, 0x12345678)
        pos += 4
open("badcrc.zip", "wb").write(data)
PY

# ---- -p: the chosen entries' bytes, in the archive's order, as unzip -p,
# 7zz -so and bsdtar -O give them
while IFS='|' read -r what ours peer; do
  # shellcheck disable=SC2086
  run extract -p basic.zip $ours
  unzip -p basic.zip $peer >want 2>/dev/null
  check "-p $what: exit 0" test "$status" = 0
  check "-p $what: the bytes of unzip -p" cmp -s out want
  # shellcheck disable=SC2086
  if [ -z "$peer" ]; then 7zz e -so basic.zip >want7 2>/dev/null; else 7zz e -so basic.zip $peer >want7 2>/dev/null; fi
  check "-p $what: the bytes of 7zz -so" cmp -s out want7
  # shellcheck disable=SC2086
  bsdtar -xOf basic.zip $peer >wantb 2>/dev/null
  check "-p $what: the bytes of bsdtar -O" cmp -s out wantb
done <<'TABLE'
every entry||
one entry|docs/a.txt|docs/a.txt
two patterns|docs/deep/* bin/noise.bin|docs/deep/numbers.txt bin/noise.bin
TABLE
run extract --stdout -v basic.zip 'docs/*'
check "--stdout -v: only data on stdout" cmp -s out <(unzip -p basic.zip 'docs/*')
check "--stdout -v: names on stderr" grep -qx "extracted: docs/a.txt" err
mkdir -p p-empty && (cd p-empty && "$zx" extract -p ../basic.zip >/dev/null 2>&1)
check "-p: no file made" test -z "$(ls -A p-empty)"
run extract -p badcrc.zip bad.txt
check "-p, bad CRC: exit $failed, the reason" test "$status" = $failed -a -n "$(grep 'bad.txt: bad CRC' err)"

# ---- -x, one pattern each, before or after the archive: the tree unzip
# makes with the same exclusions
while IFS='|' read -r what ours peer; do
  rm -rf mine theirs
  # shellcheck disable=SC2086
  run extract -d mine $ours
  # shellcheck disable=SC2086
  unzip -qq -d theirs $peer 2>/dev/null
  check "$what: exit 0" test "$status" = 0
  check "$what: the tree of unzip" same_tree mine theirs
done <<'TABLE'
-x before|-x *.txt basic.zip|basic.zip -x *.txt
-x after|basic.zip -x docs/*|basic.zip -x docs/*
two -x|-x bin/* basic.zip --exclude=*/numbers.txt|basic.zip -x bin/* */numbers.txt
pattern and -x|basic.zip docs/* -x*.bin -x docs/a.txt|basic.zip docs/* -x *.bin docs/a.txt
joined -x value|-xdocs/* basic.zip|basic.zip -x docs/*
a name starting with -, after --|-d mine basic.zip -- -dash.txt|basic.zip -dash.txt
TABLE

# ---- the forms of an option give the same run
for form in "-d f1" "-df1" "--dir=f1" "--dir f1" "basic.zip -d f1"; do
  rm -rf f1
  # shellcheck disable=SC2086
  run extract -q $form basic.zip
  check "\"$form\": the whole tree" same_tree f1 src
done
run extract --overwrite=never -d f1 basic.zip
check "--overwrite=never: kept" test -n "$(grep 'kept by the overwrite rule' err)"
run extract --junk-paths=yes basic.zip
check "a value for a flag: usage error" test "$status" = $usage -a -n "$(grep 'takes no value' err)"
run extract -d
check "-d without a folder: usage error" test "$status" = $usage

# ---- -q and -v
rm -rf q1 && run extract -q -d q1 basic.zip
check "-q: exit 0, nothing on stdout or stderr" test "$status" = 0 -a ! -s out -a ! -s err
run extract -q -d q1 basic.zip
check "-q, files kept: not named" test ! -s out -a -z "$(grep 'kept by' err)"
run test -q basic.zip
check "test -q: nothing at all" test "$status" = 0 -a ! -s out -a ! -s err
run test -q badcrc.zip
check "test -q, bad CRC: the reason and the summary" test "$status" = $failed -a "$(tail -n 1 err)" = "1 tested OK, 1 failed, 0 skipped"
rm -rf v1 && run extract -v -d v1 basic.zip
unzip -Z1 basic.zip | sed '/\/$/s/^/created: /; /\/$/!s/^/extracted: /' >want
check "-v: each file and folder named, in order" diff out want
run test -v basic.zip
check "test -v: each file named" diff out <(unzip -Z1 basic.zip | grep -v '/$' | sed 's/^/tested OK: /')

# ---- overwriting: kept without a terminal (as unzip -n), replaced with
# -o, asked with ask; the answers come from stdin
overwrite_case() {  # description, expected content of docs/a.txt, options...
  local what=$1 want=$2
  shift 2
  rm -rf ow && mkdir -p ow/docs && printf 'mine\n' >ow/docs/a.txt
  run extract -d ow "$@" basic.zip docs/a.txt docs/deep/numbers.txt
  check "$what: docs/a.txt" test "$(cat ow/docs/a.txt)" = "$want"
}
overwrite_case "no terminal, no option" mine
overwrite_case "-n" mine -n
overwrite_case "-o" hello -o
overwrite_case "--overwrite always" hello --overwrite always
printf 'y\n' >answers && IN=answers overwrite_case "ask, y" hello --overwrite ask
check "ask: the question on stderr" grep -q "replace ow/docs/a.txt? \[y\]es, \[n\]o, \[A\]ll, \[N\]one" err
printf 'n\n' >answers && IN=answers overwrite_case "ask, n" mine --overwrite ask
IN=/dev/null overwrite_case "ask, no answer" mine --overwrite ask
rm -rf ow-unzip && mkdir -p ow-unzip/docs && printf 'mine\n' >ow-unzip/docs/a.txt
unzip -qq -n -d ow-unzip basic.zip docs/a.txt
check "unzip -n agrees: kept" test "$(cat ow-unzip/docs/a.txt)" = mine
if command -v script >/dev/null; then
  # On a terminal the default asks: "N" keeps every file.
  rm -rf tty && mkdir -p tty/docs && printf 'mine\n' >tty/docs/a.txt && printf 'seen\n' >tty/docs/numbers.txt
  printf 'N\n' | script -qec "'$zx' extract -d tty '$work/basic.zip' 'docs/*'" /dev/null >tty.log 2>&1
  check "terminal: asked" grep -q "replace tty/docs/a.txt?" tty.log
  check "terminal, N: kept" test "$(cat tty/docs/a.txt)" = mine
  check "terminal: the rest still extracted" test -f tty/docs/deep/numbers.txt
fi

# ---- the listing
run list basic.zip
check "list: exit 0" test "$status" = 0
check "list: the archive named first" test "$(head -n 1 out)" = "Archive: basic.zip"
check "list: the comment" test "$(sed -n 2,3p out | tr '\n' '|')" = "the first line|the second line|"
# Totals as unzip -l counts them: bytes and entries.
unzip_totals=$(unzip -l basic.zip | tail -n 1 | awk '{print $1, $2}')
our_totals=$(tail -n 1 out | awk '{print $1, $NF=="files" || $NF=="file" ? $(NF-1) : "?"}')
check "list: totals of unzip -l ($unzip_totals)" test "$our_totals" = "$unzip_totals"
# Each row's method against unzip -v's (Defl:N is Deflate).
python3 - basic.zip out <<'PY' >methods.txt
import subprocess, sys
theirs = {}
for line in subprocess.run(["unzip", "-v", sys.argv[1]], capture_output=True, text=True).stdout.splitlines():
    f = line.split()
    if len(f) >= 8 and f[0].isdigit() and len(f[6]) == 8:
        theirs[f[-1]] = {"Stored": "Stored"}.get(f[1], "Deflate" if f[1].startswith("Defl") else f[1])
rows = [l.split() for l in open(sys.argv[2]).read().splitlines()[5:-2]]
bad = [r for r in rows if theirs.get(r[-1]) != r[2]]
print("ok" if rows and len(rows) == len(theirs) and not bad else "differs: %r %r" % (bad, theirs))
PY
check "list: method names of unzip -v" test "$(cat methods.txt)" = ok
run list -v basic.zip
python3 - basic.zip out <<'PY' >fields.txt
import subprocess, sys
crc, mode = {}, {}
for line in subprocess.run(["unzip", "-v", sys.argv[1]], capture_output=True, text=True).stdout.splitlines():
    f = line.split()
    if len(f) >= 8 and f[0].isdigit() and len(f[6]) == 8:
        crc[f[-1]] = f[6]
for line in subprocess.run(["unzip", "-Z", sys.argv[1]], capture_output=True, text=True).stdout.splitlines():
    f = line.split()
    if len(f) >= 9 and f[2] == "unx":
        mode[f[-1]] = f[0]
rows = [f for f in (l.split() for l in open(sys.argv[2]).read().splitlines()[5:]) if len(f) >= 17]
bad = [r for r in rows if r[-1] in crc and (r[7] != crc[r[-1]] or r[9] != mode[r[-1]])]
print("ok" if len(rows) == len(crc) and not bad else "differs: %r" % bad)
PY
check "list -v: CRC-32 and mode of unzip -v and zipinfo" test "$(cat fields.txt)" = ok
check "list -v: the entry's comment" grep -q "comment: about numbers" out
run list --tsv basic.zip
check "list --tsv: 8 fields a row, nothing else" test "$(awk -F'\t' 'NF != 8' out | wc -l)" = 0 -a \
  "$(wc -l <out)" = "$(unzip -Z1 basic.zip | wc -l)"
cut -f 1,8 out >own-index
for mode in name filename directory date compressed uncompressed rate none; do
  run list --tsv --sort "$mode" basic.zip
  check "--sort $mode: each row keeps its entry's index" diff <(cut -f 1,8 out | sort -n) own-index
  run list --sort="$mode" basic.zip
  check "--sort=$mode, listing: the same pairs" diff \
    <(sed -n '6,$p' out | head -n -2 | awk '{print $1 "\t" $NF}' | sort -n) own-index
done
run list basic.zip 'docs/*' -x '*/numbers.txt'
check "list with patterns: only the chosen" test "$(sed -n '6,$p' out | head -n -2 | awk '{print $NF}' | sort | tr '\n' ' ')" = \
  "docs/ docs/a.txt docs/deep/ "

# ---- archives on the line: NAME for NAME.zip, several archives
rm -rf n1 && run extract -q -d n1 basic
check "NAME: NAME.zip read" same_tree n1 src
rm -rf m1 m2 && run extract -d m1 basic.zip second.zip
unzip -qq -d m2 basic.zip && unzip -qq -d m2 second.zip
check "two archives: exit 0" test "$status" = 0
check "two archives: both extracted" same_tree m1 m2
run list --tsv basic.zip second.zip
check "two archives listed" test "$(wc -l <out)" = $(($(unzip -Z1 basic.zip | wc -l) + 1))
run test basic.zip badcrc.zip
check "two archives, one bad: exit $failed" test "$status" = $failed
run test basic.zip second.zip 'other*'
check "a pattern after two archives: for both" test "$(grep -c tested err)" = 2 -a -n "$(grep -x '1 tested OK, 0 failed, 0 skipped' err)"

# ---- help
for cmd in list extract test; do
  run "$cmd" --help
  check "$cmd --help: exit 0, on stdout" test "$status" = 0 -a -s out -a ! -s err
  check "$cmd --help: its usage" grep -q "zipextract $cmd " out
done
run --help
for word in -d --dir -p --stdout -o -n --overwrite ask never always newer older diff -j --junk-paths \
  -x --exclude -q --quiet -v --verbose --tsv --sort --password-file ZIPEXTRACT_PASSWORD --repair \
  --classic-names --workers '<!a-z>' '?' 'NAME.zip'; do
  check "--help explains $word" grep -qF -- "$word" out
done

echo "$failures failures"
[ "$failures" = 0 ]
