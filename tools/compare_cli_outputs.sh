#!/bin/bash
# Runs one set of zorvel-cli calls with two builds and compares what they
# give: every file written, standard output, standard error and the exit
# status, byte for byte. For changes that must not change any result.
#
#   tools/compare_cli_outputs.sh OLD_ZORVEL_CLI NEW_ZORVEL_CLI [REALDATA_FOLDER]
#
# The calls use tests/data and, when the folder exists, the real pairs and
# card scans of REALDATA_FOLDER (default ../shared/realdata). Seconds in
# reports and summary lines are blanked before comparing. Prints one line per
# call that differs and a count; exit status 1 when any differs.
set -u
if [ $# -lt 2 ]; then
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
data=$root/tests/data
real=${3:-$root/../shared/realdata}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One call a line: arguments as words, run in an empty folder where OUT.* are
# the results; @D stands for tests/data, @R for the real material.
calls() {
    cat <<'EOF'
@D/bmp/rgb24.bmp @D/bmp/pal8.bmp -o OUT.bmp
@D/jpeg/baseline_420.jpg @D/jpeg/baseline_444.jpg -o OUT.bmp
@D/jpeg/odd_17x13.jpg @D/jpeg/odd_17x13.jpg -o OUT.png --dx 3 --dy -2
@D/png/rgb16.png @D/png/rgba8.png -o OUT.tif --method dubois
@D/png/rgb8_interlaced.png @D/png/gray16.png -o OUT.tiff --compress deflate --method gray
@D/real/gx8_l_crop.png @D/real/gx8_r_crop.png -o OUT.jpg --quality 80
@D/real/gx8_l_crop.png @D/real/gx8_r_crop.png -o OUT.jpg --jpeg-rgb
@D/real/gx8_l_crop.png @D/real/gx8_r_crop.png -o OUT.png --method half-color --glasses green-magenta
@D/real/gx8_l_crop.png @D/real/gx8_r_crop.png -o OUT.png --method fitted --glasses amber-blue
@D/real/gx8_l_crop.png @D/real/gx8_r_crop.png -o OUT.bmp --level 70 --shift 30 --swap
@D/real/gx8_l_crop.png @D/real/gx8_r_crop.png -o - --format png
@D/real/gx8_l_crop.png @D/real/gx8_r_crop.png -o - --format .jpg --quality 60
@D/realpairs/3ds-sugarshack_l.jpg @D/realpairs/3ds-sugarshack_r.jpg -o OUT.png --align --report OUT.jsonl
@D/realpairs/gopro-rig_l.jpg @D/realpairs/gopro-rig_r.jpg -o OUT.png --align=try --window auto --report OUT.jsonl
@D/realpairs/3ds-sugarshack_l.jpg @D/realpairs/3ds-sugarshack_r.jpg -o OUT.bmp --align --window auto --window-margin 10
@D/stereo/pair_le.mpo -o OUT.bmp
@D/stereo/thumbnail_be.mpo -o OUT.png --method dubois
@D/stereo/sbs_left_first.jps -o OUT.bmp
@D/stereo/over_under.jps -o OUT.tif
@D/real/gx8_l_crop.png --layout sbs --half -o OUT.png
@D/real/gx8_l_crop.png --layout over-under -o OUT.bmp
--card @D/cards/sgr-sample-stereo.jpg -o OUT.png --report OUT.jsonl
--card @D/cards/wiki-stereograph-card-small.jpg -o OUT.jpg --report OUT.jsonl
--card @D/cards/retroview-card1-columbian-small.jpg -o OUT.bmp --report OUT.jsonl
@D/bmp/rgb24.bmp @D/bmp/rgb24.bmp -o OUT.gif
@D/bmp/rgb24.bmp @D/bad/bmp_truncated_rows.bmp -o OUT.bmp
@D/bmp/rgb24.bmp @D/jpeg/truncated.jpg -o OUT.bmp
@D/bmp/rgb24.bmp -o OUT.bmp
@D/bmp/rgb24.bmp @D/bmp/rgb24.bmp -o OUT.bmp --level 101
@D/bmp/rgb24.bmp @D/bmp/rgb24.bmp -o OUT.bmp --method nonsense
@D/bmp/rgb24.bmp @D/bmp/rgb24.bmp --bogus
--evaluate @D/real/gx8_l_crop.png @D/real/gx8_r_crop.png
--evaluate @D/real/gx8_l_crop.png @D/real/gx8_r_crop.png --json --glasses green-magenta
--help
--version
@R/pairs/gx8_l.jpg @R/pairs/gx8_r.jpg -o OUT.png --align --report OUT.jsonl
@R/pairs/calf.sbs.jpg --layout sbs -o OUT.jpg --align --report OUT.jsonl
@R/pairs/3ds-frozenpond.mpo -o OUT.bmp --align=try --window auto --report OUT.jsonl
@R/pairs/yauza.cross.jpg --layout cross -o OUT.tif --method dubois
--card @R/cards/sgr-demo3.jpg -o OUT.png --report OUT.jsonl
--card @R/cards/retroview-card1-columbian.jpg -o OUT.png --report OUT.jsonl
EOF
}

# Pair lists and folders: their calls write beside the inputs, so each run
# gets its own copies.
batch_calls() {
    cat <<'EOF'
--pairs LIST --out-dir out -q --report OUT.jsonl
--left-dir L --right-dir R --out-dir out -q
--left-dir L --right-dir R --match name --out-dir out --skip-existing -q
--dir S --out-dir out -q
EOF
}

prepare_batch() {
    local dir=$1
    mkdir -p "$dir/L" "$dir/R" "$dir/S"
    cp "$data/real/gx8_l_crop.png" "$dir/L/a_l.png"
    cp "$data/real/gx8_r_crop.png" "$dir/R/a_r.png"
    cp "$data/bmp/rgb24.bmp" "$dir/L/b.bmp"
    cp "$data/bmp/pal8.bmp" "$dir/R/b.bmp"
    cp "$data/stereo/pair_le.mpo" "$data/stereo/sbs_left_first.jps" "$dir/S/"
    printf '%s\t%s\n%s\t%s\tnamed.png\n#comment\n\n%s\n' \
        "$data/real/gx8_l_crop.png" "$data/real/gx8_r_crop.png" \
        "$data/bmp/rgb24.bmp" "$data/jpeg/gray.jpg" "$data/stereo/pair_le.mpo" > "$dir/LIST"
    # One timestamp for the inputs of both runs: --skip-existing records it.
    find "$dir" -type f -exec touch -d '2026-01-01 00:00:00' {} +
}

run_one() {  # BINARY FOLDER ARGS...
    local bin=$1 dir=$2
    shift 2
    (cd "$dir" && "$bin" "$@" > stdout 2> stderr < /dev/null; echo $? > status)
    sed -i -E 's/"seconds": ?[0-9.e+-]+/"seconds":_/g; s/[0-9]+\.[0-9]+ s\b/_ s/g' \
        "$dir/stderr" "$dir/stdout"
    # Pairs made at once finish in any order: compare reports and records
    # sorted, the records without the results' own modification times.
    if [ -f "$dir/OUT.jsonl" ]; then
        sed -E 's/"seconds": ?[0-9.e+-]+/"seconds":_/g' "$dir/OUT.jsonl" | sort > "$dir/OUT.jsonl.sorted"
        mv "$dir/OUT.jsonl.sorted" "$dir/OUT.jsonl"
    fi
    if [ -f "$dir/out/.zorvel-made" ]; then
        awk -F'\t' -v OFS='\t' '{ sub(/ [0-9]+$/, " _", $6); print }' "$dir/out/.zorvel-made" | sort > "$dir/made"
        rm "$dir/out/.zorvel-made"
    fi
    true
}

differs=0
count=0
compare_call() {  # KIND LINE
    local kind=$1 line=$2 args=() word
    count=$((count + 1))
    for word in $line; do
        word=${word//@D/$data}
        word=${word//@R/$real}
        args+=("$word")
    done
    case "$line" in *@R*) [ -d "$real" ] || return 0 ;; esac
    rm -rf "$work/a" "$work/b"
    mkdir -p "$work/a" "$work/b"
    if [ "$kind" = batch ]; then
        prepare_batch "$work/a"
        prepare_batch "$work/b"
    fi
    run_one "$old" "$work/a" "${args[@]}"
    run_one "$new" "$work/b" "${args[@]}"
    # The programs' own names differ between the two builds' messages only if
    # they are called by path: both are called by absolute path, so blank it.
    sed -i "s#$old#zorvel-cli#g" "$work/a/stdout" "$work/a/stderr"
    sed -i "s#$new#zorvel-cli#g" "$work/b/stdout" "$work/b/stderr"
    local out
    out=$(diff -r "$work/a" "$work/b" 2>&1)
    if [ -n "$out" ]; then
        differs=$((differs + 1))
        echo "DIFFERS: zorvel-cli $line"
        echo "$out" | head -5 | sed 's/^/    /'
    fi
}

while IFS= read -r line; do compare_call single "$line"; done < <(calls)
while IFS= read -r line; do compare_call batch "$line"; done < <(batch_calls)
echo "$count calls, $differs differ"
[ "$differs" -eq 0 ]
