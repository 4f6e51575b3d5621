#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine, as root.
# Only missing packages are fetched, so a second run costs a few seconds.
set -euo pipefail
packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev
  zlib1g-dev libssl-dev googletest libgtest-dev
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine64 xvfb xauth x11-utils xdotool imagemagick locales fonts-wqy-microhei
  libbz2-dev liblzma-dev libzstd-dev zstd
  zip unzip 7zip libarchive-tools python3 hyperfine time openssl osslsigncode
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The wizard's tests start it under three system code pages, from UTF-8
# locales so that any Unicode file name can exist on disk.
gen_locale() {
  locale -a 2>/dev/null | grep -qi "^$1$" && return 0
  localedef -i "$2" -f "$3" "$1" >/dev/null 2>&1 || true
}
gen_locale zh_CN.utf8 zh_CN UTF-8
gen_locale zh_TW.utf8 zh_TW UTF-8
