#!/usr/bin/env bash
# The main job: builds the Windows setup program and the payload, lays out a
# distribution folder and starts the wizard under Wine. With a display
# ($DISPLAY) the window appears there; without one it runs in a virtual X
# display and a screenshot of the first page is saved under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset win64 >/dev/null
cmake --build build/win64 -j"${JOBS:-2}"
cmake --preset native >/dev/null
cmake --build build/native -j"${JOBS:-2}" --target zipextract
dist=build/dist
bash tools/make-distribution.sh build/win64 "$dist"
echo "distribution folder: $dist"
build/native/bin/zipextract list "$dist/936.dat"
export ZX_WINEPREFIX="$(pwd)/build/win64/wineprefix"
if [ -n "${DISPLAY:-}" ]; then
  exec scripts/wine-run.sh "$dist/setup.exe"
fi
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  WINEPREFIX=$ZX_WINEPREFIX bash scripts/wine-prefix-setup.sh
  scripts/wine-run.sh "$1/setup.exe" & pid=$!
  # The wizard draws inside a Wine virtual desktop; wait for it to appear.
  for _ in $(seq 60); do xdotool search --name "Wine desktop" >/dev/null 2>&1 && break; sleep 1; done
  sleep 5
  import -window root build/wizard-first-page.png && echo "screenshot: build/wizard-first-page.png"
  kill $pid 2>/dev/null; wineserver -k 2>/dev/null || true' _ "$dist"
