#!/bin/bash
# Runs one REXX test script with the built library, in a fresh directory.
# usage: run_rexx_test.sh INTERPRETER SCRIPT LIBDIR
#   INTERPRETER is `regina` or ooRexx's `rexx` (a path or a name on PATH).
#   Under ooRexx the run gets an rxapi of its own (interpreter_session.sh).
#
# The tests share their helper routines (check, show, writefile, readfile,
# the SYNTAX and NOVALUE traps, ...) from helpers.rexx beside this runner.
# Regina has no way to include a file, and an external routine cannot see
# the caller's variables nor be a trap, so the script runs as a copy with
# helpers.rexx appended. The copy lies beside the working directory, not in
# it, so a test that lists its directory sees only the files it made.
set -eu
interpreter=$1 libdir=$(cd "$3" && pwd)
script=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
helpers=$here/helpers.rexx
. "$here/interpreter_session.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillet-rexx.XXXXXX")
trap 'interpreter_session_stop; rm -rf "$tmp"' EXIT
program=$tmp/$(basename "$script")
{ cat "$script"; echo; cat "$helpers"; } >"$program"
mkdir "$tmp/work"
cd "$tmp/work"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
# The tool that asks whether a writers' lock is held (tests/tools), for the
# tests that need to know; made here when the build has none (a build of
# the library alone).
export QUILLET_LOCK_PROBE=$libdir/tests/tools/lock_probe
if [ ! -x "$QUILLET_LOCK_PROBE" ]; then
  QUILLET_LOCK_PROBE=$tmp/lock_probe
  "${CC:-cc}" -O -o "$QUILLET_LOCK_PROBE" "$(dirname "$helpers")/../tools/lock_probe.c"
fi
interpreter_session_start "$interpreter" "$tmp"
# The script gets its own folder, for fixtures kept beside it. Not exec:
# the trap must still remove the directory afterwards.
status=0
"$interpreter" "$program" "$(dirname "$script")" || status=$?
if [ $status -ne 0 ]; then
  echo "($(basename "$script") ran with helpers.rexx appended after its line $(wc -l <"$script"))" >&2
fi
exit $status
