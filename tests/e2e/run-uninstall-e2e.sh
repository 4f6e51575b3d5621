#!/usr/bin/env bash
# The uninstaller's end-to-end tests under Wine: the wizard run of
# run-e2e.sh with the uninstaller's driver, in a time zone with daylight
# saving (so the record's times can be shifted as a change of season shifts
# them), and with a link to plant on the uninstaller's way.
#
#   run-uninstall-e2e.sh WORK DRIVER.exe SETUP.exe LOCALE
#
# A program under Wine cannot make a link (MakeSymbolicLinkW does
# nothing there, and MoveFileW moves what a link leads to), so the link is
# made here, on the Unix side, when the driver asks for it: once the file
# plant-link.request appears in the driver's scratch folder, the installed
# folder "linked" gets its Dict moved aside and a link in its place to
# WORK/links/LOCALE/outside, which holds files named like the product's;
# plant-link.done answers.
set -uo pipefail
work=$1
driver=$2
setup=$3
locale=$4
mkdir -p "$work"
work=$(cd "$work" && pwd)
links="$work/links/$locale"
rm -rf "$links"
mkdir -p "$links/outside"
printf 'not the product'"'"'s\n' >"$links/outside/words.dat"
printf 'not the product'"'"'s either\n' >"$links/outside/licence.dat"
p=$(readlink -f "$links")
export ZX_E2E_LINKS="Z:${p//\//\\}"
scratch="$work/wineprefix/drive_c/e2e/$locale"
(
  deadline=$((SECONDS + ${ZX_E2E_BUDGET:-560}))
  while [ $SECONDS -lt $deadline ]; do
    if [ -f "$scratch/plant-link.request" ]; then
      rm -f "$scratch/plant-link.request"
      mv "$scratch/linked/Dict" "$scratch/linked/Dict.real" && ln -s "$links/outside" "$scratch/linked/Dict"
      touch "$scratch/plant-link.done"
      exit 0
    fi
    sleep 0.2
  done
) </dev/null >/dev/null 2>&1 &
# Only the demo product's payload is needed here (not the wizard tests'
# large and wrong-password ones).
build=$(cd "$(dirname "$setup")/.." && pwd)
payloads="$work/uninstall-payloads"
rm -rf "$payloads"
bash "$(dirname "$0")/../../tools/make-distribution.sh" "$build" "$build/demo-product" 936 1 "$payloads/good" \
  >/dev/null || exit 1
export TZ=Europe/Berlin
exec bash "$(dirname "$0")/run-e2e.sh" wizard "$work" "$driver" "$setup" "$locale" "$payloads" "$build/demo-product"
