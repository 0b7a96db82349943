# Sourced by the runners of REXX procedures (run_rexx_test.sh and
# tests/examples/run_example.sh): prepares a run under Regina or ooRexx.
#
#   interpreter_session_start INTERPRETER DIR
#       Under ooRexx, starts a private rxapi for the run, with its socket in DIR
#       (a fresh, short path), and exports XDG_RUNTIME_DIR=DIR so that the
#       procedure and every ooRexx process it starts talk to that one. Under
#       Regina nothing is done.
#   interpreter_session_stop
#       Stops that rxapi again (safe to call when none was started).
#   interpreter_is_oorexx INTERPRETER
#       True for ooRexx's rexx, which is linked with ooRexx's librexx (asking
#       the program itself would start an rxapi of the user's).
#
# Why: ooRexx keeps function registrations in rxapi, one daemon shared by all
# ooRexx processes of a user, and a registration outlives the process that
# made it. Tests run side by side would see each other's registrations, and
# a test would see what an earlier one left. A private rxapi per run makes
# each run start with no registration, as under Regina.

interpreter_session_pid=

interpreter_is_oorexx() {
  local path
  path=$(command -v "$1") || return 1
  readelf -d "$path" 2>/dev/null | grep -q 'NEEDED.*\[librexx\.so'
}

interpreter_session_start() {
  local interpreter=$1 dir=$2 path tries
  interpreter_is_oorexx "$interpreter" || return 0
  path=$(command -v "$interpreter")
  # ooRexx takes XDG_RUNTIME_DIR only when its path is shorter than 80
  # bytes (a socket path must fit); otherwise it would fall back to /tmp,
  # shared with everyone.
  if [ ${#dir} -ge 80 ]; then
    echo "interpreter_session_start: $dir is too long for rxapi's socket" >&2
    return 1
  fi
  if [ ! -x "$(dirname "$path")/rxapi" ]; then
    echo "interpreter_session_start: no rxapi beside $path" >&2
    return 1
  fi
  export XDG_RUNTIME_DIR=$dir
  "$(dirname "$path")/rxapi" >"$dir/rxapi.log" 2>&1 &
  interpreter_session_pid=$!
  # The daemon is ready when its socket exists; the bound is only a safety
  # net for a daemon that neither starts nor fails.
  for ((tries = 0; tries < 6000; tries++)); do
    compgen -G "$dir/.ooRexx-*.service" >/dev/null && return 0
    if ! kill -0 "$interpreter_session_pid" 2>/dev/null; then
      echo "interpreter_session_start: rxapi ended at once:" >&2
      cat "$dir/rxapi.log" >&2
      interpreter_session_pid=
      return 1
    fi
    sleep 0.01
  done
  echo "interpreter_session_start: rxapi made no socket in $dir" >&2
  interpreter_session_stop
  return 1
}

interpreter_session_stop() {
  [ -n "$interpreter_session_pid" ] || return 0
  kill "$interpreter_session_pid" 2>/dev/null || true
  wait "$interpreter_session_pid" 2>/dev/null || true
  interpreter_session_pid=
}
