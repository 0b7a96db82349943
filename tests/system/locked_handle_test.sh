#!/bin/bash
# IniOpen with the option lock, between processes: eight procedures add 1
# to one counter 500 times each through a locked handle and none of the
# additions is lost; a locked handle holds up another process's save until
# it is saved, closed, or its process ends.
source "$(dirname "$0")/common.sh"
cd "$work"
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS

procs=8
rounds=500

cat >count.rexx <<'REXX'
/* Adds 1 to count in [S] of the file, rounds times, with or without the
   option lock; says every answer that is not what it should be. */
signal on syntax
parse arg file rounds option
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
do rounds
  h = IniOpen('S', file, option)
  if h <= 0 then do; say 'failed open' h IniError(); iterate; end
  n = IniGet('count', h)
  r = IniSet('count', n + 1, h)
  if r \= 0 then say 'failed set' r
  r = IniSave(h)
  if r \= 0 then say 'failed save' r IniError()
  call IniClose h
end
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl':' errortext(rc)
  exit 1
REXX

# count_run OPTION: the counter after procs x rounds additions.
count_run() {
  printf '[S]\r\ncount = 0\r\n' >counter.ini
  local pids=() id
  for id in $(seq $procs); do
    "$regina" "$work/count.rexx" counter.ini $rounds "$1" >"count$id.out" &
    pids+=($!)
  done
  for id in $(seq $procs); do
    wait "${pids[id - 1]}" || fail "counter procedure $id ($1) ended with status $?"
  done
  sed -n 's/^count = \([0-9]*\)\r$/\1/p' counter.ini
}

start=$SECONDS
locked=$(count_run lock)
locked_seconds=$((SECONDS - start))
failed=$(cat count*.out | wc -l)
[ "$locked" = $((procs * rounds)) ] || fail "with the option lock the counter is '$locked', expected $((procs * rounds))"
[ "$failed" = 0 ] || { fail "with the option lock $failed calls failed"; head -5 count*.out >&2; }
start=$SECONDS
unlocked=$(count_run create)
echo "$procs procedures x $rounds additions: $locked with the option lock ($locked_seconds s)," \
     "$unlocked without it ($((SECONDS - start)) s), $failed failed calls"

# A locked handle held while another process sets a key by name: the set
# waits, and succeeds once the handle is saved.
cat >hold.rexx <<'REXX'
/* Opens [S] with the option lock, writes "held", waits for the file "go"
   (or not at all with "exit"), then ends as the second argument says:
   save, close or exit (no save, no close). */
signal on syntax
parse arg file how
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('S', file, 'lock')
if h <= 0 then do; say 'open failed' h IniError(); exit 1; end
call IniSet 'holder', 'was here', h
call lineout 'held', 'held'
call lineout 'held'
if how = 'exit' then exit 0
do while stream('go', 'c', 'query exists') = ''
  address system 'sleep 0.05'
end
if how = 'save' then say 'save' IniSave(h)
if how = 'close' then say 'close' IniClose(h)
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl':' errortext(rc)
  exit 1
REXX
cat >set.rexx <<'REXX'
/* IniSet by name; says its answer, the seconds it took and the reason. */
signal on syntax
parse arg file
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
call time 'R'
r = IniSet('other', 'set', 'S', file)
say r format(time('E'), , 1) IniError()
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl':' errortext(rc)
  exit 1
REXX

# holder HOW: starts hold.rexx on shared.ini and waits until it holds.
holder() {
  rm -f held go
  printf '[S]\r\nk = 1\r\n' >shared.ini
  "$regina" "$work/hold.rexx" shared.ini "$1" >hold.out &
  holder=$!
  for _ in $(seq 400); do [ -e held ] && break; sleep 0.05; done
  [ -e held ] || fail "$1: the locked handle was not opened"
}

for how in save close; do
  holder $how
  "$regina" "$work/set.rexx" shared.ini >set.out &
  setter=$!
  sleep 1.5
  kill -0 $setter 2>/dev/null || fail "$how: the set did not wait for the locked handle"
  touch go
  wait $setter
  wait $holder
  read -r answer took _ <set.out
  [ "$answer" = 0 ] || fail "$how: the set answered '$(cat set.out)' after the handle was released"
  grep -q "^$how 0" hold.out || fail "$how: the holder said '$(cat hold.out)'"
  case $how in
  save) expect_file "set after the locked handle was saved" shared.ini \
          '[S]\r\nk = 1\r\nholder = was here\r\nother = set\r\n' ;;
  close) expect_file "set after the locked handle was closed" shared.ini \
          '[S]\r\nk = 1\r\nother = set\r\n' ;;
  esac
done

# A holder whose process ends without saving or closing releases the lock.
holder exit
wait $holder
answer=$(timeout 20 "$regina" "$work/set.rexx" shared.ini)
[ "${answer%% *}" = 0 ] || fail "after the holder ended the set answered '$answer'"

# A holder that never lets go: the set gives up after the documented wait,
# with -1 and a reason.
holder never
answer=$(timeout 90 "$regina" "$work/set.rexx" shared.ini)
touch go
wait $holder
read -r code took reason <<<"$answer"
[ "$code" = -1 ] || fail "with the lock never released the set answered '$answer'"
case $reason in
*"writers' lock"*) ;;
*) fail "the reason for the -1 was '$reason'" ;;
esac
echo "a set against a lock that was never released gave up after $took s: $reason"
expect_file "the file the set gave up on" shared.ini '[S]\r\nk = 1\r\n'

finish
