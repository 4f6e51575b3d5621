#!/usr/bin/env bash
# Installation time of the Windows setup under Wine, the payload decoded on
# one thread against the extraction component's default.
#
# Builds the win64 preset (setup.exe and bench/wizard's program), makes a
# ~100 MB product of mixed files once (bench/gen_data.py tree at half
# scale: log-like text, random bytes, word salad, a thousand small files)
# and packs it as the real payload is packed (tools/make-distribution.sh:
# deflated, traditional encryption under the build's password). Each run
# is that program (bench/wizard/timed_install.cpp) in a private Wine prefix
# and a virtual X display, bounded in time: setup.exe is walked to Install,
# and the time from the click on Install to the finish page is taken.
# After one uncounted warm-up installation, runs alternate between
# ZX_SETUP_WORKERS=1 and no setting (the component's default), RUNS of each;
# the medians and their ratio are printed.
#
# A second mode, "small", times the cost per file instead: two products of
# small files (100 to 2,000 bytes, a hundred to a folder), 1,000 and 5,000
# of them, each installed RUNS times (default settings), and prints the
# median time per 1,000 files of each and their ratio. A cost per file that
# grows with the file count (the install record rewritten per file did so)
# shows as a ratio well above 1.
#
# A third mode, "nsis", times the setup against an NSIS installer of the
# same product (bench/peer-nsis.nsi, Debian's nsis package): the demo
# product plus 2,000 files of 1 to 6 KB in 20 folders, and a second version
# whose every file has other bytes and a later time. Each round takes a
# fresh copy of one prepared prefix per installer and times, silently
# (/S, the Wine server kept running): the first installation, the second
# version over the first, the second version again (files unchanged) and
# the uninstall (until the folder is gone, or, when something stays in it,
# until the programs the uninstaller started have ended). Wine's own start (`cmd /c exit`,
# its median in the same prefix) is taken off each time. Prints the medians,
# the spread, the ratios ours / NSIS and, with strace (STRACE=0 skips it),
# the system calls per file of one more round: opens, renames and requests
# to the mount manager (each request its trace line).
#
# usage: bench/install-wine.sh [RUNS]
#        bench/install-wine.sh small [RUNS]
#        bench/install-wine.sh nsis [RUNS]
#   RUNS        runs of each setting; also from the environment; default 3
# environment:
#   BENCH_DATA  where the product tree is kept (default build/bench-data)
#   BUDGET      seconds one run may take, Wine's start included (default 300)
#   WARMUP      0 skips the uncounted first installation (default 1)
#   SETUP       another setup.exe to time (say, one built from an older
#               commit), with this build's timing program and password
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=mixed
if [ "${1:-}" = small ] || [ "${1:-}" = nsis ]; then
  mode=$1
  shift
fi
runs=${1:-${RUNS:-3}}
budget=${BUDGET:-300}
warmup=${WARMUP:-1}
data=$(realpath -m "${BENCH_DATA:-build/bench-data}")
# The nsis mode takes 0 as well: its system call counts alone.
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { [ "$mode" = nsis ] && [ "$runs" = 0 ]; } || { echo "RUNS must be a positive number, not '$runs'" >&2; exit 2; }
[[ "$budget" =~ ^[1-9][0-9]*$ ]] || { echo "BUDGET must be a positive number, not '$budget'" >&2; exit 2; }
started=$SECONDS

bash scripts/deps.sh
cmake --preset win64 >/dev/null
cmake --build build/win64 -j"${JOBS:-2}" --target setup wizard_timed_install
build=$root/build/win64
work=$build/bench-install
setup=$(realpath "${SETUP:-$build/bin/setup.exe}")

one_run() {  # workers ("" for the default) -> seconds, or nothing when the run failed
  local log
  log=$(mktemp)
  if [ -n "$1" ]; then export ZX_SETUP_WORKERS=$1; else unset ZX_SETUP_WORKERS; fi
  ZX_E2E_BUDGET=$budget \
    bash tests/e2e/run-e2e.sh wizard "$work" "$build/bin/wizard_timed_install.exe" "$setup" C.UTF-8 \
    "$payloads" "$product" >"$log" 2>&1 || true
  unset ZX_SETUP_WORKERS
  local seconds
  seconds=$(sed -n 's/^@@BENCH seconds=\([0-9.]*\) .*/\1/p' "$log")
  # The program prints its time only for a complete installation.
  if [ -z "$seconds" ]; then
    echo "run with workers=${1:-default} failed; the end of its output:" >&2
    tail -n 25 "$log" >&2
    seconds=""
  fi
  rm -f "$log"
  echo "$seconds"
}

median() {  # values... -> their median, or - when there are none
  printf '%s\n' "$@" | sort -g | awk 'NF { v[++n] = $1 } END { if (n == 0) print "-"; else print v[int((n + 1) / 2)] }'
}

if [ "$mode" = nsis ]; then
  exec bash bench/install-nsis.sh "$runs"
fi

if [ "$mode" = small ]; then
  declare -A per_thousand
  all_ok=1
  for count in 1000 5000; do
    product=$data/small-$count
    if [ ! -f "$product.done" ]; then
      echo "generating $count small files" >&2
      rm -rf "$product"
      mkdir -p "$product"
      python3 - "$product" "$count" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
