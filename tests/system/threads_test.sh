#!/bin/bash
# Procedures on several threads of one program that embeds Regina: every
# answer and every key right while threads set keys in files of their own
# and in one shared file; a count kept through locked handles loses no
# update; reads of a handle never wait for its save nor answer '' during
# it; a thread that ends lets go of its lock; and reads on one thread go on
# while another thread waits for a writers' lock held elsewhere. Whether a
# writer waits is asked of the lock file, never timed.
. "$(dirname "$0")/common.sh"
embed=$builddir/tests/tools/threads_embed
export LD_LIBRARY_PATH=$libdir
cd "$work"

timeout 300 "$embed" "$work" answers 8 || fail "eight threads: an answer or a key was wrong"

# Four threads add 1 to one count 100 times each, through locked handles:
# the lock keeps the other threads out, and no update is lost.
printf '[C]\r\ncount = 0\r\n' >counter.ini
timeout 300 "$embed" "$work" counter 4 || fail "the counter of four threads lost updates"

# Reads of a handle while another thread saves it: while the save waits for
# a lock held elsewhere, and across saves of a large section.
{
  printf '[S]\r\nb = yes\r\n'
  for i in $(seq 1 50); do printf 'k%d = v%d\r\n' $i $i; done
  awk 'BEGIN { for (i = 1; i <= 20000; i++) printf "filler%05d = %040d\r\n", i, i }'
} >read.ini
timeout 300 "$embed" "$work" readsave || fail "a read of a handle being saved was wrong or waited"

# A thread that opened a locked handle and ended let go of the lock.
printf '[S]\r\nk = 1\r\n' >end.ini
timeout 120 "$embed" "$work" threadend || fail "the lock of a thread that ended was kept"

# A thread that keeps its lock: the other threads give up on it after the
# bound, as they would on another process, and the holder saves after them.
printf '[S]\r\nk = 1\r\n' >bound.ini
timeout 200 "$embed" "$work" bound || fail "other threads did not give up on a held lock as on another process"
expect_file "the holder's save" bound.ini '[S]\r\nk = mine\r\n'

# Reads of another file while a set waits for a lock held elsewhere.
printf '[S]\r\nk = v\r\n' >free.ini
printf '[S]\r\nk = old\r\n' >locked.ini
timeout 120 "$embed" "$work" latency || fail "a read waited for another thread's wait for a lock"
expect_file "the waiting set was saved" locked.ini '[S]\r\nk = v\r\n'
finish
