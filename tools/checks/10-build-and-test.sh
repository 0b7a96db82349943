#!/bin/bash
# Warnings as errors; unit tests, REXX tests through regina, system tests.
set -eu
src=$QUILLET_SRC
build=$src/build-test
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2
