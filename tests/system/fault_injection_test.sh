#!/bin/bash
# Every system call of a save, failed in turn with ENOSPC and with EIO at
# every call number (strace's fault injection): afterwards the target is
# byte-identical with its bits and owner, or, when the save answered 0,
# holds exactly the new content; and no temporary file is left.
source "$(dirname "$0")/common.sh"

syscalls=(openat read write fsync fchmod fchown rename close unlink fcntl utimensat newfstatat readlink)
errnos=(ENOSPC EIO)

# A file larger than the streams' 128 KB blocks, so that the reads and
# writes of a save are several, with the section in its middle.
make_large() {
  local i
  {
    printf '; settings\r\n[first]\r\n'
    for i in $(seq 1 4000); do printf 'filler%04d = %060d\r\n' $i $i; done
    printf '\r\n[a]\r\nx = 1\r\nz = 3\r\n\r\n[last]\r\n'
    for i in $(seq 1 2000); do printf 'tail%04d = %060d\r\n' $i $i; done
  } >"$1"
}

# Each scenario is a directory made once; every run starts from a copy.
# The file saved is app.ini; the file that holds the content is $real.
setup_scenario() {
  local dir=$work/template/$1
  mkdir -p "$dir"
  case $1 in
    large)
      make_large "$dir/app.ini"
      # A privileged save must keep the owner as well.
      [ "$(id -u)" = 0 ] && chown 1234:2345 "$dir/app.ini"
      chmod 640 "$dir/app.ini" ;;
    missing) ;;
    link)
      mkdir "$dir/real"
      printf '[a]\r\nx = 1\r\n[b]\r\ny = 2\r\n' >"$dir/real/app.ini"
      chmod 604 "$dir/real/app.ini"
      ln -s real/app.ini "$dir/app.ini" ;;
    leftover)
      printf '[a]\r\nx = 1\r\n' >"$dir/app.ini"
      printf 'left over\r\n' >"$dir/app.in\$" ;;
  esac
}
real_of() { [ "$1" = link ] && echo real/app.ini || echo app.ini; }

# fresh SCENARIO: a run directory copied from the scenario.
fresh() {
  rm -rf "$work/run"
  cp -a "$work/template/$1" "$work/run"
}

save() { "$save_tool" set app.ini a x 5; }

# temporaries: every '$' file left in the run directory, but for the
# leftover that the scenario began with, when it is still unchanged.
temporaries() {
  local f
  shopt -s nullglob
  for f in "$work"/run/*\$ "$work"/run/*/*\$; do
    if [ "$scenario" = leftover ] && [ "${f#"$work/run/"}" = 'app.in$' ] &&
       cmp -s "$f" "$work/template/leftover/app.in\$"; then
      continue
    fi
    echo "${f#"$work/run/"}"
  done
  shopt -u nullglob
}

# check LABEL STATUS: the run directory after a save that exited STATUS.
check() {
  local label=$1 rc=$2 real left
  real=$(real_of "$scenario")
  left=$(temporaries)
  [ -z "$left" ] || fail "$label: temporary file left: $left"
  if [ "$scenario" = link ] && [ ! -L "$work/run/app.ini" ]; then
    fail "$label: the link is no longer a link"
  fi
  case $rc in
    0)
      expect_same "$label (answered 0)" "$work/run/$real" "$work/expected/$scenario"
      if [ "$scenario" != missing ]; then
        expect_stat "$label (answered 0)" "$work/run/$real" "$template_stat"
      fi ;;
    1)
      if [ "$scenario" = missing ]; then
        expect_absent "$label (answered -1)" "$work/run/$real"
      else
        expect_same "$label (answered -1)" "$work/run/$real" "$work/template/$scenario/$real"
        expect_stat "$label (answered -1)" "$work/run/$real" "$template_stat"
      fi ;;
    *) fail "$label: the save ended with status $rc" ;;
  esac
}

mkdir "$work/expected"
runs=0
for scenario in large missing link leftover; do
  setup_scenario $scenario
  template_stat=
  if [ $scenario != missing ]; then
    template_stat=$(stat_of "$work/template/$scenario/$(real_of $scenario)")
  fi
  # The content that an undisturbed save gives, and how many calls of each
  # kind come before the save starts (marked by save_tool's getppid()) and
  # in it.
  fresh $scenario
  (cd "$work/run" && strace -f -qq -o "$work/dry.log" \
     -e trace=getppid,"$(IFS=,; echo "${syscalls[*]}")" "$save_tool" set app.ini a x 5) ||
    fail "$scenario: the save without injection failed"
  cp "$work/run/$(real_of $scenario)" "$work/expected/$scenario"
  check "$scenario without injection" 0
  declare -A before=() during=()
  while read -r name when; do
    if [ "$when" = before ]; then
      before[$name]=$(( ${before[$name]:-0} + 1 ))
    else
      during[$name]=$(( ${during[$name]:-0} + 1 ))
    fi
  done < <(awk '{ name = $2; sub(/\(.*/, "", name) }
                name == "getppid" { marked = 1; next }
                { print name, (marked ? "during" : "before") }' "$work/dry.log")

  summary=
  for sc in "${syscalls[@]}"; do
    for err in "${errnos[@]}"; do
      n=1
      while :; do
        fresh $scenario
        when=$(( ${before[$sc]:-0} + n ))
        (cd "$work/run" && strace -f -qq -o "$work/inject.log" -e trace=getppid,$sc \
           -e inject=$sc:error=$err:when=$when "$save_tool" set app.ini a x 5)
        rc=$?
        runs=$((runs + 1))
        # 0: the call failed inside the save; 1: no call failed; 2: a call
        # before the save started failed.
        awk '/getppid\(/ { marked = 1 }
             /INJECTED/ { hit = 1; status = marked ? 0 : 2; exit }
             END { exit hit ? status : 1 }' \
          "$work/inject.log"
        case $? in
          1)
            # Past the last call: the save ran undisturbed.
            check "$scenario $sc $err beyond the last call ($n)" $rc
            [ $rc = 0 ] || fail "$scenario $sc $err: failed without an injection"
            break ;;
          2) fail "$scenario $sc $err call $n: injected before the save started" ;;
        esac
        check "$scenario $sc #$n $err" $rc
        n=$((n + 1))
      done
      if [ $((n - 1)) != "${during[$sc]:-0}" ]; then
        fail "$scenario $sc $err: $((n - 1)) calls failed in turn, the dry run made ${during[$sc]:-0}"
      fi
    done
    summary+=" $sc:${during[$sc]:-0}"
  done
  echo "$scenario: calls of the save:$summary"
  unset before during
done
echo "$runs injected runs"

finish
