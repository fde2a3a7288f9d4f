#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) and runs each for SECONDS, then prints
# per target the inputs executed, the coverage reached and the findings.
#
# Usage: fuzz/run.sh SECONDS [bmp|jpeg|mpf|jps ...]
#   FUZZ_PARALLEL=1 runs the targets at the same time (one core each).
# The working corpus grows in build-fuzz/corpus/TARGET and is reused by the
# next run; findings (crash-, leak-, timeout-, oom- files) of the last run are
# in build-fuzz/findings/TARGET. Exits 1 when there is any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

seconds=${1:?usage: fuzz/run.sh SECONDS [bmp|jpeg|mpf|jps ...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bmp jpeg mpf jps)

ensure_packages clang libclang-rt-14-dev libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev

out=build-fuzz
mkdir -p "$out"
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -Wall -Wextra
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -DZORVEL_LIBFUZZER -Isrc)
common=(src/platform/Bitmap.cpp src/platform/FileIO.cpp)
# The stereo parsers sit on the whole format table.
formats=(src/formats/*.cpp src/platform/BmpReader.cpp src/platform/BmpWriter.cpp src/platform/JpegDecoder.cpp
    src/platform/PictureFormats.cpp)

build() {
    case $1 in
    bmp) clang++ "${flags[@]}" fuzz/bmp_fuzzer.cpp src/platform/BmpReader.cpp "${common[@]}" -o "$out/bmp_fuzzer" ;;
    jpeg) clang++ "${flags[@]}" fuzz/jpeg_fuzzer.cpp src/platform/JpegDecoder.cpp "${common[@]}" -ljpeg -o "$out/jpeg_fuzzer" ;;
    mpf|jps) clang++ "${flags[@]}" "fuzz/$1_fuzzer.cpp" "${formats[@]}" "${common[@]}" -ljpeg -lpng -ltiff -lz -lpthread \
        -o "$out/$1_fuzzer" ;;
    *) echo "unknown target $1" >&2; exit 2 ;;
    esac
}

seeds() {
    case $1 in
    bmp) echo tests/data/bmp tests/data/bad ;;
    jpeg) echo tests/data/jpeg tests/data/bad ;;
    mpf|jps) echo tests/data/stereo tests/data/jpeg tests/data/bad ;;
    esac
}

run() {
    local target=$1
    local corpus=$out/corpus/$target findings=$out/findings/$target
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    # shellcheck disable=SC2046
    "$out/${target}_fuzzer" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -dict="fuzz/$target.dict" -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" $(seeds "$target") >"$out/$target.log" 2>&1 || true
}

summary() {
    local target=$1 log=$out/$1.log
    local executions cov ft findings
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    local last
    last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 || true)
    cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    findings=$(find "$out/findings/$target" -maxdepth 1 -type f \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    printf '%-5s executions %s, cov %s, ft %s, corpus %s files, crashes %s\n' "$target" "${executions:-?}" \
        "${cov:-?}" "${ft:-?}" "$(find "$out/corpus/$target" -type f | wc -l)" "$findings"
    if [ "$findings" -gt 0 ]; then
        find "$out/findings/$target" -maxdepth 1 -type f | sed 's/^/      /'
        grep -m1 -E 'ERROR: |runtime error|breaks a rule' "$log" | sed 's/^/      /' || true
    fi
    [ "$findings" -eq 0 ]
}

for target in "${targets[@]}"; do build "$target"; done
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
    for target in "${targets[@]}"; do run "$target" & done
    wait
else
    for target in "${targets[@]}"; do run "$target"; done
fi

status=0
for target in "${targets[@]}"; do summary "$target" || status=1; done
exit $status
