#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, AddressSanitizer, UBSan,
# libFuzzer), writes their seed archives and runs each target for a bounded
# time. Then the two UnZip targets again, built with ThreadSanitizer (preset
# "tsan") and decoding on three threads. A crash or a data race leaves its
# input in the target's work folder and fails the script.
#
# usage: fuzz/run.sh [SECONDS_PER_TARGET [TSAN_SECONDS_PER_TARGET]]
#        (defaults 60 and 30; 0 as the second skips the ThreadSanitizer runs;
#        the method library's targets run METHOD_SECONDS, default 10, at most
#        SECONDS_PER_TARGET)
# environment: BUILD_DIR (default build/fuzz), TSAN_BUILD_DIR (default
# build/tsan), TSAN_SECONDS (the second argument's default), JOBS (the
# targets run at a time, and the build's jobs; default: the processors this
# process may use)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
seconds=${1:-60}
tsan_seconds=${2:-${TSAN_SECONDS:-30}}
build=${BUILD_DIR:-$root/build/fuzz}
tsan_build=${TSAN_BUILD_DIR:-$root/build/tsan}
jobs=${JOBS:-$(nproc)}
case $seconds$tsan_seconds in
  *[!0-9]*) echo "usage: fuzz/run.sh [SECONDS_PER_TARGET [TSAN_SECONDS_PER_TARGET]]" >&2; exit 2 ;;
esac

command -v clang++ >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang >/dev/null

cmake --preset fuzz -B "$build" -S "$root" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_catalogue fuzz_catalogue_seeds fuzz_recovery \
   fuzz_unzip_test fuzz_unzip_extract fuzz_pipeline fuzz_unzip_seeds fuzz_pipeline_seeds \
   fuzz_unshrink fuzz_unshrink_seeds fuzz_unreduce fuzz_unreduce_seeds fuzz_explode fuzz_explode_seeds \
   fuzz_inflate fuzz_inflate_seeds
# The decoders of the method library (those built: their libraries were
# found), for a shorter time each: the libraries are fuzzed on their own
# elsewhere, and these runs look at the pipeline's side of them.
method_seconds=$(( seconds < ${METHOD_SECONDS:-10} ? seconds : ${METHOD_SECONDS:-10} ))
read -r -a method_targets <"$build/fuzz-method-targets.txt"
for t in "${method_targets[@]}"; do cmake --build "$build" -j"$jobs" --target "$t" "${t}_seeds"; done

status=0
# The extraction targets write their archive and files below here, each run
# in a folder of its own (memory-backed where there is /dev/shm).
scratch_root=/dev/shm
[ -d "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
scratch=$scratch_root/zx-fuzz-run-$$
mkdir -p "$scratch"
# Each run's output goes to a file of its own and is printed once the run is
# over; at most $jobs targets run at a time, each for its own budget.
run_target() {  # build-folder seconds target seed-maker [further corpus folder, read only]
  local dir=$1 time=$2 target=$3 seeds=$4
  shift 4
  local work=$dir/fuzz-work/$target
  local corpus=$work/corpus artifacts=$work/artifacts
  local failed=0
  mkdir -p "$corpus" "$artifacts"
  "$dir/bin/$seeds" "$corpus"
  echo "== $target ($(basename "$dir")): $time s"
  if ! (cd "$work" && ZX_FUZZ_SCRATCH="$scratch/$target-$(basename "$dir")" "$dir/bin/$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$@" 2>"$work/log.txt"); then
    failed=1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|INFO: A corpus is not provided|SUMMARY|==[0-9]+==ERROR)' \
    "$work/log.txt" || true
  tail -n 3 "$work/log.txt"
  if ls "$artifacts"/* >/dev/null 2>&1; then
    echo "!! $target left inputs in $artifacts"
    failed=1
  fi
  return $failed
}
pids=()
outputs=()
start_target() {  # the arguments of run_target
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  local out="$scratch/$3-$(basename "$1").out"
  run_target "$@" >"$out" 2>&1 &
  pids+=($!)
  outputs+=("$out")
}
finish_targets() {  # waits for every started run and prints their outputs in order
  local i
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || status=1
    cat "${outputs[$i]}"
    rm -f "${outputs[$i]}"
  done
  pids=()
  outputs=()
}
trap 'rm -rf "$scratch"' EXIT

start_target "$build" "$seconds" fuzz_catalogue fuzz_catalogue_seeds
start_target "$build" "$seconds" fuzz_recovery fuzz_catalogue_seeds
start_target "$build" "$seconds" fuzz_unzip_test fuzz_unzip_seeds
start_target "$build" "$seconds" fuzz_unzip_extract fuzz_unzip_seeds
start_target "$build" "$seconds" fuzz_pipeline fuzz_pipeline_seeds
start_target "$build" "$seconds" fuzz_unshrink fuzz_unshrink_seeds
start_target "$build" "$seconds" fuzz_unreduce fuzz_unreduce_seeds
start_target "$build" "$seconds" fuzz_explode fuzz_explode_seeds
start_target "$build" "$seconds" fuzz_inflate fuzz_inflate_seeds
for t in "${method_targets[@]}"; do start_target "$build" "$method_seconds" "$t" "${t}_seeds"; done
finish_targets

if [ "$tsan_seconds" -gt 0 ]; then
  cmake --preset tsan -B "$tsan_build" -S "$root" >/dev/null
  cmake --build "$tsan_build" -j"$jobs" --target fuzz_unzip_test fuzz_unzip_extract fuzz_unzip_seeds
  # More workers than the two cores here, so that decoding threads are
  # preempted in the middle of their work. The first race ends the run; the
  # inputs the runs above found are replayed before mutating.
  export ZX_FUZZ_WORKERS=3
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tsan_suppressions.txt"
  for target in fuzz_unzip_test fuzz_unzip_extract; do
    start_target "$tsan_build" "$tsan_seconds" "$target" fuzz_unzip_seeds "$build/fuzz-work/$target/corpus"
  done
  finish_targets
fi
exit $status
