#!/usr/bin/env bash
# The further compression methods through zipextract: archives made by 7zz,
# zip, Python's zipfile and by hand from zstd frames (tests/fixtures/
# gen-methods.sh), plain and encrypted, extracted on one thread and on
# three and compared with the tree they were made from; each method's data
# damaged in two ways; and, where this build lacks a method, its message.
#
# usage: methods.sh FIXTURES_DIR "AVAILABLE METHOD NUMBERS" ZIPEXTRACT [RUNNER...]
set -uo pipefail
fixtures=${1:?fixtures folder}/methods
available=" $2 "
shift 2
prog=("$@")
[ -e "$fixtures/done" ] || { echo "fixtures missing: skipped"; exit 77; }
tree=$fixtures/tree
password=$(cat "$fixtures/password")

windows=0
for a in "${prog[@]}"; do case "$a" in *.exe) windows=1 ;; esac; done
winpath() { if [ "$windows" = 1 ]; then echo "Z:${1//\//\\}"; else echo "$1"; fi; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  sed 's/^/    /' "$work/err.txt" | tail -6
  failures=$((failures + 1))
}

declare -A name_of=([12]=BZip2 [14]=LZMA [93]=Zstandard [95]=XZ [98]=PPMd)
method_of() {  # archive file name -> method number
  case "$1" in
    *BZip2* | *bzip2*) echo 12 ;; *LZMA* | *lzma*) echo 14 ;; *XZ*) echo 95 ;; *PPMd* | ppmd*) echo 98 ;; zstd*) echo 93 ;;
  esac
}
has() { [[ "$available" == *" $1 "* ]]; }

# Extracts $1 into $work/out with the given options; exit code in $status.
extract() {
  local archive=$1
  shift
  rm -rf "$work/out"
  mkdir -p "$work/out"
  ZIPEXTRACT_PASSWORD=$password "${prog[@]}" extract -d "$(winpath "$work/out")" "$@" "$(winpath "$archive")" \
    </dev/null >/dev/null 2>"$work/err.txt"
  status=$?
  sed -i 's/\r$//' "$work/err.txt"
}
# True when every file in $work/out is the tree's, and the tree's files
# (the non-empty ones for the hand-made archives, which hold only those)
# are all there, save those named in $1 (a pattern).
same_as_tree() {
  local missing=${1:-} f
  local expect=$work/expect.txt got=$work/got.txt
  (cd "$tree" && find . -type f $([ "$zstd" = 1 ] && echo -size +0) | sort) | grep -v -x -e "${missing:-^$}" >"$expect"
  (cd "$work/out" && find . -type f | sort) >"$got"
  cmp -s "$expect" "$got" || { diff "$expect" "$got" | head -5 >>"$work/err.txt"; return 1; }
  while read -r f; do cmp -s "$tree/$f" "$work/out/$f" || { echo "differs: $f" >>"$work/err.txt"; return 1; }; done <"$got"
}

archives=()
for a in "$fixtures"/*.zip; do
  case "$(basename "$a")" in zstd-frames.zip | ppmd-text.zip) continue ;; esac
  archives+=("$a")
done
# Under Wine one archive of each method, without the threads' second run.
if [ "$windows" = 1 ]; then
  archives=("$fixtures/7zz-BZip2-aes.zip" "$fixtures/7zz-LZMA.zip" "$fixtures/7zz-XZ-zipcrypto.zip"
            "$fixtures/7zz-PPMd-aes.zip" "$fixtures/ppmdbig-cutoff-o16-1m.zip" "$fixtures/ppmdbig-restart-o4-1m.zip"
            "$fixtures/zstd-aes.zip")
fi

for a in "${archives[@]}"; do
  base=$(basename "$a")
  m=$(method_of "$base")
  tree=$fixtures/tree
  case "$base" in ppmdbig-*) tree=$fixtures/ppmd-tree ;; esac
  zstd=0
  case "$base" in zstd*) zstd=1 ;; esac
  if has "$m"; then
    for workers in 1 3; do
      [ "$windows" = 1 ] && [ "$workers" = 3 ] && continue
      # The models of PPMd's orders and sizes on one thread only: the
      # threads' part is the same for every model.
      case "$base" in 7zz-PPMd-o* | ppmdbig-*) [ "$workers" = 3 ] && continue ;; esac
      extract "$a" --workers "$workers"
      { [ "$status" = 0 ] && same_as_tree; } || fail "$base (--workers $workers): exit $status"
    done
  else
    # Every entry of the method says so; the others come out.
    extract "$a"
    text="compression method $m (${name_of[$m]}) is not available in this build"
    if [ "$status" != 2 ] || ! grep -q ": $text" "$work/err.txt" ||
      grep -v -e "$text" -e ' extracted, ' "$work/err.txt" | grep -q .; then
      fail "$base: the method's message"
    fi
    case "$base" in
      # (every entry of these is of the method)
      ppmdbig-* | zstd*) ;;
      *) [ -s "$work/out/one.txt" ] || fail "$base: the stored entries were not extracted" ;;
    esac
  fi
done

# Damaged data: text.txt fails, naming its method; everything else comes out.
if [ "$windows" = 0 ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  for a in 7zz-BZip2.zip 7zz-LZMA.zip 7zz-XZ.zip 7zz-PPMd.zip zstd.zip zip-bzip2.zip py-lzma.zip 7zz-XZ-aes.zip \
           zstd-zipcrypto.zip; do
    m=$(method_of "$a")
    has "$m" || continue
    zstd=0
    case "$a" in zstd*) zstd=1 ;; esac
    for mode in flip cut; do
      python3 "$here/damage_entry.py" "$fixtures/$a" "$work/damaged.zip" text.txt "$mode" || exit 1
      for workers in 1 3; do
        extract "$work/damaged.zip" --workers "$workers"
        if [ "$status" != 2 ] || ! grep -q "^zipextract: text.txt: .*: the ${name_of[$m]} data is damaged$" "$work/err.txt" ||
          ! same_as_tree ./text.txt; then
          case "$a" in
            # Encrypted: a bad result is the password's, as with every method.
            *-aes.zip | *zipcrypto.zip) grep -q "^zipextract: text.txt: bad password$" "$work/err.txt" && same_as_tree ./text.txt &&
                                          continue ;;
          esac
          fail "$a damaged ($mode, --workers $workers): exit $status"
        fi
      done
    done
  done
  # Several Zstandard frames in one entry, a skippable one among them.
  extract "$fixtures/zstd-frames.zip"
  { [ "$status" = 0 ] && cmp -s "$work/out/two-frames.txt" "$fixtures/frames/two-frames.txt"; } ||
    fail "zstd-frames.zip: exit $status"
fi

[ "$failures" = 0 ] && echo "all method checks passed" && exit 0
echo "$failures failures"
exit 1
