#!/bin/bash
# A directory that its user may write and search but not read (mode 0333,
# a drop box), as that unprivileged user: saves by name and by handle work,
# a new file is made, two writers at once lose nothing, and nothing is left
# besides the files.
source "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: this test runs as root (it runs the saves as another user)" >&2
  exit 1
fi
cd "$work"
uid=65534
as=(setpriv --reuid=$uid --regid=$uid --clear-groups)
# The library where the user can load it, wherever the build lies.
install -m 755 "$libdir/libquillet.so" "$work/libquillet.so"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS

old='[a]\r\nx = 1\r\n'
drop=$work/drop
mkdir "$drop"
printf "$old" >"$drop/app.ini"
chown $uid:$uid "$drop" "$drop/app.ini"
chmod 644 "$drop/app.ini"
chmod 333 "$drop"
"${as[@]}" ls "$drop" >/dev/null 2>&1 && fail "the user can list the directory: the test proves nothing"

expect_status() {
  if [ "$2" != "$3" ]; then
    fail "$1: answered with status $2, expected $3"
  fi
}

# By name.
"${as[@]}" timeout 60 "$save_tool" set "$drop/app.ini" a x 5; rc=$?
expect_status "by name" $rc 0
expect_file "by name" "$drop/app.ini" '[a]\r\nx = 5\r\n'
expect_stat "by name" "$drop/app.ini" "regular file 644 $uid:$uid"

# A new file.
"${as[@]}" timeout 60 "$save_tool" set "$drop/new.ini" a x 1; rc=$?
expect_status "new file" $rc 0
expect_file "new file" "$drop/new.ini" '[a]\nx = 1\n'

# By handle, through the interpreter.
cat >handle.rexx <<'REXX'
/* IniOpen, IniSet on the handle, IniSave; says the answers. */
signal on syntax
parse arg file
call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'
call IniLoadFuncs
h = IniOpen('a', file)
say h IniSet('y', 'by handle', h) IniSave(h) IniClose(h)
exit 0
syntax:
  say 'SYNTAX' rc 'in line' sigl
  exit 1
REXX
answer=$(cd "$work" && LD_LIBRARY_PATH="$work" "${as[@]}" timeout 60 "$regina" "$work/handle.rexx" "$drop/app.ini")
[ "$answer" = "1 0 0 0" ] || fail "by handle: the answers were '$answer', expected '1 0 0 0'"
expect_file "by handle" "$drop/app.ini" '[a]\r\nx = 5\r\ny = by handle\r\n'

# Two writers at once, each setting keys of its own by name.
calls=100
for id in 1 2; do
  "${as[@]}" bash -c 'for n in $(seq 1 '$calls'); do
      "$0" set "$1" a "w$2k$n" "$n" || echo "failed w$2k$n"
    done' "$save_tool" "$drop/app.ini" $id >"writer$id.out" 2>&1 &
  pids[id]=$!
done
for id in 1 2; do
  wait ${pids[id]}
done
for id in 1 2; do
  [ -s "writer$id.out" ] && fail "writer $id: $(head -3 "writer$id.out")"
  for n in $(seq 1 $calls); do
    grep -qx "w${id}k$n = $n"$'\r' "$drop/app.ini" || fail "writer $id: w${id}k$n is not in the file"
  done
done
chmod 755 "$drop"
left=$(ls -A "$drop" | grep -vx 'app.ini\|new.ini')
[ -z "$left" ] || fail "left in the directory: $left"

finish
