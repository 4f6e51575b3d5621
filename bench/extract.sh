#!/usr/bin/env bash
# Whole-process extraction speed and memory of zipextract against unzip,
# 7zz and bsdtar, side by side on the same archives in one run, and how
# zipextract's time scales with the cores it may use.
#
# The cases (archives made once, kept in BENCH_DATA):
#   deflate      ~200 MB of mixed files (bench/gen_data.py tree), zip -6
#   stored       the same tree, zip -0
#   traditional  the same tree, zip -6 -P (traditional encryption)
#   aes256       the same tree, 7zz -mem=AES256 (WinZip AES-256, deflated)
#   small100k    100,000 files of 100 to 2,000 bytes in 400 folders,
#                deflated (bench/gen_data.py small-zip)
#   traditional-one  the tree's files joined into one file, zip -6 -P: one
#                large encrypted entry (no goal; shows the second core's
#                part within one entry)
#
# 1. For each number of cores in CORES (default "2 4"), every program pinned
#    to the same cores (taskset, the first N cores this script may use):
#    RUNS paired rounds, each running zipextract (default workers),
#    zipextract --workers 1 and every peer one after the other on each case,
#    so that all of them meet the same load of the machine. The table shows
#    per case zipextract's median wall time, where it goes (median user and
#    system time, and "idle": the cores' time left unused, N x wall - user -
#    system, which is waiting), its peak resident memory (/usr/bin/time -v),
#    the fastest peer (by median), and the ratio zipextract / fastest peer of
#    each round: its median and its spread (lowest-highest over the rounds),
#    judged against the goal for N cores. "x 1w" is the median of the rounds'
#    default / --workers 1 (the gate is <= 1.1). "copy" is the physical
#    limit: the same files copied from the page cache into the output folder
#    by N cp processes side by side on the same cores, and "copy r" that time
#    over the fastest peer's, the least ratio anything could reach here.
# 2. Scaling, on deflate, traditional, small100k and traditional-one:
#    zipextract pinned to one core (taskset -c 0) and to two
#    (taskset -c 0,1) with its default workers, the speed-up (one core's
#    time over two cores'), and zipextract unpinned with --workers 1 against
#    its default.
# 3. Re-extraction over the extracted tree (--overwrite never and diff: a
#    reinstallation where most files stay), default workers against
#    --workers 1, paired; the gate is <= 1.1 there too.
#
# usage: bench/extract.sh [ZIPEXTRACT] [RUNS]
#   ZIPEXTRACT  defaults to build/native/bin/zipextract
#   RUNS        rounds per case and number of cores; also from the
#               environment; default 5
# environment:
#   CASES       the cases to run, e.g. CASES="deflate small100k" (default all)
#   CORES       the numbers of cores to pin to, e.g. CORES=2 (default "2 4")
#   PEERS       the peers to run, e.g. PEERS=7zz (default "unzip 7zz bsdtar");
#               a goal whose reference peer did not run is not judged
#   COPY        0 skips the copy of the physical limit (default 1)
#   SCALING     0 skips part 2 (default 1)
#   REEXTRACT   0 skips part 3 (default 1)
#   BENCH_DATA  where the tree and the archives are kept (build/bench-data);
#               an archive already there is used as it is
#   BENCH_OUT   the folder the tools extract into, emptied before each run
#               (/dev/shm/zx-bench-out); one per bench running at a time
set -euo pipefail
cd "$(dirname "$0")/.."
zipextract=$(realpath "${1:-build/native/bin/zipextract}")
runs=${2:-${RUNS:-5}}
data=$(realpath -m "${BENCH_DATA:-build/bench-data}")
all_cases="deflate stored traditional aes256 small100k traditional-one"
read -r -a cases <<<"${CASES:-$all_cases}"
read -r -a peers <<<"${PEERS-unzip 7zz bsdtar}"
read -r -a core_counts <<<"${CORES:-2 4}"
copy=${COPY:-1}
scaling=${SCALING:-1}
reextract=${REEXTRACT:-1}
out=${BENCH_OUT:-/dev/shm/zx-bench-out}
password='Bench-Pw-42'

