#!/usr/bin/env bash
# Whole-process extraction speed and memory of zipextract against unzip,
# 7zz and bsdtar, side by side on the same archives in one run.
#
# About 200 MB of mixed files are generated once (text, random bytes, word
# salad, many small files) and packed four ways: Deflate (zip -6), Stored
# (zip -0), traditional encryption (zip -P, deflated) and WinZip AES-256
# (7zz -mem=AES256, deflated). Every tool extracts every archive it can into
# /dev/shm, RUNS times; the table shows the median wall time, the peak
# resident memory (/usr/bin/time -v) and zipextract's ratio to the fastest
# peer, against the goals.
#
# usage: bench/extract.sh [ZIPEXTRACT] [RUNS]
#   ZIPEXTRACT defaults to build/native/bin/zipextract; RUNS to 5.
#   BENCH_DATA (default build/bench-data) holds the tree and the archives.
set -euo pipefail
cd "$(dirname "$0")/.."
zipextract=$(realpath "${1:-build/native/bin/zipextract}")
runs=${2:-5}
data=$(realpath -m "${BENCH_DATA:-build/bench-data}")
out=/dev/shm/zx-bench-out
password='Bench-Pw-42'

for tool in zip:zip unzip:unzip 7zz:7zip bsdtar:libarchive-tools /usr/bin/time:time; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${tool#*:}" >/dev/null
done
[ -x "$zipextract" ] || { echo "no zipextract at $zipextract (build the native preset first)" >&2; exit 1; }

# ---- the tree: ~200 MB
tree="$data/tree"
if [ ! -f "$tree/.done" ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  python3 - "$tree" <<'PY'
import os, random, sys
root = sys.argv[1]
r = random.Random(2024)
words = [("".join(r.choice("etaoinshrdlucmfwypvbgkqjxz") for _ in range(r.randint(2, 9)))) for _ in range(5000)]
def write(rel, data):
    p = os.path.join(root, rel)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(data)
# 60 MB of log-like text in 300 files (compresses about 6:1)
for i in range(300):
    lines = []
    n = 0
    while n < 200_000:
        line = "%08d %s level=%d user=%s %s\n" % (r.randrange(10**8), r.choice(["INFO", "WARN", "DEBUG"]), r.randrange(9),
                                                r.choice(words), " ".join(r.choice(words) for _ in range(8)))
        lines.append(line); n += len(line)
    write("logs/%03d/log-%04d.txt" % (i // 50, i), "".join(lines).encode())
# 60 MB of random bytes in 12 files (incompressible)
for i in range(12):
    write("media/blob-%02d.bin" % i, r.randbytes(5_000_000))
# 60 MB of word salad in 60 files (compresses about 2.5:1)
for i in range(60):
    write("docs/part-%02d.txt" % i, " ".join(r.choice(words) for _ in range(170_000)).encode()[:1_000_000])
# 20 MB in 2000 small files
for i in range(2000):
    write("small/%02d/f%04d.dat" % (i // 100, i), (r.choice(words) * 2000).encode()[:r.randrange(2000, 18000)] + r.randbytes(2000))
PY
  touch "$tree/.done"
fi

make() {  # name, command...
  local name=$1
  shift
  [ -s "$data/$name" ] && return 0
  echo "packing $name" >&2
  (cd "$tree" && "$@" >/dev/null)
}
make deflate.zip zip -q -r -6 "$data/deflate.zip" . -x .done
make stored.zip zip -q -r -0 "$data/stored.zip" . -x .done
make traditional.zip zip -q -r -6 -P "$password" "$data/traditional.zip" . -x .done
make aes256.zip 7zz a -tzip -mem=AES256 -p"$password" -x!.done "$data/aes256.zip" .

# ---- one measurement: "seconds kilobytes", or "-" when the tool failed
measure() {  # command...
  rm -rf "$out"
  mkdir -p "$out"
  sync
  local log
  log=$(mktemp)
  if ! ZIPEXTRACT_PASSWORD="$password" /usr/bin/time -v "$@" >/dev/null 2>"$log"; then
    rm -f "$log"
    echo "-"
    return
  fi
  local wall rss
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log" | awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  rm -f "$log"
  echo "$wall $rss"
}

tool_command() {  # tool archive -> the command line, or nothing when the tool cannot do it
  local tool=$1 archive=$2 enc=$3
  case $tool in
    zipextract) echo "$zipextract extract -d $out $archive" ;;
    unzip) [ "$enc" = aes ] || echo "unzip -q -o -P $password $archive -d $out" ;;
    7zz) echo "7zz x -y -bso0 -bsp0 -p$password -o$out $archive" ;;
    bsdtar) echo "bsdtar -x --passphrase $password -f $archive -C $out" ;;
  esac
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

printf '%-16s %-11s %10s %10s %9s %8s\n' archive tool "median s" "peak MB" ratio goal
for spec in deflate:0.6:- stored:0.7:- traditional:0.4:zc aes256:0.2:aes; do
  IFS=: read -r name goal enc <<<"$spec"
  archive="$data/$name.zip"
  declare -A wall=() rss=()
  for tool in zipextract unzip 7zz bsdtar; do
    cmd=$(tool_command "$tool" "$archive" "$enc")
    [ -n "$cmd" ] || { wall[$tool]="-"; rss[$tool]="-"; continue; }
    times=() peaks=()
    ok=1
    for ((i = 0; i < runs; i++)); do
      # shellcheck disable=SC2086
      r=$(measure $cmd)
      [ "$r" = "-" ] && { ok=0; break; }
      times+=("${r% *}")
      peaks+=("${r#* }")
    done
    if [ $ok = 0 ]; then
      wall[$tool]="-"; rss[$tool]="-"
      continue
    fi
    wall[$tool]=$(printf '%s\n' "${times[@]}" | median)
    rss[$tool]=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
  done
  best="-"
  for tool in unzip 7zz bsdtar; do
    w=${wall[$tool]}
    [ "$w" = "-" ] && continue
    if [ "$best" = "-" ] || awk -v a="$w" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$w; fi
  done
  for tool in zipextract unzip 7zz bsdtar; do
    w=${wall[$tool]} m=${rss[$tool]}
    mb=$([ "$m" = "-" ] && echo "-" || awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }')
    if [ "$w" = "-" ]; then
      printf '%-16s %-11s %10s %10s %9s %8s\n' "$name" "$tool" "n/a" "$mb" "" ""
    elif [ "$best" = "-" ]; then
      printf '%-16s %-11s %10.3f %10s %9s %8s\n' "$name" "$tool" "$w" "$mb" "" ""
    else
      ratio=$(awk -v a="$w" -v b="$best" 'BEGIN { printf "%.2f", a / b }')
      mark=""
      [ "$tool" = zipextract ] && mark="<= $goal"
      printf '%-16s %-11s %10.3f %10s %9s %8s\n' "$name" "$tool" "$w" "$mb" "$ratio" "$mark"
    fi
  done
  unset wall rss
done
rm -rf "$out"
echo "peak RSS goal for zipextract: <= 16 MB whatever the archive size"
