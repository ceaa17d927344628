#!/usr/bin/env bash
# The whole test suite under AddressSanitizer (with leak detection) and UBSan: builds with gcc
# into ./build-sanitize (or $VESK_SANITIZE_BUILD_DIR) at -O1, without the benchmarks and the
# screenshot tool, and runs every test two at a time but those labelled *_unsanitized (the CMake
# files say why for each). Extra arguments go to ctest (for example: -L exchange). Leaks of
# third-party libraries are in tests/lsan.supp, their reads of counted strings in tests/asan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/elapsed.sh
elapsed_on_exit "scripts/sanitize.sh"
bash scripts/deps.sh
build=${VESK_SANITIZE_BUILD_DIR:-build-sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
supp=$PWD/tests/lsan.supp
asan_supp=$PWD/tests/asan.supp
# gcc 12's LeakSanitizer follows the dynamic thread-local blocks it saw handed out even after
# their module was unloaded, and its scan then crashes; without that interception it scans the
# threads' static TLS and stacks as before.
export ASAN_OPTIONS=suppressions=$asan_supp:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j 2 --timeout 900 -LE unsanitized "$@"
