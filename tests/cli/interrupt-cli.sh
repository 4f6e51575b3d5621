#!/usr/bin/env bash
# Interrupted extractions leave no trace: SIGTERM and SIGINT on one worker
# and on several remove the file being written (and the staging folder);
# after SIGKILL the next run into the folder removes the leftover, while a
# run that is still alive keeps its own. The output is large, so the test
# works in memory (/dev/shm) or is skipped. Host only.
#
# usage: interrupt-cli.sh ZIPEXTRACT
set -uo pipefail
prog=${1:?zipextract}
command -v python3 >/dev/null || { echo "python3 missing: skipped"; exit 77; }
[ -d /dev/shm ] && [ -w /dev/shm ] || { echo "no /dev/shm: skipped"; exit 77; }

work=$(mktemp -d /dev/shm/zx-interrupt.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
label=
check() {  # description, condition...
  local what=$1
  shift
  if "$@"; then :; else
    echo "FAIL: $what ($label)"
    sed 's/^/    /' "$work/err.txt" | tail -4
    failures=$((failures + 1))
  fi
}
ours() { find "$1" -name '.zx*' | wc -l; }
# Waits until something appears below the folder (a temporary file, or the
# entry's folder), at most two seconds.
wait_for() {
  for _ in $(seq 1 400); do
    [ -n "$(find "$1" -mindepth 1 -name "$2" 2>/dev/null | head -n 1)" ] && return 0
    sleep 0.005
  done
  return 1
}

# A small entry, then 400 MB of zeros in a folder of its own, then another.
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("big.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr("small.txt", "x" * 100)
    with z.open("deep/zeros.bin", "w", force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(400):
            f.write(block)
    z.writestr("after.txt", "y" * 100)
PY
python3 -c 'import zipfile; zipfile.ZipFile("other.zip", "w").writestr("deep/other.txt", "o")'

for workers in 1 3; do
  for signal in TERM INT; do
    rm -rf out && mkdir out
    label="$workers worker(s), SIG$signal"
    "$prog" extract --workers "$workers" -d out big.zip 2>err.txt &
    pid=$!
    # One worker writes a named temporary file; several, an unnamed one.
    if [ "$workers" = 1 ]; then wait_for out '.zx*'; else wait_for out deep; fi
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    if grep -q "extracted" err.txt; then
      echo "note: the run ended before the signal ($label)"
      continue
    fi
    check "ended by the signal" test "$status" -gt 128
    check "says so" grep -q "^zipextract: interrupted (SIG$signal): the files being written were removed" err.txt
    check "no temporary file or folder" test "$(ours out)" = 0
    check "nothing half-written" test ! -e out/deep/zeros.bin
  done
done

# Killed: the next run into the same folder removes what it left.
rm -rf out && mkdir out
label="SIGKILL"
"$prog" extract --workers 1 -d out big.zip 2>err.txt &
pid=$!
wait_for out '.zx*'
kill -KILL "$pid"
wait "$pid" 2>/dev/null
if [ "$(ours out)" -gt 0 ]; then
  "$prog" extract -o -d out other.zip 2>err.txt
  check "next run: exit 0" test $? = 0
  check "next run: the leftover removed" test "$(ours out)" = 0
else
  echo "note: the run ended before SIGKILL"
fi

# A live run's file stays: another run into the same folder meanwhile (both
# replace what the runs above left there).
label="two runs"
"$prog" extract -o --workers 1 -d out big.zip 2>live.txt &
live=$!
if wait_for out/deep '.zx*'; then
  "$prog" extract -o -d out other.zip 2>err.txt
  check "the other run: exit 0" test $? = 0
fi
wait "$live"
check "the live run was not disturbed" grep -qx "3 extracted, 0 failed, 0 skipped" live.txt
check "no temporary file left" test "$(ours out)" = 0

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all interruption checks passed"