# Per case: the archive in BENCH_DATA, the encryption (- none, zc
# traditional, aes), the goal, and the peer the goal is measured against.
declare -A archive_of=([deflate]=deflate.zip [stored]=stored.zip [traditional]=traditional.zip
                       [aes256]=aes256.zip [small100k]=small100k-mixed.zip [traditional-one]=traditional-one.zip)
declare -A enc_of=([deflate]=- [stored]=- [traditional]=zc [aes256]=aes [small100k]=- [traditional-one]=zc)
# traditional-one (the whole tree as one file) has no goal of its own: it
# shows what one large encrypted entry gains from the second core.
# The goals, keyed "case cores": zipextract's time over the fastest peer's.
declare -A goal_of=([deflate 2]=0.35 [stored 2]=0.5 [traditional 2]=0.3 [aes256 2]=0.3 [small100k 2]=0.5
                    [deflate 4]=0.22 [stored 4]=0.4 [traditional 4]=0.2 [aes256 4]=0.18 [small100k 4]=0.35)
scaled_cases="deflate traditional small100k traditional-one"

for c in "${cases[@]}"; do
  [ -n "${archive_of[$c]:-}" ] || { echo "unknown case '$c' (known: $all_cases)" >&2; exit 2; }
done
for p in "${peers[@]}"; do
  case $p in unzip | 7zz | bsdtar) ;; *) echo "unknown peer '$p' (known: unzip 7zz bsdtar)" >&2; exit 2 ;; esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number, not '$runs'" >&2; exit 2; }
# The cores this script may use, one per line; the first N of them are the
# cores of the runs pinned to N.
mapfile -t usable < <(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 1) print $1; else for (i = $1; i <= $2; i++) print i }')
for n in "${core_counts[@]}"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] && [ "$n" -le "${#usable[@]}" ] ||
    { echo "CORES: $n is not a number of cores this machine gives (${#usable[@]})" >&2; exit 2; }
done
cpu_list() { local IFS=,; echo "${usable[*]:0:$1}"; }

for tool in zip:zip unzip:unzip 7zz:7zip bsdtar:libarchive-tools /usr/bin/time:time taskset:util-linux; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${tool#*:}" >/dev/null
done
[ -x "$zipextract" ] || { echo "no zipextract at $zipextract (build the native preset first)" >&2; exit 1; }
started=$SECONDS

# ---- the archives, made when a chosen case needs them
tree="$data/tree"
make_tree() {
  [ -f "$tree/.done" ] && return 0
  echo "generating the tree (~200 MB)" >&2
  rm -rf "$tree"
  mkdir -p "$tree"
  python3 bench/gen_data.py tree "$tree"
  touch "$tree/.done"
}
pack() {  # case
  local name=$1 file="$data/${archive_of[$1]}"
  [ -s "$file" ] && return 0
  echo "packing $name" >&2
  mkdir -p "$data"
  if [ "$name" = small100k ]; then
    python3 bench/gen_data.py small-zip "$file"
    return
  fi
  make_tree
  rm -f "$file.part"
  # zip and 7zz are told the archive's format, so the .part name does not
  # matter; the archive gets its name only when complete.
  case $name in
    deflate) (cd "$tree" && zip -q -r -6 "$file.part" . -x .done) ;;
    stored) (cd "$tree" && zip -q -r -0 "$file.part" . -x .done) ;;
    traditional) (cd "$tree" && zip -q -r -6 -P "$password" "$file.part" . -x .done) ;;
    aes256) (cd "$tree" && 7zz a -tzip -mem=AES256 -p"$password" -x!.done "$file.part" . >/dev/null) ;;
    traditional-one)
      mkdir -p "$data/one"
      (cd "$tree" && find . -type f ! -name .done -print0 | sort -z | xargs -0 cat) >"$data/one/all.dat"
      (cd "$data/one" && zip -q -6 -P "$password" "$file.part" all.dat)
      rm -rf "$data/one"
      ;;
  esac
  mv "$file.part" "$file"
}
for c in "${cases[@]}"; do pack "$c"; done

