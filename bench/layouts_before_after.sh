#!/usr/bin/env bash
# Two builds of zorvel-cli side by side on the 24-megapixel JPEG pair of
# bench/layouts_compare.sh (made there first): the anaglyph and the views
# themselves as PNG and JPEG, each case run by both builds in turn, round
# after round. Prints the median wall and processor time of each, its
# multiple of the same build's anaglyph and the peak memory; nothing is
# asserted.
#
#   BEFORE=/path/to/old/zorvel-cli bench/layouts_before_after.sh
#   BEFORE=... AFTER=build/bin/zorvel-cli REPS=5 bench/layouts_before_after.sh
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${WORK:-/tmp/zorvel-layouts-bench}
REPS=${REPS:-3}
BEFORE=${BEFORE:?"BEFORE=path of the older zorvel-cli"}
AFTER=${AFTER:-$ROOT/build/bin/zorvel-cli}
[ -f "$WORK/right.jpg" ] || { echo "run bench/layouts_compare.sh first (it makes $WORK/left.jpg, right.jpg)" >&2; exit 1; }
command -v bc >/dev/null || { echo "needs bc" >&2; exit 1; }

declare -A walls cpus peaks
cases=("anaglyph|" "sbs|--output-layout sbs" "sbs --half|--output-layout sbs --half"
       "over-under|--output-layout over-under" "rows|--output-layout rows")
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$REPS"); do
    for format in png jpg; do
        for entry in "${cases[@]}"; do
            for build in before after; do
                cli=$BEFORE
                [ "$build" = after ] && cli=$AFTER
                key="$build|$format|${entry%%|*}"
                # shellcheck disable=SC2086
                /usr/bin/time -f "%e %U %S %M" -o "$WORK/time.txt" "$cli" -q "$WORK/left.jpg" "$WORK/right.jpg" \
                    -o "$WORK/out.$format" ${entry#*|}
                read -r wall user sys peak <"$WORK/time.txt"
                walls[$key]+="$wall "
                cpus[$key]+="$(echo "$user + $sys" | bc) "
                peaks[$key]=$peak
                rm -f "$WORK/out.$format"
            done
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf '| format | result | build | wall | CPU | × anaglyph wall | × anaglyph CPU | peak |\n|---|---|---|---|---|---|---|---|\n'
for format in png jpg; do
    for entry in "${cases[@]}"; do
        for build in before after; do
            key="$build|$format|${entry%%|*}"
            reference="$build|$format|anaglyph"
            wall=$(median <<<"${walls[$key]}")
            cpu=$(median <<<"${cpus[$key]}")
            ratioWall=$(echo "$wall / $(median <<<"${walls[$reference]}")" | bc -l)
            ratioCpu=$(echo "$cpu / $(median <<<"${cpus[$reference]}")" | bc -l)
            printf '| %s | %s | %s | %.2f s | %.2f s | %.2f | %.2f | %d MB |\n' "$format" "${entry%%|*}" "$build" \
                "$wall" "$cpu" "$ratioWall" "$ratioCpu" "$((peaks[$key] / 1024))"
        done
    done
done
