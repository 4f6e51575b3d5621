#!/usr/bin/env bash
# Archives that are not one plain file, through zipextract: standard input
# as "-", a pipe, a FIFO and a process substitution (read as bsdtar reads
# them, or refused with a reason and exit 3, never "0 extracted" with 0);
# volumes cut by 7zz -v, read as the file they join into.
# Host only.
#
# usage: input-cli.sh ZIPEXTRACT
set -uo pipefail
prog=${1:?zipextract}
. "$(dirname "$0")/common.sh"
need zip python3
start_work
# No temporary file of ours left in the temporary folder.
no_spool_left() { [ -z "$(find "$work/tmp" -mindepth 1 2>/dev/null)" ]; }

mkdir -p src/sub tmp
python3 -c 'open("src/sub/big.txt","w").write("".join("row %d\n" % i for i in range(50000)))'
printf 'small\n' >src/small.txt
(cd src && zip -qr ../a.zip .)
export TMPDIR="$work/tmp"

# ---- each kind of input, with list, test and extract
mkfifo fifo
for kind in stdin pipe-name fifo substitution; do
  for command in list test extract; do
    rm -rf out
    args=("$command")
    [ "$command" = extract ] && args+=(-d out)
    [ "$command" = list ] && args+=(--tsv)
    label="$kind $command"
    case $kind in
      stdin) "$prog" "${args[@]}" - <a.zip >out.txt 2>err.txt ;;
      pipe-name) cat a.zip | "$prog" "${args[@]}" /dev/stdin >out.txt 2>err.txt ;;
      fifo) (cat a.zip >fifo &) ; "$prog" "${args[@]}" fifo >out.txt 2>err.txt ;;
      substitution) "$prog" "${args[@]}" <(cat a.zip) >out.txt 2>err.txt ;;
    esac
    status=$?
    check "exit 0" test "$status" = 0
    case $command in
      list) check "three rows" test "$(wc -l <out.txt)" = 3 ;;
      test) check "summary" last_line "2 tested OK, 0 failed, 0 skipped" ;;
      extract) check "the files" diff -r src out ;;
    esac
    check "nothing left in the temporary folder" no_spool_left
  done
done

# ---- nothing, or not an archive, through a pipe
label="empty stdin"
"$prog" test - </dev/null >out.txt 2>err.txt
status=$?
check "exit 3" test "$status" = 3
check "says why" grep -q "^zipextract: -: nothing came in" err.txt
label="text through a pipe"
echo "no archive" | "$prog" list - >out.txt 2>err.txt
status=$?
check "exit 3" test "$status" = 3
check "not a ZIP archive" grep -q "not a ZIP archive" err.txt

# ---- bsdtar reads the same pipe the same way
if command -v bsdtar >/dev/null; then
  rm -rf out by-bsdtar && mkdir by-bsdtar
  cat a.zip | bsdtar -xf - -C by-bsdtar
  cat a.zip | "$prog" extract -d out - 2>err.txt
  label="against bsdtar"
  check "the tree bsdtar makes" diff -r by-bsdtar out
fi

# ---- volumes cut by 7zz -v: read as their cat, whichever part is named,
# with or without --classic-names
if command -v 7zz >/dev/null; then
  python3 -c 'import os; open("src/noise.bin","wb").write(os.urandom(200000))'
  (cd src && 7zz a -tzip -v60k ../vol.zip . >/dev/null)
  cat vol.zip.0* >joined.zip
  for named in vol.zip.001 vol.zip.002; do
    for options in "" --classic-names; do
      rm -rf out
      label="$named $options"
      # shellcheck disable=SC2086
      "$prog" extract $options -d out "$named" >out.txt 2>err.txt
      status=$?
      check "volumes: exit 0" test "$status" = 0
      check "volumes: the files" diff -r src out
      # shellcheck disable=SC2086
      "$prog" test $options "$named" >out.txt 2>err.txt
      status=$?
      check "volumes: test as the joined file" last_line "$("$prog" test joined.zip 2>&1 | tail -n 1)"
    done
  done
  mkdir alone && cp vol.zip.001 alone/
  label="a first volume alone"
  "$prog" test alone/vol.zip.001 >out.txt 2>err.txt
  status=$?
  check "exit 3" test "$status" = 3
  check "names the other volumes and --classic-names" grep -q "NAME.002.*--classic-names" err.txt
  check "nothing left in the temporary folder" no_spool_left
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all input checks passed"
