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
# 1. Every tool extracts every archive it can into /dev/shm, RUNS times; the
#    table shows the median wall time, the peak resident memory
#    (/usr/bin/time -v) and each tool's ratio to the fastest peer. Beside
#    zipextract's default workers, the "1 worker" column: zipextract
#    --workers 1, its runs paired with the default's (one after the other),
#    and the default's time over it ("x 1w"; the gate is <= 1.1).
# 2. The goals: zipextract's median time over the reference peer's, the
#    fastest peer.
# 3. Scaling, on deflate, traditional, small100k and traditional-one:
#    zipextract pinned to one core (taskset -c 0) and to two
#    (taskset -c 0,1) with its default workers, the speed-up (one core's
#    time over two cores'), and zipextract unpinned with --workers 1 against
#    its default.
# 4. Re-extraction over the extracted tree (--overwrite never and diff: a
#    reinstallation where most files stay), default workers against
#    --workers 1, paired; the gate is <= 1.1 there too.
#
# usage: bench/extract.sh [ZIPEXTRACT] [RUNS]
#   ZIPEXTRACT  defaults to build/native/bin/zipextract
#   RUNS        runs per tool and case; also from the environment; default 5
# environment:
#   CASES       the cases to run, e.g. CASES="deflate small100k" (default all)
#   PEERS       the peers to run, e.g. PEERS=7zz (default "unzip 7zz bsdtar");
#               a goal whose reference peer did not run is not judged
#   SCALING     0 skips part 3 (default 1)
#   REEXTRACT   0 skips part 4 (default 1)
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
declare -A goal_of=([deflate]=0.4 [stored]=0.6 [traditional]=0.4 [aes256]=0.35 [small100k]=0.7 [traditional-one]=-)
declare -A versus_of=([deflate]=fastest [stored]=fastest [traditional]=fastest [aes256]=fastest [small100k]=fastest
                      [traditional-one]=7zz)
scaled_cases="deflate traditional small100k traditional-one"

for c in "${cases[@]}"; do
  [ -n "${archive_of[$c]:-}" ] || { echo "unknown case '$c' (known: $all_cases)" >&2; exit 2; }
