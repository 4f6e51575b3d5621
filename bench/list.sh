#!/usr/bin/env bash
# Listing speed and peak memory of `zipextract list` against `unzip -l`,
# `7zz l` and `bsdtar -tf`, on archives built here once:
#   mixed-zip.zip   a tree of a few hundred MB of mixed files, zipped by zip
#   mixed-7zz.zip   the same tree, zipped by 7zz
#   small100k.zip   100,000 small files in 100 folders, zipped by zip
#   one.zip         one small file: what each tool takes before any entry
# Everything goes under bench/out/list (ignored by git). Prints, per
# archive, the median wall time of each tool over several runs, its ratio to
# zipextract's, its peak resident memory, and what the entries cost in peak
# memory per 100,000 of them (the peak above the tool's peak on one.zip,
# scaled); then checks the goals on the 100,000-entry archive: zipextract at
# most 0.06 of the time of the fastest peer, and a peak of at most 16 MiB.
#
# usage: bench/list.sh            environment: RUNS (default 9), BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
out=$root/bench/out/list
build=${BUILD_DIR:-$root/build/native}
runs=${RUNS:-9}

need() {  # command package
  command -v "$1" >/dev/null 2>&1 && return 0
  echo "installing $2"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$2" >/dev/null
}
need zip zip
need unzip unzip
need 7zz 7zip
need bsdtar libarchive-tools
need hyperfine hyperfine
[ -x /usr/bin/time ] || need /usr/bin/time time
need python3 python3

cmake --preset native -B "$build" -S "$root" >/dev/null
cmake --build "$build" -j2 --target zipextract >/dev/null
zipextract=$build/bin/zipextract

mkdir -p "$out"
cd "$out"

make_tree() {
  [ -e tree/.done ] && return 0
  echo "building the mixed tree (a few hundred MB)"
  rm -rf tree && mkdir -p tree/bin tree/text
  for i in $(seq 1 12); do head -c 8M /dev/urandom >"tree/bin/blob$i.dat"; done
  python3 - <<'PY'
import os, random
random.seed(7)
words = ["catalogue", "entry", "archive", "record", "offset", "deflate", "central", "header",
         "local", "comment", "directory", "stream", "buffer", "decode", "window", "symbol"]
def text(n):
    out, size = [], 0
    while size < n:
        line = " ".join(random.choice(words) for _ in range(12)) + " %08d\n" % random.randrange(10**8)
        out.append(line)
        size += len(line)
    return "".join(out)
chunk = text(1 << 20)
for i in range(40):  # large compressible files
    with open("tree/text/log%02d.txt" % i, "w") as f:
        for _ in range(3):
            f.write(chunk[i * 1000:] + chunk[:i * 1000])
for d in range(60):  # many middle-sized files in nested folders
    path = "tree/src/module%02d/part%d" % (d, d % 4)
    os.makedirs(path, exist_ok=True)
    for f in range(50):
        n = random.choice([512, 4096, 16384, 65536])
        start = random.randrange(len(chunk) - n)
        with open("%s/file%03d.c" % (path, f), "w") as fh:
            fh.write(chunk[start:start + n])
PY
  touch tree/.done
}

make_small_tree() {
  [ -e tree100k/.done ] && return 0
  echo "building 100,000 small files"
  rm -rf tree100k
  python3 - <<'PY'
import os
for d in range(100):
    path = os.path.join("tree100k", "dir%03d" % d, "sub%d" % (d % 7))
    os.makedirs(path, exist_ok=True)
    for f in range(1000):
        with open(os.path.join(path, "file%04d.txt" % f), "w") as fh:
            fh.write("entry %d %d\n" % (d, f))
PY
  touch tree100k/.done
}

make_archive() {  # name command...
  local name=$1
  shift
  [ -s "$name" ] && return 0
  echo "making $name"
  rm -f "$name.tmp.zip"
  "$@" "$name.tmp.zip" >/dev/null
  mv "$name.tmp.zip" "$name"
}

