#!/usr/bin/env bash
# What the setup's signature check costs under Wine: one more read of the
# payload (its SHA-256) and of ocr.ini, and one ECDSA verification.
#
# For each payload (the demo product, and a product of SIZE_MB megabytes of
# random bytes, packed as tools/make-distribution.sh packs every payload),
# three unattended runs (setup.exe /S) are timed from the process's start
# to its end, RUNS times each, in a private Wine prefix:
#   - no payload beside the setup: Wine's start and the setup's own, up to
#     where it looks for the payload (exit code 2 at once);
#   - the signature file removed: the same, plus opening and digesting the
#     payload and ocr.ini; the check then refuses (exit code 2, nothing
#     changed);
#   - the signed distribution: the whole installation (exit code 0).
# The check's cost is the median of the second less the median of the first;
# its share is that cost against the median installation. The median of
# each is printed with the share.
#
# usage: bench/signature-check.sh [RUNS]
#   RUNS     runs of each kind; also from the environment; default 5
# environment:
#   SIZE_MB  the large product's size (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-${RUNS:-5}}
size_mb=${SIZE_MB:-200}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number, not '$runs'" >&2; exit 2; }
[[ "$size_mb" =~ ^[1-9][0-9]*$ ]] || { echo "SIZE_MB must be a positive number, not '$size_mb'" >&2; exit 2; }

cmake --preset win64 >/dev/null
cmake --build build/win64 -j"${JOBS:-2}" --target setup demo_product >/dev/null
build=$root/build/win64
work=$build/bench-signature
mkdir -p "$work"
export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$work/home
mkdir -p "$HOME"
wine=wine64
command -v wine64 >/dev/null || wine=/usr/lib/wine/wine64
wineserver=wineserver
command -v wineserver >/dev/null || wineserver=/usr/lib/wine/wineserver
bash scripts/wine-prefix-setup.sh
# One server for every run: each run then times the setup, not the server's
# start.
$wineserver -p
trap '$wineserver -k >/dev/null 2>&1 || true' EXIT

large=$work/large-product
if [ ! -f "$large/big.bin" ] || [ "$(stat -c %s "$large/big.bin")" -ne $((size_mb << 20)) ]; then
  rm -rf "$large"
  mkdir -p "$large"
  head -c $((size_mb << 20)) /dev/urandom >"$large/big.bin"
fi

# Seconds of one run of setup.exe in DIST with ARGUMENTS; fails unless it
# ends with CODE.
one_run() {  # DIST CODE ARGUMENTS...
  local dist=$1 code=$2 start end status=0
  shift 2
  start=$(date +%s.%N)
  (cd "$dist" && $wine setup.exe "$@") >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  [ "$status" -eq "$code" ] || { echo "setup.exe $* in $dist: exit code $status, not $code" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {  # NAME PRODUCT
  local name=$1 product=$2 dist=$work/dist-$1 target='C:\bench-signature'
  bash tools/make-distribution.sh "$build" "$product" 936 1 "$dist" >/dev/null
  rm -rf "$work/none" "$work/unsigned"
  mkdir -p "$work/none"
  cp "$dist/setup.exe" "$work/none/"
  cp -a "$dist" "$work/unsigned"
  rm "$work/unsigned/distribution.sig"
  local bare=() unsigned=() installs=()
  one_run "$dist" 0 /S "/D=$target" >/dev/null  # warm-up: caches filled
  for _ in $(seq "$runs"); do
    rm -rf "$WINEPREFIX/drive_c/bench-signature"
    bare+=("$(one_run "$work/none" 2 /S "/D=$target")")
    unsigned+=("$(one_run "$work/unsigned" 2 /S "/D=$target")")
    installs+=("$(one_run "$dist" 0 /S "/D=$target")")
  done
  rm -rf "$WINEPREFIX/drive_c/bench-signature"
  local b u i
  b=$(printf '%s\n' "${bare[@]}" | median)
  u=$(printf '%s\n' "${unsigned[@]}" | median)
  i=$(printf '%s\n' "${installs[@]}" | median)
  awk -v n="$name" -v mb="$(du -m "$dist/936.dat" | cut -f1)" -v b="$b" -v u="$u" -v i="$i" 'BEGIN {
    c = u - b; if (c < 0) c = 0
    printf "%-6s payload %5d MB: start-up %.3f s, start-up and check %.3f s, installation %.3f s; check %.3f s = %.1f %% of the installation\n", n, mb, b, u, i, c, 100 * c / i }'
}

echo "median of $runs runs each, Wine $($wine --version)"
measure demo "$build/demo-product"
measure large "$large"
