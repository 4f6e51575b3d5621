# What the command-line tests of zipextract share; sourced once `prog`
# names the program.
#
#   need TOOL...          skips the whole test (exit 77) when a tool is missing
#   start_work [CLEANUP]  makes and enters $work, removed at exit (after the
#                         shell command CLEANUP, when given)
#   run ARGS...           runs zipextract with an empty stdin: $work/out.txt,
#                         $work/err.txt, its exit code in $status, its
#                         arguments in $label
#   check WHAT CMD...     counts a failure, with the tail of stderr, when CMD fails
#   has_line TEXT, has_start TEXT, last_line TEXT   about $work/err.txt
#   no_temporary DIR      no name of the extraction's temporary pattern below DIR
need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
  done
}
start_work() {
  work=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "${1:+$1; }rm -rf \"\$work\"" EXIT
  cd "$work" || exit 1
}
failures=0
status=0
label=
run() {
  label="$*"
  "$prog" "$@" </dev/null >"$work/out.txt" 2>"$work/err.txt"
  status=$?
}
check() {  # description, condition...
  local what=$1
  shift
  if "$@"; then :; else
    echo "FAIL: $what${label:+ ($label)}"
    echo "  exit $status; stderr:"
    sed 's/^/    /' "$work/err.txt" | tail -8
    failures=$((failures + 1))
  fi
}
has_line() { grep -qxF -- "$1" "$work/err.txt"; }
has_start() { grep -q "^$(printf '%s' "$1" | sed 's/[][\.*^$]/\\&/g')" "$work/err.txt"; }
last_line() { [ "$(tail -n 1 "$work/err.txt")" = "$1" ]; }
no_temporary() { [ -z "$(find "$1" -name '.zx*' 2>/dev/null)" ]; }
