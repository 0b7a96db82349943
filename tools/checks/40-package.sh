#!/bin/bash
# The library as a user gets it: `cmake --install` lays out the expected tree,
# lintian finds no error and no warning in the Debian package (each warning it
# keeps is overridden with its reason), and the package installs, after which
# every example procedure runs with plain `regina` (no LD_LIBRARY_PATH, no
# REGINA_ADDON_DIR) from a directory outside the source tree. The package is
# removed again at the end.
set -eu
src=$QUILLET_SRC
regina=$(command -v regina)
runner=$src/tests/examples/run_example.sh
export DEBIAN_FRONTEND=noninteractive
fail() { echo "FAIL: $*"; exit 1; }

# --- cmake --install into a DESTDIR, default prefix /usr/local -------------
build=$src/build-install
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
stage=$(mktemp -d /tmp/quillet-stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" >/dev/null
doc=$stage/usr/local/share/doc/quillet
for f in usr/local/lib/libquillet.so usr/local/share/man/man3/quillet.3rexx.gz \
         usr/local/share/doc/quillet/reference.md usr/local/share/doc/quillet/README.md \
         usr/local/share/doc/quillet/copyright usr/local/share/doc/quillet/changelog.gz; do
  [ -f "$stage/$f" ] || fail "cmake --install did not install /$f"
done
readelf -d "$stage/usr/local/lib/libquillet.so" | grep -q 'Library soname: \[libquillet.so\]' ||
  fail "the SONAME of the installed library is not libquillet.so"
for f in "$src"/examples/*.rexx "$src"/examples/*.ini; do
  [ -f "$doc/examples/$(basename "$f")" ] || fail "examples/$(basename "$f") not installed"
done
for f in "$src"/docs/examples/*; do
  [ -f "$doc/examples/reference/$(basename "$f")" ] || fail "docs/examples/$(basename "$f") not installed"
done
echo "cmake --install: layout as expected"

# --- the Debian package -----------------------------------------------------
deb=$(bash "$src/tools/build-deb.sh" "$src/build-package" 2>/dev/null | tail -1)
[ -f "$deb" ] || fail "cpack made no package"
[ "$(dpkg-deb -f "$deb" Package)" = quillet ] || fail "the package is not named quillet"
dpkg-deb -f "$deb" Depends | grep -q 'libregina3' || fail "the package does not depend on libregina3"
lib=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/libquillet.so
contents=$(dpkg-deb -c "$deb")
grep -q " \.$lib\$" <<<"$contents" || fail "the package does not hold $lib"
echo "package: $(basename "$deb"), depends on $(dpkg-deb -f "$deb" Depends)"
for f in /usr/share/doc/quillet/copyright /usr/share/doc/quillet/changelog.gz \
         /usr/share/man/man3/quillet.3rexx.gz /usr/share/lintian/overrides/quillet; do
  grep -q " \.$f\$" <<<"$contents" || fail "the package does not hold $f"
done
[ "$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/man/man3/quillet.3rexx.gz |
    gzip -dc | sed -n '1s/^\.TH [^ ]* \([^ ]*\) .*/\1/p')" = 3rexx ] ||
  fail "the man page does not name its section 3rexx"
version=$(dpkg-deb -f "$deb" Version)
# The project's version, and the commits since it was set when git knows them.
project_version=$(sed -n 's/^project(quillet VERSION \([0-9.]*\)[ )].*/\1/p' "$src/CMakeLists.txt")
[[ $version =~ ^${project_version//./\\.}(\+[0-9]+)?$ ]] ||
  fail "the package version $version is not the project's version $project_version with a revision"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quillet/copyright | grep -qx 'License: Expat' ||
  fail "the copyright file does not grant the MIT (Expat) licence"
entry=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quillet/changelog.gz | gzip -dc | head -1)
[[ $entry == "quillet ($version) "* ]] ||
  fail "the changelog's latest entry '$entry' is not for version $version"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quillet/copyright |
  head -1 | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"

# lintian: no error and no warning; the warnings the package keeps are
# overridden, with their reasons, in packaging/debian/lintian-overrides.
# It runs as an unprivileged user when this check runs as root.
lint=$(mktemp -d /tmp/quillet-lintian.XXXXXX)
chmod 755 "$lint"
cp "$deb" "$lint/"
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$lint")
if ! (cd "$lint" && "${as_user[@]}" lintian --display-info --fail-on error,warning "$(basename "$deb")"); then
  rm -rf "$lint"
  fail "lintian found errors or warnings in $(basename "$deb")"
fi
rm -rf "$lint"
echo "lintian: no errors, no warnings"

if dpkg-query -W -f='${Status}' quillet 2>/dev/null | grep -q 'ok installed'; then
  echo "note: removing the quillet package that was installed before this check"
fi
apt-get purge -y -qq quillet >/dev/null 2>&1 || true
apt-get install -y -qq "$deb" >/dev/null 2>&1 || fail "apt-get install $deb failed"
trap 'apt-get purge -y -qq quillet >/dev/null 2>&1 || true; rm -rf "$stage"' EXIT
[ -f "$lib" ] || fail "the package did not install $lib"

# A copy installed into /usr/local/lib earlier (tools/run-example.sh does
# that) would be found first. The examples then run in a mount namespace of
# their own that hides it, with a loader cache made without it; nothing on
# the machine changes.
shadow=
for dir in /usr/local/lib /usr/local/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH); do
  [ -e "$dir/libquillet.so" ] && shadow="$shadow $dir"
done
run_plain() {  # run_plain COMMAND...: as a user would, with no environment
  if [ -z "$shadow" ]; then
    env -u LD_LIBRARY_PATH -u REGINA_ADDON_DIR "$@"
  else
    unshare -m bash -c '
      set -e
      cache=$(mktemp /tmp/quillet-ldcache.XXXXXX)
      for dir in '"$shadow"'; do mount -t tmpfs none "$dir"; done
      ldconfig -C "$cache"
      mount --bind "$cache" /etc/ld.so.cache
      rm -f "$cache"
      exec env -u LD_LIBRARY_PATH -u REGINA_ADDON_DIR "$@"' run_plain "$@"
  fi
}
[ -n "$shadow" ] && echo "note: hiding the copies of libquillet.so in$shadow while the examples run"

# The loader's cache knows the package's library (it may name it through
# /lib, a link to /usr/lib on Debian 12), and plain regina loads it.
cached=$(run_plain ldconfig -p | sed -n 's/^[[:space:]]*libquillet\.so .*=> //p' | head -1)
[ -n "$cached" ] && [ "$(readlink -f "$cached")" = "$(readlink -f "$lib")" ] ||
  fail "the loader's cache does not know $lib (it names '${cached:-nothing}')"
probe=$(mktemp -d /tmp/quillet-probe.XXXXXX)
printf "exit RxFuncAdd('IniLoadFuncs', 'quillet', 'INILOADFUNCS')\n" >"$probe/probe.rexx"
(cd "$probe" && run_plain strace -f -qq -e trace=openat -o "$probe/trace" "$regina" ./probe.rexx) ||
  fail "plain regina could not load the installed library"
loaded=$(sed -n 's/.*openat([^"]*"\([^"]*libquillet\.so\)".*= [0-9][0-9]*$/\1/p' "$probe/trace" | head -1)
[ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$lib")" ] ||
  fail "plain regina did not load $lib (it loaded '${loaded:-nothing}')"
echo "plain regina loads $loaded"
rm -rf "$probe"

# Every example procedure, each in a fresh directory under /tmp with copies of
# its sample files; the manual's examples must print what the manual shows.
installed=/usr/share/doc/quillet/examples
count=0
for script in "$installed"/*.rexx "$installed"/reference/*.rexx; do
  out=$(TMPDIR=/tmp run_plain bash "$runner" "$regina" "$script" 2>&1) ||
    { echo "$out"; fail "$(basename "$script") failed with the installed package"; }
  count=$((count + 1))
done
# The user examples also run straight from the documentation folder, as the
# README shows, and must not change the sample files installed there.
for script in "$installed"/*.rexx; do
  work=$(mktemp -d /tmp/quillet-user.XXXXXX)
  (cd "$work" && run_plain "$regina" "$script" >/dev/null) ||
    fail "$(basename "$script") failed when run from $installed"
  rm -rf "$work"
done
# The five lines of the README's quick start, as written there.
work=$(mktemp -d /tmp/quillet-readme.XXXXXX)
sed -n '/^    call RxFuncAdd/,/^    call IniDropFuncs/s/^    //p' "$src/README.md" >"$work/colour.rexx"
cp "$installed/settings.ini" "$work/"
said=$(cd "$work" && run_plain "$regina" ./colour.rexx) || fail "the README's quick start failed"
[ "$said" = "Colour is red" ] || fail "the README's quick start printed '$said'"
rm -rf "$work"
dpkg --verify quillet || fail "the installed files of the package were changed"
echo "$count example procedures ran with plain regina and the installed package"

apt-get remove -y -qq quillet >/dev/null
[ ! -e "$lib" ] || fail "apt-get remove left $lib"
# The ldconfig trigger ran: the loader's cache forgot the library again.
! ldconfig -p | grep -q "=> \(/usr\)\?$(dirname "${lib#/usr}")/libquillet\.so\$" ||
  fail "the loader's cache still names $lib after the package was removed"
# With no conffiles and no maintainer scripts nothing is left to purge; if
# dpkg still keeps a record of the package, purging takes it away.
if dpkg-query -W quillet >/dev/null 2>&1; then
  apt-get purge -y -qq quillet >/dev/null
fi
! dpkg-query -W quillet >/dev/null 2>&1 || fail "dpkg still knows the package after purging it"
echo "package removed"
