#!/bin/bash
# Saving into files with every kind of permission, owner and link, once as
# root and once as an unprivileged user in a directory of his own (root
# reads and writes whatever the bits say, so the bits alone test nothing).
source "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: this test runs as root (it gives files to other users and runs as one)" >&2
  exit 1
fi

old='[a]\r\nx = 1\r\n\r\n[b]\r\ny = 2\r\n'
new='[a]\r\nx = 5\r\n\r\n[b]\r\ny = 2\r\n'
created='[a]\nx = 5\n'

as=()         # the command prefix that runs as the user under test
uid=0         # and his uid
dir=

# save FILE: IniSet('x', 5, 'a', FILE) as the user under test. Its exit
# status: 0 answered 0, 1 answered otherwise, 124 blocked.
save() {
  (cd "$dir" && ${as[@]+"${as[@]}"} timeout 10 "$save_tool" set "$1" a x 5)
}

# fixture NAME MODE [BYTES]: a file of the user under test.
fixture() {
  printf "${3-$old}" >"$dir/$1"
  chown "$uid:$uid" "$dir/$1"
  chmod "$2" "$dir/$1"
}

expect_status() {
  if [ "$2" != "$3" ]; then
    fail "$1: the save answered with status $2, expected $3"
  fi
}

run_cases() {
  local who=$1 rc mode
  dir=$work/$who
  mkdir "$dir"
  chown "$uid:$uid" "$dir"
  chmod 755 "$dir"

  # A read-only target is replaced all the same and stays read-only.
  fixture ro.ini 444
  save ro.ini; rc=$?
  expect_status "$who read-only target" $rc 0
  expect_file "$who read-only target" "$dir/ro.ini" "$new"
  expect_stat "$who read-only target" "$dir/ro.ini" "regular file 444 $uid:$uid"
  expect_absent "$who read-only target" "$dir/ro.in\$"

  # The target's permission bits are kept, whatever they are.
  for mode in 600 640 604 664 400 755; do
    fixture "bits$mode.ini" $mode
    save "bits$mode.ini"; rc=$?
    expect_status "$who bits $mode" $rc 0
    expect_file "$who bits $mode" "$dir/bits$mode.ini" "$new"
    expect_stat "$who bits $mode" "$dir/bits$mode.ini" "regular file $mode $uid:$uid"
  done

  # A new file gets the bits that the umask allows.
  (umask 027 && save new.ini); rc=$?
  expect_status "$who new file" $rc 0
  expect_file "$who new file" "$dir/new.ini" "$created"
  expect_stat "$who new file" "$dir/new.ini" "regular file 640 $uid:$uid"

  # A file left at the temporary name (only a killed save leaves one) is
  # replaced whatever its bits; a directory or a FIFO there makes the save
  # fail and stays.
  for mode in 644 444 000; do
    fixture "left$mode.ini" 644
    fixture "left$mode.in\$" $mode 'leftover\r\n'
    save "left$mode.ini"; rc=$?
    expect_status "$who leftover $mode" $rc 0
    expect_file "$who leftover $mode" "$dir/left$mode.ini" "$new"
    expect_stat "$who leftover $mode" "$dir/left$mode.ini" "regular file 644 $uid:$uid"
    expect_absent "$who leftover $mode" "$dir/left$mode.in\$"
  done
  fixture dirleft.ini 644
  mkdir "$dir/dirleft.in\$"
  fixture fifoleft.ini 644
  mkfifo "$dir/fifoleft.in\$"
  chown "$uid:$uid" "$dir/dirleft.in\$" "$dir/fifoleft.in\$"
  save dirleft.ini; rc=$?
  expect_status "$who directory at temporary name" $rc 1
  expect_file "$who directory at temporary name" "$dir/dirleft.ini" "$old"
  [ -d "$dir/dirleft.in\$" ] || fail "$who directory at temporary name: gone"
  save fifoleft.ini; rc=$?
  expect_status "$who FIFO at temporary name" $rc 1
  expect_file "$who FIFO at temporary name" "$dir/fifoleft.ini" "$old"
  [ -p "$dir/fifoleft.in\$" ] || fail "$who FIFO at temporary name: gone"

  # A symbolic link planted at the temporary name: the save fails and the
  # file it points to is not touched, nor created when it is missing.
  fixture victim 644 'victim\r\n'
  fixture planted.ini 644
  ln -s victim "$dir/planted.in\$"
  fixture dangling.ini 644
  ln -s created-by-save "$dir/dangling.in\$"
  chown -h "$uid:$uid" "$dir/planted.in\$" "$dir/dangling.in\$"
  save planted.ini; rc=$?
  expect_status "$who link at temporary name" $rc 1
  expect_file "$who link at temporary name" "$dir/planted.ini" "$old"
  expect_file "$who link at temporary name" "$dir/victim" 'victim\r\n'
  [ -L "$dir/planted.in\$" ] || fail "$who link at temporary name: the link is gone"
  save dangling.ini; rc=$?
  expect_status "$who dangling link at temporary name" $rc 1
  expect_file "$who dangling link at temporary name" "$dir/dangling.ini" "$old"
  expect_absent "$who dangling link at temporary name" "$dir/created-by-save"

  # A target behind symbolic links (relative, absolute, a chain of two):
  # the links stay links, the file at their end gets the content and keeps
  # its bits, and no temporary file is left beside either.
  mkdir "$dir/real"
  chown "$uid:$uid" "$dir/real"
  fixture real/app.ini 640
  fixture real/abs.ini 604
  ln -s real/app.ini "$dir/link.ini"
  ln -s link.ini "$dir/chain.ini"
  ln -s "$dir/real/abs.ini" "$dir/abslink.ini"
  chown -h "$uid:$uid" "$dir/link.ini" "$dir/chain.ini" "$dir/abslink.ini"
  save link.ini; rc=$?
  expect_status "$who symlinked target" $rc 0
  [ "$(readlink "$dir/link.ini")" = real/app.ini ] || fail "$who symlinked target: not a link any more"
  expect_file "$who symlinked target" "$dir/real/app.ini" "$new"
  expect_stat "$who symlinked target" "$dir/real/app.ini" "regular file 640 $uid:$uid"
  fixture real/app.ini 640
  save chain.ini; rc=$?
  expect_status "$who chain of links" $rc 0
  [ "$(readlink "$dir/chain.ini")" = link.ini ] || fail "$who chain of links: not a link any more"
  expect_file "$who chain of links" "$dir/real/app.ini" "$new"
  save abslink.ini; rc=$?
  expect_status "$who absolute link" $rc 0
  [ -L "$dir/abslink.ini" ] || fail "$who absolute link: not a link any more"
  expect_file "$who absolute link" "$dir/real/abs.ini" "$new"
  expect_stat "$who absolute link" "$dir/real/abs.ini" "regular file 604 $uid:$uid"
  expect_absent "$who symlinked target" "$dir/real/app.in\$"
  expect_absent "$who symlinked target" "$dir/link.in\$"
  expect_absent "$who symlinked target" "$dir/chain.in\$"

  # A directory or a FIFO under the target name: failure, at once.
  mkdir "$dir/dir.ini"
  mkfifo "$dir/fifo.ini"
  chown "$uid:$uid" "$dir/dir.ini" "$dir/fifo.ini"
  save dir.ini; rc=$?
  expect_status "$who directory as target" $rc 1
  [ -d "$dir/dir.ini" ] || fail "$who directory as target: no longer a directory"
  expect_absent "$who directory as target" "$dir/dir.in\$"
  save fifo.ini; rc=$?
  expect_status "$who FIFO as target" $rc 1
  [ -p "$dir/fifo.ini" ] || fail "$who FIFO as target: no longer a FIFO"
  expect_absent "$who FIFO as target" "$dir/fifo.in\$"
}

