#!/bin/bash
# The library under ooRexx, the other REXX interpreter of Linux: ooRexx is
# built from its source once per machine (tools/build-oorexx.sh, about 9
# minutes the first time), then every REXX test and every example runs
# under its `rexx` against a build of the library. Differences that are
# ooRexx's own are listed in the tests themselves (ooRexxOwn in
# tests/rexx/helpers.rexx).
set -eu
src=$QUILLET_SRC
rexx=$(bash "$src/tools/build-oorexx.sh" | tail -1)
[ -x "$rexx" ] || { echo "FAIL: tools/build-oorexx.sh gave no interpreter ('$rexx')"; exit 1; }
build=$src/build-oorexx
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON \
      -DQUILLET_BENCH=OFF -DQUILLET_OOREXX="$rexx" >/dev/null
# The tests need the library only.
cmake --build "$build" -j"$(nproc)" --target quillet
cd "$build"
ctest --output-on-failure -j2 -L oorexx
