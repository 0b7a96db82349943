#!/bin/bash
# Nobody holds up or breaks a save with files of their own, with real users
# made for the test (and removed after it):
#   - in a sticky world-writable directory, another user's file at the lock
#     name (0200 or 0222), at the temporary name, or a link at the lock
#     name: each save answers -1 at once (far inside the 30 s bound), and
#     IniError names that file and says that it must be removed;
#   - touching a held lock file does not stretch a waiter's bound;
#   - a name that names a directory ('data/') removes nothing beside it;
#   - a kill during the save of 'a.in$' leaves the old file whole;
#   - a save in a write-only (0333) directory flushes after its rename;
#   - a held lock file removed by hand: the holder's save answers -1 and
#     nothing is lost;
#   - IniError of IniDelSection for each way the lock cannot be had.
source "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: this test runs as root (it makes users and runs as them)" >&2
  exit 1
fi
cd "$work"
install -m 755 "$libdir/libquillet.so" "$work/libquillet.so"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS

# Two users of their own, removed again whatever happens.
alice=qt-alice-$$
mallory=qt-mallory-$$
team=qt-team-$$
cleanup() {
  userdel "$alice" >/dev/null 2>&1
  userdel "$mallory" >/dev/null 2>&1
  groupdel "$team" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
useradd -M -N -s /usr/sbin/nologin "$alice" || { echo "FAIL: useradd" >&2; exit 1; }
useradd -M -N -s /usr/sbin/nologin "$mallory" || { echo "FAIL: useradd" >&2; exit 1; }
groupadd "$team" && usermod -a -G "$team" "$alice" && usermod -a -G "$team" "$mallory"
as_alice=(setpriv --reuid="$alice" --regid="$(id -g "$alice")" --init-groups)
as_mallory=(setpriv --reuid="$mallory" --regid="$(id -g "$mallory")" --init-groups)

old='[a]\r\nx = 1\r\n'
new='[a]\r\nx = 7\r\n'

# call.rexx OP FILE: IniSet('x', 7, 'a', FILE) or IniDelSection('a', FILE);
# says the answer and IniError() as "answer|text".
cat >call.rexx <<'REXX'
signal on syntax
parse arg op file
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
select
  when op = 'set' then answer = IniSet('x', 7, 'a', file)
  when op = 'del' then answer = IniDelSection('a', file)
  otherwise answer = 'bad op'
end
say answer || '|' || IniError()
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl
  exit 1
REXX
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# expect_refused NAME TEXT: the call ($out, taking $took ms) answered -1
# within 10 s, and its IniError holds the text.
expect_refused() {
  case "$out" in
    "-1|"*"$2"*) ;;
    *) fail "$1: answered '$out', expected -1 with '$2'" ;;
  esac
  [ "$took" -lt 10000 ] || fail "$1: took $took ms, not at once"
}

sticky=$work/sticky
mkdir "$sticky"
chmod 1777 "$sticky"

# A planted file, and what the text says about it.
plant_cases=(
  "lock file 0200|lock|0200|this process may not open it"
  "lock file 0222|lock|0222|its owner may not write the file"
  "temporary file|temp|0644|its owner may not write the file"
  "link at the lock name|link||a symbolic link"
)
for row in "${plant_cases[@]}"; do
  IFS='|' read -r title kind mode reason <<<"$row"
  file=$sticky/alice.ini
  rm -f "$sticky"/alice*
  printf "$old" >"$file"
  chown "$alice" "$file"
  chmod 644 "$file"
  case $kind in
    lock) planted="$sticky/alice.in\$.lock"
          "${as_mallory[@]}" sh -c "umask 0; : >'$planted'; chmod $mode '$planted'" ;;
    temp) planted="$sticky/alice.in\$"
          "${as_mallory[@]}" sh -c "umask 0; : >'$planted'; chmod $mode '$planted'" ;;
    link) planted="$sticky/alice.in\$.lock"
          "${as_mallory[@]}" ln -s /nonexistent "$planted" ;;
  esac
  for op in set del; do
    start=$(now_ms)
    out=$(cd "$work" && LD_LIBRARY_PATH="$work" "${as_alice[@]}" timeout 120 "$regina" "$work/call.rexx" $op "$file" 2>&1)
    took=$(( $(now_ms) - start ))
    expect_refused "$title ($op)" "$planted is in the way of its saves ($reason); it must be removed"
  done
  expect_file "$title: the file is unchanged" "$file" "$old"
  [ -e "$planted" ] || [ -L "$planted" ] || fail "$title: the planted file was removed"
  echo "$title: refused in $took ms"
