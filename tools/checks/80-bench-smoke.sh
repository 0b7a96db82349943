#!/bin/bash
# Builds the benchmarks and runs them at a tiny size, to prove that they
# work. No time is ever judged: the check fails only when a benchmark cannot
# run or a workload gives a wrong result (a wrong value read, a damaged file).
set -eu
src=$QUILLET_SRC
build=$src/build-test
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON -DQUILLET_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target quillet core_bench

echo "--- core_bench (small files)"
QUILLET_BENCH_SMALL=1 "$build/bench/core_bench" --benchmark_min_time=0.01

echo "--- harness (the library and the physical floor only)"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
IMPLS=quillet REPS=1 BUDGET=2 PHYS_SIZES="small big" GROWTH=0 \
  WORKLOADS="get-small set-small bulk-big load-big enum-big" \
  bash "$src/bench/run.sh" "$build" | tee "$out"
rows=$(grep -cE '^[a-z]+-[a-z]+ +quillet ' "$out" || true)
if [ "$rows" -ne 5 ]; then
  echo "80-bench-smoke: expected 5 rows of the library, found $rows" >&2
  exit 1
fi
if grep -E '^[a-z]+-[a-z]+ +quillet ' "$out" | grep -q 'FAIL'; then
  echo "80-bench-smoke: a workload failed" >&2
  exit 1
fi

echo "--- growth (small sections)"
REPS=1 SIZES="200 2000" bash "$src/bench/growth.sh" "$build"

echo "--- handle numbers (500 opens)"
printf '[a]\r\nx = 1\r\n' >"$out"
LD_LIBRARY_PATH="$build" REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS regina "$src/bench/handles.rexx" "$out" 500
