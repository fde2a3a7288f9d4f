#!/usr/bin/env bash
# Times zorvel-cli's anaglyph methods side by side on one 24-megapixel JPEG
# pair (quality 90, 4:2:0): every round runs each method once, in turn, so a
# busy moment of the machine falls on all of them alike. Prints the median
# wall and CPU time of each method and its ratio to --method color.
#
#   bench/methods.sh                  # build folder build, 9 rounds
#   BUILD=build-cli REPS=15 bench/methods.sh
#
# Environment: BUILD (CMake build folder, default build), WORK (where the
# pair goes, default /tmp/zorvel-bench/24, made once and kept; the same pair
# as bench/compare.sh), REPS (rounds, default 9), JOBS (-j, default 2), CLI
# (a zorvel-cli to time instead of building one; GEN then names a
# make_stereo_pair when the pair is not there yet).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=${WORK:-/tmp/zorvel-bench/24}
REPS=${REPS:-9}
JOBS=${JOBS:-2}

command -v cjpeg >/dev/null || { echo "needs cjpeg (libjpeg-turbo-progs)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs GNU time (package time)" >&2; exit 1; }
if [ -z "${CLI:-}" ]; then
    [ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -Wno-dev >/dev/null
    cmake --build "$BUILD" -j2 --target zorvel-cli make_stereo_pair >/dev/null
    CLI=$BUILD/bin/zorvel-cli
fi
GEN=${GEN:-$BUILD/bin/make_stereo_pair}

if [ ! -f "$WORK/right.jpg" ]; then
    mkdir -p "$WORK"
    "$GEN" 6000 4000 24 "$WORK/left.ppm" "$WORK/right.ppm"
    for side in left right; do
        cjpeg -quality 90 -sample 2x2 "$WORK/$side.ppm" >"$WORK/$side.jpg"
        rm "$WORK/$side.ppm"
    done
fi

OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
METHODS=("color" "half-color" "gray" "dubois" "fitted" "dubois --glasses green-magenta" "dubois --glasses amber-blue")
RESULTS=$OUT/results.tsv
: >"$RESULTS"
for ((round = 0; round < REPS; round++)); do
    for method in "${METHODS[@]}"; do
        # GNU time for the CPU time; bash's clock, finer than time's hundredths, for the wall time.
        start=$EPOCHREALTIME
        # shellcheck disable=SC2086 # the method's words are options
        /usr/bin/time -f "%U %S" -o "$OUT/time" \
            "$CLI" "$WORK/left.jpg" "$WORK/right.jpg" -o "$OUT/out.bmp" -q -j "$JOBS" --method $method
        end=$EPOCHREALTIME
        read -r user sys <"$OUT/time"
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        printf '%s\t%s\t%s\n' "$method" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" >>"$RESULTS"
    done
done

python3 - "$RESULTS" <<'PY'
import statistics, sys
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[1])]
order = []
for method, _, _ in rows:
    if method not in order:
        order.append(method)
median = {m: (statistics.median(float(r[1]) for r in rows if r[0] == m),
              statistics.median(float(r[2]) for r in rows if r[0] == m)) for m in order}
base = median["color"][0]
print("| --method | wall | CPU | × color |")
print("|---|---|---|---|")
for m in order:
    wall, cpu = median[m]
    print(f"| {m} | {wall:.3f} s | {cpu:.2f} s | {wall / base:.2f} |")
PY
