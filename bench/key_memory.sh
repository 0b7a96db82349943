#!/bin/bash
# The peak resident memory of one by-name key call, by the loading path and
# by the streaming one (bench/key_memory.cpp under /usr/bin/time -v), less
# that of the program alone: a section of 20,000 and 200,000 keys, and
# values of 1 MB and 10 MB.
#
#   bench/key_memory.sh BUILD_DIR
set -eu
build=${1:?usage: key_memory.sh BUILD_DIR}
program=$build/bench/key_memory
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
for keys in (20000, 200000):
    with open(f"{work}/big-{keys}.ini", "wb") as f:
        f.write(b"[Head]\r\nKey01 = head\r\n\r\n[Big]\r\n")
        for k in range(1, keys + 1):
            f.write(b"Key%06d = value-%d-abcdefghijkl\r\n" % (k, k))
        f.write(b"\r\n[Tail]\r\nKey01 = tail\r\n")
for mb in (1, 10):
    with open(f"{work}/long-{mb}.ini", "wb") as f:
        f.write(b"[Head]\r\nKey01 = head\r\n\r\n[Long]\r\nKey1 = " + b"x" * (mb << 20) +
                b"\r\nKey2 = short\r\n\r\n[Tail]\r\nKey01 = tail\r\n")
PY

peak() {  # KiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}'
}
base=$(peak "$program" none)
printf '%-34s %12s %12s\n' case loading streaming
row() {
  local label=$1; shift
  local op=$1 file=$2; shift 2
  cp "$work/$file" "$work/run.ini"
  local old=$(( $(peak "$program" "$op" loading "$work/run.ini" "$@") - base ))
  cp "$work/$file" "$work/run.ini"
  local new=$(( $(peak "$program" "$op" streaming "$work/run.ini" "$@") - base ))
  printf '%-34s %9d KiB %9d KiB\n' "$label" "$old" "$new"
}
for keys in 20000 200000; do
  middle=$(printf 'Key%06d' $((keys / 2)))
  row "get, $keys keys" get "big-$keys.ini" Big "$middle"
  row "set, $keys keys" set "big-$keys.ini" Big "$middle" changed
done
for mb in 1 10; do
  row "get of a $mb MB value" get "long-$mb.ini" Long Key1
  row "set beside a $mb MB value" set "long-$mb.ini" Long Key2 changed
  row "set of a $mb MB value" setlong "long-$mb.ini" Long Key1 $((mb << 20))
done
echo "(the program alone: $base KiB)"