# ---- measuring
measure() {  # command... -> "seconds kilobytes user-seconds system-seconds", or "-" when the tool failed
  if [ -z "${KEEP_OUT:-}" ]; then
    rm -rf "$out"
    mkdir -p "$out"
  fi
  sync
  # Every run starts with the archive in the page cache: this machine gives
  # cached pages back between runs, and a read from disk would time the disk.
  [ -z "${warm:-}" ] || cat "$warm" >/dev/null
  local log
  log=$(mktemp)
  local rc=0
  local started_ns ended_ns
  started_ns=$(date +%s%N)
  ZIPEXTRACT_PASSWORD="$password" /usr/bin/time -v "$@" >/dev/null 2>"$log" || rc=$?
  ended_ns=$(date +%s%N)
  # Over an extracted tree, entries kept by the rule count as skipped
  # (zipextract's exit code 1).
  if [ $rc != 0 ] && ! { [ -n "${KEEP_OUT:-}" ] && [ $rc = 1 ]; }; then
    rm -f "$log"
    echo "-"
    return
  fi
  local wall rss user sys
  # The wall time to the millisecond (time -v gives hundredths).
  wall=$(awk -v a="$started_ns" -v b="$ended_ns" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  user=$(sed -n 's/.*User time (seconds): //p' "$log")
  sys=$(sed -n 's/.*System time (seconds): //p' "$log")
  rm -f "$log"
  echo "$wall $rss $user $sys"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

# Two commands run one after the other RUNS times, so that both meet the
# same load of the machine -> "median-1 median-2", or "- -". With KEEP_OUT
# set, the output folder is not emptied between runs (it holds the tree
# extracted once before).
repeat_paired() {  # "command 1" "command 2"
  local a=() b=() r i
  for ((i = 0; i < runs; i++)); do
    # shellcheck disable=SC2086
    r=$(measure $1); [ "$r" = "-" ] && { echo "- -"; return; }; a+=("${r%% *}")
    # shellcheck disable=SC2086
    r=$(measure $2); [ "$r" = "-" ] && { echo "- -"; return; }; b+=("${r%% *}")
  done
  echo "$(printf '%s\n' "${a[@]}" | median) $(printf '%s\n' "${b[@]}" | median)"
}

repeat() {  # command... -> "median-seconds peak-kilobytes" over RUNS runs, or "- -"
  local times=() peaks=() r i
  for ((i = 0; i < runs; i++)); do
    r=$(measure "$@")
    [ "$r" = "-" ] && { echo "- -"; return; }
    read -r w m _ <<<"$r"
    times+=("$w")
    peaks+=("$m")
  done
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)"
}

tool_command() {  # tool archive enc -> the command line, or nothing when the tool cannot do it
  local tool=$1 archive=$2 enc=$3
  case $tool in
    zipextract) echo "$zipextract extract -d $out $archive" ;;
    unzip) [ "$enc" = aes ] || echo "unzip -q -o -P $password $archive -d $out" ;;
    7zz) echo "7zz x -y -bso0 -bsp0 -p$password -o$out $archive" ;;
    bsdtar) echo "bsdtar -x --passphrase $password -f $archive -C $out" ;;
  esac
}

seconds() { if [ "$1" = "-" ]; then echo "-"; else printf '%.3f' "$1"; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

# ---- 1. every program pinned to the same cores, in paired rounds
# The tree a case extracts to, for the copy of the physical limit: the
# generated tree, or small100k extracted once.
copy_source() {  # case -> folder
  if [ "$1" = small100k ]; then
    local ref="$data/small100k-tree"
    if [ ! -f "$ref/.done" ]; then
      rm -rf "$ref"
      mkdir -p "$ref"
      "$zipextract" extract -d "$ref" "$data/${archive_of[$1]}" >/dev/null 2>&1
      touch "$ref/.done"
    fi
    echo "$ref"
  else
    make_tree
    echo "$tree"
  fi
}
# N cp processes side by side, each copying its share of the source's top
# folders and files (run pinned by the caller).
parallel_copy() {  # source cores
  (cd "$1" && find . -mindepth 1 -maxdepth 1 ! -name .done -print0 |
    xargs -0 -P "$2" -I{} cp -a {} "$out/")
}
export -f parallel_copy
export out
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else printf "%.2f-%.2f", v[1], v[NR] }'; }
fmt() { if [ "$1" = "-" ]; then echo "-"; else printf "%.${2:-2}f" "$1"; fi; }

