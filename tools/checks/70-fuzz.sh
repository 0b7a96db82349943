#!/bin/bash
# Builds the fuzz targets (clang++, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time, one after
# the other in a single process each (one core). Any crash, sanitizer
# report or broken property fails the check; the input that caused it is
# kept under build-fuzz/artifacts.
# QUILLET_FUZZ_SECONDS: time per target (default 60).
set -eu
src=$QUILLET_SRC
build=$src/build-fuzz
seconds=${QUILLET_FUZZ_SECONDS:-60}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUILLET_FUZZ=ON -DQUILLET_WERROR=ON -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target fuzz_reader fuzz_merge fuzz_list fuzz_key
mkdir -p "$build/artifacts"
status=0
for target in reader merge list key; do
  # New finds go to a corpus in the build directory; the committed seeds
  # are only read.
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  log=$build/fuzz-$target.log
  # -jobs=1 runs the fuzzer in one child process that logs to fuzz-0.log in
  # the current directory.
  if (cd "$build" && "$build/tests/fuzz/fuzz_$target" -jobs=1 -max_total_time="$seconds" \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 \
        "$corpus" "$src/tests/fuzz/corpus/$target") >"$log" 2>&1; then
    runs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$log" "$build/fuzz-0.log" 2>/dev/null |
           tail -1 | grep -o '[0-9]*$' || true)
    echo "fuzz_$target: ${runs:-?} runs in ${seconds} s, nothing found"
  else
    echo "fuzz_$target: FAILED"
    grep -E 'property broken|ERROR|SUMMARY|Test unit written|Base64' "$log" | head -20
    status=1
  fi
done
exit $status
