#!/bin/bash
# Builds everything and runs every test: each script in tools/checks runs in
# turn (build and unit/REXX tests first), and any failure fails the run.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
bash "$src/tools/install-deps.sh"
export QUILLET_SRC=$src
status=0
for check in "$src"/tools/checks/*.sh; do
  echo "=== $(basename "$check")"
  start=$SECONDS
  if bash "$check"; then
    echo "=== $(basename "$check"): passed in $((SECONDS - start)) s"
  else
    echo "=== $(basename "$check"): FAILED"
    status=1
  fi
done
exit $status
