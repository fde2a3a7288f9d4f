#!/usr/bin/env bash
# One 24-megapixel JPEG pair (quality 90, 4:2:0) written by zorvel-cli as the
# anaglyph and as the views themselves (--output-layout), in each format,
# the runs taking turns round after round so that a changing load falls on
# all alike. Prints the median wall and processor time of each and its ratio
# to the anaglyph in the same format; nothing is asserted. Side by side and
# interlaced results aim at most 1.2 x the anaglyph's wall time.
#
#   bench/layouts_compare.sh            # build folder build, 3 rounds
#   BUILD=build REPS=5 FORMATS="png jpg" bench/layouts_compare.sh
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=${WORK:-/tmp/zorvel-layouts-bench}
REPS=${REPS:-3}
FORMATS=${FORMATS:-"bmp png jpg tif"}
TIME=/usr/bin/time

command -v cjpeg >/dev/null || { echo "needs cjpeg (libjpeg-turbo-progs)" >&2; exit 1; }
command -v bc >/dev/null || { echo "needs bc" >&2; exit 1; }
[ -x "$TIME" ] || { echo "needs GNU time" >&2; exit 1; }

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -Wno-dev >/dev/null
cmake --build "$BUILD" -j2 --target zorvel-cli make_stereo_pair >/dev/null
CLI=$BUILD/bin/zorvel-cli

mkdir -p "$WORK/out"
if [ ! -f "$WORK/right.jpg" ]; then
    "$BUILD/bin/make_stereo_pair" 6000 4000 24 "$WORK/left.ppm" "$WORK/right.ppm"
    for side in left right; do
        cjpeg -quality 90 -sample 2x2 "$WORK/$side.ppm" >"$WORK/$side.jpg"
        rm "$WORK/$side.ppm"
    done
fi
L=$WORK/left.jpg
R=$WORK/right.jpg
O=$WORK/out

# name|extension|options: the anaglyph first in each format, the reference
# of its ratios.
layouts=(
    "anaglyph||"
    "sbs||--output-layout sbs"
    "sbs --half||--output-layout sbs --half"
    "rows||--output-layout rows"
    "columns||--output-layout columns"
    "checkerboard||--output-layout checkerboard"
    "over-under||--output-layout over-under"
)
runs=()
for format in $FORMATS; do
    for entry in "${layouts[@]}"; do
        runs+=("${entry%%|*}|$format|${entry##*|}")
    done
done
# The results that hold their frames, for the record.
runs+=("mpo|mpo|" "jps|jps|" "wiggle|gif|--output-layout wiggle" "wiggle|png|--output-layout wiggle")

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A walls cpus peaks
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$REPS"); do
    for i in "${!runs[@]}"; do
        IFS='|' read -r name format options <<<"${runs[$i]}"
        out="$O/r.$format"
        rm -f "$out"
        # shellcheck disable=SC2086
        "$TIME" -f "%e %U %S %M" -o "$WORK/time.txt" "$CLI" -q "$L" "$R" -o "$out" $options
        read -r wall user sys peak <"$WORK/time.txt"
        walls[$i]+="$wall "
        cpus[$i]+="$(echo "$user + $sys" | bc) "
        peaks[$i]=$peak
        rm -f "$out"
    done
done

echo "$REPS rounds; load average (1, 5, 15 minutes) before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %s | %s | %s | %s | %s | %s |\n' "result" "format" "wall, median" "CPU, median" "peak memory" "× anaglyph (wall)"
printf '|---|---|---|---|---|---|\n'
declare -A reference
for i in "${!runs[@]}"; do
    IFS='|' read -r name format options <<<"${runs[$i]}"
    wall=$(tr ' ' '\n' <<<"${walls[$i]}" | grep . | median)
    cpu=$(tr ' ' '\n' <<<"${cpus[$i]}" | grep . | median)
    [ "$name" = anaglyph ] && reference[$format]=$wall
    ratio="-"
    [ -n "${reference[$format]:-}" ] && ratio=$(printf '%.2f' "$(echo "$wall / ${reference[$format]}" | bc -l)")
    printf '| %s | %s | %.2f s | %.2f s | %d MB | %s |\n' "$name" "$format" "$wall" "$cpu" "$((peaks[$i] / 1024))" "$ratio"
done
