#!/usr/bin/env bash
# Checks the scripts with shellcheck, builds everything optimised (Release) with -Werror and runs
# every test (among them the stand-in service built against the cpp-httplib releases a Mac gets),
# compiles the whole tree with clang and libc++ as Apple's toolchain does, builds and tests the tree
# once more in a Debian 13 root (the next library generation: Qt 6.8, libcurl 8, cpp-httplib
# 0.18), builds again (RelWithDebInfo, -Werror) with AddressSanitizer + UndefinedBehaviorSanitizer
# and runs the tests a second time, then runs every fuzz target briefly.
# One stage alone:
#   --quick     shellcheck and the first build and run (for development)
#   --libcxx    the compile with clang and libc++
#   --newer     the build and run in the Debian 13 root (scripts/newer-root.sh)
#   --sanitize  the build and run with AddressSanitizer + UndefinedBehaviorSanitizer
#   --fuzz      every fuzz target for OLVARO_FUZZ_SECONDS (20 s)
#   --bench     the benchmark of the timings the user sees, which fails when one is missed (not
#               part of the whole run)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
case "$mode" in
  "" | --quick | --libcxx | --newer | --sanitize | --fuzz | --bench) ;;
  *)
    echo "Aufruf: scripts/test.sh [--quick | --libcxx | --newer | --sanitize | --fuzz | --bench]" >&2
    exit 2
    ;;
esac

newer() {
  echo "== Build und Tests in Debian 13 (Qt 6.8, libcurl 8, cpp-httplib 0.18) =="
  # Inside the root the same command runs its first build and run, in a build tree of its own.
  "$root/scripts/newer-root.sh" /usr/bin/env OLVARO_BUILD_DIR=build-newer "$root/scripts/test.sh" \
    --quick
}
if [ "$mode" = --newer ]; then
  newer
  exit 0
fi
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
  # Twice as many tests as cores: many of them wait out a stand-in's silence or a time limit.
  (cd "$dir" && ctest --output-on-failure -j "$((2 * jobs))" --timeout 600)
}

# Apple's toolchain: clang with libc++. Every object compiles; of the programs only those link whose
# libraries are plain C or pass no standard-library types (Debian builds GoogleTest, its compiled
# cpp-httplib and QByteArray::toStdString against libstdc++): the program and its interface module.
libcxx_build() {
  echo "== clang + libc++ mit -Werror (wie Apples Toolchain) =="
  local dir="$root/build-libcxx"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVARO_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ >/dev/null
  python3 "$root/scripts/compile-objects.py" "$dir" "$jobs"
  cmake --build "$dir" -j "$jobs" --target GetOlvaro olvaro_ui_module
}

sanitized() {
  echo "== Build und Tests mit AddressSanitizer + UndefinedBehaviorSanitizer =="
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan" RelWithDebInfo -DOLVARO_SANITIZE=ON
}

fuzzing() {
  if has_libfuzzer; then
    echo "== Fuzzing, ${OLVARO_FUZZ_SECONDS:-20} s je Ziel =="
    "$root/scripts/fuzz.sh" "${OLVARO_FUZZ_SECONDS:-20}"
  else
    echo "== Fuzzing uebersprungen: clang++ ohne libFuzzer (z. B. Apples clang; brew install llvm) =="
  fi
}

# The setup window's end after its final text and the orb's pace, each against a bare Qt timer of
# the same length measured in the same run.
timings() {
  local dir="$root/build-bench"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOLVARO_TESTS=ON "${platform[@]}" \
    >/dev/null
  cmake --build "$dir" -j "$jobs" --target ui_timings
  echo "== Zeiten, die man sieht: Ende des Setup-Fensters nach dem letzten Text, Takt des Orbs =="
  "$dir/bench/ui_timings"
}

case "$mode" in
  --libcxx)
    libcxx_build
    exit 0
    ;;
  --sanitize)
    sanitized
    exit 0
    ;;
  --fuzz)
    fuzzing
    exit 0
    ;;
  --bench)
    timings
    exit 0
    ;;
esac

echo "== shellcheck =="
shellcheck "$root"/scripts/*.sh "$root/.ci/run"
echo "== Build und Tests =="
run_suite "$root/${OLVARO_BUILD_DIR:-build}" Release
if [ "$mode" != "--quick" ]; then
  if [ "$(uname -s)" = "Linux" ]; then
    libcxx_build
    newer
  fi
  sanitized
  fuzzing
fi