done
for p in "${peers[@]}"; do
  case $p in unzip | 7zz | bsdtar) ;; *) echo "unknown peer '$p' (known: unzip 7zz bsdtar)" >&2; exit 2 ;; esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number, not '$runs'" >&2; exit 2; }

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
measure() {  # command... -> "seconds kilobytes", or "-" when the tool failed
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
  ZIPEXTRACT_PASSWORD="$password" /usr/bin/time -v "$@" >/dev/null 2>"$log" || rc=$?
  # Over an extracted tree, entries kept by the rule count as skipped
  # (zipextract's exit code 1).
  if [ $rc != 0 ] && ! { [ -n "${KEEP_OUT:-}" ] && [ $rc = 1 ]; }; then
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

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'; }

# Two commands run one after the other RUNS times, so that both meet the
# same load of the machine -> "median-1 median-2", or "- -". With KEEP_OUT
# set, the output folder is not emptied between runs (it holds the tree
# extracted once before).
repeat_paired() {  # "command 1" "command 2"
  local a=() b=() r i
  for ((i = 0; i < runs; i++)); do
    # shellcheck disable=SC2086
    r=$(measure $1); [ "$r" = "-" ] && { echo "- -"; return; }; a+=("${r% *}")
    # shellcheck disable=SC2086
    r=$(measure $2); [ "$r" = "-" ] && { echo "- -"; return; }; b+=("${r% *}")
  done
  echo "$(printf '%s\n' "${a[@]}" | median) $(printf '%s\n' "${b[@]}" | median)"
}

repeat() {  # command... -> "median-seconds peak-kilobytes" over RUNS runs, or "- -"
  local times=() peaks=() r i
  for ((i = 0; i < runs; i++)); do
    r=$(measure "$@")
    [ "$r" = "-" ] && { echo "- -"; return; }
    times+=("${r% *}")
    peaks+=("${r#* }")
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

# ---- 1. every tool on every case
declare -A wall=() rss=()   # keyed "case tool"
printf '%-12s %-11s %10s %10s %9s %10s %6s\n' case tool "median s" "peak MB" ratio "1 worker" "x 1w"
for c in "${cases[@]}"; do
  archive="$data/${archive_of[$c]}"
  warm=$archive
  for tool in zipextract "${peers[@]}"; do
    cmd=$(tool_command "$tool" "$archive" "${enc_of[$c]}")
    if [ -z "$cmd" ]; then
      wall["$c $tool"]="-"; rss["$c $tool"]="-"
      continue
    fi
    # shellcheck disable=SC2086
    read -r w m < <(repeat $cmd)
    wall["$c $tool"]=$w; rss["$c $tool"]=$m
    if [ "$tool" = zipextract ]; then
      read -r d1 s1 < <(repeat_paired "$cmd" "${cmd/extract -d/extract --workers 1 -d}")
      wall["$c paired-default"]=$d1; wall["$c paired-1"]=$s1
    fi
  done
  best="-" best_tool="-"
  for tool in "${peers[@]}"; do
    w=${wall["$c $tool"]}
    [ "$w" = "-" ] && continue
    if [ "$best" = "-" ] || below "$w" "$best"; then best=$w best_tool=$tool; fi
  done
  wall["$c fastest"]=$best
  wall["$c fastest-name"]=$best_tool
  for tool in zipextract "${peers[@]}"; do
    w=${wall["$c $tool"]} m=${rss["$c $tool"]}
    mb=$([ "$m" = "-" ] && echo "-" || awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }')
    if [ "$w" = "-" ]; then
      printf '%-12s %-11s %10s %10s %9s\n' "$c" "$tool" "n/a" "$mb" ""
    else
      r=""
      [ "$best" = "-" ] || r=$(ratio "$w" "$best")
      one="" x=""
      if [ "$tool" = zipextract ] && [ "${wall["$c paired-1"]}" != "-" ]; then
        one=$(seconds "${wall["$c paired-1"]}")
        x=$(ratio "${wall["$c paired-default"]}" "${wall["$c paired-1"]}")
      fi
      printf '%-12s %-11s %10.3f %10s %9s %10s %6s\n' "$c" "$tool" "$w" "$mb" "$r" "$one" "$x"
    fi
  done
done
echo "ratio: median time over the fastest peer's; 1 worker: --workers 1, paired with the default"
echo "(whose paired median gives x 1w = default / 1 worker; gate <= 1.1)"
echo

# ---- 2. the goals
echo "goals: zipextract's median time over the reference peer's"
printf '%-12s %10s %-16s %9s %7s %8s  %s\n' case "zipextract" reference "peer s" ratio goal verdict
met=0 judged=0
for c in "${cases[@]}"; do
  [ "${goal_of[$c]}" = - ] && continue
  z=${wall["$c zipextract"]}
  versus=${versus_of[$c]}
  if [ "$versus" = fastest ]; then
    p=${wall["$c fastest"]}
    label="fastest (${wall["$c fastest-name"]})"
  else
    p=${wall["$c $versus"]:--}
    label=$versus
  fi
  if [ "$z" = "-" ] || [ "$p" = "-" ]; then
    printf '%-12s %10s %-16s %9s %7s %8s  %s\n' "$c" "$(seconds "$z")" "$label" "$(seconds "$p")" "" \
      "<= ${goal_of[$c]}" "not judged"
    continue
  fi
  r=$(ratio "$z" "$p")
  judged=$((judged + 1))
  verdict=missed
  if ! below "${goal_of[$c]}" "$r"; then verdict=met; met=$((met + 1)); fi
  printf '%-12s %10.3f %-16s %9.3f %7s %8s  %s\n' "$c" "$z" "$label" "$p" "$r" "<= ${goal_of[$c]}" "$verdict"
done
echo "goals met: $met of $judged judged"
peak=0
for c in "${cases[@]}"; do
  m=${rss["$c zipextract"]}
  [ "$m" != "-" ] && [ "$m" -gt "$peak" ] && peak=$m
done
echo "peak RSS of zipextract: $(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }') MB (goal: <= 16 MB whatever the archive size)"

# ---- 3. scaling over cores and workers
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
    default=${wall["$c zipextract"]}
    speedup="" gain=""
    [ "$one" != "-" ] && [ "$two" != "-" ] && speedup=$(ratio "$one" "$two")
    [ "$single" != "-" ] && [ "$default" != "-" ] && gain=$(ratio "$single" "$default")
    printf '%-12s %9s %9s %9s %11s %9s %7s\n' "$c" "$(seconds "$one")" "$(seconds "$two")" "$speedup" \
      "$(seconds "$single")" "$(seconds "$default")" "$gain"
  done
  echo "(- when a run failed)"
fi
# ---- 4. re-extraction over the extracted tree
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
