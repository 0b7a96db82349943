#!/bin/bash
# The long run (tests/long/long_run.rexx) at a smaller size: mixed calls of
# every kind in one regina process, every answer checked, and the resident
# memory at the end within 5 percent of what it was after 10,000 calls.
# QUILLET_LONG_CALLS sets the number of calls (default 30000; the full run
# by hand is 100000).
set -eu
src=$QUILLET_SRC
build=$src/build-long
calls=${QUILLET_LONG_CALLS:-30000}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON \
  -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target quillet
# Memory is what is measured, not the disk: work in memory when possible,
# where the flushes of every save cost nothing.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; fi
work=$(mktemp -d "$base/quillet-long.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export LD_LIBRARY_PATH=$build REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
start=$SECONDS
/usr/bin/time -f 'peak resident memory: %M kB' regina "$src/tests/long/long_run.rexx" "$calls" 10000
echo "$calls calls in $((SECONDS - start)) s"
