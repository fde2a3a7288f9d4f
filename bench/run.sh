#!/usr/bin/env bash
# Builds and runs every benchmark, then the comparison of zorvel-cli with
# other tools. Run after ./test.sh (which installs the build tools):
#
#   bench/run.sh            # everything, into the build folder build/
#   BUILD=build bench/run.sh
#
# The figures are printed; nothing is asserted. Other programs running at the
# same time skew them: run on an idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}

cmake -S . -B "$BUILD" -Wno-dev >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target pass_bench bmp_bench jpeg_bench memory_cycles methods_bench zorvel-cli

echo "== picture operations through the pass"
"$BUILD/bin/pass_bench"
echo
echo "== bitmap reading and writing"
"$BUILD/bin/bmp_bench"
echo
echo "== JPEG decoding"
"$BUILD/bin/jpeg_bench"
echo
echo "== anaglyph methods side by side"
"$BUILD/bin/methods_bench"
echo
echo "== memory over 20 load-filter-join-save cycles"
"$BUILD/bin/memory_cycles"
echo
echo "== zorvel-cli against other tools"
BUILD="$(pwd)/$BUILD" bench/compare.sh
