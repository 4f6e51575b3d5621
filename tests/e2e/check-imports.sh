#!/usr/bin/env bash
# Every DLL a program of ours imports by name must be one the system loads
# from its own folder whatever the search order: a known DLL (the
# KnownDLLs list of Windows 10 and 11), ntdll, or an API set (resolved by
# the loader's schema, never searched for). Any other one would first be
# looked for beside the program: a bcrypt.dll put beside setup.exe in a
# downloads folder would run, elevated, before any of our code.
#
#   check-imports.sh OBJDUMP PROGRAM.exe...
set -uo pipefail
objdump=$1
shift
known=" advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32 "
status=0
for program in "$@"; do
  names=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
  if [ -z "$names" ]; then
    echo "$program: no import table read" >&2
    status=1
    continue
  fi
  while read -r name; do
    base=$(printf '%s' "$name" | tr '[:upper:]' '[:lower:]')
    base=${base%.dll}
    case "$base" in
      api-ms-win-* | ext-ms-win-*) continue ;;
    esac
    case "$known" in
      *" $base "* | *"
$base "* | *" $base
"*) ;;
      *)
        echo "$(basename "$program") imports $name, which is no known DLL: load it with LOAD_LIBRARY_SEARCH_SYSTEM32" >&2
        status=1
        ;;
    esac
  done <<<"$names"
done
exit $status
