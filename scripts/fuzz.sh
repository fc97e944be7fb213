#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer + UndefinedBehaviorSanitizer and
# runs each one for the given time on a scratch copy of its seeds in fuzz/corpus/NAME, so the
# committed seeds stay small. Prints the executions per target; a finding fails the run.
# Usage: scripts/fuzz.sh [seconds-per-target] [NAME...]   (default: 60 s, every target)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
"$root/scripts/setup-deps.sh"

build="$root/build-fuzz"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do names+=("$(basename "$dir")"); done
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DOLVARO_FUZZ=ON -DOLVARO_TESTS=OFF >/dev/null
cmake --build "$build" --target "${names[@]/#/fuzz_}"

export ASAN_OPTIONS="abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
failed=0
for name in "${names[@]}"; do
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  log="$build/logs/$name.log"
  rm -rf "$corpus" "$findings"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  cp -R "$root/fuzz/corpus/$name/." "$corpus/"
  options=()
  # The stand-in service's threads allocate while an input runs, which would make libFuzzer scan
  # for leaks after nearly every input.
  [ "$name" = answers ] && options+=(-detect_leaks=0)
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$findings/" "${options[@]}" "$corpus" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: //p' "$log")"
    printf '%-12s %12s executions in %s s\n' "$name" "$runs" "$seconds"
  else
    echo "$name: Fund, siehe $log und $findings" >&2
    tail -n 60 "$log" >&2
    failed=1
  fi
done
exit "$failed"
