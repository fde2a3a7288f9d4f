#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (clang) and runs each for SECONDS, then prints
# per target the inputs executed, the coverage reached and the findings.
#
# Usage: fuzz/run.sh SECONDS [bmp|jpeg|mpf|jps|deflate|png ...]
#        fuzz/run.sh replay [TARGET ...]
#   FUZZ_PARALLEL=1 runs the targets at the same time (one core each).
#   FUZZ_KEEP=1 afterwards merges what the run found into the kept corpus,
#   fuzz/corpus/TARGET, minimised (the inputs that add coverage).
# The working corpus grows in build-fuzz/corpus/TARGET and is reused by the
# next run; findings (crash-, leak-, timeout-, oom- files) of the last run are
# in build-fuzz/findings/TARGET. Exits 1 when there is any finding.
#
# replay builds the targets with the plain main of FuzzTarget.h (g++, no
# libFuzzer, as found inputs are rerun) in FUZZ_OUT (default
# build-fuzz/replay) and runs each on its kept corpus and seed files; exits 1
# when a build or an input fails. The tests run it, so that the targets
# keep building.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

all_targets=(bmp jpeg mpf jps deflate png)
mode=${1:?usage: fuzz/run.sh SECONDS|replay [TARGET ...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

common=(src/platform/Bitmap.cpp src/platform/FileIO.cpp)
# The stereo parsers and the writers sit on the whole format table.
formats=(src/formats/*.cpp)
# What the format libraries link (giflib has no pkg-config file).
format_libs=(-ljpeg -lpng16 -ltiff -lz -ldeflate -lgif -lpthread)
if command -v pkg-config >/dev/null 2>&1 && pkg-config --exists libjpeg libpng libtiff-4 zlib libdeflate; then
    # shellcheck disable=SC2207
    format_libs=($(pkg-config --libs libjpeg libpng libtiff-4 zlib libdeflate) -lgif -lpthread)
fi

sources() {
    case $1 in
    bmp) echo fuzz/bmp_fuzzer.cpp src/formats/BmpReader.cpp src/formats/RowSource.cpp "${common[@]}" ;;
    jpeg) echo fuzz/jpeg_fuzzer.cpp src/formats/JpegDecoder.cpp src/formats/RowSource.cpp "${common[@]}" ;;
    mpf|jps|png) echo "fuzz/$1_fuzzer.cpp" "${formats[@]}" "${common[@]}" ;;
    deflate) echo fuzz/deflate_fuzzer.cpp src/formats/Deflate.cpp ;;
    *) echo "unknown target $1" >&2; return 2 ;;
    esac
}

libs() {
    case $1 in
    bmp) ;;
    jpeg) echo -ljpeg ;;
    deflate) echo -lz ;;
    *) echo "${format_libs[@]}" ;;
    esac
}

# The kept corpus, the inputs of faults once found (kept apart: a merge
# keeps only inputs that reach new code), and files of the format.
seeds() {
    [ -d "fuzz/corpus/$1" ] && echo "fuzz/corpus/$1"
    [ -d "fuzz/regressions/$1" ] && echo "fuzz/regressions/$1"
    case $1 in
    bmp) echo tests/data/bmp tests/data/bad ;;
    jpeg) echo tests/data/jpeg tests/data/bad ;;
    mpf|jps) echo tests/data/stereo tests/data/jpeg tests/data/bad ;;
    esac
}

# build COMPILER OUT TARGET FLAGS...: each source compiled apart (through
# ccache when there is one), then linked.
build() {
    local compiler=$1 out=$2 target=$3
    shift 3
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
        launcher=(ccache)
    fi
    local objects=() source object
    # shellcheck disable=SC2046
    for source in $(sources "$target"); do
        object=$out/obj/${source%.cpp}.o
        mkdir -p "$(dirname "$object")"
        "${launcher[@]}" "$compiler" "$@" -c "$source" -o "$object" || return 1
        objects+=("$object")
    done
    # shellcheck disable=SC2046
    "$compiler" "$@" "${objects[@]}" $(libs "$target") -o "$out/${target}_fuzzer" || return 1
}

if [ "$mode" = replay ]; then
    out=${FUZZ_OUT:-build-fuzz/replay}
    mkdir -p "$out"
    status=0
    for target in "${targets[@]}"; do
        if ! build "${CXX:-g++}" "$out" "$target" -std=c++17 -O1 -g -Wall -Wextra -Isrc; then
            echo "$target: does not build" >&2
            status=1
            continue
        fi
        # shellcheck disable=SC2046
        if ! "$out/${target}_fuzzer" $(seeds "$target") >"$out/$target.log" 2>&1; then
            echo "$target: an input fails" >&2
            grep -B1 -A5 -m1 -E 'breaks a rule|ERROR|error' "$out/$target.log" >&2 || tail -5 "$out/$target.log" >&2
            status=1
            continue
        fi
        echo "$target: $(tail -1 "$out/$target.log")"
    done
    exit $status
fi

seconds=$mode
ensure_packages clang libclang-rt-14-dev libjpeg62-turbo-dev libpng-dev libtiff-dev zlib1g-dev libdeflate-dev

out=build-fuzz
mkdir -p "$out"
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -Wall -Wextra
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -DZORVEL_LIBFUZZER -Isrc)

# Seconds an input may take. The writers' targets make pictures of up to
# 2^16 pixels and streams of up to 128 KiB on purpose: tens of milliseconds
# each, which a busy machine stretches far.
timeout_of() {
    case $1 in
    deflate|png) echo 10 ;;
    *) echo 1 ;;
    esac
}
# Their inputs are grown inside the target: short ones keep the corpus small.
max_len_of() {
    case $1 in
    deflate|png) echo -max_len=512 ;;
    esac
}

run() {
    local target=$1
    local corpus=$out/corpus/$target findings=$out/findings/$target
    local dict=()
    [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
    rm -rf "$findings"
    mkdir -p "$corpus" "$findings"
    # shellcheck disable=SC2046
    "$out/${target}_fuzzer" -max_total_time="$seconds" -timeout="$(timeout_of "$target")" -rss_limit_mb=2048 -malloc_limit_mb=1024 $(max_len_of "$target") \
        "${dict[@]}" -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" $(seeds "$target") >"$out/$target.log" 2>&1 || true
}

# The kept corpus and the run's, merged into a fresh kept corpus: the inputs
# that reach new code (edges, not hit counts), so that it stays small.
keep() {
    local target=$1 merged=$out/kept/$1
    rm -rf "$merged"
    mkdir -p "$merged" "fuzz/corpus/$target"
    "$out/${target}_fuzzer" -merge=1 -use_counters=0 "$merged" "fuzz/corpus/$target" "$out/corpus/$target" \
        >"$out/$target.merge.log" 2>&1
    rm -rf "fuzz/corpus/$target"
    mv "$merged" "fuzz/corpus/$target"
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
    local kept=""
    [ -d "fuzz/corpus/$target" ] && kept=", kept $(find "fuzz/corpus/$target" -type f | wc -l) files"
    printf '%-7s executions %s, cov %s, ft %s, corpus %s files%s, crashes %s\n' "$target" "${executions:-?}" \
        "${cov:-?}" "${ft:-?}" "$(find "$out/corpus/$target" -type f | wc -l)" "$kept" "$findings"
    if [ "$findings" -gt 0 ]; then
        find "$out/findings/$target" -maxdepth 1 -type f | sed 's/^/      /'
        grep -m1 -E 'ERROR: |runtime error|breaks a rule' "$log" | sed 's/^/      /' || true
    fi
    [ "$findings" -eq 0 ]
}

for target in "${targets[@]}"; do build clang++ "$out" "$target" "${flags[@]}"; done
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
    for target in "${targets[@]}"; do run "$target" & done
    wait
else
    for target in "${targets[@]}"; do run "$target"; done
fi
if [ "${FUZZ_KEEP:-0}" = 1 ]; then
    for target in "${targets[@]}"; do keep "$target"; done
fi

status=0
for target in "${targets[@]}"; do summary "$target" || status=1; done
exit $status
