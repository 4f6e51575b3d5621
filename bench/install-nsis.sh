#!/usr/bin/env bash
# The setup against an NSIS installer of the same product, under Wine; run
# through bench/install-wine.sh nsis [RUNS], which describes it.
# environment: STRACE (0: no counts),
#              FILES (small files of the product, default 2000), BUILD (the
#              win64 tree of the setup timed, default build/win64),
#              MAKE_DISTRIBUTION (the packing script for that tree)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-3}  # 0: the system call counts only
files=${FILES:-2000}

build=$root/build/win64
work=$build/bench-nsis
# BUILD: another win64 tree to take the setup and the demo product from
# (say, one built from an older commit); its payloads are kept apart.
if [ -n "${BUILD:-}" ]; then
  build=$(realpath "$BUILD")
  work=$build/bench-nsis
fi
wine=wine64
command -v wine64 >/dev/null || wine=/usr/lib/wine/wine64
wineserver=wineserver
command -v wineserver >/dev/null || wineserver=/usr/lib/wine/wineserver
command -v makensis >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nsis >/dev/null ||
  { echo "install-nsis.sh: makensis (package nsis) is missing" >&2; exit 1; }
[ -n "${BUILD:-}" ] || cmake --build "$build" -j"${JOBS:-2}" >/dev/null
mkdir -p "$work"

# Two versions of the product: the demo product and the small files; the
# second has other bytes in every file and a later time.
for version in 1 2; do
  product=$work/product-v$version-$files
  if [ ! -f "$product.done" ] || [ "$build/demo-product/UnInstall.exe" -nt "$product.done" ]; then
    rm -rf "$product"
    mkdir -p "$product"
    cp -a "$build/demo-product/." "$product/"
    python3 - "$product" "$files" "$version" <<'PY'
