#!/bin/bash
# Procedures on several threads of one program that embeds Regina: every
# answer and every key right while threads set keys in files of their own
# and in one shared file; and a read on one thread stays fast while another
# thread waits for a writers' lock that another process holds.
. "$(dirname "$0")/common.sh"
embed=$builddir/tests/tools/threads_embed
export LD_LIBRARY_PATH=$libdir
cd "$work"

timeout 300 "$embed" "$work" answers 8 || fail "eight threads: an answer or a key was wrong"

printf '[S]\r\nk = v\r\n' >free.ini
printf '[S]\r\nk = old\r\n' >locked.ini
"$save_tool" hold-lock locked.ini 2.5 >holder.out &
holder=$!
for _ in $(seq 100); do
  grep -q locked holder.out 2>/dev/null && break
  sleep 0.05
done
grep -q '^locked' holder.out || fail "the other process did not take the lock"
timeout 120 "$embed" "$work" latency || fail "the latency check failed (see above)"
wait "$holder"
expect_file "the waiting set was saved" locked.ini '[S]\r\nk = v\r\n'
finish
