#!/usr/bin/env bash
# Runs a Windows program under Wine with a private prefix: ctest's emulator
# for the Windows builds, and the way the scripts start setup.exe.
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-${ZX_WINEPREFIX:-/tmp/zx-wine-$(id -u)}}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
bash "$(dirname "$0")/wine-prefix-setup.sh"
if command -v wine64 >/dev/null 2>&1; then exec wine64 "$@"; fi
if [ -x /usr/lib/wine/wine64 ]; then exec /usr/lib/wine/wine64 "$@"; fi
exec wine "$@"
