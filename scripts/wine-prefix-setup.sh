#!/usr/bin/env bash
# Makes a fresh Wine prefix ready for the wizard, once: the designed Chinese
# fonts map to a font with Chinese and Latin characters, and programs run in
# a Wine virtual desktop, so window frames are drawn and positions honoured
# without a window manager.
# usage: wine-prefix-setup.sh  (WINEPREFIX set by the caller; ZX_WINE_DESKTOP,
# the desktop's size, 1024x768 unless given; ZX_WINE_TEMPLATE, a folder where
# a prefix is made once per desktop size and copied from then on: a copy
# takes a fraction of a second, a new prefix about ten)
set -uo pipefail
: "${WINEPREFIX:?}"
[ -f "$WINEPREFIX/.zx-ready" ] && exit 0
if [ -n "${ZX_WINE_TEMPLATE:-}" ]; then
  template="$ZX_WINE_TEMPLATE-${ZX_WINE_DESKTOP:-1024x768}"
  mkdir -p "$(dirname "$template")"
  # One maker at a time; the others wait for it and copy.
  WINEPREFIX="$template" ZX_WINE_TEMPLATE= flock "$template.lock" bash "$0" || exit 1
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  # The system's own DLLs (nine tenths of a prefix) are never written to:
  # they are shared as hard links where the volume allows; the rest is a
  # copy of its own.
  shared=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)
  tar -C "$template" "${shared[@]/#/--exclude=./}" -cf - . | tar -C "$WINEPREFIX" -xf - || {
    echo "wine-prefix-setup.sh: could not copy $template" >&2
    exit 1
  }
  for d in "${shared[@]}"; do
    [ -d "$template/$d" ] || continue
    cp -al "$template/$d" "$WINEPREFIX/$d" 2>/dev/null || { rm -rf "${WINEPREFIX:?}/$d"; cp -a "$template/$d" "$WINEPREFIX/$d"; } || exit 1
  done
  exit 0
fi
wine=wine64
command -v wine64 >/dev/null || wine=/usr/lib/wine/wine64
wineserver=wineserver
command -v wineserver >/dev/null || wineserver=/usr/lib/wine/wineserver
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
LC_ALL=C WINEDEBUG=-all $wine wineboot -i >/dev/null 2>&1
$wineserver -w
reg="$WINEPREFIX/drive_c/zx-fonts.reg"
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n'
  printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
  for face in 宋体 黑体 华文行楷 SimSun SimHei; do printf '"%s"="WenQuanYi Micro Hei"\r\n' "$face"; done
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n'
  printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="%s"\r\n' "${ZX_WINE_DESKTOP:-1024x768}"
} | iconv -f UTF-8 -t UTF-16 >"$reg"
LC_ALL=C WINEDEBUG=-all $wine regedit /S 'C:\zx-fonts.reg' >/dev/null 2>&1
$wineserver -w
touch "$WINEPREFIX/.zx-ready"
