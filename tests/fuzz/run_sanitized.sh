#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs
# it once with leak checking on. Any report fails the test that made it, so it fails this script.
# Usage: tests/fuzz/run_sanitized.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${CV_JOBS:-$(nproc)}

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j"$jobs"

# Leaks are reported at exit; the suppressions name the few that are Qt's own (see the file).
# Matching them needs the slow unwinder (Debian's Qt has no frame pointers); twelve frames reach
# every suppressed function and keep the widget tests fast enough for their probe timeouts.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=0:detect_stack_use_after_return=0:fast_unwind_on_malloc=0:malloc_context_size=12"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
cd build-asan
ctest --output-on-failure -j"$jobs" "$@"
