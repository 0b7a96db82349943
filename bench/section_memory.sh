#!/bin/bash
# What an open section costs per key: files of one section of N keys like
# `k0000001=v`, opened by a REXX script (IniOpen) against the same script
# without the open; the peak resident memory difference (`/usr/bin/time -v`)
# per key, less the key's text (its name and value, 9 bytes). Also after one
# lookup by name on the handle (IniGet, which builds the section's name
# index), and SimpleIni's LoadFile of the same file against no load (when
# libsimpleini-dev is installed).
# usage: bench/section_memory.sh [BUILDDIR]     (SIZES, default "100000 1000000 3000000")
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
sizes=${SIZES:-"100000 1000000 3000000"}
text=9  # k0000001 and v
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-keymem.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LD_LIBRARY_PATH=$build REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
simpleini=
if [ -f /usr/include/SimpleIni.h ]; then
  g++ -O2 -std=c++17 "$src/bench/harness/peers/simpleini/ini_simpleini.cpp" -o "$work/ini_simpleini" -lsimpleini && simpleini=$work/ini_simpleini
fi

cat >"$work/hold.rexx" <<'REXX'
/* mode none: the library loaded, nothing opened; open: IniOpen; index: */
/* IniOpen and one IniGet on the handle (the name index is built).      */
parse arg file mode n
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
if mode = 'none' then exit 0
h = IniOpen('S', file)
if h <= 0 then do
  say 'IniOpen answered' h
  exit 1
end
if mode = 'index' then
  if IniGet('k' || right(n, 7, '0'), h) \= 'v' then exit 2
exit 0
REXX

# Peak resident memory of a command, in kB.
peak() {
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || { cat "$work/time.txt" >&2; return 1; }
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}
# Bytes per key beyond its text: (PEAK - BASE) kB over N keys.
per_key() {
  awk -v p="$1" -v b="$2" -v n="$3" -v t="$text" 'BEGIN { printf "%.1f", (p - b) * 1024 / n - t }'
}

printf '%-10s %10s %14s %14s %14s\n' keys file_MB quillet_open quillet_index simpleini
for n in $sizes; do
  python3 - "$work/keys.ini" "$n" <<'PY'
import sys
n = int(sys.argv[2])
with open(sys.argv[1], "w", newline="") as f:
    f.write("[S]\r\n")
    f.write("".join(f"k{i:07d}=v\r\n" for i in range(1, n + 1)))
PY
  mb=$(awk -v b="$(stat -c %s "$work/keys.ini")" 'BEGIN { printf "%.1f", b / 1048576 }')
  base=$(peak regina "$work/hold.rexx" "$work/keys.ini" none "$n")
  open=$(peak regina "$work/hold.rexx" "$work/keys.ini" open "$n")
  index=$(peak regina "$work/hold.rexx" "$work/keys.ini" index "$n")
  peer=-
  if [ -n "$simpleini" ]; then
    sbase=$(peak "$simpleini" hold "$work/keys.ini" S 0)
    sload=$(peak "$simpleini" hold "$work/keys.ini" S 1)
    peer=$(per_key "$sload" "$sbase" "$n")
  fi
  printf '%-10s %10s %14s %14s %14s\n' "$n" "$mb" "$(per_key "$open" "$base" "$n")" \
    "$(per_key "$index" "$base" "$n")" "$peer"
done
echo "bytes per key beyond its $text bytes of text (peak resident memory less that of the same program without the load)"
