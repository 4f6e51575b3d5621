#!/usr/bin/env bash
# zipextract's words where the peers say something: no password at all, a
# password from the environment (empty counts), the prompt on the terminal
# with standard input redirected and its retry, stored names made harmless
# (unzip warns too), a file that cannot be made and a full disk, each with
# the entry and the system's reason. Host only.
#
# usage: messages-cli.sh ZIPEXTRACT FIXTURES
set -uo pipefail
prog=${1:?zipextract}
fixtures=${2:?fixtures}/extraction
. "$(dirname "$0")/common.sh"
need python3 unzip
[ -f "$fixtures/zip-traditional.zip" ] || { echo "fixtures missing: skipped"; exit 77; }
start_work 'mountpoint -q "$work/small" 2>/dev/null && umount "$work/small"'
encrypted=$fixtures/zip-traditional.zip
password=$(cat "$fixtures/password.txt")
first=$(unzip -Z1 "$encrypted" | grep -v '/$' | head -n 1)

# ---- passwords
env -u ZIPEXTRACT_PASSWORD "$prog" test "$encrypted" </dev/null >out.txt 2>err.txt
status=$?
label="no password"
check "exit 2" test "$status" = 2
check "no password given" has_line "zipextract: $first: no password given (--password-file FILE, ZIPEXTRACT_PASSWORD, or a terminal to ask on)"
ZIPEXTRACT_PASSWORD= "$prog" test "$encrypted" </dev/null >out.txt 2>err.txt
status=$?
label="ZIPEXTRACT_PASSWORD empty"
check "given, and bad" has_line "zipextract: $first: bad password"
if command -v script >/dev/null; then
  # A terminal of its own, standard input redirected: a wrong password,
  # then the right one for every entry.
  {
    sleep 0.5; printf 'wrong\n'
    for _ in 1 2 3; do sleep 0.5; printf '%s\n' "$password"; done
    sleep 1
  } | env -u ZIPEXTRACT_PASSWORD timeout 30 script -qec "'$prog' test '$encrypted' </dev/null" /dev/null |
    tr '\r' '\n' >tty.txt
  label="prompt on the terminal"
  check "asks" grep -q "^Password for $first: " tty.txt
  check "says the first one was wrong" grep -qx "wrong password, try again" tty.txt
  check "all good" grep -q "tested OK, 0 failed, 0 skipped" tty.txt
fi

# ---- stored names made harmless, with a warning each (unzip warns too)
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("unsafe.zip", "w") as z:
    for name in ("../up.txt", "/abs/root.txt", "ok/../../deep.txt", "fine.txt"):
        z.writestr(name, "x")
PY
run extract -d out unsafe.zip
check "unsafe names: exit 0" test "$status" = 0
for pair in "../up.txt up.txt" "/abs/root.txt abs/root.txt" "ok/../../deep.txt ok/deep.txt"; do
  set -- $pair
  check "unsafe names: $1" has_line \
    "zipextract: $1: warning: the stored name leads out of the destination (an absolute path, a drive or \"..\"): written as $2"
  check "unsafe names: $2 written" test -f "out/$2"
done
check "unsafe names: one warning each" test "$(grep -c warning err.txt)" = 3
check "oracle: unzip warns as well" test "$(unzip -o -d by-unzip unsafe.zip 2>&1 | grep -c warning)" -ge 3

# ---- a file that cannot be made, with why
mkdir -p blocked/fine.txt
run extract -d blocked unsafe.zip fine.txt
check "cannot create: exit 2" test "$status" = 2
check "cannot create: why" has_line "zipextract: fine.txt: cannot create the output file: a folder stands at its name"

# ---- a full disk: the entry and the system's reason around the message
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("large.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("first.txt", "small\n")
    z.writestr("large.bin", bytes(8 << 20))
PY
mkdir small
if mount -t tmpfs -o size=2m tmpfs small 2>/dev/null; then
  full="No space left on device"
  target=small/out
else
  # No file system of our own: a file size limit meets the same write.
  full="File too large"
  target=out-limited
  trap '' XFSZ
  ulimit -f 2048
fi
for workers in 1 3; do
  rm -rf "$target"
  run extract --workers "$workers" -d "$target" large.zip
  check "disk full: exit 3" test "$status" = 3
  check "disk full: entry and reason" has_line "zipextract: large.zip: large.bin: Cant write uncompressed file ($full)"
  check "disk full: no temporary file" test -z "$(find "$target" -name '.zx*')"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all message checks passed"
