#!/bin/bash
# Runs the side-by-side harness (bench/harness/run.sh) against the library
# of a build, then the section growth check (bench/growth.sh).
#
# usage: bench/run.sh [BUILDDIR]     BUILDDIR holds libquillet.so (default: build)
# Knobs: those of bench/harness/run.sh (IMPLS, WORKLOADS, REPS, BUDGET, ...),
# and GROWTH=0 to leave out the growth check. A run with every peer takes
# about half an hour; IMPLS=quillet (with the physical floor) a few minutes.
set -eu
BENCH=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$BENCH/../build}
[ -f "$BUILD/libquillet.so" ] || { echo "bench/run.sh: no libquillet.so in $BUILD (build first)" >&2; exit 1; }
bash "$BENCH/harness/run.sh" "$BUILD"
if [ "${GROWTH:-1}" != 0 ]; then
  echo
  bash "$BENCH/growth.sh" "$BUILD"
fi
