#!/usr/bin/env bash
# Runs a command in a virtual X display of its own: the server picks a free
# display number itself (-displayfd), so that any number of these can start
# at the same moment, which xvfb-run -a cannot promise. The server ends with
# the command; the command's exit code is returned.
#
#   xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
set -uo pipefail
screen=$1
shift
command -v Xvfb >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb >/dev/null
}
fifo=$(mktemp -u "${TMPDIR:-/tmp}/zx-xvfb.XXXXXX")
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
server=$!
display=
read -r -t 30 display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
  kill "$server" 2>/dev/null
  echo "xvfb.sh: the virtual display did not start" >&2
  exit 1
fi
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null' EXIT
DISPLAY=":$display" "$@"
