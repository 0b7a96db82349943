#!/bin/bash
# The writers' lock between processes: a save waits a bounded time for a
# lock that another process holds, then fails and leaves the file alone.
source "$(dirname "$0")/common.sh"

old='[a]\r\nx = 1\r\n'
new='[a]\r\nx = 5\r\n'
cd "$work"

holder=
# hold FILE SECONDS: another process takes the lock of FILE and keeps it.
hold() {
  "$save_tool" hold-lock "$1" "$2" >"$work/holder.out" &
  holder=$!
  local tries=0
  until grep -q '^locked$' "$work/holder.out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 1000 ] || ! kill -0 $holder 2>/dev/null; then
      fail "hold $1: the lock was never taken"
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

# Held past the wait: the save gives up, the file is untouched, and no
# temporary file is made.
printf "$old" >held.ini
hold held.ini 8
timeout 10 "$save_tool" set held.ini a x 5; rc=$?
expect_status "lock held past the wait" $rc 1
expect_file "lock held past the wait" held.ini "$old"
expect_absent "lock held past the wait" 'held.in$'

# The same through the interpreter: IniSet by name answers -1.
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
answer=$(LD_LIBRARY_PATH="$libdir" REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS \
  timeout 10 "$regina" "$work/set.rexx" held.ini)
[ "$answer" = -1 ] || fail "IniSet by name with the lock held answered '$answer', expected -1"
expect_file "IniSet by name with the lock held" held.ini "$old"
kill $holder
wait $holder 2>/dev/null

# Released within the wait: the save goes through.
printf "$old" >soon.ini
hold soon.ini 0.5
timeout 10 "$save_tool" set soon.ini a x 5; rc=$?
expect_status "lock released within the wait" $rc 0
expect_file "lock released within the wait" soon.ini "$new"
wait $holder

# A holder that dies, killed, leaves no lock behind.
printf "$old" >killed.ini
hold killed.ini 60
kill -KILL $holder
wait $holder 2>/dev/null
timeout 10 "$save_tool" set killed.ini a x 5; rc=$?
expect_status "holder killed" $rc 0
expect_file "holder killed" killed.ini "$new"

# The lock is the one of the file at the end of a symbolic link: a save
# through the link waits for a writer of the real file.
mkdir real
printf "$old" >real/app.ini
ln -s real/app.ini link.ini
hold real/app.ini 8
timeout 10 "$save_tool" set link.ini a x 5; rc=$?
expect_status "lock held on the file behind a link" $rc 1
expect_file "lock held on the file behind a link" real/app.ini "$old"
[ -L link.ini ] || fail "lock held on the file behind a link: the link is gone"
# A file of another directory is not held up meanwhile.
printf "$old" >free.ini
timeout 10 "$save_tool" set free.ini a x 5; rc=$?
expect_status "lock of another directory" $rc 0
expect_file "lock of another directory" free.ini "$new"
kill $holder
wait $holder 2>/dev/null

# Two files that share one temporary name ('pair.ini' and 'pair.inx' both
# use 'pair.in$'), saved at the same time over and over: each save that
# answered 0 is in its file, and no temporary file is left.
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

finish
