#!/usr/bin/env bash
# Renders the login view, the setup view and two dialogs in the macOS layout into docs/, on Qt's
# offscreen platform: at the Mac's sizes (72 dots per inch, one point one pixel), once more at
# twice the pixels as on a Retina screen (names ending in @2x), and at X11's 96 per inch (_96dpi).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || sysctl -n hw.ncpu)" --target ui_screenshots
mkdir -p "$root/docs"

# A 1440 x 900 screen (in points) at the given dots per inch and device pixel ratio.
screen() {
  local config="$build/screenshot_screen_$1dpi_$2x.json"
  printf '{"windowFrameMargins": false, "screens": [{"name": "screen", "x": 0, "y": 0, "width": %d, "height": %d, "logicalDpi": %d, "logicalBaseDpi": %d, "dpr": 1}]}\n' \
    $((1440 * $2)) $((900 * $2)) "$1" "$1" >"$config"
  echo "offscreen:configfile=$config"
}

QT_QPA_PLATFORM="$(screen 72 1)" "$build/tests/ui/ui_screenshots" "$root/docs"
QT_QPA_PLATFORM="$(screen 72 2)" QT_SCALE_FACTOR=2 "$build/tests/ui/ui_screenshots" "$root/docs" @2x
QT_QPA_PLATFORM="$(screen 96 1)" "$build/tests/ui/ui_screenshots" "$root/docs" _96dpi
ls "$root"/docs/screenshot_*.png
