#!/bin/bash
# Random files, edits and saves through regina, every file compared byte for
# byte with a model of the format and the merge (merge_model.py); fixed seeds,
# so that a failure repeats.
# usage: merge_model_test.sh LIBDIR BUILDDIR REGINA
set -eu
libdir=$(cd "$1" && pwd) regina=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-model.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for seed in 1 2 3; do
  mkdir "$work/$seed"
  python3 "$(dirname "$0")/merge_model.py" "$regina" "$libdir" "$work/$seed" "$seed" 300 300 || status=1
done
exit $status
