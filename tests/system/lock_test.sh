#!/bin/bash
# The writers' lock between processes. It is a kernel lock on a lock file
# beside the file saved (the temporary name with ".lock" added), made by
# the first writer and removed by each holder before it lets go. A save
# waits for as long as the lock keeps changing hands and gives up with -1
# only when one holder keeps it for 30 s; a process that may only read the
# file and its directory cannot hold saves up.
source "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: this test runs as root (it runs a reader as another user)" >&2
  exit 1
fi

old='[a]\r\nx = 1\r\n'
new='[a]\r\nx = 5\r\n'
cd "$work"

# hold FILE SECONDS [USER...]: another process takes the lock of FILE and
# keeps it; sets $holder. The holder's output says "locked" once it is.
hold() {
  local file=$1 seconds=$2 out="$work/holder.$RANDOM"
  shift 2
  "$@" "$save_tool" hold-lock "$file" "$seconds" >"$out" 2>&1 &
  holder=$!
  local tries=0
  until grep -q '^locked$' "$out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 1000 ] || ! kill -0 $holder 2>/dev/null; then
      fail "hold $file: the lock was never taken ($(cat "$out"))"
      return 1
    fi
    sleep 0.01
  done
}

expect_status() {
  if [ "$2" != "$3" ]; then
    fail "$1: the save answered with status $2, expected $3"
  fi
}

cat >set.rexx <<'REXX'
/* IniSet by section and file; says its answer. */
signal on syntax
parse arg file
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
say IniSet('x', 7, 'a', file)
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl
  exit 1
REXX
rexx_set() {
  LD_LIBRARY_PATH="$libdir" REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS timeout 60 "$regina" "$work/set.rexx" "$1"
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# One holder for longer than the bound: the saves that wait for it (by the
# tool, by IniSet through the interpreter, and through a symbolic link to
# the file) give up after 30 s and leave the files alone, while a file of
# the same directory with a lock of its own is saved at once. The three
# wait side by side.
printf "$old" >held.ini
mkdir real
printf "$old" >real/app.ini
ln -s real/app.ini link.ini
hold held.ini 40; stuck1=$holder
hold real/app.ini 40; stuck2=$holder
start=$(now_ms)
timeout 60 "$save_tool" set held.ini a x 5 & tool=$!
rexx_set held.ini >rexx.out & rexx=$!
timeout 60 "$save_tool" set link.ini a x 5 & linked=$!
printf "$old" >free.ini
timeout 10 "$save_tool" set free.ini a x 5; rc=$?
expect_status "another file of the directory" $rc 0
expect_file "another file of the directory" free.ini "$new"
freed=$(( $(now_ms) - start ))
wait $tool; rc=$?
expect_status "one holder past the bound" $rc 1
wait $linked; rc_link=$?
wait $rexx
waited=$(( $(now_ms) - start ))
echo "the other file was saved after $freed ms; the waiters gave up after $waited ms"
[ $waited -ge 30000 ] || fail "the waiters gave up after $waited ms, before the bound of 30 s"
[ "$(cat rexx.out)" = -1 ] || fail "IniSet by name with the lock held answered '$(cat rexx.out)', expected -1"
expect_status "one holder past the bound, through a link" $rc_link 1
expect_file "one holder past the bound" held.ini "$old"
expect_file "one holder past the bound, through a link" real/app.ini "$old"
[ -L link.ini ] || fail "one holder past the bound: the link is gone"
expect_absent "one holder past the bound" 'held.in$'
expect_absent "one holder past the bound" 'real/app.in$'
kill $stuck1 $stuck2
wait $stuck1 $stuck2 2>/dev/null

# Released within the bound (later than any old wait of 2 s): the save
# waits and goes through, and the holder left nothing.
printf "$old" >soon.ini
hold soon.ini 4
timeout 60 "$save_tool" set soon.ini a x 5; rc=$?
expect_status "lock released within the bound" $rc 0
expect_file "lock released within the bound" soon.ini "$new"
wait $holder
expect_absent "lock released within the bound" 'soon.in$.lock'

# A holder that dies, killed, leaves its lock file but no lock: the next
# save takes the file over and removes it.
printf "$old" >killed.ini
hold killed.ini 60
kill -KILL $holder
wait $holder 2>/dev/null
[ -e 'killed.in$.lock' ] || fail "holder killed: no lock file was left to take over"
timeout 10 "$save_tool" set killed.ini a x 5; rc=$?
expect_status "holder killed" $rc 0
expect_file "holder killed" killed.ini "$new"
expect_absent "holder killed" 'killed.in$.lock'

# A process that may only read the file and its directory cannot hold a
# save up: it can neither make the lock file nor open one for writing, and
# a lock on the directory (which is all that reading it allows) is none.
mkdir shared
printf "$old" >shared/app.ini
chmod 644 shared/app.ini
as_reader=(setpriv --reuid=65534 --regid=65534 --clear-groups)
timeout 10 "${as_reader[@]}" "$save_tool" hold-lock shared/app.ini 1 >reader.out 2>&1; rc=$?
grep -q '^locked$' reader.out && fail "a reader took the writers' lock"
[ $rc = 1 ] || fail "a reader's hold-lock ended with status $rc, expected 1"
expect_absent "a reader's hold-lock" 'shared/app.in$.lock'
"${as_reader[@]}" flock -s shared sh -c 'echo held; exec sleep 60' >reader.held 2>&1 & reader=$!
for _ in $(seq 1200); do grep -q held reader.held 2>/dev/null && break; sleep 0.05; done
grep -q held reader.held || fail "the reader did not take its lock on the directory"
timeout 10 "$save_tool" set shared/app.ini a x 5; rc=$?
expect_status "a reader holds the directory" $rc 0
expect_file "a reader holds the directory" shared/app.ini "$new"
kill $reader
wait $reader 2>/dev/null

# Two files that share one temporary name ('pair.ini' and 'pair.inx' both
# use 'pair.in$', and so 'pair.in$.lock'), saved at the same time over and
# over: each save answers 0 and is in its file, and nothing is left.
printf "$old" >pair.ini
printf "$old" >pair.inx
for round in $(seq 1 20); do
  "$save_tool" set pair.ini a x "i$round" & first=$!
  "$save_tool" set pair.inx a x "x$round" & second=$!
  wait $first; rc1=$?
  wait $second; rc2=$?
  expect_status "shared temporary name, round $round, pair.ini" $rc1 0
  expect_status "shared temporary name, round $round, pair.inx" $rc2 0
  expect_file "shared temporary name, round $round" pair.ini "[a]\\r\\nx = i$round\\r\\n"
  expect_file "shared temporary name, round $round" pair.inx "[a]\\r\\nx = x$round\\r\\n"
done
expect_absent "shared temporary name" 'pair.in$'
expect_absent "shared temporary name" 'pair.in$.lock'

finish
