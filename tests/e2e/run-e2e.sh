#!/usr/bin/env bash
# Runs the Windows end-to-end tests under Wine, headless and bounded in time.
#
#   run-e2e.sh wizard  WORK DRIVER.exe SETUP.exe LOCALE [PAYLOADS PRODUCT]
#
# DRIVER.exe works the wizard: the suites (wizard_e2e_driver), the main
# job's walk-through (wizard_walkthrough) or the installation benchmark's
# program (wizard_timed_install); the script answers what they ask on
# their output (screenshots, signatures, links).
#   run-e2e.sh helpers WORK TESTS.exe
#   run-e2e.sh dpi     WORK DRIVER.exe SETUP.exe DPI [LOCALE]
#
# The dpi run starts the wizard at 96 DPI and at DPI, on a screen of
# 1920 x 1200, in a prefix of its own (its display settings change there).
#
# The wizard's payloads are made here from the demo product, unless the
# caller brings its own: PAYLOADS, a folder of payload folders (each holding
# its 936.dat), and PRODUCT, the files they install (the installation
# benchmark does so).
#
# WORK (under the build folder) holds the private Wine prefix and the
# screenshots. Each run starts its own virtual X display; the prefix runs
# every program in a Wine virtual desktop, so window frames are drawn and
# positions are honoured without a window manager.
set -uo pipefail

