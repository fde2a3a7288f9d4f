#!/usr/bin/env bash
# Times zorvel-cli against other tools making the same red + cyan picture
# from photo-like stereo pairs, and against the floors (decoding the two
# JPEGs, writing the result's bytes), side by side in one run.
#
#   bench/compare.sh               # build folder build-cli, 5 runs per tool
#   BUILD=build REPS=9 SIZES="24" bench/compare.sh
#
# Environment: BUILD (CMake build folder, default build-cli), WORK (where the
# pictures go, default /tmp/zorvel-bench; they are made once and kept), REPS
# (runs per tool, default 5), SIZES (megapixels, any of 2 12 24), BATCH (0 to
# leave out the batch of 8 pairs), IDLE_WAIT (seconds each round of runs may
# wait for other processes to leave the processors idle, default 10; 0 not
# to wait). Needs cjpeg/djpeg, netpbm, ImageMagick,
# python3 with PIL and GNU time; installs what is missing when it can.
# Prints markdown tables; the raw timings stay in $WORK/results.tsv.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-cli}
WORK=${WORK:-/tmp/zorvel-bench}
REPS=${REPS:-5}
SIZES=${SIZES:-"2 12 24"}
BATCH=${BATCH:-1}
IDLE_WAIT=${IDLE_WAIT:-10}
PYTHON=/usr/bin/python3   # the system's, which has python3-pil
TIME=/usr/bin/time

# ---- tools ------------------------------------------------------------------
missing=()
command -v cjpeg >/dev/null && command -v djpeg >/dev/null || missing+=(libjpeg-turbo-progs)
command -v ppm3d >/dev/null && command -v ppmtobmp >/dev/null || missing+=(netpbm)
command -v composite >/dev/null || missing+=(imagemagick)
[ -x "$TIME" ] || missing+=(time)
"$PYTHON" -c "import PIL" 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}" >&2
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -Wno-dev >/dev/null
cmake --build "$BUILD" -j2 --target zorvel-cli make_stereo_pair whole_picture_pair >/dev/null
CLI=$BUILD/bin/zorvel-cli
GEN=$BUILD/bin/make_stereo_pair
WHOLE=$BUILD/bin/whole_picture_pair
HERE=$ROOT/bench/cli

# ---- pictures ---------------------------------------------------------------
dimensions() {
    case $1 in
    2) echo "1728 1152" ;;
    12) echo "4240 2832" ;;
    24) echo "6000 4000" ;;
    *) echo "unknown size $1" >&2; exit 2 ;;
    esac
}

# make_pair FOLDER MEGAPIXELS SEED: left/right as JPEG (quality 90, 4:2:0) and 24-bit bitmap
make_pair() {
    local folder=$1 size=$2 seed=$3
    [ -f "$folder/right.bmp" ] && return
    mkdir -p "$folder"
    read -r w h < <(dimensions "$size")
    "$GEN" "$w" "$h" "$seed" "$folder/left.ppm" "$folder/right.ppm"
    for side in left right; do
        cjpeg -quality 90 -sample 2x2 "$folder/$side.ppm" >"$folder/$side.jpg"
        ppmtobmp -bpp=24 "$folder/$side.ppm" >"$folder/$side.bmp" 2>/dev/null
        rm "$folder/$side.ppm"
    done
}

mkdir -p "$WORK/out"
for size in $SIZES; do make_pair "$WORK/$size" "$size" "$size"; done
if [ "$BATCH" != 0 ]; then
    : >"$WORK/batch.txt"
    for i in 1 2 3 4 5 6 7 8; do
        make_pair "$WORK/batch$i" 12 "$((100 + i))"
        printf '%s\t%s\t%s\n' "$WORK/batch$i/left.jpg" "$WORK/batch$i/right.jpg" "$WORK/out/batch$i.bmp" >>"$WORK/batch.txt"
    done
fi

# ---- the tools on one pair --------------------------------------------------
# Each prints the command for group kind (jpg or bmp), left, right, output.
# ImageMagick's composite and netpbm's ppm3d put their SECOND picture in red:
# the pair is given to them right first.
command_for() {
    local tool=$1 kind=$2 l=$3 r=$4 out=$5 decode=djpeg
    [ "$kind" = bmp ] && decode=bmptopnm
    case $tool in
    zorvel-cli) echo "'$CLI' -q '$l' '$r' -o '$out'" ;;
    "zorvel-cli -j 1") echo "'$CLI' -q -j 1 '$l' '$r' -o '$out'" ;;
    "whole pictures") echo "'$WHOLE' --threads 2 '$l' '$r' '$out'" ;;
    "whole pictures, 1 thread") echo "'$WHOLE' '$l' '$r' '$out'" ;;
    imagemagick) echo "composite -stereo +0+0 '$r' '$l' '$out'" ;;
    netpbm) echo "ppm3d -color <($decode '$r' 2>/dev/null) <($decode '$l' 2>/dev/null) | ppmtobmp 2>/dev/null >'$out'" ;;
    pil) echo "'$PYTHON' '$HERE/pil_anaglyph.py' '$l' '$r' '$out'" ;;
    floor-read)
        if [ "$kind" = jpg ]; then echo "djpeg '$l' >/dev/null; djpeg '$r' >/dev/null"
        else echo "cat '$l' '$r' >/dev/null"; fi ;;
    floor-write) echo "head -c $6 /dev/zero >'$out'" ;;
    esac
}
# "whole pictures" is the same work on whole decoded pictures (bench/cli/
# whole_picture_pair.cpp), the way the window holds them: what the bands save.
TOOLS=("zorvel-cli" "zorvel-cli -j 1" "whole pictures" "whole pictures, 1 thread" imagemagick netpbm pil floor-read floor-write)

