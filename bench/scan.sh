#!/usr/bin/env bash
# The cost of rebuilding a catalogue from local headers (`zipextract list
# --repair` on an archive without its directory and end record), per byte:
#   real.zip     169,000 small entries written by Python's zipfile (sizes in
#                the headers, some Deflate, some Stored), directory cut off
#   streamed.zip the same entries streamed (sizes in data descriptors),
#                directory cut off: every Deflate entry is inflated to find
#                where it ends
#   false.bin    50 MB of false headers and nothing else: headers that cannot
#                be read, headers of a method whose end cannot be found, and
#                Deflate headers over data that does not inflate
#   false-readable.bin
#                50 MB of the last two kinds only: every one is read as an
#                entry (that fails), and the search goes on after it
# Everything goes under bench/out/scan (ignored by git). Prints the median
# wall time of each over several runs and its rate in MB/s, then checks the
# goal: each file of false headers at most 4 times the real archive's time
# per byte.
#
# usage: bench/scan.sh            environment: RUNS (default 5), BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
out=$root/bench/out/scan
build=${BUILD_DIR:-$root/build/native}
runs=${RUNS:-5}

command -v python3 >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q python3 >/dev/null

cmake --preset native -B "$build" -S "$root" >/dev/null
cmake --build "$build" -j2 --target zipextract >/dev/null
zipextract=$build/bin/zipextract

mkdir -p "$out"
cd "$out"

if [ ! -e .done ] || [ ! -e false-readable.bin ]; then
  echo "building the inputs"
  python3 - <<'PY'
import os
import random, struct, zipfile, zlib

random.seed(11)

class Sink:
    """A stream zipfile cannot seek: it writes data descriptors."""
    def __init__(self, f): self.f = f
    def write(self, d): return self.f.write(d)
    def flush(self): pass

def entries():
    for i in range(169000):
        name = "folder%03d/file%06d.txt" % (i % 500, i)
        body = ("entry %d " % i).encode() * (1 + i % 7)
        method = zipfile.ZIP_DEFLATED if i % 3 else zipfile.ZIP_STORED
        yield name, body, method

def without_directory(path):
    data = open(path, "rb").read()
    open(path, "wb").write(data[:data.find(b"PK\x01\x02")])

if not os.path.exists("real.zip"):
    with zipfile.ZipFile("real.zip", "w") as z:
        for name, body, method in entries():
            z.writestr(zipfile.ZipInfo(name), body, compress_type=method)
    without_directory("real.zip")

if not os.path.exists("streamed.zip"):
    with open("streamed.zip", "wb") as f, zipfile.ZipFile(Sink(f), "w") as z:
        for name, body, method in entries():
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            with z.open(info, "w") as w:
                w.write(body)
    without_directory("streamed.zip")

def header(flags, method, crc, csize, usize, name, extra=b""):
    return struct.pack("<IHHHIIIIHH", 0x04034B50, 20, flags, method, 0, crc, csize, usize,
                       len(name), len(extra)) + name + extra

# A ZIP64 escape without the ZIP64 block it calls for: cannot be read.
unreadable = header(0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, b"u", struct.pack("<HH", 1, 0))
# Sizes left for a descriptor, by a method whose data cannot tell its end.
undetermined = header(8, 6, 0, 0, 0, b"i")
# Sizes left for a descriptor, over bytes that do not inflate (block type 3).
bad_deflate = header(8, 8, 0, 0, 0, b"d") + b"\xff\xff"
filler = bytes(random.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(9))
unit = unreadable + filler + undetermined + filler + bad_deflate + filler
with open("false.bin", "wb") as f:
    f.write(unit * (50 * 1024 * 1024 // len(unit)))
unit = undetermined + filler + bad_deflate + filler
with open("false-readable.bin", "wb") as f:
    f.write(unit * (50 * 1024 * 1024 // len(unit)))
PY
  touch .done
fi

median_seconds() {  # command...
  local times=() i start end
  for i in $(seq 1 "$runs"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

declare -A per_byte
printf '%-20s %10s %10s %10s %10s\n' input bytes entries seconds MB/s
for input in real.zip streamed.zip false.bin false-readable.bin; do
  [ -e "$input" ] || continue
  cat "$input" >/dev/null  # in the page cache for every run
  bytes=$(stat -c %s "$input")
  entries=$("$zipextract" list --tsv --repair "$input" 2>/dev/null | wc -l || true)
  seconds=$(median_seconds "$zipextract" list --repair "$input")
  per_byte[$input]=$(echo "$seconds / $bytes" | bc -l)
  printf '%-20s %10d %10d %10.3f %10.1f\n' "$input" "$bytes" "$entries" "$seconds" \
    "$(echo "$bytes / $seconds / 1000000" | bc -l)"
done
worst=0
for input in false.bin false-readable.bin; do
  ratio=$(echo "${per_byte[$input]} / ${per_byte[real.zip]}" | bc -l)
  printf '%s per byte / real archive per byte: %.2f (goal: at most 4)\n' "$input" "$ratio"
  [ "$(echo "$ratio > $worst" | bc -l)" = 1 ] && worst=$ratio
done
[ "$(echo "$worst <= 4" | bc -l)" = 1 ]
