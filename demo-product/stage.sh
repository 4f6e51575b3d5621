#!/usr/bin/env bash
# Lays out the demo product's files as the payload holds them: the two
# programs from a Windows build, the readme and help, and the files that
# exercise the rules of the install record (an empty file, a read-only
# file, sub-folders, folder entries), and a file whose name no ANSI code
# page can spell (Hangul): the record names it with -1 and the uninstaller
# names it as left behind.
# usage: stage.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=${1:?bin dir}
out=${2:?output dir}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
cp -R "$here/files/." "$out/"
cp "$bin/Update.exe" "$bin/UnInstall.exe" "$out/"
mkdir -p "$out/Samples" "$out/Dict"
: > "$out/Samples/empty.txt"
# Large enough for the progress bar to move in steps.
seq -f 'word %g' 1 150000 > "$out/Dict/words.dat"
printf 'licence data of the demo product\r\n' > "$out/Dict/licence.dat"
chmod 444 "$out/Dict/licence.dat"
printf 'read me (Korean name)\r\n' > "$out/Help/읽어보기.txt"
