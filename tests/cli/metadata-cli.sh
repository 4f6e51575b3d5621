#!/usr/bin/env bash
# What zipextract keeps of a tree beyond its bytes, against unzip (and 7zz
# for NTFS times): Unix modes without set-ID bits, the extended-time field's
# times in another time zone than the archive's maker, folder times, links
# inside the destination made as links and links leading out of it written
# as plain files with a warning; a later entry never goes through a link.
# Host only.
#
# usage: metadata-cli.sh ZIPEXTRACT
set -uo pipefail
prog=${1:?zipextract}
. "$(dirname "$0")/common.sh"
need zip unzip python3
start_work 'chmod -R u+rwx "$work" 2>/dev/null'
# Mode, last-write time (UTC, to the second), kind and link target of
# everything below a folder, links not followed.
describe() {
  (cd "$1" && TZ=UTC find . -mindepth 1 ! -name . -printf '%y %m %TY-%Tm-%Td %TH:%TM:%.2TS %p -> %l\n' | sort)
}
without_links_out() { grep -v -e ' ./tree/abs ' -e ' ./tree/sub/out ' "$1"; }

# ---- a tree made on a machine in UTC
mkdir -p tree/sub tree/private tree/empty
printf 'run me\n' >tree/run.sh
printf 'mine only\n' >tree/private/key
printf 'plain\n' >tree/sub/plain.txt
chmod 4755 tree/run.sh   # set-user-ID: never restored
chmod 600 tree/private/key
printf 'read only\n' >tree/sub/read-only.txt
chmod 444 tree/sub/read-only.txt
chmod 700 tree/private
ln -s ../run.sh tree/sub/in
ln -s ../../../outside tree/sub/out
ln -s /etc/passwd tree/abs
TZ=UTC touch -h -d '2021-06-07 08:09:10' tree/run.sh tree/private/key tree/sub/plain.txt tree/sub/read-only.txt
TZ=UTC touch -d '2020-01-02 03:04:05' tree/sub tree/private tree/empty tree
TZ=UTC zip -qry tree.zip tree

export TZ=America/New_York
unzip -q tree.zip -d by-unzip
describe by-unzip >unzip.txt
for workers in 1 3; do
  rm -rf "zx$workers"
  run extract --workers "$workers" -d "zx$workers" tree.zip
  check "tree: exit 0" test "$status" = 0
  describe "zx$workers" >zx.txt
  check "tree: as unzip, but for the links leading out" \
    diff <(without_links_out unzip.txt | grep -v '^l') <(without_links_out zx.txt | grep -v '^l')
  check "tree: the link inside" test "$(readlink "zx$workers/tree/sub/in")" = ../run.sh
  check "tree: no set-user-ID" test "$(stat -c %a "zx$workers/tree/run.sh")" = 755
  check "tree: private stays private" test "$(stat -c %a "zx$workers/tree/private/key")" = 600
  check "tree: read-only stays read-only" test "$(stat -c %a "zx$workers/tree/sub/read-only.txt")" = 444
  for out in abs sub/out; do
    check "tree: $out is a plain file" test -f "zx$workers/tree/$out" -a ! -L "zx$workers/tree/$out"
    check "tree: a warning for $out" grep -q "^zipextract: tree/$out: warning: a link to " err.txt
  done
  check "tree: summary" test "$(tail -n 1 err.txt)" = "7 extracted, 0 failed, 0 skipped"
done

# ---- entries without a Unix mode: 0666 and 0777 under the umask; NTFS
# times before the DOS field
python3 - <<'PY'
import struct, zipfile
def ntfs(seconds, tenths):
    t = (seconds * 10 + tenths) * 1000000 + 116444736000000000
    return struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, t, t, t)
with zipfile.ZipFile("dos.zip", "w") as z:
    for name, data in (("folder/", b""), ("folder/file.txt", b"from Windows\n")):
        info = zipfile.ZipInfo(name, (2010, 1, 1, 0, 0, 0))
        info.create_system = 0
        info.external_attr = 0x10 if name.endswith("/") else 0x20
        info.extra = ntfs(981173106, 7)  # 2001-02-03 04:05:06.7 UTC
        z.writestr(info, data)
PY
rm -rf dos
(umask 027 && "$prog" extract -d dos dos.zip >/dev/null 2>err.txt)
label="extract dos.zip under umask 027"
check "no Unix mode: 0640" test "$(stat -c %a dos/folder/file.txt)" = 640
check "no Unix mode: folder 0750" test "$(stat -c %a dos/folder)" = 750
check "NTFS time, to the tenth" test "$(TZ=UTC stat -c %y dos/folder/file.txt)" = "2001-02-03 04:05:06.700000000 +0000"
check "NTFS time of the folder" test "$(TZ=UTC stat -c %Y dos/folder)" = 981173106
if command -v 7zz >/dev/null; then
  rm -rf dos-7zz
  7zz x -bd -y -odos-7zz dos.zip >/dev/null
  check "NTFS time: as 7zz" test "$(stat -c %Y dos/folder/file.txt)" = "$(stat -c %Y dos-7zz/folder/file.txt)"
fi

# ---- a later entry never goes through a link the archive made
python3 - <<'PY'
import stat, zipfile
with zipfile.ZipFile("through.zip", "w") as z:
    link = zipfile.ZipInfo("lnk")
    link.create_system = 3
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(link, "inside")
    z.writestr("inside/kept.txt", "kept\n")
    z.writestr("lnk/through.txt", "through the link\n")
PY
rm -rf through
run extract -d through through.zip
check "through a link: exit 2" test "$status" = 2
check "through a link: the link made" test -L through/lnk
check "through a link: nothing through it" test ! -e through/inside/through.txt
check "through a link: named" grep -q "^zipextract: lnk/through.txt: a folder on its path is a link" err.txt

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all metadata checks passed"
