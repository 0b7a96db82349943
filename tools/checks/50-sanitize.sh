#!/bin/bash
# The unit tests once more, built with AddressSanitizer (leak checking
# included) and UndefinedBehaviorSanitizer; any report fails them. The REXX
# and system tests are left out: they load the library into regina, which
# is not built with the sanitizers (the valgrind check covers them).
set -eu
src=$QUILLET_SRC
build=$src/build-sanitize
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLET_WERROR=ON \
  -DQUILLET_SANITIZE=ON -DQUILLET_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target unit_tests
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest -L unit --output-on-failure -j2
