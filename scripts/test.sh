#!/usr/bin/env bash
# Builds every preset and runs every test: natively, the Windows build under
# Wine (in a virtual X display for the wizard), and the fuzzers for a short
# bounded time. Prints one closing line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/deps.sh || exit 1

# JOBS: the builds' jobs, the tests run side by side (natively and under
# Wine, where each suite has a prefix and a display of its own) and the
# fuzz targets run at a time; default: the processors this process may use.
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
passed=0
failed=0
failures=()
step() {  # step NAME COMMAND...
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

build() {  # build PRESET
  cmake --preset "$1" >"build-$1.log" 2>&1 || { cat "build-$1.log"; return 1; }
  cmake --build "build/$1" -j"$jobs" || return 1
}

mkdir -p build
step "build native" build native
step "tests native" ctest --test-dir build/native --output-on-failure -j"$jobs" --timeout 1500

step "build win64" build win64
step "tests win64 (Wine)" bash scripts/xvfb.sh 1024x768x24 \
  ctest --test-dir build/win64 --output-on-failure -j"$jobs" --timeout 1500

step "build win32" build win32

step "build fuzz" build fuzz
step "fuzz (bounded)" env BUILD_DIR="$root/build/fuzz" bash fuzz/run.sh "${FUZZ_SECONDS:-45}"
step "tests under sanitizers" ctest --test-dir build/fuzz --output-on-failure -j"$jobs" --timeout 1500
# The component's tests again under ThreadSanitizer (fuzz/run.sh configured
# build/tsan): every UnZip there runs on several threads.
step "build tsan tests" cmake --build build/tsan -j"$jobs" --target zip_tests
step "tests under ThreadSanitizer" env \
  TSAN_OPTIONS="halt_on_error=1 suppressions=$root/fuzz/tsan_suppressions.txt" \
  ctest --test-dir build/tsan --output-on-failure -R zip_tests -j"$jobs" --timeout 1500

rm -f build-*.log
echo
if [ ${#failures[@]} -gt 0 ]; then
  echo "failed steps: ${failures[*]}"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
