#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer, in build-fuzz/)
# and runs each for a bounded time, two at a time, on its seed corpus and dictionary. Fails when
# any target finds a crash, a leak, a sanitizer report or a violated property; the input that
# did it is in build-fuzz/fuzz-artifacts/<what>/.
# Usage: scripts/fuzz.sh [SECONDS_EACH [TARGET...]]   (default 30 seconds, every target;
# MIRAK_FUZZ_PARALLEL sets how many run at once, default 2)
set -euo pipefail
cd "$(dirname "$0")/.."

clang_version=19
# clang 19 with its runtime (libFuzzer and the sanitizers); its llvm-symbolizer makes the reports
# name functions and lines.
scripts/install-deps.sh "clang-$clang_version" "libclang-rt-$clang_version-dev" "llvm-$clang_version"
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/bin/llvm-symbolizer-$clang_version}

seconds=${1:-30}
shift || true
build=build-fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAK_FUZZ=ON \
  -DCMAKE_C_COMPILER="clang-$clang_version" -DCMAKE_CXX_COMPILER="clang++-$clang_version"
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

targets=("$@")
if ((${#targets[@]} == 0)); then
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

# One run: the seeds are read, new inputs go to a working corpus of this build.
run() {
  local what=$1
  local corpus="$build/fuzz-corpus/$what" artifacts="$build/fuzz-artifacts/$what/"
  mkdir -p "$corpus" "$artifacts"
  # A single allocation may be larger than the memory a run may use: libpng allocates what a
  # chunk's length declares (up to 2 GiB) before it finds the file too short, without using it.
  if "$build/bin/fuzz_$what" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -malloc_limit_mb=4096 \
    -dict="fuzz/dict/$what.dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" "fuzz/corpus/$what" >"$build/fuzz-$what.log" 2>&1; then
    echo "fuzz_$what: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build/fuzz-$what.log" | grep -o '[0-9]*$') inputs, nothing found"
  else
    echo "fuzz_$what: FAILED, see $build/fuzz-$what.log and $artifacts"
    grep -E 'ERROR|property violated|SUMMARY' "$build/fuzz-$what.log" | head -5 || true
    return 1
  fi
}

parallel=${MIRAK_FUZZ_PARALLEL:-2}
failed=0
pids=()
for what in "${targets[@]}"; do
  run "$what" &
  pids+=($!)
  if ((${#pids[@]} >= parallel)); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
