#!/bin/bash
# Builds ooRexx, the second REXX interpreter the library is tested under, from
# its source tarball and installs it, once per machine. When an installed
# ooRexx of the wanted version is found in the prefix, nothing is built.
# The last line printed is the path of the installed `rexx`.
#
# usage: tools/build-oorexx.sh
#   QUILLET_OOREXX_TARBALL  the source tarball (default: shared/oorexx/oorexx-src.tar.gz
#                           beside the source tree, i.e. ../shared/oorexx/ seen from it)
#   QUILLET_OOREXX_PREFIX   where to install (default /opt/oorexx-5.3.0)
#   QUILLET_OOREXX_JOBS     parallel build jobs (default: the number of cores)
#
# The build takes about 9 minutes on 2 cores. Two runs at once do not both
# build: the second waits on a lock beside the prefix and then finds the
# first one's result. The installation is made in a staging folder and moved
# into place at the end, so a broken build never looks installed.
set -eu
version=5.3.0
src=$(cd "$(dirname "$0")/.." && pwd)
tarball=${QUILLET_OOREXX_TARBALL:-$src/../shared/oorexx/oorexx-src.tar.gz}
prefix=${QUILLET_OOREXX_PREFIX:-/opt/oorexx-$version}
jobs=${QUILLET_OOREXX_JOBS:-$(nproc)}

. "$src/tests/rexx/interpreter_session.sh"

installed() {  # the prefix holds a working rexx of $version
  [ -x "$prefix/bin/rexx" ] || return 1
  # Any run of rexx, even `rexx -v`, starts an rxapi daemon that stays; this
  # one asks with an rxapi of its own, stopped again at once.
  local dir answer
  dir=$(mktemp -d /tmp/quillet-oorexx-check.XXXXXX)
  answer=$( (interpreter_session_start "$prefix/bin/rexx" "$dir" &&
             "$prefix/bin/rexx" -v 2>/dev/null; interpreter_session_stop) ) || true
  rm -rf "$dir"
  grep -q "Version $version\b" <<<"$answer"
}

if installed; then
  echo "ooRexx $version is installed in $prefix"
  echo "$prefix/bin/rexx"
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if installed; then  # built by another run while this one waited
  echo "ooRexx $version is installed in $prefix"
  echo "$prefix/bin/rexx"
  exit 0
fi

[ -f "$tarball" ] || { echo "build-oorexx: no source tarball at $tarball" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-oorexx.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
echo "building ooRexx $version from $tarball into $prefix (about 9 minutes on 2 cores)"
tar -xzf "$tarball" -C "$work"
top=$(tar -tzf "$tarball" | head -1)
top=${top%%/*}
found=$(sed -n 's/^set *(ORX_\(MAJOR\|MINOR\|MOD_LVL\) *\([0-9][0-9]*\)).*/\2/p' \
          "$work/$top/CMakeLists.txt" | paste -sd.)
[ "$found" = "$version" ] ||
  { echo "build-oorexx: the tarball holds ooRexx '$found', not $version" >&2; exit 1; }
start=$SECONDS
if ! { cmake -S "$work/$top" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_INSTALL_PREFIX="$prefix" &&
       cmake --build "$work/build" -j"$jobs" &&
       DESTDIR=$work/stage cmake --install "$work/build"; } >"$log" 2>&1; then
  tail -50 "$log" >&2
  echo "build-oorexx: the build failed (last lines above)" >&2
  exit 1
fi
rm -rf "$prefix"
mv "$work/stage$prefix" "$prefix"
installed || { echo "build-oorexx: $prefix/bin/rexx does not run after the install" >&2; exit 1; }
echo "ooRexx $version built and installed in $prefix in $((SECONDS - start)) s"
echo "$prefix/bin/rexx"
