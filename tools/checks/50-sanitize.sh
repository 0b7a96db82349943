#!/bin/bash
# The unit tests and the REXX-level tests once more, with the library built
# with AddressSanitizer and UndefinedBehaviorSanitizer; any report fails
# them. For the REXX tests regina (not built with the sanitizers) loads the
# sanitizer run-time first through LD_PRELOAD; leak checking is left to the
# valgrind check there, since the interpreter's own memory would be counted.
set -eu
src=$QUILLET_SRC
build=$src/build-sanitize
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON \
  -DQUILLET_SANITIZE=ON -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target unit_tests quillet
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(
  export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
  cd "$build"
  ctest -L unit --output-on-failure -j2
)

wrapper=$build/regina-with-sanitizers
cat >"$wrapper" <<WRAPPER
#!/bin/bash
export LD_PRELOAD="$(${CXX:-g++} -print-file-name=libasan.so)"
export ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1
exec "$(command -v regina)" "\$@"
WRAPPER
chmod +x "$wrapper"
status=0
for script in "$src"/tests/rexx/*_test.rexx; do
  name=$(basename "$script" .rexx)
  if bash "$src/tests/rexx/run_rexx_test.sh" "$wrapper" "$script" "$build" >"$build/$name.out" 2>&1; then
    echo "$name: clean"
  else
    echo "$name: FAILED"
    tail -40 "$build/$name.out"
    status=1
  fi
done
exit $status
