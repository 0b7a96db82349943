#!/bin/bash
# A save killed with SIGKILL at any moment leaves the file whole: after
# every kill it holds byte for byte either the content it had before the
# save or the content that the save makes.
source "$(dirname "$0")/common.sh"
cd "$work"

runs=300
keys=20000

# A few MB: the section of 20,000 keys between two large sections.
{
  printf '; settings of the test\r\n[head]\r\n'
  awk 'BEGIN { for (i = 1; i <= 12000; i++) printf "head%06d = %070d\r\n", i, i }'
  printf '\r\n[big]\r\n'
  awk -v n=$keys 'BEGIN { for (i = 1; i <= n; i++) printf "key%05d = first%d\r\n", i, i }'
  printf '\r\n[tail]\r\n'
  awk 'BEGIN { for (i = 1; i <= 12000; i++) printf "tail%06d = %070d\r\n", i, i }'
} >app.ini
chmod 640 app.ini
me=$(id -u):$(id -g)

# A save sets every key of the section to PREFIX<n>, so what it makes does
# not depend on which of these contents it starts from: saving with one
# prefix and then the other, the file goes back and forth between two
# contents, and no copying is needed between the runs.
save() { "$save_tool" bulk app.ini big $keys "$1"; }
now_us() { echo $(( $(date +%s%N) / 1000 )); }

# The two contents, and how long a whole save takes here (the slowest of
# a few, so that the kills reach past its end).
longest=0
for prefix in even odd even odd; do
  start=$(now_us)
  save $prefix || fail "an undisturbed save failed"
  took=$(( $(now_us) - start ))
  [ $took -gt $longest ] && longest=$took
  cp -p app.ini "$prefix.ini"
done
cmp -s even.ini odd.ini && fail "the saves changed nothing"
echo "file $(stat -c %s app.ini) bytes, a whole save takes up to $longest us"

# Kill moments spread over the whole save and a little beyond, counted
# from the start of the process. A temporary file left by one kill stays
# for the next save, which must replace it.
before=0 after=0
# A read that times out is a sleep without starting a process.
exec {pause}<> <(:)
current=odd
for run in $(seq 1 $runs); do
  [ $current = odd ] && next=even || next=odd
  delay_us=$(( longest * 11 * run / (10 * runs) + RANDOM % 1000 ))
  # The tool itself in the background, not a subshell: the kill must hit
  # the process that saves.
  "$save_tool" bulk app.ini big $keys $next &
  pid=$!
  read -r -t "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))" -u $pause
  kill -KILL $pid 2>/dev/null
  wait $pid 2>/dev/null
  if cmp -s app.ini "$current.ini"; then
    before=$((before + 1))
  elif cmp -s app.ini "$next.ini"; then
    after=$((after + 1))
    current=$next
    # A new file stands under the name: it must have the bits of the old.
    expect_stat "run $run" app.ini "regular file 640 $me"
  else
    fail "run $run, killed after $delay_us us: the file is neither the old nor the new content"
    cp -p "$current.ini" app.ini
  fi
done
echo "$runs kills: the old content $before times, the new $after times"
[ $before -gt 0 ] || fail "no kill came before the replace: the kills missed the save"
[ $after -gt 0 ] || fail "no save was ever complete: the kills came too early"

# After all that, a save goes through and leaves no temporary file.
[ $current = odd ] && next=even || next=odd
save $next || fail "the save after the kills failed"
expect_same "save after the kills" app.ini "$next.ini"
expect_absent "save after the kills" 'app.in$'

finish