make_tree
make_small_tree
make_archive mixed-zip.zip bash -c 'zip -q -r -6 "$0" tree -x tree/.done'
make_archive mixed-7zz.zip bash -c '7zz a -tzip -mx=5 -mmt=2 "$0" tree "-xr!.done"'
make_archive small100k.zip bash -c 'zip -q -r "$0" tree100k -x tree100k/.done'
make_archive one.zip bash -c 'cd tree100k/dir000/sub0 && zip -q "$OLDPWD/$0" file0000.txt'

peak() {  # archive tool command...: peak resident KB into results
  local archive=$1 tool=$2
  shift 2
  /usr/bin/time -f %M -o "$results/$archive.$tool.rss" "$@" >/dev/null 2>&1
}

results=$out/results
mkdir -p "$results"
for tool in zipextract unzip 7zz bsdtar; do
  case $tool in
    zipextract) peak one.zip $tool "$zipextract" list one.zip ;;
    unzip) peak one.zip $tool unzip -l one.zip ;;
    7zz) peak one.zip $tool 7zz l one.zip ;;
    bsdtar) peak one.zip $tool bsdtar -tf one.zip ;;
  esac
done
for archive in mixed-zip.zip mixed-7zz.zip small100k.zip; do
  "$zipextract" list --tsv "$archive" | wc -l >"$results/$archive.entries"
  echo "timing $archive ($runs runs each)"
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$results/$archive.json" \
    -n zipextract "$zipextract list $archive" \
    -n unzip "unzip -l $archive" \
    -n 7zz "7zz l $archive" \
    -n bsdtar "bsdtar -tf $archive" >/dev/null
  for tool in zipextract unzip 7zz bsdtar; do
    case $tool in
      zipextract) cmd=("$zipextract" list "$archive") ;;
      unzip) cmd=(unzip -l "$archive") ;;
      7zz) cmd=(7zz l "$archive") ;;
      bsdtar) cmd=(bsdtar -tf "$archive") ;;
    esac
    peak "$archive" $tool "${cmd[@]}"
  done
done

python3 - "$results" <<'PY'
import json, os, statistics, sys
results = sys.argv[1]
tools = ["zipextract", "unzip", "7zz", "bsdtar"]
ok = True
print()
def peak(archive, tool):  # MiB
    return int(open(os.path.join(results, "%s.%s.rss" % (archive, tool))).read().split()[-1]) / 1024
base = {t: peak("one.zip", t) for t in tools}
print("%-15s %-11s %12s %10s %10s %9s %9s" % ("archive", "tool", "median ms", "x ours", "user ms*", "peak MiB", "MiB/100k"))
for archive in ["mixed-zip.zip", "mixed-7zz.zip", "small100k.zip"]:
    data = json.load(open(os.path.join(results, archive + ".json")))["results"]
    median = {r["command"]: statistics.median(r["times"]) * 1000 for r in data}
    user = {r["command"]: r["user"] * 1000 for r in data}  # hyperfine gives the mean
    rss = {t: peak(archive, t) for t in tools}
    entries = max(1, int(open(os.path.join(results, archive + ".entries")).read().split()[0]))
    for t in tools:
        per100k = max(0.0, rss[t] - base[t]) * 100000 / entries
        print("%-15s %-11s %12.1f %10.2f %10.1f %9.1f %9.1f" % (archive, t, median[t], median[t] / median["zipextract"],
                                                              user[t], rss[t], per100k))
    if archive == "small100k.zip":
        fastest = min(median[t] for t in tools[1:])
        ratio = median["zipextract"] / fastest
        print()
        print("goal, 100,000 entries: time at most 0.06 of the fastest peer: %.3f %s" % (ratio, "PASS" if ratio <= 0.06 else "FAIL"))
        print("goal, 100,000 entries: peak memory at most 16 MiB: %.1f MiB %s" % (rss["zipextract"], "PASS" if rss["zipextract"] <= 16 else "FAIL"))
        ok = ok and ratio <= 0.06 and rss["zipextract"] <= 16
print("(* mean user time)")
sys.exit(0 if ok else 1)
PY