mode=$1
work=$2
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ -z "${ZX_E2E_IN_XVFB:-}" ]; then
  # Fetch what the run needs on a fresh machine.
  need=()
  command -v Xvfb >/dev/null || need+=(xvfb)
  command -v import >/dev/null || need+=(imagemagick)
  command -v localedef >/dev/null || need+=(locales)
  [ -f /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] || need+=(fonts-wqy-microhei)
  if [ ${#need[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq && \
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
  export ZX_E2E_IN_XVFB=1
  # ZX_E2E_BUDGET: the seconds the whole run may take.
  screen=1024x768
  [ "$mode" = dpi ] && screen=1920x1200
  exec timeout -k 10 "${ZX_E2E_BUDGET:-560}" flock "$work/prefix.lock" \
    bash "$(dirname "$0")/../../scripts/xvfb.sh" "${screen}x24" bash "$0" "$@"
fi

export WINEPREFIX="$work/wineprefix"
if [ "$mode" = dpi ]; then
  export WINEPREFIX="$work/wineprefix-dpi" ZX_WINE_DESKTOP=1920x1200
fi
# Wine maps the desktop and document folders to the user's home: the tests
# get a private one, so no shortcut lands in the real home.
export HOME="$work/home"
mkdir -p "$HOME"
export WINEDEBUG=-all
# Wine's menu builder reads every new shortcut in a process of its own,
# holding the file for a moment: the tests do without it.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=wine64
command -v wine64 >/dev/null || wine=/usr/lib/wine/wine64
wineserver=wineserver
command -v wineserver >/dev/null || wineserver=/usr/lib/wine/wineserver
trap '$wineserver -k >/dev/null 2>&1' EXIT

# Windows path of a Unix file: the prefix maps / as drive Z:.
winpath() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

bash "$(dirname "$0")/../../scripts/wine-prefix-setup.sh"
# A prefix made elsewhere may still link its shell folders to another home.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then rm -f "$link" && mkdir -p "$link"; fi
done

# The driver laid out the distribution folder SCRATCH/NAME: signed for the
# setup of BUILD as a vendor signs a folder edited by hand, then answered.
sign_distribution() {  # BUILD SCRATCH NAME
  bash "$(dirname "$0")/../../tools/sign-distribution.sh" "$1" "$2/$3" >/dev/null || echo "signing $3 failed"
  touch "$2/sign-$3.done"
}

case "$mode" in
  helpers)
    tests=$3
    rm -rf "$WINEPREFIX/drive_c/e2e/helpers"
    mkdir -p "$WINEPREFIX/drive_c/e2e/helpers"
    ZX_E2E_WORK='C:\e2e\helpers' LC_ALL=C.UTF-8 $wine "$(winpath "$tests")"
    exit $?
    ;;
  wizard)
    driver=$3
    setup=$4
    locale=$5
    case "$locale" in
      zh_CN.*) lang=1 ;;
      zh_TW.*) lang=2 ;;
      *) lang=3 ;;
    esac
    # The code pages come from the locale (936, 950, 1252; in a UTF-8
    # locale any Unicode name can exist on disk): make the Chinese ones if
    # missing.
    locale -a 2>/dev/null | grep -qi '^zh_CN.utf-*8$' || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 >/dev/null 2>&1
    locale -a 2>/dev/null | grep -qi '^zh_TW.utf-*8$' || localedef -i zh_TW -f UTF-8 zh_TW.UTF-8 >/dev/null 2>&1

    scratch="$WINEPREFIX/drive_c/e2e/$locale"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    # An installation folder where a link stands on an entry's path.
    mkdir -p "$scratch/link-target" "$scratch/link-on-path"
    ln -s "$scratch/link-target" "$scratch/link-on-path/Dict"
    shots="${ZX_E2E_SHOTS_DIR:-$work/screenshots}"
    mkdir -p "$shots"
    rm -f "$shots/$locale"-*.png

    build=$(cd "$(dirname "$setup")/.." && pwd)
    if [ $# -ge 7 ]; then
      payloads=$(cd "$6" && pwd)
      product=$(cd "$7" && pwd)
    else
      # The payloads the installation tests install: the demo product under
      # the build's password, and under another one.
      product="$build/demo-product"
      payloads="$work/payloads-$locale"
      rm -rf "$payloads"
      bash "$(dirname "$0")/../../tools/make-distribution.sh" "$build" "$product" 936 1 \
        "$payloads/good" >/dev/null || exit 1
      # A payload large enough to be cancelled in the middle of its file.
      # Its product is made once for the suites that share ZX_E2E_SHARED.
      large="${ZX_E2E_SHARED:-$work}/large-product"
      mkdir -p "$large"
      flock "$large.lock" bash -c '[ -s "$1/big.bin" ] ||
        { head -c 268435456 /dev/urandom >"$1/big.part" && mv "$1/big.part" "$1/big.bin"; }' _ "$large" || exit 1
      bash "$(dirname "$0")/../../tools/make-distribution.sh" "$build" "$large" 936 1 \
        "$payloads/large" >/dev/null || exit 1
      # The product with a large file among its files: a reinstallation
      # cancelled while that file is written.
      mkdir -p "$work/reinstall-product"
      cp -a "$product/." "$work/reinstall-product/"
      ln -f "$large/big.bin" "$work/reinstall-product/M-big.bin"
      bash "$(dirname "$0")/../../tools/make-distribution.sh" "$build" "$work/reinstall-product" 936 1 \
        "$payloads/reinstall" >/dev/null || exit 1
      mkdir -p "$payloads/wrong-password"
      (cd "$product" && printf 'Wrong1\nWrong1\n' |
        7zz a -tzip -mem=ZipCrypto -p -bso0 -bsp0 "$payloads/wrong-password/936.dat" . >/dev/null) || exit 1
      # What an attacker puts in the signed payload's place: the product and
      # a file of its own, under the build's password.
      rm -rf "$work/other-product"
      cp -a "$product/." "$work/other-product/"
      printf 'planted\r\n' >"$work/other-product/Planted.txt"
      password=$(sed -n 's/^SETUP_ARCHIVE_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")
      mkdir -p "$payloads/other"
      (cd "$work/other-product" && printf '%s\n%s\n' "$password" "$password" |
        7zz a -tzip -mem=ZipCrypto -p -bso0 -bsp0 "$payloads/other/936.dat" . >/dev/null) || exit 1
    fi

    # A folder outside, which a link takes the place of a folder the run made
    # while the run goes on ("@@SWAP" below); it holds names the run wrote
    # there.
    mkdir -p "$scratch/swap-outside"
    for f in "$product/Dict/"*; do printf 'outside\n' >"$scratch/swap-outside/$(basename "$f")"; done

    export ZX_E2E_SETUP ZX_E2E_LANG ZX_E2E_WORK ZX_E2E_SHOTS ZX_E2E_PAYLOADS ZX_E2E_PRODUCT
    # ZX_E2E_DIST_DIR: a distribution folder to start the setup from where
    # it lies (the main job's).
    if [ -n "${ZX_E2E_DIST_DIR:-}" ]; then
      ZX_E2E_DIST=$(winpath "$ZX_E2E_DIST_DIR")
      export ZX_E2E_DIST
    fi
    ZX_E2E_PAYLOADS=$(winpath "$payloads")
    ZX_E2E_PRODUCT=$(winpath "$product")
    ZX_E2E_SETUP=$(winpath "$setup")
    ZX_E2E_LANG=$lang
    ZX_E2E_WORK="C:\\e2e\\$locale"
    ZX_E2E_SHOTS=1
    # The driver asks for each screenshot on its output and waits for the
    # answer file.
    # ZX_E2E_FILTER picks tests of the suites (--gtest_filter).
    LC_ALL=$locale $wine "$(winpath "$driver")" ${ZX_E2E_FILTER:+--gtest_filter="$ZX_E2E_FILTER"} | while IFS= read -r line; do
      line=${line%$'\r'}
      case "$line" in
        "@@SHOT "*)
          name=${line#@@SHOT }
          import -window root "$shots/$locale-$name.png" 2>/dev/null
          touch "$scratch/shot-$name.done"
          ;;
        "@@SIGN "*) sign_distribution "$build" "$scratch" "${line#@@SIGN }" ;;
        "@@TAKE-OVER "*)
          # "@@TAKE-OVER FROM TO": FROM (below the payloads) renamed over TO
          # (below the work folder), as a Linux program may do whoever holds
          # TO open.
          read -r from to <<<"${line#@@TAKE-OVER }"
          cp "$payloads/$from" "$scratch/$to.new" && mv -f "$scratch/$to.new" "$scratch/$to"
          touch "$scratch/take-over.done"
          ;;
        "@@SWAP "*)
          # Wine moves a link's target, not the link: the swap is made here.
          rel=${line#@@SWAP }
          rel=${rel//\\//}
          mv "$scratch/$rel" "$scratch/swapped-away" && ln -s "$scratch/swap-outside" "$scratch/$rel"
          touch "$scratch/swap.done"
          ;;
        "@@LINK "*)
          # A link planted at a name (both paths below C:), or taken away.
          spec=${line#@@LINK }
          name=${spec%% -> *}
          name=$WINEPREFIX/drive_c/${name//\\//}
          rm -f "$name"
          if [ "$spec" != "${spec%% -> *}" ]; then
            target=${spec#* -> }
            ln -s "$WINEPREFIX/drive_c/${target//\\//}" "$name"
          fi
          touch "$scratch/link.done"
          ;;
        *) printf '%s\n' "$line" ;;
      esac
    done
    status=${PIPESTATUS[0]}
    echo "screenshots: $shots/$locale-*.png"
    # ZX_E2E_TIDY: a run that passed leaves only its screenshots and its
    # prefix (the installations and payloads take a gigabyte and more).
    if [ "$status" = 0 ] && [ -n "${ZX_E2E_TIDY:-}" ]; then
      rm -rf "$scratch"
      [ $# -ge 7 ] || rm -rf "$payloads"
    fi
    exit "$status"
    ;;
  dpi)
    driver=$3
    setup=$4
    build=$(cd "$(dirname "$setup")/.." && pwd)
    scratch="$WINEPREFIX/drive_c/e2e/dpi"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    shots="${ZX_E2E_SHOTS_DIR:-$work/screenshots}"
    mkdir -p "$shots"
    rm -f "$shots"/dpi-*.png
    export ZX_E2E_SETUP ZX_E2E_LANG ZX_E2E_WORK ZX_E2E_SHOTS ZX_E2E_DPI
    ZX_E2E_SETUP=$(winpath "$setup")
    locale=${6:-C.UTF-8}
    case "$locale" in
      zh_CN.*) ZX_E2E_LANG=1 ;;
      zh_TW.*) ZX_E2E_LANG=2 ;;
      *) ZX_E2E_LANG=3 ;;
    esac
    case "$locale" in
      zh_*) locale -a 2>/dev/null | grep -qi "^${locale%%.*}.utf-*8$" ||
        localedef -i "${locale%%.*}" -f UTF-8 "$locale" >/dev/null 2>&1 ;;
    esac
    ZX_E2E_WORK='C:\e2e\dpi'
    ZX_E2E_SHOTS=1
    ZX_E2E_DPI=$5
    LC_ALL=$locale $wine "$(winpath "$driver")" --gtest_filter='DisplayScale.*:TextLayout.*' | while IFS= read -r line; do
      line=${line%$'\r'}
      case "$line" in
        "@@SIGN "*) sign_distribution "$build" "$scratch" "${line#@@SIGN }" ;;
        "@@SHOT "*)
          name=${line#@@SHOT }
          import -window root "$shots/dpi-$name.png" 2>/dev/null
          touch "$scratch/shot-$name.done"
          ;;
        *) printf '%s\n' "$line" ;;
      esac
    done
    status=${PIPESTATUS[0]}
    echo "screenshots: $shots/dpi-*.png"
    exit "$status"
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
