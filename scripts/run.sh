#!/usr/bin/env bash
# The main job: builds the Windows setup program and the demo product, lays
# out a distribution folder (build/dist) and runs the setup under Wine.
# With a display ($DISPLAY) the wizard appears there for a person to click
# through. Without one, the wizard of that distribution folder is walked
# through in a virtual display as the end-to-end tests do: the product it
# carries is installed, the installed tree, the install record, the
# shortcuts and "InstallPath" are printed, a screenshot of every page lands
# in build/walkthrough/ (the installing page's at its first progress), and
# the exit code is 0 only when the installation is complete.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset win64 >/dev/null
cmake --build build/win64 -j"${JOBS:-2}"
cmake --preset native >/dev/null
cmake --build build/native -j"${JOBS:-2}" --target zipextract
dist=build/dist
bash tools/make-distribution.sh build/win64 build/win64/demo-product 936 1 "$dist"
build/native/bin/zipextract list "$dist/936.dat"
if [ -n "${DISPLAY:-}" ]; then
  export ZX_WINEPREFIX="$(pwd)/build/win64/wineprefix"
  exec scripts/wine-run.sh "$dist/setup.exe"
fi
shots=build/walkthrough
rm -rf "$shots"
status=0
# The walk-through (tests/e2e/walkthrough.cpp) starts the distribution
# folder's own setup; the payloads and product named here only keep the
# script from making the test suites' own.
ZX_E2E_DIST_DIR="$(pwd)/$dist" \
  bash tests/e2e/run-e2e.sh wizard build/win64/walkthrough build/win64/bin/wizard_walkthrough.exe \
  build/win64/bin/setup.exe C.UTF-8 "$(pwd)/build" "$(pwd)/build/win64/demo-product" || status=$?
mkdir -p "$shots"
cp build/win64/walkthrough/screenshots/C.UTF-8-*.png "$shots/" 2>/dev/null || true
echo "screenshots of every page: $shots/"
exit "$status"
