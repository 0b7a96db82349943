#!/bin/bash
# Saves of a read-only file killed with SIGKILL before each system call that
# changes something on disk (strace kills the save as the call begins, so
# every state between two such calls is met, in saves both ways between two
# contents): a kill after the temporary file got the target's bits leaves a
# read-only file at the temporary name, and a kill while the lock is held
# leaves the lock file. Neither may block the file: the save after each kill
# answers 0 and makes exactly its content, and the file stays read-only.
# Which moment a kill hits is told by the call, never by the clock.
source "$(dirname "$0")/common.sh"
cd "$work"

keys=3000
# The calls of a save that change files or locks, and close.
calls=openat,write,fsync,fchmod,fchown,rename,unlink,fcntl,utimensat,close

{
  printf '; read-only settings\r\n[head]\r\n'
  awk 'BEGIN { for (i = 1; i <= 3000; i++) printf "head%05d = %060d\r\n", i, i }'
  printf '\r\n[big]\r\n'
  awk -v n=$keys 'BEGIN { for (i = 1; i <= n; i++) printf "key%05d = first%d\r\n", i, i }'
} >app.ini
chmod 444 app.ini
me=$(id -u):$(id -g)

save() { "$save_tool" bulk app.ini big $keys "$1"; }

# The two contents.
for prefix in even odd even odd; do
  save $prefix || fail "an undisturbed save failed"
  cp -p app.ini "$prefix.ini"
done
echo "file $(stat -c %s app.ini) bytes"

# points_of NEW OLD: the calls of a save of the content NEW over OLD, one
# line each: the call's name and which call of that name it is in the run.
points_of() {
  rm -rf dry
  mkdir dry
  cp -p "$2.ini" dry/app.ini
  (cd dry && strace -f -qq -o ../dry.log -e trace=getppid,$calls "$save_tool" bulk app.ini big $keys "$1") ||
    fail "the save of $1 under strace failed"
  awk '$2 ~ /^[a-z0-9_]+\(/ {
         name = $2; sub(/\(.*/, "", name); seen[name]++
         if (name == "getppid") { marked = 1; next }
         if (marked) print name, seen[name]
       }' dry.log
  rm -rf dry dry.log
}
mapfile -t to_even < <(points_of even odd)
mapfile -t to_odd < <(points_of odd even)
[ ${#to_even[@]} -gt 10 ] && [ ${#to_odd[@]} -gt 10 ] ||
  fail "the dry runs found only ${#to_even[@]} and ${#to_odd[@]} calls"

# kill_at NEW OLD 'NAME WHEN': a save of NEW over OLD killed at that call,
# then the save that must go through.
temporaries=0 locks=0 kills=0
kill_at() {
  local new=$1 old=$2 name when
  read -r name when <<<"$3"
  strace -f -qq -o kill.log -e trace=getppid,$name -e inject=$name:signal=KILL:when=$when \
    "$save_tool" bulk app.ini big $keys "$new" 2>/dev/null
  if ! grep -q 'getppid(' kill.log || ! grep -q 'killed by SIGKILL' kill.log; then
    fail "$new over $old, $name #$when: the save was not killed inside the save"
    return
  fi
  kills=$((kills + 1))
  if ! cmp -s app.ini "$old.ini" && ! cmp -s app.ini "$new.ini"; then
    fail "$new over $old, killed at $name #$when: the file is neither the old nor the new content"
  fi
  [ -e 'app.in$' ] && temporaries=$((temporaries + 1))
  [ -e 'app.in$.lock' ] && locks=$((locks + 1))
  # The save after the kill must go through, whatever the kill left.
  if save "$new"; then
    expect_same "$new over $old, the save after the kill at $name #$when" app.ini "$new.ini"
  else
    fail "$new over $old, killed at $name #$when: the save after it failed"
  fi
  expect_stat "$new over $old, $name #$when" app.ini "regular file 444 $me"
  expect_absent "$new over $old, $name #$when" 'app.in$'
  expect_absent "$new over $old, $name #$when" 'app.in$.lock'
}

# app.ini holds the odd content: the kills alternate between the two ways.
most=$(( ${#to_even[@]} > ${#to_odd[@]} ? ${#to_even[@]} : ${#to_odd[@]} ))
for ((i = 0; i < most; i++)); do
  if [ $i -lt ${#to_even[@]} ]; then kill_at even odd "${to_even[$i]}"; else save even; fi
  if [ $i -lt ${#to_odd[@]} ]; then kill_at odd even "${to_odd[$i]}"; else save odd; fi
done
echo "$kills kills ($(( ${#to_even[@]} )) and $(( ${#to_odd[@]} )) calls of the two saves):" \
     "$temporaries left a temporary file and $locks a lock file"
[ $temporaries -gt 0 ] || fail "no kill left a temporary file: the kills missed the replace"
[ $locks -gt 0 ] || fail "no kill left a lock file: the kills missed the lock"

finish
