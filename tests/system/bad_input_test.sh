#!/bin/bash
# Bad input that users meet: a "file" that is a directory or a FIFO, binary
# data, a 100 MB file, a single line of 50 MB, file names with spaces or
# bytes outside ASCII, an empty file name, a file name of 4,000 bytes.
# Each call gives a defined result within a time limit (timeout) and a
# memory limit (peak resident set of the regina process), and nothing
# changes that should not.
# usage: bad_input_test.sh LIBDIR BUILDDIR REGINA
set -eu
libdir=$1 regina=$3
export LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export REGINA_OPTIONS=NOEXT_COMMANDS_AS_FUNCS
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-bad-input.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run LIMIT_MB SECONDS SCRIPT [ARG]: runs a REXX script of this test under
# regina; it must exit 0 within SECONDS and peak below LIMIT_MB.
run() {
  local limit=$1 seconds=$2 script=$3
  shift 3
  local peak
  if ! timeout "$seconds" /usr/bin/time -f %M -o "$work/peak" "$regina" "$work/$script" "$@" \
       >"$work/out" 2>&1; then
    fail "$script $* (exit or time limit of $seconds s):"
    cat "$work/out"
    return
  fi
  peak=$(tail -1 "$work/peak")
  echo "  $script: peak ${peak} kB"
  if [ "$peak" -gt $((limit * 1024)) ]; then
    fail "$script $*: peak resident memory $peak kB above $limit MB"
  fi
}

# The routines every script shares: load the functions, check answers.
cat >"$work/common.rexx" <<'EOF'
check:
  if arg(1) \== arg(2) then do
    say 'FAIL:' arg(3) 'gave "' || left(arg(1), 60) || '", expected "' || left(arg(2), 60) || '"'
    exit 1
  end
  return
syntax:
  say 'SYNTAX' rc 'in line' sigl':' errortext(rc)
  exit 1
EOF
script() {  # script NAME: the body from stdin, then the shared routines
  { echo "signal on syntax"
    echo "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'"
    echo "call IniLoadFuncs"
    cat
    echo "exit 0"
    cat "$work/common.rexx"; } >"$work/$1"
}

# --- Names that cannot be read as a file: every function answers at once
# with its "nothing there" or "not written" result, and nothing is created.
# arg(1): the file name, or LONG for a name of 4,000 bytes, or EMPTY.
# IniEnumSections sets no variable for a name that exists but cannot be
# read (or that the system refuses), and stem.0 = 0 for no file at all.
script unreadable.rexx <<'EOF'
parse arg target
listed = 'unset'
if target == 'EMPTY' then listed = 0
if target == 'LONG' then target = copies('n', 3996) || '.ini'
if target == 'EMPTY' then target = ''
call check IniOpen('S', target), 0, 'IniOpen'
call check IniGet('k', 'S', target), 0, 'IniGet by name'
call check IniBool('k', 'S', target), 0, 'IniBool by name'
call check IniEnum('e.', 'S', target), 0, 'IniEnum by name'
call check IniSet('k', 'v', 'S', target), -1, 'IniSet by name'
call check IniLoad('S', target), 0, 'IniLoad'
s.0 = 'unset'
call check IniEnumSections('s.', target), 0, 'IniEnumSections'
call check s.0, listed, 'IniEnumSections s.0'
h = IniOpen('S', target, 'create')
call check datatype(h, 'W') & h > 0, 1, 'IniOpen create'
call check IniSet('k', 'v', h), 0, 'IniSet on the handle'
call check IniGet('k', h), 'v', 'IniGet on the handle'
call check IniSave(h), -1, 'IniSave'
call check IniClose(h), 0, 'IniClose'
EOF

echo "a directory"
mkdir "$work/dir.ini"
run 32 30 unreadable.rexx "$work/dir.ini"
[ -d "$work/dir.ini" ] && [ -z "$(ls -A "$work/dir.ini")" ] || fail "the directory changed"
[ ! -e "$work/dir.in\$" ] || fail "a temporary file was left beside the directory"

echo "a FIFO (nothing writes to it: an open that waited would hang)"
mkfifo "$work/fifo.ini"
run 32 30 unreadable.rexx "$work/fifo.ini"
[ -p "$work/fifo.ini" ] || fail "the FIFO is no longer a FIFO"
[ ! -e "$work/fifo.in\$" ] || fail "a temporary file was left beside the FIFO"

echo "an empty file name"
mkdir "$work/empty" && cd "$work/empty"
run 32 30 unreadable.rexx EMPTY
[ -z "$(ls -A .)" ] || fail "an empty file name created: $(ls -A .)"
cd "$work"

echo "a file name of 4,000 bytes"
mkdir "$work/long" && cd "$work/long"
run 32 30 unreadable.rexx LONG
[ -z "$(ls -A .)" ] || fail "a 4,000-byte name created something"
cd "$work"

