#!/bin/bash
# Every REXX-level test (tests/rexx/*_test.rexx) once under valgrind
# memcheck, with regina loading the library. Any memory error, or memory
# definitely lost, fails the test. tests/valgrind/regina.supp holds the
# suppressions for leaks whose stacks lie wholly inside Regina itself.
set -eu
src=$QUILLET_SRC
build=$src/build-valgrind
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON \
  -DQUILLET_TESTS=OFF -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target quillet
logs=$build/valgrind-logs
rm -rf "$logs"
mkdir -p "$logs"
# The test runner takes the interpreter to run: give it regina under
# valgrind. Exit code 99 marks a valgrind report, told apart from a failed
# check of the script (1).
wrapper=$build/regina-under-valgrind
cat >"$wrapper" <<WRAPPER
#!/bin/bash
exec valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \\
  --show-leak-kinds=definite --track-origins=yes --num-callers=30 \\
  --suppressions="$src/tests/valgrind/regina.supp" \\
  --log-file="$logs/\$(basename "\$1" .rexx).%p.log" "$(command -v regina)" "\$@"
WRAPPER
chmod +x "$wrapper"
status=0
for script in "$src"/tests/rexx/*_test.rexx; do
  name=$(basename "$script" .rexx)
  start=$SECONDS
  if bash "$src/tests/rexx/run_rexx_test.sh" "$wrapper" "$script" "$build" >"$logs/$name.out" 2>&1; then
    echo "$name: clean ($((SECONDS - start)) s)"
  else
    code=$?
    if [ "$code" -eq 99 ]; then
      echo "$name: VALGRIND REPORT"
      cat "$logs/$name".*.log
    else
      echo "$name: FAILED (exit $code)"
      tail -20 "$logs/$name.out"
    fi
    status=1
  fi
done
exit $status
