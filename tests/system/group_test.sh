#!/bin/bash
# A user who does not own a file but may replace it saves it: the file
# cannot be given back to its owner, but it keeps its group when the user
# belongs to that group, so that the other members keep their access.
source "$(dirname "$0")/common.sh"
if [ "$(id -u)" != 0 ]; then
  echo "FAIL: this test runs as root (it gives files to other users and runs as one)" >&2
  exit 1
fi
cd "$work"
uid=65534 owner=1234 group=2345

old='[a]\r\nx = 1\r\n'
new='[a]\r\nx = 5\r\n'
dir=$work/team
mkdir "$dir"
chown $uid:$group "$dir"
chmod 775 "$dir"

# save AS... FILE: IniSet('x', 5, 'a', FILE) as that user.
save() {
  local file=${*: -1}
  "${@:1:$#-1}" timeout 60 "$save_tool" set "$file" a x 5
}

# A member of the file's group: the group stays, the bits too.
printf "$old" >"$dir/member.ini"
chown $owner:$group "$dir/member.ini"
chmod 664 "$dir/member.ini"
save setpriv --reuid=$uid --regid=$uid --groups=$group "$dir/member.ini"; rc=$?
[ $rc = 0 ] || fail "member: the save answered with status $rc"
expect_file "member" "$dir/member.ini" "$new"
expect_stat "member" "$dir/member.ini" "regular file 664 $uid:$group"

# The group stays also when it is not the member's own and the file is not
# writable by the group.
printf "$old" >"$dir/readonly.ini"
chown $owner:$group "$dir/readonly.ini"
chmod 644 "$dir/readonly.ini"
save setpriv --reuid=$uid --regid=$uid --groups=$group "$dir/readonly.ini"; rc=$?
[ $rc = 0 ] || fail "member, file not group-writable: the save answered with status $rc"
expect_stat "member, file not group-writable" "$dir/readonly.ini" "regular file 644 $uid:$group"

# Not a member: nothing better than the user's own group can be had.
printf "$old" >"$dir/other.ini"
chown $owner:$group "$dir/other.ini"
chmod 664 "$dir/other.ini"
chmod 777 "$dir"
save setpriv --reuid=$uid --regid=$uid --clear-groups "$dir/other.ini"; rc=$?
[ $rc = 0 ] || fail "not a member: the save answered with status $rc"
expect_file "not a member" "$dir/other.ini" "$new"
expect_stat "not a member" "$dir/other.ini" "regular file 664 $uid:$uid"

# Root gives the file back to its owner and group, as before.
printf "$old" >"$dir/root.ini"
chown $owner:$group "$dir/root.ini"
chmod 664 "$dir/root.ini"
save "$dir/root.ini"; rc=$?
[ $rc = 0 ] || fail "root: the save answered with status $rc"
expect_stat "root" "$dir/root.ini" "regular file 664 $owner:$group"

left=$(ls -A "$dir" | grep -v '\.ini$')
[ -z "$left" ] || fail "left in the directory: $left"

finish