# --- File names with blanks and bytes outside ASCII work like any other:
# the file is created, read back, merged into and listed; no temporary file
# stays behind.
script names.rexx <<'EOF'
names = 'my settings.ini' || '00'x || 'caf' || 'c3a9'x || '.ini' || '00'x || ,
        'fffe'x || ' x.ini' || '00'x || ' lead and trail ' || '00'x || 'd' || 'e9'x || 'j' || 'e0'x
do while names \== ''
  parse var names name '00'x names
  call check IniSet('k', 'v', 'S', name), 0, 'IniSet into "' || name || '"'
  call check IniGet('k', 'S', name), 'v', 'IniGet from "' || name || '"'
  h = IniOpen('S', name)
  call check datatype(h, 'W') & h > 0, 1, 'IniOpen "' || name || '"'
  call check IniSet('n', 'w', h), 0, 'IniSet on the handle'
  call check IniSave(h), 0, 'IniSave into "' || name || '"'
  call check IniClose(h), 0, 'IniClose'
  call check IniEnumSections('s.', name), 1, 'IniEnumSections of "' || name || '"'
  call check s.1, 'S', 'the section listed'
end
EOF
echo "file names with blanks and bytes outside ASCII"
mkdir "$work/names" && cd "$work/names"
run 32 30 names.rexx
expected=$(printf '[S]\nk = v\nn = w\n' | od -An -tx1)
count=0
for f in "my settings.ini" "caf$(printf '\xc3\xa9').ini" "$(printf '\xff\xfe') x.ini" " lead and trail " \
         "d$(printf '\xe9')j$(printf '\xe0')"; do
  count=$((count + 1))
  if [ ! -f "$f" ]; then fail "no file named '$f'"; continue; fi
  [ "$(od -An -tx1 <"$f")" = "$expected" ] || fail "'$f' holds other bytes"
done
[ "$(ls -A | wc -l)" -eq $count ] || fail "other files were left: $(ls -A)"
cd "$work"

# --- Binary data: reading answers with what the bytes hold and changes
# nothing; a save keeps every byte before the first Ctrl-Z and appends the
# section, its lines ending like the data's first line.
python3 - "$work/binary.ini" <<'EOF'
import random, sys
random.seed(7)
with open(sys.argv[1], "wb") as f:
    f.write(bytes(random.getrandbits(8) for _ in range(1 << 20)))
EOF
cp "$work/binary.ini" "$work/binary.orig"
script binary.rexx <<'EOF'
parse arg file
call check IniOpen('quillet-test', file), 0, 'IniOpen of a section the data lacks'
call check IniGet('k', 'quillet-test', file), 0, 'IniGet by name'
n = IniEnumSections('s.', file)
call check datatype(n, 'W') & n >= -2, 1, 'IniEnumSections gives a count or -2'
/* whatever header lines the bytes happen to hold load without harm */
if n > 0 then do i = 1 to n
  h = IniOpen(s.i, file)
  call check datatype(h, 'W'), 1, 'IniOpen of a listed section'
  if h > 0 then call IniClose h
end
EOF
script binary-set.rexx <<'EOF'
parse arg file
call check IniSet('k', 'v', 'quillet-test', file), 0, 'IniSet by name'
call check IniGet('k', 'quillet-test', file), 'v', 'IniGet after the set'
EOF
echo "a file of binary data"
run 32 60 binary.rexx "$work/binary.ini"
cmp -s "$work/binary.ini" "$work/binary.orig" || fail "reading changed the binary file"
run 32 60 binary-set.rexx "$work/binary.ini"
python3 - "$work/binary.orig" "$work/binary.ini" <<'EOF' || fail "the saved binary file holds other bytes"
import re, sys
data = open(sys.argv[1], "rb").read()
z = data.find(b"\x1a")
text = data if z < 0 else data[:z]
lf = text.find(b"\n")
eol = b"\r\n" if lf > 0 and text[lf - 1:lf] == b"\r" else b"\n"
if text and not text.endswith(b"\n"):
    text += eol
if text and not re.search(rb"(^|\n)\r?\n$", text):
    text += eol
expected = text + b"[quillet-test]" + eol + b"k = v" + eol
sys.exit(0 if open(sys.argv[2], "rb").read() == expected else 1)
EOF

# --- A file of 100 MB: 270,000 sections of 10 keys. A by-name call reads
# (and a set writes) the file as a stream, in little memory.
python3 - "$work/big.ini" <<'EOF'
import sys
with open(sys.argv[1], "wb") as f:
    for s in range(270000):
        lines = [b"[Sec%06d]\r\n" % s]
        lines += [b"key%02d = value of section %06d key %02d\r\n" % (k, s, k) for k in range(10)]
        lines.append(b"\r\n")
        f.write(b"".join(lines))
