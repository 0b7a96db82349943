#!/bin/bash
# Transactions between processes: while one is open, other processes read
# the file as it was, and a by-name IniSet of another process waits for the
# commit and then lands, nothing lost. A commit killed at any moment leaves
# the old file or the committed one, whole.
source "$(dirname "$0")/common.sh"
cd "$work"
export LD_LIBRARY_PATH=$libdir REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS

load="call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'; call IniLoadFuncs"
printf '[A]\nx = 0\n[B]\nb = 1\n' >app.ini

# The holder begins, sets x in its copy, says so, and commits once told to.
cat >holder.rexx <<EOF
$load
if IniBegin('app.ini') <> 0 then exit 2
if IniSet('x', '1', 'A', 'app.ini') <> 0 then exit 3
call lineout 'begun', 'yes'; call lineout 'begun'
address system 'while [ ! -e go ]; do sleep 0.05; done'
if IniCommit('app.ini') <> 0 then exit 4
exit 0
EOF
cat >reader.rexx <<EOF
$load
say IniGet('x', 'A', 'app.ini')
EOF
cat >setter.rexx <<EOF
$load
exit IniSet('y', '2', 'A', 'app.ini') + 10
EOF

"$regina" ./holder.rexx &
holder=$!
for _ in $(seq 1 600); do
  [ -e begun ] && break
  kill -0 $holder 2>/dev/null || break
  sleep 0.05
done
[ -e begun ] || fail "the holder never began its transaction"
[ "$("$regina" ./reader.rexx)" = 0 ] || fail "a reader saw a part of the transaction"
"$regina" ./setter.rexx &
setter=$!
# The setter waits for the holder's lock; nothing it does may reach the
# file before the commit.
[ "$("$regina" ./reader.rexx)" = 0 ] || fail "the file changed before the commit"
touch go
wait $holder || fail "the holder failed ($?)"
wait $setter
[ $? -eq 10 ] || fail "the setter's IniSet did not answer 0"
expect_file "both changes landed" app.ini '[A]\nx = 1\ny = 2\n[B]\nb = 1\n'

# Kills at moments spread over commits of changes in 60 sections: the file
# is always the old content or the committed one.
{
  for s in $(seq 1 60); do printf '[S%02d]\r\nk = start\r\nother = %060d\r\n\r\n' $s $s; done
} >big.ini
cat >commit.rexx <<EOF
$load
parse arg value
call IniBegin 'big.ini'
do s = 1 to 60
  call IniSet 'k', value, 'S' || right(s, 2, '0'), 'big.ini'
end
exit IniCommit('big.ini')
EOF
for value in even odd; do
  "$regina" ./commit.rexx $value || fail "an undisturbed commit failed"
  cp big.ini "$value.ini"
done
cmp -s even.ini odd.ini && fail "the commits changed nothing"
exec {pause}<> <(:)
current=odd before=0 after=0 runs=80
for run in $(seq 1 $runs); do
  [ $current = odd ] && next=even || next=odd
  delay_us=$(( 150000 * run / runs + RANDOM % 2000 ))
  "$regina" ./commit.rexx $next &
  pid=$!
  read -r -t "$(printf '0.%06d' $delay_us)" -u $pause
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  if cmp -s big.ini "$current.ini"; then
    before=$((before + 1))
  elif cmp -s big.ini "$next.ini"; then
    after=$((after + 1))
    current=$next
  else
    fail "run $run, killed after $delay_us us: the file is neither the old nor the committed content"
    cp "$current.ini" big.ini
  fi
done
echo "$runs kills: the old content $before times, the committed $after times"
[ $before -gt 0 ] || fail "no kill came before the commit"
finish
