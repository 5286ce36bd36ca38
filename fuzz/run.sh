#!/usr/bin/env bash
# Builds the fuzz targets with clang into BUILD_DIR, replays the regression inputs of
# fuzz/regressions/<target>/, then runs each target for SECONDS seconds from its seed
# corpus (fuzz/corpus/<target>/; what the fuzzer adds goes to BUILD_DIR/corpus/).
# A crash input lands in BUILD_DIR/artifacts/<target>/; keep it as a regression case by
# copying it into fuzz/regressions/<target>/.
#
#   fuzz/run.sh [BUILD_DIR] [SECONDS] [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${3:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The targets make their private directories under TMPDIR; leftovers of a crash stay
# in the build directory.
export TMPDIR="$build/tmp"
mkdir -p "$TMPDIR"

# Input size bound of each target (bytes).
declare -A max_len=([cmdline]=4096 [textread]=16384 [codec]=8192 [wholerun]=16384)
targets=(cmdline textread codec wholerun)

# Each regression input runs in a process of its own, as the first input there.
failed=()
for t in "${targets[@]}"; do
  regressions=("$root/fuzz/regressions/$t"/*)
  [ -e "${regressions[0]}" ] || continue
  echo "=== fuzz_$t: ${#regressions[@]} regression input(s)"
  for input in "${regressions[@]}"; do
    if ! "$build/fuzz_$t" -detect_leaks=0 "$input" >"$build/$t.regressions.log" 2>&1; then
      tail -40 "$build/$t.regressions.log"
      failed+=("$t ($(basename "$input"))")
    fi
  done
done

for t in "${targets[@]}"; do
  echo "=== fuzz_$t: ${seconds} s"
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  if "$build/fuzz_$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=20 \
      -detect_leaks=0 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
      "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$build/$t.log" 2>&1; then
    grep -E "^stat::(number_of_executed_units|peak_rss_mb|new_units_added)" "$build/$t.log" || true
  else
    tail -60 "$build/$t.log"
    ls "$build/artifacts/$t"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "fuzzing: no faults found"