done
rm -f "$sticky"/alice*

# The same in a group-writable sticky directory, by a member of the group
# who may not write the file.
groupdir=$work/group
mkdir "$groupdir"
chgrp "$team" "$groupdir"
chmod 3775 "$groupdir"
printf "$old" >"$groupdir/alice.ini"
chown "$alice" "$groupdir/alice.ini"
chmod 644 "$groupdir/alice.ini"
"${as_mallory[@]}" sh -c "umask 0; : >'$groupdir/alice.in\$.lock'; chmod 0220 '$groupdir/alice.in\$.lock'"
start=$(now_ms)
out=$(cd "$work" && LD_LIBRARY_PATH="$work" "${as_alice[@]}" timeout 120 "$regina" "$work/call.rexx" set "$groupdir/alice.ini" 2>&1)
took=$(( $(now_ms) - start ))
expect_refused "group directory" "is in the way of its saves (its owner may not write the file); it must be removed"
# A member who may write the file is a writer: its lock file is used.
chgrp "$team" "$groupdir/alice.ini"
chmod 664 "$groupdir/alice.ini"
out=$(cd "$work" && LD_LIBRARY_PATH="$work" "${as_alice[@]}" timeout 120 "$regina" "$work/call.rexx" set "$groupdir/alice.ini" 2>&1)
[ "$out" = "0|" ] || fail "a lock file left by a writer of the group: answered '$out', expected 0"
expect_file "a lock file left by a writer of the group" "$groupdir/alice.ini" "$new"

# Touching a held lock file (as root may) does not stretch the bound: the
# wait ends about 30 s after it began, while the touching goes on.
printf "$old" >held.ini
"$save_tool" hold-lock held.ini 70 >holder.out 2>&1 & holder=$!
tries=0
until grep -q '^locked$' holder.out 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -gt 1000 ] && { fail "the holder never took the lock"; break; }
  sleep 0.01
done
( for i in $(seq 1 30); do touch 'held.in$.lock' 2>/dev/null; echo x >>'held.in$.lock' 2>/dev/null; sleep 2; done ) & toucher=$!
start=$(now_ms)
timeout 120 "$save_tool" set held.ini a x 7; rc=$?
took=$(( $(now_ms) - start ))
[ $rc = 1 ] || fail "touched lock: the save answered with status $rc, expected 1"
[ $took -lt 50000 ] || fail "touched lock: the wait took $took ms: the touching stretched it"
echo "a wait beside a touched lock file ended after $took ms"
kill $toucher $holder 2>/dev/null
wait $toucher $holder 2>/dev/null
expect_file "touched lock" held.ini "$old"

# 'data/' names a directory: nothing beside it is removed or made.
mkdir data
printf 'keep\n' >'data$'
out=$(cd "$work" && LD_LIBRARY_PATH="$work" timeout 60 "$regina" "$work/call.rexx" set data/ 2>&1)
[ "$out" = "-1|data/: the name ends in a directory, not a file" ] || fail "data/: answered '$out'"
expect_file "data/" 'data$' 'keep\n'
expect_absent "data/" 'data$.lock'

# A kill during the save of 'a.in$' (made through 'a.in$$') leaves the old
# file whole, and the next save goes through.
"$save_tool" bulk 'a.in$' a 2000 old >/dev/null || fail "a.in\$: the first save failed"
cp 'a.in$' before.ini
"$save_tool" bulk 'a.in$' a 400000 new >/dev/null & saver=$!
tries=0
until [ -e 'a.in$$' ] || ! kill -0 $saver 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -gt 20000 ] && break
  sleep 0.005
done
if [ -e 'a.in$$' ]; then
  kill -KILL $saver
  wait $saver 2>/dev/null
  expect_same "a.in\$ killed during its save" 'a.in$' before.ini
else
  wait $saver
  echo "the save of a.in\$ ended before it could be killed (no temporary file seen)"
fi
timeout 60 "$save_tool" set 'a.in$' a x 7; rc=$?
[ $rc = 0 ] || fail "a.in\$: the save after the kill answered with status $rc"
expect_absent "a.in\$ after the kill" 'a.in$$'
expect_absent "a.in\$ after the kill" 'a.in$$.lock'

