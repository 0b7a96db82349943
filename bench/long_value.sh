#!/bin/bash
# A long value through the interpreter: a by-name IniGet of a value of 1 MB
# and 10 MB in a procedure of its own (timed inside the procedure, with the
# peak resident memory of the whole process beside that of regina alone),
# the same get in a loop of 10 in one procedure, and IniSet of the long key
# and of the short key beside it. The floor is one read of the file in 64 KiB
# blocks (physio read), timed inside its own process; beside it, the
# interpreter's own floor: a function that only returns as many bytes
# (harness/result_floor.c), once and in a loop of 10. Medians of REPS runs.
# usage: bench/long_value.sh [BUILDDIR]      (REPS, default 5; SIZES in MB, default "1 10")
set -eu
. "$(dirname "$0")/setup.sh" long "${1:-}"
sizes=${SIZES:-"1 10"}

cat >"$work/get.rexx" <<'REXX'
parse arg file n bytes
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
call time 'R'
do i = 1 to n
  v = IniGet('Key1', 'Long', file)
end
if length(v) <> bytes then exit 1
say time('E') / n
exit 0
REXX
# The interpreter's own floor: a function that only returns as many bytes.
cc -O2 -shared -fPIC "$src/bench/harness/result_floor.c" -o "$work/libresultfloor.so" -lregina
cat >"$work/result.rexx" <<'REXX'
parse arg n bytes
call RxFuncAdd 'ResultFloor', 'resultfloor', 'RESULTFLOOR'
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
call time 'R'
do i = 1 to n
  v = ResultFloor(bytes)
end
if length(v) <> bytes then exit 1
say time('E') / n
exit 0
REXX
cat >"$work/set.rexx" <<'REXX'
parse arg file which bytes
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
if which = 'of' then new = copies('w', bytes)
call time 'R'
if which = 'of' then r = IniSet('Key1', new, 'Long', file)
else r = IniSet('Key2', 'changed', 'Long', file)
if r <> 0 then exit 1
say time('E')
exit 0
REXX
cat >"$work/alone.rexx" <<'REXX'
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
REXX

peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }  # KiB
alone=$(for _ in $(seq 1 $reps); do peak regina "$work/alone.rexx"; done | median)

printf '%-6s %-10s %-12s %-12s %-14s %-12s %-12s %-12s %-14s %-12s %-12s\n' MB floor get x_floor peak_MB/value loop_get result result_loop result_peak/MB set_of set_beside
for mb in $sizes; do
  bytes=$((mb << 20))
  python3 - "$work/long.ini" "$bytes" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"[Head]\r\nKey01 = head\r\n\r\n[Long]\r\nKey1 = " + b"x" * int(sys.argv[2]) +
            b"\r\nKey2 = short\r\n\r\n[Tail]\r\nKey01 = tail\r\n")
PY
  floor=$(for _ in $(seq 1 $reps); do PHYSIO_TIME=1 "$work/physio" read "$work/long.ini" 1; done | median)
  get=$(for _ in $(seq 1 $reps); do regina "$work/get.rexx" "$work/long.ini" 1 $bytes; done | median)
  top=$(for _ in $(seq 1 $reps); do peak regina "$work/get.rexx" "$work/long.ini" 1 $bytes; done | median)
  loop=$(for _ in $(seq 1 $reps); do regina "$work/get.rexx" "$work/long.ini" 10 $bytes; done | median)
  result=$(for _ in $(seq 1 $reps); do LD_LIBRARY_PATH=$work:$build regina "$work/result.rexx" 1 $bytes; done | median)
  result_loop=$(for _ in $(seq 1 $reps); do LD_LIBRARY_PATH=$work:$build regina "$work/result.rexx" 10 $bytes; done | median)
  result_top=$(for _ in $(seq 1 $reps); do LD_LIBRARY_PATH=$work:$build peak regina "$work/result.rexx" 1 $bytes; done | median)
  set_of=$(for _ in $(seq 1 $reps); do cp "$work/long.ini" "$work/run.ini"; regina "$work/set.rexx" "$work/run.ini" of $bytes; done | median)
  set_beside=$(for _ in $(seq 1 $reps); do cp "$work/long.ini" "$work/run.ini"; regina "$work/set.rexx" "$work/run.ini" beside $bytes; done | median)
  awk -v mb=$mb -v f=$floor -v g=$get -v t=$top -v a=$alone -v l=$loop -v r=$result -v rl=$result_loop \
    -v rt=$result_top -v so=$set_of -v sb=$set_beside \
    'BEGIN { printf "%-6s %-10.4f %-12.4f %-12.1f %-14.2f %-12.4f %-12.4f %-12.4f %-14.2f %-12.4f %-12.4f\n",
             mb, f, g, g / f, (t - a) / 1024 / mb, l, r, rl, (rt - a) / 1024 / mb, so, sb }'
done
echo "(times in seconds; peak: the get's process less regina alone, per MB of the value;"
echo " result, result_loop, result_peak: a function that only returns as many bytes, once and per call in a"
echo " loop of 10, and the peak of its process less regina alone, per MB)"
