#!/bin/bash
# Builds and tests. Installs what is missing first (tools/install-deps.sh).
# usage: tools/run-tests.sh [--quick]
#   (no option)  every script in tools/checks runs in turn (build and all
#                tests first, then the package, sanitizers, valgrind, the
#                long run, the fuzzers and the benchmarks' smoke run); any
#                failure fails the run. This is what .ci/run does.
#   --quick      only the build with warnings as errors and the unit, REXX
#                and example tests: a few minutes, for a change in progress.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
checks=("$src"/tools/checks/*.sh)
case "${1:-}" in
  "") ;;
  --quick)
    checks=("$src/tools/checks/10-build-and-test.sh")
    export QUILLET_TEST_LABELS='unit|rexx|examples' ;;
  *) echo "usage: tools/run-tests.sh [--quick]" >&2; exit 2 ;;
esac
bash "$src/tools/install-deps.sh"
export QUILLET_SRC=$src
status=0
for check in "${checks[@]}"; do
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
