#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, AddressSanitizer, UBSan,
# libFuzzer), writes their seed archives and runs each target for a bounded
# time. Then the two UnZip targets again, built with ThreadSanitizer (preset
# "tsan") and decoding on three threads. A crash or a data race leaves its
# input in the target's work folder and fails the script.
#
# usage: fuzz/run.sh [SECONDS_PER_TARGET [TSAN_SECONDS_PER_TARGET]]
#        (defaults 60 and 30; 0 as the second skips the ThreadSanitizer runs)
# environment: BUILD_DIR (default build/fuzz), TSAN_BUILD_DIR (default
# build/tsan), TSAN_SECONDS (the second argument's default), JOBS (default 2)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-60}
tsan_seconds=${2:-${TSAN_SECONDS:-30}}
build=${BUILD_DIR:-$root/build/fuzz}
tsan_build=${TSAN_BUILD_DIR:-$root/build/tsan}
jobs=${JOBS:-2}
case $seconds$tsan_seconds in
  *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS_PER_TARGET [TSAN_SECONDS_PER_TARGET]]" >&2; exit 2 ;;
esac

command -v clang++ >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang >/dev/null

cmake --preset fuzz -B "$build" -S "$root" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_catalogue fuzz_catalogue_seeds fuzz_recovery \
   fuzz_unzip_test fuzz_unzip_extract fuzz_pipeline fuzz_unzip_seeds fuzz_pipeline_seeds \
   fuzz_unshrink fuzz_unshrink_seeds fuzz_unreduce fuzz_unreduce_seeds fuzz_explode fuzz_explode_seeds \
   fuzz_inflate fuzz_inflate_seeds

status=0
# The extraction targets write their archive and files here (memory-backed
# where there is /dev/shm).
scratch_root=/dev/shm
[ -d "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
export ZX_FUZZ_SCRATCH=$scratch_root/zx-fuzz-run-$$
trap 'rm -rf "$ZX_FUZZ_SCRATCH"' EXIT
run_target() {  # build-folder seconds target seed-maker [further corpus folder, read only]
  local dir=$1 time=$2 target=$3 seeds=$4
  shift 4
  local work=$dir/fuzz-work/$target
  local corpus=$work/corpus artifacts=$work/artifacts
  mkdir -p "$corpus" "$artifacts"
  "$dir/bin/$seeds" "$corpus"
  echo "== $target ($(basename "$dir")): $time s"
  if ! (cd "$work" && "$dir/bin/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$@" 2>"$work/log.txt"); then
    status=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|INFO: A corpus is not provided|SUMMARY|==[0-9]+==ERROR)' \
    "$work/log.txt" || true
  tail -n 3 "$work/log.txt"
  if ls "$artifacts"/* >/dev/null 2>&1; then
    echo "!! $target left inputs in $artifacts"
    status=1
  fi
}

run_target "$build" "$seconds" fuzz_catalogue fuzz_catalogue_seeds
run_target "$build" "$seconds" fuzz_recovery fuzz_catalogue_seeds
run_target "$build" "$seconds" fuzz_unzip_test fuzz_unzip_seeds
run_target "$build" "$seconds" fuzz_unzip_extract fuzz_unzip_seeds
run_target "$build" "$seconds" fuzz_pipeline fuzz_pipeline_seeds
run_target "$build" "$seconds" fuzz_unshrink fuzz_unshrink_seeds
run_target "$build" "$seconds" fuzz_unreduce fuzz_unreduce_seeds
run_target "$build" "$seconds" fuzz_explode fuzz_explode_seeds
run_target "$build" "$seconds" fuzz_inflate fuzz_inflate_seeds

if [ "$tsan_seconds" -gt 0 ]; then
  cmake --preset tsan -B "$tsan_build" -S "$root" >/dev/null
  cmake --build "$tsan_build" -j"$jobs" --target fuzz_unzip_test fuzz_unzip_extract fuzz_unzip_seeds
  # More workers than the two cores here, so that decoding threads are
  # preempted in the middle of their work. The first race ends the run; the
  # inputs the runs above found are replayed before mutating.
  export ZX_FUZZ_WORKERS=3
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tsan_suppressions.txt"
  for target in fuzz_unzip_test fuzz_unzip_extract; do
    run_target "$tsan_build" "$tsan_seconds" "$target" fuzz_unzip_seeds "$build/fuzz-work/$target/corpus"
  done
fi
exit $status
