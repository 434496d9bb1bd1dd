#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once as shipped, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$top/tools/install-deps.sh" --test

run_suite() {
    local build=$1
    shift
    cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
    cmake --build "$build" -j "$jobs"
    (cd "$build" && ctest --output-on-failure -j "$jobs")
}

echo "=== Test suite"
# The bench is built too, so that it keeps compiling; bench/run.sh runs it.
run_suite "$top/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORMIX_BUILD_BENCH=ON

echo "=== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0
run_suite "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVORMIX_SANITIZE=ON

echo "=== A short fuzz run of the readers of adb's answers"
"$top/tools/fuzz.sh" 60