RESULTS=$WORK/results.tsv
CHECKS=$WORK/checks.tsv
: >"$RESULTS"
: >"$CHECKS"

# The processors' idle share over half a second, in percent, from /proc/stat.
idle_percent() {
    local a b
    read -r -a a < <(head -1 /proc/stat)
    sleep 0.5
    read -r -a b < <(head -1 /proc/stat)
    local total=0 i
    for i in 1 2 3 4 5 6 7 8; do total=$((total + b[i] - a[i])); done
    echo $(((b[4] + b[5] - a[4] - a[5]) * 100 / (total > 0 ? total : 1)))
}

# Waits, up to IDLE_WAIT seconds, for the machine to be at least 90 % idle:
# on a machine shared with other work, a round of runs (each tool once) then
# starts in a quiet moment. Sets QUIET to 1 when it was, 0 when the round
# has to go ahead under load.
wait_idle() {
    local waited=0
    QUIET=1
    while [ "$(idle_percent)" -lt 90 ]; do
        if [ "$waited" -ge "$IDLE_WAIT" ]; then QUIET=0; return; fi
        sleep 1
        waited=$((waited + 2))
    done
}
QUIET=1

# timed GROUP TOOL COMMAND: one run, its output removed afterwards (a file
# left to the kernel's writeback would slow the next run down). CPU time and
# peak memory come from GNU time; with a pipeline, the memory is that of its
# largest process.
timed() {
    local group=$1 tool=$2 command=$3
    rm -f "$WORK"/out/*
    local start=$EPOCHREALTIME
    "$TIME" -f "%e %U %S %M" -o "$WORK/time.txt" bash -c "$command"
    local end=$EPOCHREALTIME
    read -r _ user sys rss <"$WORK/time.txt"
    # GNU time gives the wall time in hundredths; bash's clock, in microseconds.
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$group" "$tool" "$wall" "$user" "$sys" "$rss" "$QUIET" >>"$RESULTS"
    rm -f "$WORK"/out/*
}

echo "# $(date -u '+%F %T') UTC, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start" >&2

for size in $SIZES; do
    for kind in jpg bmp; do
        [ "$kind" = jpg ] && label="JPEG pair" || label="24-bit bitmap pair"
        read -r w h < <(dimensions "$size")
        group="$label, $size MP ($w x $h)"
        l=$WORK/$size/left.$kind
        r=$WORK/$size/right.$kind
        bytes=$((54 + w * h * 4))
        # The pixels first: every tool's picture against zorvel-cli's.
        eval "$(command_for zorvel-cli "$kind" "$l" "$r" "$WORK/reference.bmp")"
        for tool in "whole pictures" imagemagick netpbm pil; do
            eval "$(command_for "$tool" "$kind" "$l" "$r" "$WORK/out/check.bmp")"
            printf '%s\t%s\t%s\n' "$group" "$tool" "$("$PYTHON" "$HERE/same_pixels.py" "$WORK/reference.bmp" "$WORK/out/check.bmp" || true)" >>"$CHECKS"
        done
        rm -f "$WORK/reference.bmp" "$WORK"/out/*
        echo "timing $group" >&2
        for ((rep = 0; rep < REPS; ++rep)); do
            wait_idle
            for tool in "${TOOLS[@]}"; do
                timed "$group" "$tool" "$(command_for "$tool" "$kind" "$l" "$r" "$WORK/out/result.bmp" "$bytes")"
            done
        done
    done
done

if [ "$BATCH" != 0 ]; then
    group="batch: 8 JPEG pairs of 12 MP"
    echo "timing $group" >&2
    for ((rep = 0; rep < REPS; ++rep)); do
        wait_idle
        timed "$group" "zorvel-cli -j 1" "'$CLI' -q -j 1 --pairs '$WORK/batch.txt'"
        timed "$group" "zorvel-cli -j 2" "'$CLI' -q -j 2 --pairs '$WORK/batch.txt'"
    done
fi

echo "# load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2
"$PYTHON" "$HERE/summarize.py" "$RESULTS" "$CHECKS"
