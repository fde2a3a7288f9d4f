#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in build/, then
# once more in build-asan/ with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer. Fails when either run fails. Installing and
# building print one line a step; their output goes to build/setup.log.
set -euo pipefail
cd "$(dirname "$0")"
SETUP_LOG=build/setup.log
source scripts/packages.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
configure_and_build build

# Window tests run Qt without a screen.
export QT_QPA_PLATFORM=offscreen
plain=0
ctest --test-dir build --output-on-failure -j "$(nproc)" 2>&1 | tee build/ctest.log || plain=1

# The sanitizer run: a leak at exit (LeakSanitizer) fails the test, and so
# does undefined behaviour (-fno-sanitize-recover). Set for the build as
# well, since test discovery runs the test programs. No benchmarks here.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1
configure_and_build build-asan -DZORVEL_SANITIZE=ON -DZORVEL_BUILD_BENCH=OFF
sanitized=0
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" 2>&1 | tee build-asan/ctest.log || sanitized=1

# The closing lines are always a ctest summary: the failed run's when the
# plain run failed and the sanitizer run did not.
if [ "$plain" -ne 0 ] && [ "$sanitized" -eq 0 ]; then
    echo "The plain run (build/) failed:"
    sed -n '/% tests passed/,$p' build/ctest.log
fi
[ "$plain" -eq 0 ] && [ "$sanitized" -eq 0 ]
