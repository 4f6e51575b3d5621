#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, AddressSanitizer, UBSan,
# libFuzzer), writes their seed archives and runs each target for a bounded
# time. A crash leaves its input in the work folder and fails the script.
#
# usage: fuzz/run.sh [SECONDS_PER_TARGET]     (default 60)
# environment: BUILD_DIR (default build/fuzz), JOBS (default 2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$root/build/fuzz}
jobs=${JOBS:-2}

command -v clang++ >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang >/dev/null

cmake --preset fuzz -B "$build" -S "$root" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_catalogue fuzz_catalogue_seeds fuzz_recovery \
   fuzz_unzip_test fuzz_unzip_extract fuzz_pipeline fuzz_unzip_seeds fuzz_pipeline_seeds \
   fuzz_unshrink fuzz_unshrink_seeds fuzz_unreduce fuzz_unreduce_seeds fuzz_explode fuzz_explode_seeds

work=$build/fuzz-work
status=0
# The extraction targets write their archive and files here (memory-backed
# where there is /dev/shm).
scratch_root=/dev/shm
[ -d "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
export ZX_FUZZ_SCRATCH=$scratch_root/zx-fuzz-run-$$
trap 'rm -rf "$ZX_FUZZ_SCRATCH"' EXIT
run_target() {  # target seed-maker
  local target=$1 seeds=$2
  local corpus=$work/$target/corpus artifacts=$work/$target/artifacts
  mkdir -p "$corpus" "$artifacts"
  "$build/bin/$seeds" "$corpus"
  echo "== $target: $seconds s"
  if ! (cd "$work/$target" && "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" 2>"$work/$target/log.txt"); then
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|INFO: A corpus is not provided|SUMMARY|==[0-9]+==ERROR)' \
    "$work/$target/log.txt" || true
  tail -n 3 "$work/$target/log.txt"
  if ls "$artifacts"/* >/dev/null 2>&1; then
    echo "!! $target left inputs in $artifacts"
    status=1
  fi
}

run_target fuzz_catalogue fuzz_catalogue_seeds
run_target fuzz_recovery fuzz_catalogue_seeds
run_target fuzz_unzip_test fuzz_unzip_seeds
run_target fuzz_unzip_extract fuzz_unzip_seeds
run_target fuzz_pipeline fuzz_pipeline_seeds
run_target fuzz_unshrink fuzz_unshrink_seeds
run_target fuzz_unreduce fuzz_unreduce_seeds
run_target fuzz_explode fuzz_explode_seeds
exit $status