EOF
size=$(stat -c %s "$work/big.ini")
echo "a file of $((size / 1048576)) MB"
script big.rexx <<'EOF'
parse arg file
call check IniGet('key09', 'Sec269999', file), 'value of section 269999 key 09', 'IniGet in the last section'
call check IniBool('key00', 'Sec135000', file), 0, 'IniBool in the middle'
call check IniGet('absent', 'NoSuchSection', file), 0, 'IniGet of a missing section'
call check IniLoad('Sec200000', file) > 0, 1, 'IniLoad'
call check Sec200000.key05, 'value of section 200000 key 05', 'a variable of IniLoad'
EOF
# Listing every section sets 270,000 REXX variables, which the interpreter
# holds itself (some 42 MB): the list needs a limit of its own.
script big-list.rexx <<'EOF'
parse arg file
call check IniEnumSections('s.', file), 270000, 'IniEnumSections lists every section'
call check s.1 s.270000, 'Sec000000 Sec269999', 'IniEnumSections: the first and the last name'
EOF
script big-set.rexx <<'EOF'
parse arg file
call check IniSet('key05', 'VALUE OF SECTION 135000 KEY 05', 'Sec135000', file), 0, 'IniSet in the middle'
EOF
run 32 120 big.rexx "$work/big.ini"
run 64 120 big-list.rexx "$work/big.ini"
run 32 120 big-set.rexx "$work/big.ini"
python3 - "$work/big.ini" <<'EOF' || fail "the 100 MB file changed elsewhere than in the one key line"
import sys
with open(sys.argv[1], "rb") as f:
    for s in range(270000):
        lines = [b"[Sec%06d]\r\n" % s]
        lines += [b"key%02d = value of section %06d key %02d\r\n" % (k, s, k) for k in range(10)]
        lines.append(b"\r\n")
        expected = b"".join(lines)
        if s == 135000:
            expected = expected.replace(b"key05 = value of section 135000 key 05",
                                        b"key05 = VALUE OF SECTION 135000 KEY 05")
        if f.read(len(expected)) != expected:
            sys.exit(1)
    sys.exit(0 if f.read(1) == b"" else 1)
EOF
rm -f "$work/big.ini"

# --- A single line of 50 MB, once as a value and once as a comment before
# the first header. Lines are read whole: the value comes back whole; a
# long line that is only passed over is streamed.
python3 - "$work" <<'EOF'
import sys
big = b"x" * (50 << 20)
with open(sys.argv[1] + "/value.ini", "wb") as f:
    f.write(b"[S]\r\nbig = " + big + b"\r\nsmall = 1\r\n[T]\r\nt = 1\r\n")
with open(sys.argv[1] + "/comment.ini", "wb") as f:
    f.write(b";" + big + b"\r\n[T]\r\nt = 1\r\n")
EOF
cp "$work/value.ini" "$work/value.orig"
script line-get.rexx <<'EOF'
parse arg file
v = IniGet('big', 'S', file)
call check length(v), 50 * 1048576, 'the length of the 50 MB value'
call check verify(v, 'x'), 0, 'the bytes of the 50 MB value'
EOF
script line-small.rexx <<'EOF'
parse arg file
call check IniGet('small', 'S', file), 1, 'IniGet of the key after the long line'
call check IniSet('small', '2', 'S', file), 0, 'IniSet of the key after the long line'
EOF
script line-after.rexx <<'EOF'
parse arg file
call check IniGet('t', 'T', file), 1, 'IniGet in the section after the long line'
call check IniSet('t', '2', 'T', file), 0, 'IniSet in the section after the long line'
call check IniEnumSections('s.', file), 1, 'IniEnumSections'
EOF
echo "a single line of 50 MB"
# The value itself travels: the line buffer, the stored key, the result
# and Regina's copies of it.
run 512 120 line-get.rexx "$work/value.ini"
cmp -s "$work/value.ini" "$work/value.orig" || fail "reading changed the file with the 50 MB line"
# The section holding the line is loaded with it, and the merge reads the
# line whole again while the section holds its value: about four times its
# size (measured: 186 MB).
run 256 120 line-small.rexx "$work/value.ini"
# Passed over on the way to another section: streamed.
run 32 120 line-after.rexx "$work/comment.ini"
python3 - "$work" <<'EOF' || fail "a file with a 50 MB line changed elsewhere than in the key line set"
import sys
big = b"x" * (50 << 20)
ok = open(sys.argv[1] + "/value.ini", "rb").read() == \
    b"[S]\r\nbig = " + big + b"\r\nsmall = 2\r\n[T]\r\nt = 1\r\n"
ok = ok and open(sys.argv[1] + "/comment.ini", "rb").read() == b";" + big + b"\r\n[T]\r\nt = 2\r\n"
sys.exit(0 if ok else 1)
EOF

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "bad input: ok"
