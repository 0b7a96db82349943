#!/bin/bash
# Eight processes set distinct keys of one section of one file by name, all
# at once, while two others read a key by name in a loop: every set answers
# 0 (a writer waits its turn for as long as the lock changes hands), no
# change is lost, nothing else in the file changes, and the readers always
# find the key. The slowest set is reported.
source "$(dirname "$0")/common.sh"
cd "$work"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS

writers=8
calls=500
readers=2

printf '; shared settings\r\n[before]\r\nb = 1\r\n\r\n[data]\r\nfixed = present\r\n\r\n[after]\r\na = 2\r\n' >app.ini
cp app.ini initial.ini

cat >writer.rexx <<'REXX'
/* IniSet by name of keys w<id>k<n> = v<id>-<n>; each answer that is not 0
   is said as "failed <key> <answer>"; at the end "slowest <seconds>". */
signal on syntax
parse arg file id calls
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
slowest = 0
call time 'R'
do n = 1 to calls
  key = 'w'id'k'n
  before = time('E')
  answer = IniSet(key, 'v'id'-'n, 'data', file)
  took = time('E') - before
  if took > slowest then slowest = took
  if answer \= 0 then say 'failed' key answer
end
say 'slowest' slowest
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl':' errortext(rc)
  exit 1
REXX

cat >reader.rexx <<'REXX'
/* IniGet by name of a key that always exists, until the stop file
   appears; says the number of reads and each read that did not give the
   value. */
signal on syntax
parse arg file stop
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
reads = 0
do until stream(stop, 'c', 'query exists') \= ''
  value = IniGet('fixed', 'data', file)
  reads = reads + 1
  if value \== 'present' then say 'bad read' reads':' value
end
say 'reads' reads
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl':' errortext(rc)
  exit 1
REXX

readerpids=()
for r in $(seq 1 $readers); do
  "$regina" "$work/reader.rexx" app.ini stop >"reader$r.out" &
  readerpids+=($!)
done
pids=()
for id in $(seq 1 $writers); do
  "$regina" "$work/writer.rexx" app.ini $id $calls >"writer$id.out" &
  pids+=($!)
done
for id in $(seq 1 $writers); do
  wait ${pids[id - 1]} || fail "writer $id ended with status $?"
done
touch stop
for r in $(seq 1 $readers); do
  wait ${readerpids[r - 1]} || fail "reader $r ended with status $?"
done

# What the file must hold: its lines at the start, and one line for each
# call that answered 0; no line lost, none added twice, none else.
for id in $(seq 1 $writers); do
  grep -v '^failed \|^slowest ' "writer$id.out" && fail "writer $id said something unexpected"
  for n in $(seq 1 $calls); do
    if ! grep -qx "failed w${id}k$n .*" "writer$id.out"; then
      printf 'w%sk%s = v%s-%s\r\n' $id $n $id $n
    fi
  done
done >answered-0.lines
cat initial.ini answered-0.lines | sort >expected.sorted
sort app.ini >actual.sorted
if ! cmp -s expected.sorted actual.sorted; then
  fail "the file's lines differ from the lines expected"
  diff expected.sorted actual.sorted | head -20 >&2
fi
# The other sections and the section's own first line stay where they were.
head -c "$(grep -bo '\[data\]' initial.ini | cut -d: -f1)" initial.ini >initial.head
cmp -s initial.head <(head -c "$(stat -c %s initial.head)" app.ini) ||
  fail "the lines before the section changed"
# New keys go after the section's last key line, before its blank line.
cmp -s <(tail -c 20 initial.ini) <(tail -c 20 app.ini) ||
  fail "the file no longer ends with the blank line and the section after"

set_failures=$(cat writer*.out | grep -c '^failed ')
bad_reads=$(cat reader*.out | grep -c '^bad read')
reads=$(cat reader*.out | awk '$1 == "reads" { n += $2 } END { print n + 0 }')
slowest=$(cat writer*.out | awk '$1 == "slowest" && $2 > max { max = $2 } END { print max + 0 }')
echo "$((writers * calls)) sets, $set_failures answered other than 0, the slowest took $slowest s;" \
     "$reads reads, $bad_reads without the value"
[ "$set_failures" = 0 ] || { fail "sets answered other than 0"; grep -h '^failed' writer*.out | head -5 >&2; }
[ "$bad_reads" = 0 ] || { fail "a reader missed the key"; grep -h '^bad read' reader*.out | head -5 >&2; }
finish
