#!/bin/bash
# --align on the real stereo pairs: the vertical disparity left, by the shared
# independent measure, before and after, beside an independent aligner's
# (bench/align/reference_align.py, OpenCV AKAZE).
#
#   bench/realdata_align.sh [ZORVEL_CLI] [REALDATA_FOLDER] [EXTRA --align ARGS...]
#
# Prints a Markdown table: pair, median and p90 |dy| before, after --align and
# after the reference, --align's matches (agreeing / found), its held-out
# check (median |dy| of the matches it was not fitted on, before -> after),
# the reference's p90 with its rows moved 0.02 px up and down (how much the
# measure's p90 moves for a change no fit resolves: differences in p90
# smaller than that are noise), and the wall time of the aligned anaglyph
# run. Needs /usr/bin/python3 with
# python3-opencv. A pair --align refuses shows its reason. ALIGN_ONLY=REGEX
# keeps the pairs whose names match.
set -u
here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-$here/../build/bin/zorvel-cli}
data=${2:-/work/shared/realdata}
shift 2 2>/dev/null || shift $#
extra=("$@")
measure=${MEASURE:-/work/shared/tools/measure_alignment.py}
py=/usr/bin/python3

# name | input arguments
align_pairs() {
    local p=$data/pairs
    cat <<EOF
gopro (two GoPros)|$p/gopro-gopr0.sbs.jpg --layout sbs
calf|$p/calf.sbs.jpg --layout sbs
stereograph educator|$p/stereograph-educator.sbs.jpg --layout sbs
gx8 3D lens|$p/gx8_l.jpg $p/gx8_r.jpg
3ds sugarshack|$p/3ds-sugarshack.mpo
3ds frozenpond|$p/3ds-frozenpond.mpo
toys (hand-held)|$p/toys.sbs.jpg --layout sbs
stbasil|$p/stbasil.cross.jpg --layout cross
yauza|$p/yauza.cross.jpg --layout cross
bench (hand-held)|$p/bench_l.jpg $p/bench_r.jpg
flatiron card halves|$p/flatiron_l.jpg $p/flatiron_r.jpg
wiki card (--card)|--card $data/cards/wiki-stereograph-card.jpg
EOF
}

field() {  # field JSON NAME
    $py -c 'import json,sys; d=json.loads(sys.argv[1]); v=d.get(sys.argv[2]); print("-" if v is None else v)' "$1" "$2"
}

align_table() {
    local work
    work=$(mktemp -d)
    printf '1 0 0\n0 1 0\n0 0 1\n0 0 0\n0 0 0\n0 0 0\n' >"$work/left.txt"
    printf '0 0 0\n0 0 0\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n' >"$work/right.txt"
    echo "| pair | before median / p90 | --align median / p90 | reference median / p90 | reference p90, rows -0.02 / +0.02 px | matches | held out before -> after | time |"
    echo "|---|---|---|---|---|---|---|---|"
    align_pairs | grep -E "^(${ALIGN_ONLY:-.*})[^|]*[|]" | while IFS='|' read -r name args; do
        # shellcheck disable=SC2086
        set -- $args
        # Before: each view alone, unaligned; a card's scan cut into halves.
        local plain=("$@")
        [ "$1" = "--card" ] && plain=("$2" --layout sbs)
        "$cli" "${plain[@]}" -o "$work/bl.png" --matrix "$work/left.txt" >/dev/null 2>&1 </dev/null
        "$cli" "${plain[@]}" -o "$work/br.png" --matrix "$work/right.txt" >/dev/null 2>&1 </dev/null
        local before after ref report start end seconds
        before=$($py "$measure" "$work/bl.png" "$work/br.png" 2>/dev/null)
        rm -f "$work/report.jsonl" "$work/al.png" "$work/ar.png"
        "$cli" "$@" --align "${extra[@]}" -o "$work/al.png" --matrix "$work/left.txt" \
            --report "$work/report.jsonl" >/dev/null 2>"$work/err" </dev/null
        "$cli" "$@" --align "${extra[@]}" -o "$work/ar.png" --matrix "$work/right.txt" >/dev/null 2>&1 </dev/null
        start=$(date +%s.%N)
        "$cli" "$@" --align "${extra[@]}" -o "$work/anaglyph.bmp" >/dev/null 2>&1 </dev/null
        end=$(date +%s.%N)
        seconds=$(echo "$end - $start" | bc)
        report=$(tail -n 1 "$work/report.jsonl" 2>/dev/null || echo '{}')
        if [ -s "$work/al.png" ]; then
            after=$($py "$measure" "$work/al.png" "$work/ar.png" 2>/dev/null)
            after="$(field "$after" median_abs_dy) / $(field "$after" p90_abs_dy)"
        else
            after="failed: $(sed 's/^zorvel-cli: //' "$work/err" | head -n 1)"
        fi
        ref="-"
        shifted="-"
        if [ -s "$work/bl.png" ] && $py "$here/align/reference_align.py" "$work/bl.png" "$work/br.png" \
            "$work/rl.png" "$work/rr.png" >"$work/ref.json" 2>/dev/null; then
            ref=$($py "$measure" "$work/rl.png" "$work/rr.png" 2>/dev/null)
            ref="$(field "$ref" median_abs_dy) / $(field "$ref" p90_abs_dy) ($(field "$(cat "$work/ref.json")" inliers) inliers)"
            shifted=""
            for shift in -0.02 0.02; do
                $py "$here/align/reference_align.py" "$work/bl.png" "$work/br.png" "$work/rl.png" "$work/rr.png" \
                    --row-shift "$shift" >/dev/null 2>&1
                shifted="$shifted${shifted:+ / }$(field "$($py "$measure" "$work/rl.png" "$work/rr.png" 2>/dev/null)" p90_abs_dy)"
            done
        fi
        printf '| %s | %s / %s | %s | %s | %s | %s / %s | %s -> %s | %.2f s |\n' "$name" \
            "$(field "$before" median_abs_dy)" "$(field "$before" p90_abs_dy)" "$after" "$ref" "$shifted" \
            "$(field "$report" matches)" "$(field "$report" matches_found)" \
            "$(field "$report" held_out_dy_before_px)" "$(field "$report" held_out_dy_px)" "$seconds"
    done
    rm -rf "$work"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    align_table
fi