r = random.Random(count)
words = ["".join(r.choice("etaoinshrdlucmfwypvbgkqjxz") for _ in range(r.randint(2, 9))) for _ in range(3000)]
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    size = r.randint(100, 2000)
    text = " ".join(r.choice(words) for _ in range(size // 5 + 1))[:size]
    with open(os.path.join(folder, "f%05d.txt" % i), "w") as f:
        f.write(text)
PY
      touch "$product.done"
    fi
    payloads=$work/payloads-small-$count
    if [ ! -s "$payloads/bench/936.dat" ] || [ "$build/CMakeCache.txt" -nt "$payloads/bench/936.dat" ]; then
      bash tools/make-distribution.sh "$build" "$product" 936 1 "$payloads/bench" >/dev/null
    fi
    if [ "$warmup" != 0 ]; then
      w=$(one_run "")
      echo "$count files: warm-up run (not counted): ${w:-(failed)} s"
    fi
    times=()
    for ((i = 1; i <= runs; i++)); do
      t=$(one_run "")
      echo "$count files: run $i: ${t:-(failed)} s"
      [ -n "$t" ] && times+=("$t")
    done
    [ ${#times[@]} -eq "$runs" ] || all_ok=0
    m=$(median "${times[@]}")
    spread=$(printf '%s\n' "${times[@]}" | sort -g | awk 'NF { v[++n] = $1 } END { if (n) printf "%s..%s", v[1], v[n] }')
    per_thousand[$count]=$(awk -v m="$m" -v c="$count" 'BEGIN { if (m == "-") print "-"; else printf "%.3f", m * 1000 / c }')
    echo "$count files: median $m s (runs $spread), ${per_thousand[$count]} s per 1,000 files"
  done
  echo
  printf '%-12s %16s\n' files "s per 1,000"
  for count in 1000 5000; do printf '%-12s %16s\n' "$count" "${per_thousand[$count]}"; done
  if [ "${per_thousand[1000]}" != "-" ] && [ "${per_thousand[5000]}" != "-" ]; then
    echo "ratio 5,000 / 1,000 (per file): $(awk -v a="${per_thousand[5000]}" -v b="${per_thousand[1000]}" 'BEGIN { printf "%.2f", a / b }')"
    # The two medians split into a part every installation pays whatever
    # its size (page changes, shortcuts, registry) and a part per file.
    awk -v a="${per_thousand[1000]}" -v b="${per_thousand[5000]}" 'BEGIN {
      t1 = a; t5 = b * 5; per = (t5 - t1) / 4; printf "per 1,000 files beyond the first 1,000: %.3f s; fixed part: %.3f s\n", per, t1 - per }'
  fi
  echo "setup: $setup"
  echo "time: click on Install to the finish page; took $((SECONDS - started)) s in all"
  [ "$all_ok" = 1 ]
  exit
fi

# The product, made once; its marker sits beside it, so it is not installed.
product=$data/install-tree
if [ ! -f "$product.done" ]; then
  echo "generating the product (~100 MB)" >&2
  rm -rf "$product"
  mkdir -p "$product"
  python3 bench/gen_data.py tree "$product" 0.5
  touch "$product.done"
fi
# The payload, packed again when the build's settings (its password) change.
payloads=$work/payloads
if [ ! -s "$payloads/bench/936.dat" ] || [ "$build/CMakeCache.txt" -nt "$payloads/bench/936.dat" ]; then
  echo "packing the payload" >&2
  bash tools/make-distribution.sh "$build" "$product" 936 1 "$payloads/bench" >/dev/null
fi
echo "payload: $(du -m "$payloads/bench/936.dat" | cut -f1) MB packed, $(find "$product" -type f | wc -l) files," \
  "$(du -sm "$product" | cut -f1) MB installed"

if [ "$warmup" != 0 ]; then
  # The first installation into a prefix pays for what later ones find
  # ready (the prefix's first writes, caches): not counted.
  w=$(one_run "")
  echo "warm-up run (not counted): ${w:-(failed)} s"
fi
single=() default=()
for ((i = 1; i <= runs; i++)); do
  # Alternating, and in turn first, so a slow spell of the machine does not
  # land on one setting.
  if ((i % 2)); then
    s=$(one_run 1)
    d=$(one_run "")
  else
    d=$(one_run "")
    s=$(one_run 1)
  fi
  echo "run $i: workers 1 ${s:-(failed)} s, default ${d:-(failed)} s"
  [ -n "$s" ] && single+=("$s")
  [ -n "$d" ] && default+=("$d")
done

m1=$(median "${single[@]}")
md=$(median "${default[@]}")
echo
printf '%-22s %10s %6s\n' setting "median s" runs
printf '%-22s %10s %6s\n' "ZX_SETUP_WORKERS=1" "$m1" "${#single[@]}"
printf '%-22s %10s %6s\n' "default" "$md" "${#default[@]}"
if [ "$m1" != "-" ] && [ "$md" != "-" ]; then
  echo "ratio workers 1 / default: $(awk -v a="$m1" -v b="$md" 'BEGIN { printf "%.2f", a / b }')"
fi
echo "time: click on Install to the finish page; took $((SECONDS - started)) s in all"
[ ${#single[@]} -eq "$runs" ] && [ ${#default[@]} -eq "$runs" ]
