#!/bin/bash
# Many changes, one write: a key set in each of N sections of a 1 MB file of
# 650 sections, inside one transaction (IniBegin ... IniCommit), the file
# named relative to the current directory and by its full name, against the
# floor (one read, write, flush and rename of the file, physio merge-fsync),
# the same sets without a transaction (one save per set), and SimpleIni's
# load, sets and save (when libsimpleini-dev is installed). Then the time of
# one set inside a transaction, without the disk, and a migration of 200
# calls committed in one write. Times are taken inside each process;
# medians of REPS runs.
# usage: bench/transaction.sh [BUILDDIR]      (REPS, default 5; SIZES, default "10 100 650")
set -eu
. "$(dirname "$0")/setup.sh" txn "${1:-}"
sizes=${SIZES:-"10 100 650"}
simpleini=
if [ -f /usr/include/SimpleIni.h ]; then
  g++ -O2 -std=c++17 "$src/bench/harness/peers/simpleini/ini_simpleini.cpp" -o "$work/ini_simpleini" -lsimpleini && simpleini=$work/ini_simpleini
fi

# 650 sections of 40 keys, CR LF, about 1 MB.
python3 - "$work/base.ini" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as f:
    f.write("; 650 sections of 40 keys\r\n\r\n")
    for s in range(1, 651):
        f.write(f"[S{s:05d}]\r\n")
        for k in range(1, 41):
            f.write(f"Key{k:02d} = value {s}.{k} of the section\r\n")
        f.write("\r\n")
PY
bytes=$(stat -c %s "$work/base.ini")


cat >"$work/txn.rexx" <<'REXX'
parse arg file n transaction
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
call time 'R'
if transaction then if IniBegin(file) <> 0 then exit 1
do s = 1 to n
  if IniSet('Key07', 'spread-' || s, 'S' || right(s, 5, '0'), file) <> 0 then exit 2
end
if transaction then if IniCommit(file) <> 0 then exit 3
say time('E')
exit 0
REXX

# The floor: one read, write, flush and rename of the file, in a process of
# its own and timed inside it, as the transaction is timed inside the
# procedure. Its fsync moves with the disk from minute to minute, and so
# does the commit's: each transaction run is paired with a floor run just
# before it, and the ratio is the median of the pairs' ratios.
floor_once() {
  cp "$work/base.ini" "$work/f.ini"
  PHYSIO_TIME=1 "$work/physio" merge-fsync "$work/f.ini" 1
}
txn_once() {  # N TRANSACTION NAME
  cp "$work/base.ini" "$work/t.ini"
  (cd "$work" && regina ./txn.rexx "$3" $1 $2)
}
# Prints "median-time median-floor median-ratio" of REPS pairs.
paired() {  # N NAME
  for _ in $(seq 1 $reps); do
    f=$(floor_once)
    t=$(txn_once $1 1 "$2")
    echo "$t $f"
  done | awk '{ t[NR] = $1; f[NR] = $2; r[NR] = $1 / $2 }
    function med(a, n,   i, j, x) { for (i = 2; i <= n; i++) { x = a[i]; for (j = i - 1; j > 0 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x } return a[int((n + 1) / 2)] }
    END { printf "%.6f %.6f %.2f\n", med(t, NR), med(f, NR), med(r, NR) }'
}
run_txn() {  # N TRANSACTION
  for _ in $(seq 1 $reps); do txn_once $1 $2 t.ini; done | median
}
run_simpleini() {
  for _ in $(seq 1 $reps); do
    cp "$work/base.ini" "$work/s.ini"
    "$simpleini" spread "$work/s.ini" S $1
  done | median
}

echo "file: $bytes bytes, 650 sections; medians of $reps runs; x_floor: median of the runs' ratios to a floor run just before each"
# The transaction with the file named relative to the current directory
# (each call then asks the system for that directory) and by its full name.
ratio() { awk -v a=$1 -v b=$2 'BEGIN { printf "%.2f", a / b }'; }
printf '%-6s %-12s %-10s %-8s %-12s %-10s %-8s %-16s %-14s %-12s\n' N transaction floor x_floor full_name floor x_floor \
  without_transaction simpleini txn/simpleini
for n in $sizes; do
  read -r t tf tr <<<"$(paired $n t.ini)"
  read -r f ff fr <<<"$(paired $n "$work/t.ini")"
  if [ "$n" -le 100 ]; then w=$(run_txn $n 0); else w=$(REPS=1 run_txn $n 0); fi
  s=-
  [ -n "$simpleini" ] && s=$(run_simpleini $n)
  printf '%-6s %-12s %-10s %-8s %-12s %-10s %-8s %-16s %-14s %-12s\n' "$n" "$t" "$tf" "$tr" "$f" "$ff" "$fr" \
    "$w" "$s" "$( [ "$s" = - ] && echo - || ratio $t $s)"
done

# The sets alone, without the disk: 650 sets in a transaction that is rolled
# back, timed from the second set to the last (the first cuts the copy at
# its header lines); microseconds per set, relative and full name.
cat >"$work/sets.rexx" <<'REXX'
parse arg file n
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
if IniBegin(file) <> 0 then exit 1
if IniSet('Key07', 'first', 'S00001', file) <> 0 then exit 2
call time 'R'
do s = 2 to n
  if IniSet('Key07', 'spread-' || s, 'S' || right(s, 5, '0'), file) <> 0 then exit 2
end
say format(time('E') / (n - 1) * 1000000, , 2)
call IniRollback file
exit 0
REXX
per_set() {  # NAME
  for _ in $(seq 1 $reps); do
    cp "$work/base.ini" "$work/t.ini"
    (cd "$work" && regina ./sets.rexx "$1" 650)
  done | median
}
echo "one set inside a transaction, without the commit (us, median of $reps): relative name $(per_set t.ini), full name $(per_set "$work/t.ini")"

# A migration of 200 calls in one transaction: rename a section, move keys
# between sections, delete a section; the file is replaced once.
cp "$work/base.ini" "$work/m.ini"
cat >"$work/migrate.rexx" <<'REXX'
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
calls = 0
call time 'R'
call IniBegin 'm.ini'
call IniRenameSection 'S00001', 'Renamed', 'm.ini'; calls = calls + 1
do k = 1 to 33
  key = 'Key' || right(k, 2, '0')
  v = IniGet(key, 'S00002', 'm.ini')
  call IniSet key, v, 'S00650', 'm.ini'
  call IniSet key || 'moved', v, 'S00003', 'm.ini'
  call IniDel key, 'S00002', 'm.ini'
  call IniAdd 'history', key, 'S00004', 'm.ini'
  calls = calls + 5
end
do s = 5 to 38
  call IniDelSection 'S' || right(s, 5, '0'), 'm.ini'; calls = calls + 1
end
if IniCommit('m.ini') <> 0 then exit 1
say calls time('E')
REXX
renames=$(cd "$work" && strace -f -e trace=rename,renameat,renameat2 regina ./migrate.rexx 2>&1 >"$work/migrate.out" | grep -c 'm.in\$' || true)
echo "migration: $(awk '{ print $1 }' "$work/migrate.out") calls in $(awk '{ print $2 }' "$work/migrate.out") s, replaces of the file: $renames"
