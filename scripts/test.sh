#!/usr/bin/env bash
# Builds everything optimised (Release) with -Werror and runs every test, then builds again
# (RelWithDebInfo, -Werror) with AddressSanitizer + UndefinedBehaviorSanitizer and runs the tests
# a second time, then runs every fuzz target briefly.
# --quick: only the first build and run (for development).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup-deps.sh"

jobs="$(nproc 2>/dev/null || sysctl -n hw.ncpu)"
platform=()
if [ "$(uname -s)" = "Darwin" ]; then
  # Homebrew's prefix for the libraries; every window offscreen (the end-to-end tests, which need
  # X11, are not built there).
  platform=(-DCMAKE_PREFIX_PATH="$(brew --prefix)")
  export QT_QPA_PLATFORM=offscreen
fi

# libFuzzer comes with LLVM's clang; Apple's clang has none.
has_libfuzzer() {
  local dir
  dir="$(mktemp -d)"
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$dir/probe.cpp"
  clang++ -fsanitize=fuzzer "$dir/probe.cpp" -o "$dir/probe" >/dev/null 2>&1
  local found=$?
  rm -rf "$dir"
  return "$found"
}

run_suite() {
  local dir="$1"
  local type="$2"
  shift 2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DOLVARO_WERROR=ON "${platform[@]}" "$@" \
    >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600)
}

echo "== Build und Tests =="
run_suite "$root/build" Release
if [ "${1:-}" != "--quick" ]; then
  echo "== Build und Tests mit AddressSanitizer + UndefinedBehaviorSanitizer =="
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan" RelWithDebInfo -DOLVARO_SANITIZE=ON
  if has_libfuzzer; then
    echo "== Fuzzing, ${OLVARO_FUZZ_SECONDS:-20} s je Ziel =="
    "$root/scripts/fuzz.sh" "${OLVARO_FUZZ_SECONDS:-20}"
  else
    echo "== Fuzzing uebersprungen: clang++ ohne libFuzzer (z. B. Apples clang; brew install llvm) =="
  fi
fi
