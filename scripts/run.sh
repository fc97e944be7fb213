#!/usr/bin/env bash
# Builds the launcher and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || sysctl -n hw.ncpu)" --target GetOlvaro olvaro_ui_module
exec "$root/build/GetOlvaro"
