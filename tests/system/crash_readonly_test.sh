#!/bin/bash
# Saves of a read-only file killed with SIGKILL at a few hundred moments:
# a kill after the temporary file got the target's bits leaves a read-only
# file at the temporary name, and a kill while the lock is held leaves the
# lock file. Neither may block the file: the save after each kill answers 0
# and makes exactly its content, and the file stays read-only.
source "$(dirname "$0")/common.sh"
cd "$work"

runs=300
keys=3000

{
  printf '; read-only settings\r\n[head]\r\n'
  awk 'BEGIN { for (i = 1; i <= 3000; i++) printf "head%05d = %060d\r\n", i, i }'
  printf '\r\n[big]\r\n'
  awk -v n=$keys 'BEGIN { for (i = 1; i <= n; i++) printf "key%05d = first%d\r\n", i, i }'
} >app.ini
chmod 444 app.ini
me=$(id -u):$(id -g)

save() { "$save_tool" bulk app.ini big $keys "$1"; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

# The two contents, and how long a whole save takes here.
longest=0
for prefix in even odd even odd; do
  start=$(now_us)
  save $prefix || fail "an undisturbed save failed"
  took=$(( $(now_us) - start ))
  [ $took -gt $longest ] && longest=$took
  cp -p app.ini "$prefix.ini"
done
echo "file $(stat -c %s app.ini) bytes, a whole save takes up to $longest us"

exec {pause}<> <(:)
current=odd
temporaries=0 locks=0 blocked=0
for run in $(seq 1 $runs); do
  [ $current = odd ] && next=even || next=odd
  delay_us=$(( longest * 11 * run / (10 * runs) + RANDOM % 500 ))
  "$save_tool" bulk app.ini big $keys $next &
  pid=$!
  read -r -t "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))" -u $pause
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  if ! cmp -s app.ini "$current.ini" && ! cmp -s app.ini "$next.ini"; then
    fail "run $run, killed after $delay_us us: the file is neither the old nor the new content"
  fi
  [ -e 'app.in$' ] && temporaries=$((temporaries + 1))
  [ -e 'app.in$.lock' ] && locks=$((locks + 1))
  # The save after the kill must go through, whatever the kill left.
  if save $next; then
    expect_same "run $run, the save after the kill" app.ini "$next.ini"
  else
    blocked=$((blocked + 1))
    fail "run $run, killed after $delay_us us: the save after it failed"
  fi
  expect_stat "run $run" app.ini "regular file 444 $me"
  expect_absent "run $run" 'app.in$'
  expect_absent "run $run" 'app.in$.lock'
  current=$next
done
echo "$runs kills: $temporaries left a temporary file and $locks a lock file;" \
     "$blocked saves after them failed"
[ $temporaries -gt 0 ] || fail "no kill left a temporary file: the kills missed the replace"

finish
