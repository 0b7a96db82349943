# Sourced by the system tests (usage: TEST LIBDIR BUILDDIR REGINA): a fresh
# directory of the test's own, the save driver, and the checks.
set -u
libdir=$(cd "$1" && pwd) builddir=$(cd "$2" && pwd) regina=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/quillet-system.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Other users must reach the directory: some cases run unprivileged.
chmod 755 "$work"
# A copy that any user can run, wherever the build directory lies.
save_tool=$work/save_tool
install -m 755 "$builddir/tests/tools/save_tool" "$save_tool"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_file NAME FILE BYTES: the file holds exactly these bytes (printf
# format), CR LF included.
expect_file() {
  local expected
  expected=$(mktemp "$work/expected.XXXXXX")
  printf "$3" >"$expected"
  if ! cmp -s "$expected" "$2"; then
    fail "$1: $2 differs from what was expected"
    od -c "$2" | head -20 >&2
  fi
  rm -f "$expected"
}

# expect_same NAME FILE REFERENCE: byte for byte the same.
expect_same() {
  if ! cmp -s "$3" "$2"; then
    fail "$1: $2 is not byte-identical to $3"
  fi
}

# stat_of FILE: the file type, permission bits and owner, for comparing.
stat_of() { stat -c '%F %a %u:%g' "$1"; }

expect_stat() {
  local actual
  actual=$(stat_of "$2")
  if [ "$actual" != "$3" ]; then
    fail "$1: $2 is '$actual', expected '$3'"
  fi
}

expect_absent() {
  if [ -e "$2" ] || [ -L "$2" ]; then
    fail "$1: $2 should not exist"
  fi
}

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}
