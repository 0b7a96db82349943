# Sourced by the benchmark scripts that run procedures through regina: the
# source and build directories, REPS, a work directory removed at the end,
# the built library on the loader's path, physio (the floor) built, and
# median.
# usage: . bench/setup.sh NAME [BUILDDIR]
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${2:-$src/build}" && pwd)
reps=${REPS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-$1.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LD_LIBRARY_PATH=$build REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
cc -O2 "$src/bench/harness/physio.c" -o "$work/physio"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
