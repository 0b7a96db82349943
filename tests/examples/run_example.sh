#!/bin/bash
# Runs one example procedure as a user would: in a fresh directory that holds
# a copy of the procedure and of the sample INI files beside it. When a file
# NAME.out lies beside NAME.rexx, the procedure's output must equal it.
# usage: run_example.sh INTERPRETER SCRIPT [LIBDIR]
#   INTERPRETER: `regina` or ooRexx's `rexx` (which gets an rxapi of its own
#   for the run, see tests/rexx/interpreter_session.sh).
#   LIBDIR given: the library is taken from there (LD_LIBRARY_PATH);
#   LIBDIR absent: the plain interpreter, no LD_LIBRARY_PATH nor
#   REGINA_ADDON_DIR, so the library must be installed where the loader
#   finds it.
set -u
interpreter=$1 script=$2 libdir=${3:-}
dir=$(cd "$(dirname "$script")" && pwd)
[ -z "$libdir" ] || libdir=$(cd "$libdir" && pwd)
name=$(basename "$script" .rexx)
. "$(cd "$(dirname "$0")/../rexx" && pwd)/interpreter_session.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-example.XXXXXX")
# Under ooRexx, rxapi's socket lies in a folder of its own, not beside the
# procedure.
session=$(mktemp -d "${TMPDIR:-/tmp}/quillet-rxapi.XXXXXX")
trap 'interpreter_session_stop; rm -rf "$work" "$session"' EXIT
cp "$dir/$name.rexx" "$work/"
for ini in "$dir"/*.ini; do
  [ -e "$ini" ] && cp "$ini" "$work/"
done
cd "$work"
interpreter_session_start "$interpreter" "$session" || exit 1
if [ -n "$libdir" ]; then
  LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$interpreter" "./$name.rexx" >output 2>&1
else
  env -u LD_LIBRARY_PATH -u REGINA_ADDON_DIR "$interpreter" "./$name.rexx" >output 2>&1
fi
status=$?
cat output
if [ $status -ne 0 ]; then
  echo "FAIL: $name.rexx exited with $status"
  exit 1
fi
if [ -f "$dir/$name.out" ] && ! cmp -s output "$dir/$name.out"; then
  echo "FAIL: the output of $name.rexx differs from $name.out:"
  diff "$dir/$name.out" output
  exit 1
fi
exit 0
