#!/bin/bash
# Time of zorvel-cli with --align, and with --align --perspective, against
# the plain run on the same pair, side by side: the three runs taken in
# turn, RUNS times each, by GNU time (wall, user + system, peak memory).
#
#   bench/align_speed.sh [ZORVEL_CLI] [LEFT RIGHT]
#
# Without a pair, the 24-megapixel JPEG pair of bench/align/align_bench's
# "all at +extreme" case is written first (align_bench beside zorvel-cli).
# Prints each run's medians and the ratios to the plain run (median wall
# time, fastest against fastest, median CPU time) with the load average
# before and after: the wall ratio means little on a busy machine, the CPU
# ratio holds better. RUNS=7 by default.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/bin/zorvel-cli}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 3 ]; then
    left=$2 right=$3
else
    "$(dirname "$cli")/align_bench" --case 5 --write "$work" >/dev/null
    left=$work/left.jpg right=$work/right.jpg
fi
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "${RUNS:-7}"); do
    for mode in plain align perspective; do
        case $mode in
            plain) extra=() ;;
            align) extra=(--align) ;;
            perspective) extra=(--align --perspective) ;;
        esac
        /usr/bin/time -f "$mode %e %U %S %M" -a -o "$work/times" \
            "$cli" "$left" "$right" -o "$work/out.bmp" -q "${extra[@]}" 2>/dev/null
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
function median(list, n,   i, j, t, a) {
    split(list, a, " ")
    for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    n[$1]++; wall[$1] = wall[$1] " " $2; cpu[$1] = cpu[$1] " " ($3 + $4)
    if (!($1 in fastest) || $2 < fastest[$1]) fastest[$1] = $2
    if ($5 > peak[$1]) peak[$1] = $5
}
END {
    for (m in n) { w[m] = median(wall[m], n[m]); c[m] = median(cpu[m], n[m]) }
    printf "| run | wall (median) | fastest | CPU (median) | peak | wall ratio | fastest ratio | CPU ratio |\n|---|---|---|---|---|---|---|---|\n"
    split("plain align perspective", order, " ")
    for (k = 1; k <= 3; ++k) {
        m = order[k]
        printf "| %s | %.2f s | %.2f s | %.2f s | %d MB | %.2f | %.2f | %.2f |\n", m, w[m], fastest[m], c[m], peak[m] / 1000,
            w[m] / w["plain"], fastest[m] / fastest["plain"], c[m] / c["plain"]
    }
}' "$work/times"
