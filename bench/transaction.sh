#!/bin/bash
# Many changes, one write: a key set in each of N sections of a 1 MB file of
# 650 sections, inside one transaction (IniBegin ... IniCommit), against the
# floor (one read, write, flush and rename of the file, physio merge-fsync),
# the same sets without a transaction (one save per set), and SimpleIni's
# load, sets and save (when libsimpleini-dev is installed). Then a migration
# of 200 calls committed in one write. Times are taken inside each process;
# medians of REPS runs.
# usage: bench/transaction.sh [BUILDDIR]      (REPS, default 5; SIZES, default "10 100 650")
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
reps=${REPS:-5}
sizes=${SIZES:-"10 100 650"}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-txn.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LD_LIBRARY_PATH=$build REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
cc -O2 "$src/bench/harness/physio.c" -o "$work/physio"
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

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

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
# procedure. Median of 2 * REPS + 1 runs.
floor_sec() {
  for _ in $(seq 1 $((reps * 2 + 1))); do
    cp "$work/base.ini" "$work/f.ini"
    PHYSIO_TIME=1 "$work/physio" merge-fsync "$work/f.ini" 1
  done | median
}
run_txn() {  # N TRANSACTION [NAME]: the file named relative to the current directory, or by NAME
  for _ in $(seq 1 $reps); do
    cp "$work/base.ini" "$work/t.ini"
    (cd "$work" && regina ./txn.rexx "${3:-t.ini}" $1 $2)
  done | median
}
run_simpleini() {
  for _ in $(seq 1 $reps); do
    cp "$work/base.ini" "$work/s.ini"
    "$simpleini" spread "$work/s.ini" S $1
  done | median
}

floor=$(floor_sec)
echo "file: $bytes bytes, 650 sections; floor (one read, write, flush and rename): $floor s"
# The transaction with the file named relative to the current directory
# (each call then asks the system for that directory) and by its full name.
ratio() { awk -v a=$1 -v b=$2 'BEGIN { printf "%.2f", a / b }'; }
printf '%-6s %-12s %-8s %-12s %-8s %-16s %-14s %-12s\n' N transaction x_floor full_name x_floor \
  without_transaction simpleini txn/simpleini
for n in $sizes; do
  t=$(run_txn $n 1)
  f=$(run_txn $n 1 "$work/t.ini")
  if [ "$n" -le 100 ]; then w=$(run_txn $n 0); else w=$(REPS=1 run_txn $n 0); fi
  s=-
  [ -n "$simpleini" ] && s=$(run_simpleini $n)
  printf '%-6s %-12s %-8s %-12s %-8s %-16s %-14s %-12s\n' "$n" "$t" "$(ratio $t $floor)" "$f" "$(ratio $f $floor)" \
    "$w" "$s" "$( [ "$s" = - ] && echo - || ratio $t $s)"
done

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
