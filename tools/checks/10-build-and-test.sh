#!/bin/bash
# Warnings as errors; unit tests, REXX tests through regina, system tests and
# examples. QUILLET_TEST_LABELS, when set, is the ctest label expression of
# the tests to run (tools/run-tests.sh --quick sets 'unit|rexx|examples').
set -eu
src=$QUILLET_SRC
build=$src/build-test
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2 ${QUILLET_TEST_LABELS:+-L "$QUILLET_TEST_LABELS"}
