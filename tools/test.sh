#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
#   tools/test.sh          all tests, in the build tree tools/run.sh uses too
#   tools/test.sh --asan   the same under AddressSanitizer and UBSan
#   tools/test.sh --tsan   every test program under ThreadSanitizer (the
#                          zone runs, which repeat them in other zones, aside)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/deps.sh"

. "$top/tools/tree.sh"
build="$main_build"
opts=("${main_opts[@]}")
if [ "${1:-}" = "--asan" ]; then
  build="$top/build-asan"
  opts=(-DCMAKE_BUILD_TYPE=Debug -DCLIENTK5_TESTS=ON -DCLIENTK5_ASAN=ON)
  # Every report fails its test, with a stack; a leak is a report too. The
  # decoder library is built with the same runtime, so a fault inside
  # libH264_D1.so fails the test that loaded it. Options given by the caller
  # come last and win.
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
  # Leak reports from libraries built without the sanitizer: tools/lsan.supp says why for each.
  export LSAN_OPTIONS="suppressions=$top/tools/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
tests=()
timeout=600
if [ "${1:-}" = "--tsan" ]; then
  build="$top/build-tsan"
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLIENTK5_TESTS=ON -DCLIENTK5_TSAN=ON)
  # Every report fails its test. The suppressions name only a library built
  # without the sanitizer, none of Qt's frames (tools/tsan.supp says why). Some tests fork (die_after_fork=0 lets the child go on). The
  # skin generator the build runs is built under the sanitizer too: its
  # reports are not made while it builds, and are when the tests run it.
  tsan_test_options="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$top/tools/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
  export TSAN_OPTIONS="report_bugs=0"
  # Every program's shards; the zone runs repeat the same code in other zones.
  tests=(-R '_tests_[0-9]+$')
  timeout=1800 # the sanitizer slows the threaded tests several times over
fi
runtime_dir_beside "$build"
"$top/tools/build.sh" "$build" "${opts[@]}"
if [ -n "${tsan_test_options:-}" ]; then
  export TSAN_OPTIONS="$tsan_test_options"
fi

export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j"${JOBS:-$(nproc)}" --timeout "$timeout" "${tests[@]}"
