#!/bin/bash
# Builds the library, installs it (so that plain `regina` finds it, with no
# environment variables) and runs the main example procedure in a fresh
# directory, on copies of the sample files.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$src/build-example
bash "$src/tools/install-deps.sh"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
cmake --install "$build"
ldconfig
work=$(mktemp -d /tmp/quillet-example.XXXXXX)
cp "$src"/examples/*.rexx "$src"/examples/*.ini "$work"/
cd "$work"
echo "Running examples/settings.rexx in $work"
regina ./settings.rexx