import os, random, sys
root, count, version = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(count * 10 + version)
for i in range(count):
    folder = os.path.join(root, "Data", "d%02d" % (i * 20 // count))
    os.makedirs(folder, exist_ok=True)
    name = os.path.join(folder, "f%05d.dat" % i)
    with open(name, "wb") as f:
        f.write(bytes(r.getrandbits(8) for _ in range(r.randint(1024, 6144))))
PY
    if [ "$version" = 2 ]; then
      # Every file of the second version differs in its bytes and its time.
      find "$product" -type f ! -path '*/Data/*' -exec sh -c 'printf "v2" >> "$1"' _ {} \;
      find "$product" -type f -exec touch -d '+1 day' {} +
    fi
    touch "$product.done"
  fi
  dist=$work/ours-v$version
  if [ ! -s "$dist/936.dat" ] || [ "$build/bin/setup.exe" -nt "$dist/936.dat" ] || [ "$product.done" -nt "$dist/936.dat" ]; then
    rm -rf "$dist"
    bash "${MAKE_DISTRIBUTION:-tools/make-distribution.sh}" "$build" "$product" 936 1 "$dist" >/dev/null
  fi
  peer=$work/nsis-v$version.exe
  if [ ! -s "$peer" ] || [ "$product.done" -nt "$peer" ] || [ bench/peer-nsis.nsi -nt "$peer" ]; then
    makensis -V1 -DPRODUCT="$product" -DOUTFILE="$peer" bench/peer-nsis.nsi >/dev/null
  fi
done
echo "product: $(find "$work/product-v1-$files" -type f | wc -l) files, $(du -sm "$work/product-v1-$files" | cut -f1) MB;" \
  "payload $(du -k "$work/ours-v1/936.dat" | cut -f1) KB, NSIS installer $(du -k "$work/nsis-v1.exe" | cut -f1) KB"

# One prepared prefix, copied afresh for every round and installer.
template=$root/build/win64/bench-nsis/template
export ZX_WINE_TEMPLATE=$template
export WINEDEBUG=-all LC_ALL=C.UTF-8
prefix=$work/prefix

now() { date +%s.%N; }
winpath() { echo "Z:${1//\//\\}"; }

fresh() {  # a fresh prefix with its server running
  [ -n "${WINEPREFIX:-}" ] && $wineserver -k 2>/dev/null || true
  export WINEPREFIX=$prefix
  rm -rf "$prefix"
  bash scripts/wine-prefix-setup.sh
  $wineserver -p >/dev/null 2>&1
  $wine cmd /c exit >/dev/null 2>&1 || true  # the prefix's services up
}

wine_start() {  # median of Wine's own start in this prefix
  local t=() a
  for _ in 1 2 3 4 5; do
    a=$(now)
    $wine cmd /c exit >/dev/null 2>&1 || true
    t+=("$(awk -v a="$a" -v b="$(now)" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${t[@]}" | sort -g | sed -n 3p
}

# The prefix's programs running now, the system's own (services, the
# desktop) left out: pids, one a line.
programs() {
  local e c
  for e in $(grep -lsxz "WINEPREFIX=$prefix" /proc/[0-9]*/environ); do
    c=
    IFS= read -r -d '' c 2>/dev/null <"${e%/environ}/cmdline"
    c=${c,,}
    [[ "$c" == *.exe* && "$c" != 'c:\windows\'* ]] || continue
    e=${e#/proc/}
    echo "${e%/environ}"
  done
}

# Seconds of one command beyond Wine's start; for an uninstaller, until
# FOLDER is gone or, when something stays in it, until every program the
# uninstaller started has ended.
timed() {  # start folder-or-"" command...
  local start=$1 folder=$2 uninstaller=${3:-} a b before
  shift 3
  before=$(programs)
  a=$(now)
  "$@" >/dev/null 2>&1 || echo "  ($* ended with $?)" >&2
  if [ -n "$folder" ]; then
    # The uninstaller itself goes last (both hand that to a copy of it);
    # what its record does not name may stay in the folder, which then
    # stays too: done once the copy has ended.
    for _ in $(seq 1 1200); do [ -e "$folder/$uninstaller" ] || break; sleep 0.02; done
    for _ in $(seq 1 1200); do
      [ -e "$folder" ] || break
      [ -z "$(comm -13 <(echo "$before" | sort) <(programs | sort))" ] && break
      sleep 0.02
    done
    [ -e "$folder" ] && echo "  (left in $folder: $(cd "$folder" && find . -type f | head -3 | tr '\n' ' '))" >&2
  fi
  b=$(now)
  awk -v a="$a" -v b="$b" -v s="$start" 'BEGIN { printf "%.3f", b - a - s }'
}

ours_folder="C:\\Program Files\\Bench Ours"
peer_folder="C:\\Program Files\\Bench Peer"
unix_of() { echo "$prefix/drive_c/Program Files/Bench $1"; }

round() {  # kind -> "first replaced unchanged uninstall" seconds
  local kind=$1 s f r u n
  fresh
  s=$(wine_start)
  if [ "$kind" = ours ]; then
    f=$(timed "$s" "" "" $wine "$work/ours-v1/setup.exe" /S "/D=$ours_folder")
    r=$(timed "$s" "" "" $wine "$work/ours-v2/setup.exe" /S "/D=$ours_folder")
    n=$(timed "$s" "" "" $wine "$work/ours-v2/setup.exe" /S "/D=$ours_folder")
    check_complete ours "$(unix_of Ours)"
    u=$(timed "$s" "$(unix_of Ours)" UnInstall.exe $wine "$(unix_of Ours)/UnInstall.exe" /S)
  else
    f=$(timed "$s" "" "" $wine "$work/nsis-v1.exe" /S)
    r=$(timed "$s" "" "" $wine "$work/nsis-v2.exe" /S)
    n=$(timed "$s" "" "" $wine "$work/nsis-v2.exe" /S)
    check_complete peer "$(unix_of Peer)"
    u=$(timed "$s" "$(unix_of Peer)" uninst.exe $wine "$(unix_of Peer)/uninst.exe" /S)
  fi
  echo "$f $r $n $u"
}

check_complete() {  # kind folder: the second version's files all there
  local want have
  want=$(cd "$work/product-v2-$files" && find . -type f -exec md5sum {} + | sort -k2)
  have=$(cd "$2" && find . -type f ! -name 'Uninstall.log' ! -name uninst.exe -exec md5sum {} + | sort -k2)
  [ "$want" = "$have" ] || echo "  ($1: the installed folder differs from the second version)" >&2
}

declare -A results counts
for ((i = 1; i <= runs; i++)); do
  for kind in ours peer; do
    results[$kind,$i]=$(round "$kind")
    echo "round $i $kind: first ${results[$kind,$i]% * * *} s; replaced, unchanged, uninstall: ${results[$kind,$i]#* }"
  done
done
$wineserver -k 2>/dev/null || true

stats() {  # kind column -> "median (min..max)"
  local v=()
  for ((i = 1; i <= runs; i++)); do v+=("$(echo "${results[$1,$i]}" | cut -d' ' -f"$2")"); done
  printf '%s\n' "${v[@]}" | sort -g | awk '{ v[++n] = $1 } END { printf "%.3f %.3f..%.3f", v[int((n + 1) / 2)], v[1], v[n] }'
}
echo
[ "$runs" -gt 0 ] && printf '%-22s %-24s %-24s %s\n' "" "ours: median (spread)" "NSIS: median (spread)" "ours / NSIS"
col=1
[ "$runs" -gt 0 ] && for step in "first installation" "every file replaced" "files unchanged" "uninstall"; do
  read -r mo so <<<"$(stats ours $col)"
  read -r mp sp <<<"$(stats peer $col)"
  printf '%-22s %-24s %-24s %s\n' "$step" "$mo ($so)" "$mp ($sp)" "$(awk -v a="$mo" -v b="$mp" 'BEGIN { printf "%.2f", a / b }')"
  col=$((col + 1))
done

# System calls per file: one more round of each under strace (the server's
# own calls included: it opens the files under Wine, those relative to a
# held folder as "./name"), the requests the mount manager answers (its
# trace lines, the server started with them on) and the server's folder
# reads (each getdents call: Wine scans a folder for a name not found as
# spelled).
if [ "${STRACE:-1}" != 0 ] && command -v strace >/dev/null; then
  echo
  total=$(find "$work/product-v1-$files" -type f | wc -l)
  printf 'per file (%s files)       %-28s %s\n' "$total" "opens/renames/mountmgr/folder reads ours" "NSIS"
  count() {  # kind step command... -> "opens renames mountmgr" per file
    local log=$work/strace.log mm=$work/mountmgr.log
    $wineserver -k 2>/dev/null || true
    sleep 0.5
    rm -f "$log".* "$mm"
    strace -f -qq -e trace=open,openat,openat2,rename,renameat,renameat2,getdents,getdents64 -o "$log" $wineserver -f -p &
    sleep 1
    WINEDEBUG=-all,trace+mountmgr $wine cmd /c exit >/dev/null 2>"$mm" || true
    : >"$log"
    : >"$mm"
    "$@" >/dev/null 2>&1 || true
    local b=${MM_FOLDER:-}
    if [ -n "$b" ]; then for _ in $(seq 1 1200); do [ -e "$b/${MM_EXE:-}" ] || break; sleep 0.02; done; fi
    $wineserver -k 2>/dev/null || true
    wait 2>/dev/null || true
    awk -v t="$total" -v m="$(grep -c mountmgr_ioctl "$mm" || true)" '
      /open(at2?)?\(/ && (/Program Files\/Bench/ || /"\.\//) && !/ENOENT/ { o++ }
      /rename(at2?)?\(/ && /Program Files\/Bench/ { r++ }
      /getdents(64)?\(/ { d++ }
      END { printf "%.2f/%.2f/%.2f/%.2f", o / t, r / t, m / t, d / t }' "$log"
  }
  for kind in ours peer; do
    fresh
    $wineserver -k 2>/dev/null || true
    if [ "$kind" = ours ]; then
      c1=$(count $wine "$work/ours-v1/setup.exe" /S "/D=$ours_folder")
      c2=$(count $wine "$work/ours-v2/setup.exe" /S "/D=$ours_folder")
      c3=$(count $wine "$work/ours-v2/setup.exe" /S "/D=$ours_folder")
      c4=$(MM_FOLDER=$(unix_of Ours) MM_EXE=UnInstall.exe count $wine "$(unix_of Ours)/UnInstall.exe" /S)
    else
      c1=$(count $wine "$work/nsis-v1.exe" /S)
      c2=$(count $wine "$work/nsis-v2.exe" /S)
      c3=$(count $wine "$work/nsis-v2.exe" /S)
      c4=$(MM_FOLDER=$(unix_of Peer) MM_EXE=uninst.exe count $wine "$(unix_of Peer)/uninst.exe" /S)
    fi
    counts[$kind]="$c1 $c2 $c3 $c4"
  done
  read -r o1 o2 o3 o4 <<<"${counts[ours]}"
  read -r p1 p2 p3 p4 <<<"${counts[peer]}"
  printf '%-26s %-28s %s\n' "first installation" "$o1" "$p1" "every file replaced" "$o2" "$p2" \
    "files unchanged" "$o3" "$p3" "uninstall" "$o4" "$p4"
  $wineserver -k 2>/dev/null || true
fi