# A write-only directory: the rename is followed by a flush of its file
# system (the directory cannot be opened to flush it alone).
uid=$(id -u "$alice")
drop=$work/drop
mkdir "$drop"
printf "$old" >"$drop/app.ini"
chown "$alice" "$drop" "$drop/app.ini"
chmod 333 "$drop"
"${as_alice[@]}" strace -f -o "$drop/strace.out" -e trace=rename,renameat,renameat2,fsync,syncfs \
  timeout 60 "$save_tool" set "$drop/app.ini" a x 7; rc=$?
[ $rc = 0 ] || fail "write-only directory: the save answered with status $rc"
expect_file "write-only directory" "$drop/app.ini" "$new"
awk '/rename/ { renamed = 1 } renamed && /syncfs\(.*= 0/ { flushed = 1 } END { exit !flushed }' "$drop/strace.out" ||
  { fail "write-only directory: no flush after the rename"; cat "$drop/strace.out" >&2; }

# A held lock file removed by hand: another writer takes a new lock and
# saves; the first holder's save answers -1 and its change does not undo
# the other one.
printf "$old" >counter.ini
cat >holder.rexx <<'REXX'
signal on syntax
parse arg file
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('a', file, 'lock')
call IniSet 'y', 'holder', h
call lineout 'holder.state', 'locked'
call lineout 'holder.state'
do while stream('go', 'c', 'query exists') = ''
  address system 'sleep 0.05'
end
say IniSave(h) || '|' || IniError()
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl
  exit 1
REXX
(cd "$work" && LD_LIBRARY_PATH="$work" timeout 120 "$regina" "$work/holder.rexx" counter.ini >holder.answer 2>&1) & first=$!
tries=0
until grep -q locked holder.state 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -gt 2000 ] && { fail "the locked handle was never opened"; break; }
  sleep 0.01
done
rm -f 'counter.in$.lock'
out=$(cd "$work" && LD_LIBRARY_PATH="$work" timeout 60 "$regina" "$work/call.rexx" set counter.ini 2>&1)
[ "$out" = "0|" ] || fail "the second writer answered '$out', expected 0"
touch go
wait $first
case "$(cat holder.answer)" in
  "-1|"*"counter.in\$.lock was removed or replaced during the save; nothing was written") ;;
  *) fail "the holder's save answered '$(cat holder.answer)', expected -1 with the lock lost" ;;
esac
expect_file "lock file removed by hand" counter.ini "$new"

# IniDelSection tells why the lock could not be had.
mkdir ro
printf "$old" >ro/app.ini
chown "$alice" ro/app.ini
chmod 555 ro
out=$(cd "$work" && LD_LIBRARY_PATH="$work" "${as_alice[@]}" timeout 60 "$regina" "$work/call.rexx" del ro/app.ini 2>&1)
[ "$out" = "-1|ro/app.ini: the writers' lock cannot be taken: permission denied" ] ||
  fail "IniDelSection in a read-only directory: '$out'"
chmod 755 ro
ln -s elsewhere 'ro/app.in$.lock'
out=$(cd "$work" && LD_LIBRARY_PATH="$work" timeout 60 "$regina" "$work/call.rexx" del ro/app.ini 2>&1)
case "$out" in
  "-1|ro/app.ini: $work/ro/app.in\$.lock is in the way of its saves (a symbolic link); it must be removed") ;;
  *) fail "IniDelSection with a link at the lock name: '$out'" ;;
esac
rm 'ro/app.in$.lock'
"$save_tool" hold-lock ro/app.ini 40 >holder2.out 2>&1 & holder=$!
tries=0
until grep -q '^locked$' holder2.out 2>/dev/null; do
  tries=$((tries + 1))
  [ $tries -gt 1000 ] && { fail "the holder never took the lock"; break; }
  sleep 0.01
done
out=$(cd "$work" && LD_LIBRARY_PATH="$work" timeout 60 "$regina" "$work/call.rexx" del ro/app.ini 2>&1)
[ "$out" = "-1|ro/app.ini: another process held the writers' lock for 30 s" ] ||
  fail "IniDelSection with the lock held: '$out'"
kill $holder 2>/dev/null
wait $holder 2>/dev/null
expect_file "IniDelSection failures" ro/app.ini "$old"

finish
