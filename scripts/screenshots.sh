#!/usr/bin/env bash
# Renders the login view and the setup view into docs/screenshot_login.png and
# docs/screenshot_setup.png, on Qt's offscreen platform.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || sysctl -n hw.ncpu)" --target ui_screenshots
mkdir -p "$root/docs"
QT_QPA_PLATFORM=offscreen "$build/tests/ui/ui_screenshots" "$root/docs"
echo "docs/screenshot_login.png, docs/screenshot_setup.png"
