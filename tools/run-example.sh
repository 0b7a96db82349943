#!/bin/bash
# Builds the library, installs it (so that plain `regina` finds it, with no
# environment variables) and runs the example procedure.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/tools/install-deps.sh"
cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=Release -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF
cmake --build "$src/build" -j"$(nproc)"
cmake --install "$src/build"
ldconfig
work=$(mktemp -d /tmp/quillet-example.XXXXXX)
cp "$src"/examples/*.rexx "$src"/examples/*.ini "$work"/
cd "$work"
regina ./settings.rexx