met=0 judged=0 peak=0
printf '%-11s %5s %8s %6s %6s %6s %7s %-14s %8s %6s %10s %6s %7s %6s %6s %6s\n' case cores "zx s" user sys idle "peak MB" \
  "fastest peer" "peer s" "ratio" spread goal verdict "x 1w" copy "copy r"
for n in "${core_counts[@]}"; do
  cpus=$(cpu_list "$n")
  pin=(taskset -c "$cpus")
  for c in "${cases[@]}"; do
    archive="$data/${archive_of[$c]}"
    warm=$archive
    zcmd=$(tool_command zipextract "$archive" "${enc_of[$c]}")
    declare -A times=()
    zw=() zu=() zs=() zm=() z1=() ratios=() gates=() copies=()
    for ((i = 0; i < runs; i++)); do
      # shellcheck disable=SC2086
      r=$(measure "${pin[@]}" $zcmd); [ "$r" = "-" ] && break
      read -r w m u sy <<<"$r"
      zw+=("$w"); zm+=("$m"); zu+=("$u"); zs+=("$sy")
      # shellcheck disable=SC2086
      r=$(measure "${pin[@]}" ${zcmd/extract -d/extract --workers 1 -d})
      [ "$r" != "-" ] && { z1+=("${r%% *}"); gates+=("$(ratio "$w" "${r%% *}")"); }
      best="-"
      for tool in "${peers[@]}"; do
        cmd=$(tool_command "$tool" "$archive" "${enc_of[$c]}")
        [ -n "$cmd" ] || continue
        # shellcheck disable=SC2086
        r=$(measure "${pin[@]}" $cmd); [ "$r" = "-" ] && continue
        times[$tool]+="${r%% *} "
        if [ "$best" = "-" ] || below "${r%% *}" "$best"; then best=${r%% *}; fi
      done
      [ "$best" != "-" ] && ratios+=("$(ratio "$w" "$best")")
      if [ "$copy" != 0 ]; then
        src=$(copy_source "$c")
        r=$(measure "${pin[@]}" bash -c "parallel_copy '$src' $n")
        [ "$r" != "-" ] && copies+=("${r%% *}")
      fi
    done
    if [ ${#zw[@]} = 0 ]; then
      printf '%-11s %5s %8s\n' "$c" "$n" "failed"
      continue
    fi
    zmed=$(printf '%s\n' "${zw[@]}" | median)
    umed=$(printf '%s\n' "${zu[@]}" | median)
    smed=$(printf '%s\n' "${zs[@]}" | median)
    idle=$(awk -v n="$n" -v w="$zmed" -v u="$umed" -v s="$smed" 'BEGIN { i = n * w - u - s; printf "%.2f", i < 0 ? 0 : i }')
    mpeak=$(printf '%s\n' "${zm[@]}" | sort -g | tail -1)
    [ "$mpeak" -gt "$peak" ] && peak=$mpeak
    fastest="-" fastest_s="-"
    for tool in "${peers[@]}"; do
      [ -n "${times[$tool]:-}" ] || continue
      med=$(printf '%s\n' ${times[$tool]} | median)
      if [ "$fastest_s" = "-" ] || below "$med" "$fastest_s"; then fastest=$tool fastest_s=$med; fi
    done
    rmed="-" rspread="-"
    if [ ${#ratios[@]} -gt 0 ]; then
      rmed=$(printf '%s\n' "${ratios[@]}" | median)
      rspread=$(printf '%s\n' "${ratios[@]}" | spread)
    fi
    x1="-"
    [ ${#gates[@]} -gt 0 ] && x1=$(printf '%s\n' "${gates[@]}" | median)
    cmed="-" cr="-"
    if [ ${#copies[@]} -gt 0 ]; then
      cmed=$(printf '%s\n' "${copies[@]}" | median)
      [ "$fastest_s" != "-" ] && cr=$(ratio "$cmed" "$fastest_s")
    fi
    goal=${goal_of["$c $n"]:--}
    verdict=""
    if [ "$goal" != "-" ] && [ "$rmed" != "-" ]; then
      judged=$((judged + 1))
      verdict=missed
      if ! below "$goal" "$rmed"; then verdict=met; met=$((met + 1)); fi
    fi
    printf '%-11s %5s %8s %6s %6s %6s %7s %-14s %8s %6s %10s %6s %7s %6s %6s %6s\n' "$c" "$n" "$(fmt "$zmed" 3)" \
      "$(fmt "$umed")" "$(fmt "$smed")" "$idle" "$(awk -v k="$mpeak" 'BEGIN { printf "%.1f", k / 1024 }')" \
      "$fastest" "$(fmt "$fastest_s" 3)" "$rmed" "$rspread" "$goal" "$verdict" "$x1" "$(fmt "$cmed" 3)" "$cr"
    unset times
  done
done
echo "zx s, user, sys: zipextract's medians; idle = cores x wall - user - sys (time spent waiting);"
echo "ratio: median over the rounds of zipextract / the round's fastest peer, spread: lowest-highest;"
echo "x 1w: default / --workers 1 in the same round (gate <= 1.1); copy: N cp side by side, the"
echo "physical limit; copy r: copy / fastest peer"
echo "goals met: $met of $judged judged"
echo "peak RSS of zipextract: $(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') MB (goal: <= 16 MiB whatever the archive size)"

# ---- 2. scaling over cores and workers
if [ "$scaling" != 0 ]; then
  echo
  echo "scaling of zipextract (median s): default workers pinned to core 0 and to cores 0,1;"
  echo "speed-up = 1 core / 2 cores; unpinned --workers 1 against the default, gain = workers 1 / default"
  printf '%-12s %9s %9s %9s %11s %9s %7s\n' case "1 core" "2 cores" speed-up "workers 1" default gain
  for c in "${cases[@]}"; do
    [[ " $scaled_cases " == *" $c "* ]] || continue
    archive="$data/${archive_of[$c]}"
    warm=$archive
    read -r one _ < <(repeat taskset -c 0 "$zipextract" extract -d "$out" "$archive")
    read -r two _ < <(repeat taskset -c 0,1 "$zipextract" extract -d "$out" "$archive")
    read -r single _ < <(repeat "$zipextract" extract --workers 1 -d "$out" "$archive")
    read -r default _ < <(repeat "$zipextract" extract -d "$out" "$archive")
    speedup="" gain=""
    [ "$one" != "-" ] && [ "$two" != "-" ] && speedup=$(ratio "$one" "$two")
    [ "$single" != "-" ] && [ "$default" != "-" ] && gain=$(ratio "$single" "$default")
    printf '%-12s %9s %9s %9s %11s %9s %7s\n' "$c" "$(seconds "$one")" "$(seconds "$two")" "$speedup" \
      "$(seconds "$single")" "$(seconds "$default")" "$gain"
  done
  echo "(- when a run failed)"
fi
# ---- 3. re-extraction over the extracted tree
if [ "$reextract" != 0 ]; then
  echo
  echo "re-extraction over the extracted tree (median s, paired): default workers against --workers 1"
  printf '%-12s %-7s %9s %11s %6s\n' case rule default "workers 1" "x 1w"
  for c in "${cases[@]}"; do
    [ "${enc_of[$c]}" = - ] || continue
    archive="$data/${archive_of[$c]}"
    warm=$archive
    rm -rf "$out"
    mkdir -p "$out"
    "$zipextract" extract -d "$out" "$archive" >/dev/null 2>&1 || continue
    for rule in never diff; do
      read -r d s < <(KEEP_OUT=1 repeat_paired "$zipextract extract --overwrite $rule -d $out $archive" \
        "$zipextract extract --workers 1 --overwrite $rule -d $out $archive")
      x=""
      [ "$d" != "-" ] && [ "$s" != "-" ] && x=$(ratio "$d" "$s")
      printf '%-12s %-7s %9s %11s %6s\n' "$c" "$rule" "$(seconds "$d")" "$(seconds "$s")" "$x"
    done
  done
fi
rm -rf "$out"
echo
echo "runs per tool and case: $runs; took $((SECONDS - started)) s"
