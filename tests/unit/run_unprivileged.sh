#!/bin/bash
# Runs unit tests once more as an unprivileged user (uid 65534). As root,
# which CI is, permission bits keep nothing out, and the tests of read-only
# files and leftover temporary files would prove nothing. The binary is
# copied into a directory that user owns, so the build tree may be private.
# Args: the unit test binary, then its arguments.
set -eu
binary=$1
shift
if [ "$(id -u)" != 0 ]; then
  exec "$binary" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$binary" "$work/unit_tests"
chown -R 65534:65534 "$work"
cd "$work"
TMPDIR=$work setpriv --reuid=65534 --regid=65534 --clear-groups ./unit_tests "$@"
