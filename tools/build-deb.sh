#!/bin/bash
# Builds the Debian package quillet_<version>_amd64.deb (library in
# /usr/lib/<multiarch>, manual, man page and examples under /usr/share) and
# prints its path. Install it with:  apt-get install ./quillet_*.deb
# The compiler and linker flags are Debian's (dpkg-buildflags, all hardening
# on); cpack strips the library.
# usage: tools/build-deb.sh [BUILD_DIR]   (default: build-deb at the top of the tree)
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-deb}
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
      -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
(cd "$build" && rm -f quillet_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillet_*_amd64.deb)
# Two things cpack cannot be told, done on its package, which is then made
# again: the library is stripped as Debian strips shared libraries (cpack's
# plain strip keeps .comment and .note), and the postinst and postrm scripts
# that cpack adds to run ldconfig are taken out: the package has dpkg's
# ldconfig trigger instead, and its scripts have nothing else to do.
tree=$(mktemp -d "${TMPDIR:-/tmp}/quillet-deb.XXXXXX")
trap 'rm -rf "$tree"' EXIT
root=$tree/root
dpkg-deb -R "$deb" "$root"
rm -f "$root/DEBIAN/postinst" "$root/DEBIAN/postrm"
find "$root/usr/lib" -name '*.so' -type f -exec \
  strip --remove-section=.comment --remove-section=.note --strip-unneeded {} +
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
size=$(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$root/DEBIAN/control"
dpkg-deb --root-owner-group -b "$root" "$deb" >/dev/null
echo "$deb"
