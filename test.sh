#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in build/, then
# once more in build-asan/ with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer; then the tests of what runs on several threads in
# build-tsan/ with ThreadSanitizer. Fails when any run fails. Installing and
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

# The ThreadSanitizer run of what runs on several threads: the tests of
# pictures shared between threads, the pipeline's and zorvel-cli's (the only
# ones this build folder has). A race stops the process that has it, which
# fails its test. The memory tests are left out here: they exist to measure
# peak memory, which the sanitizer's shadow memory makes meaningless, and
# their large pictures take minutes under it; the band threads they run are
# the ones the other tests run on small pictures.
export TSAN_OPTIONS=halt_on_error=1
configure_and_build build-tsan -DZORVEL_TSAN=ON -DZORVEL_BUILD_BENCH=OFF -- bitmap_threads_test pipeline_test cli_test readback_test
threads=0
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -E '^Cli(Card)?Memory\.' 2>&1 | tee build-tsan/ctest.log || threads=1

# The closing lines are always a ctest summary: the last failed run's.
last_failed=""
[ "$plain" -ne 0 ] && last_failed=build
[ "$sanitized" -ne 0 ] && last_failed=build-asan
if [ "$threads" -eq 0 ] && [ -n "$last_failed" ]; then
    echo "The run in $last_failed/ failed:"
    sed -n '/% tests passed/,$p' "$last_failed/ctest.log"
fi
[ "$plain" -eq 0 ] && [ "$sanitized" -eq 0 ] && [ "$threads" -eq 0 ]
