#!/bin/bash
# The kernel's protections of sticky world-writable directories hold for
# saves too: with fs.protected_symlinks on, a symbolic link that another
# user planted there is not followed (the kernel would not follow it for an
# open by the same process); with fs.protected_regular on, a file of
# another user there is not replaced. The settings are switched on for the
# test and restored afterwards.
source "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: this test runs as root (it sets kernel settings and owners)" >&2
  exit 1
fi
symlinks=/proc/sys/fs/protected_symlinks
regular=/proc/sys/fs/protected_regular
saved_symlinks=$(cat $symlinks) saved_regular=$(cat $regular)
restore() {
  echo "$saved_symlinks" >$symlinks
  echo "$saved_regular" >$regular
}
trap 'restore; rm -rf "$work"' EXIT
cd "$work"
mallory=1234

old='[a]\r\nx = 1\r\n'
new='[a]\r\nx = 5\r\n'
mkdir shared
chmod 1777 shared
save() { timeout 60 "$save_tool" set "$1" a x 5; }

# status NAME FILE EXPECTED: a save of FILE answers with status EXPECTED.
status() {
  save "$2"; local rc=$?
  [ $rc = "$3" ] || fail "$1: the save answered with status $rc, expected $3"
}

# arrange: a link of mallory's in the shared directory to a file of
# root's outside it; a link of root's; a file of mallory's.
arrange() {
  rm -rf shared/* victims
  mkdir victims
  for name in planted own; do printf "$old" >"victims/$name.ini"; done
  ln -s "$work/victims/planted.ini" shared/planted.ini
  chown -h $mallory:$mallory shared/planted.ini
  ln -s "$work/victims/own.ini" shared/own.ini
  printf "$old" >shared/theirs.ini
  chown $mallory:$mallory shared/theirs.ini
  chmod 666 shared/theirs.ini
  printf "$old" >shared/mine.ini
}

# Protections on.
echo 1 >$symlinks
echo 1 >$regular
arrange
status "protected: mallory's link" shared/planted.ini 1
status "protected: mallory's file" shared/theirs.ini 1
status "protected: root's own link" shared/own.ini 0
status "protected: root's own file" shared/mine.ini 0
restore
expect_file "protected: mallory's link" victims/planted.ini "$old"
[ -L shared/planted.ini ] || fail "protected: mallory's link is no longer a link"
expect_file "protected: mallory's file" shared/theirs.ini "$old"
expect_stat "protected: mallory's file" shared/theirs.ini "regular file 666 $mallory:$mallory"
expect_file "protected: root's own link" victims/own.ini "$new"
expect_file "protected: root's own file" shared/mine.ini "$new"
left=$(ls -A shared victims | grep -v '\.ini$\|^$\|:$')
[ -z "$left" ] || fail "protected: left behind: $left"

# Protections off: the kernel follows and opens both, and so does a save.
echo 0 >$symlinks
echo 0 >$regular
arrange
status "unprotected: mallory's link" shared/planted.ini 0
status "unprotected: mallory's file" shared/theirs.ini 0
restore
expect_file "unprotected: mallory's link" victims/planted.ini "$new"
expect_file "unprotected: mallory's file" shared/theirs.ini "$new"
expect_stat "unprotected: mallory's file" shared/theirs.ini "regular file 666 $mallory:$mallory"

finish
