#!/bin/bash
# Runs one REXX test script with the built library, in a fresh directory.
# usage: run_rexx_test.sh REGINA SCRIPT LIBDIR
set -eu
regina=$1 script=$2 libdir=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-rexx.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
# The script gets its own folder, for fixtures kept beside it. Not exec:
# the trap must still remove the directory afterwards.
status=0
"$regina" "$script" "$(dirname "$script")" || status=$?
exit $status
