#!/bin/bash
# How the cost grows with the size of a section: the load, enum and bulk
# workloads (bulk includes the save) on a [Big] section of 20,000 keys and on
# one of 200,000, each the median of REPS runs of one regina process. Linear
# growth means a ratio near 10 (process start-up, a few ms, makes it smaller).
#
# usage: bench/growth.sh LIBDIR      knobs: REPS (5), SIZES ("20000 200000")
set -u
export LC_ALL=C
BENCH=$(cd "$(dirname "$0")" && pwd)
LIBDIR=$(cd "${1:?usage: growth.sh LIBDIR}" && pwd)
REPS=${REPS:-5}
SIZES=${SIZES:-"20000 200000"}
[ -f "$LIBDIR/libquillet.so" ] || { echo "growth.sh: no libquillet.so in $LIBDIR" >&2; exit 1; }
W=$(mktemp -d /tmp/quillet-growth.XXXXXX)
trap 'rm -rf "$W"' EXIT
export LD_LIBRARY_PATH=$LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

for n in $SIZES; do
  python3 -c "import sys; sys.path.insert(0, '$BENCH/harness'); import gen_ini; gen_ini.big('$W/big-$n.ini', $n, 77, False)" ||
    { echo "growth.sh: generator failed" >&2; exit 1; }
done

# median_ms WORKLOAD N : median wall time (ms) of REPS runs on a fresh copy
median_ms() {
  local kind=$1 n=$2 i t0 t1 ts=()
  for ((i = 0; i < REPS; i++)); do
    cp "$W/big-$n.ini" "$W/work.ini"
    t0=$EPOCHREALTIME
    regina "$BENCH/rexx/$kind.rexx" "$W/work.ini" Big "$n" > "$W/out" 2>&1 ||
      { echo "growth.sh: $kind $n failed: $(head -1 "$W/out")" >&2; exit 1; }
    t1=$EPOCHREALTIME
    ts+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }')")
  done
  printf '%s\n' "${ts[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

echo "section growth  $(date -u '+%Y-%m-%d %H:%M UTC')  median of $REPS runs, ms per process"
printf '%-6s' workload
for n in $SIZES; do printf ' %12s' "$n keys"; done
echo "   ratio"
for kind in load enum bulk; do
  printf '%-6s' "$kind"
  first= last=
  for n in $SIZES; do
    t=$(median_ms "$kind" "$n")
    printf ' %12s' "$t"
    [ -z "$first" ] && first=$t
    last=$t
  done
  awk -v a="$first" -v b="$last" 'BEGIN { printf "   %.1f\n", b / a }'
done