# As root: files of another user keep their owner.
uid=0
as=()
run_cases root
dir=$work/root
chown 1234:2345 "$dir/bits640.ini"
save bits640.ini; rc=$?
expect_status "root, file of another user" $rc 0
expect_stat "root, file of another user" "$dir/bits640.ini" "regular file 640 1234:2345"

# As an unprivileged user, in a directory that he owns.
uid=65534
as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
run_cases user

# A file that the user may not read: failure, untouched.
fixture unreadable.ini 200
save unreadable.ini; rc=$?
expect_status "user, unreadable target" $rc 1
expect_file "user, unreadable target" "$dir/unreadable.ini" "$old"
expect_stat "user, unreadable target" "$dir/unreadable.ini" "regular file 200 $uid:$uid"
expect_absent "user, unreadable target" "$dir/unreadable.in\$"

# A file that he may write, in a directory where he may not create files:
# the replace cannot be made, so the save fails and the file stays.
mkdir "$dir/locked"
fixture locked/app.ini 644
chown root:root "$dir/locked"
save locked/app.ini; rc=$?
expect_status "user, directory not writable" $rc 1
expect_file "user, directory not writable" "$dir/locked/app.ini" "$old"

# Every save let its lock go: no lock file is left anywhere.
left=$(find "$work" -name '*.lock')
[ -z "$left" ] || fail "lock files left: $left"

finish
