#!/bin/bash
# Builds the Debian package quillet_<version>_amd64.deb (library in
# /usr/lib/<multiarch>, manual, man page and examples under /usr/share) and
# prints its path. Install it with:  apt-get install ./quillet_*.deb
# usage: tools/build-deb.sh [BUILD_DIR]   (default: build-deb at the top of the tree)
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-deb}
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
(cd "$build" && rm -f quillet_*.deb && cpack -G DEB >/dev/null)
ls "$build"/quillet_*_amd64.deb
