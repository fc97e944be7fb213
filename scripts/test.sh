#!/usr/bin/env bash
# Builds everything with -Werror and runs every test, then builds again with AddressSanitizer +
# UndefinedBehaviorSanitizer and runs the tests a second time, then runs every fuzz target briefly.
# --quick: only the first build and run (for development).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"

jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu)"

run_suite() {
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVARO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== Build und Tests =="
run_suite "$root/build"
if [ "${1:-}" != "--quick" ]; then
  echo "== Build und Tests mit AddressSanitizer + UndefinedBehaviorSanitizer =="
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan" -DOLVARO_SANITIZE=ON
  echo "== Fuzzing, ${OLVARO_FUZZ_SECONDS:-20} s je Ziel =="
  "$root/scripts/fuzz.sh" "${OLVARO_FUZZ_SECONDS:-20}"
fi
