#!/usr/bin/env bash
# One 24-megapixel JPEG pair (quality 90, 4:2:0) made into an anaglyph by
# zorvel-cli in each output format, and into the same PNG by ImageMagick,
# libvips and PIL at zlib's fastest level. The tools take turns, run after
# run, so that a changing load on the machine falls on all of them alike;
# then formats_bench writes one anaglyph in every format beside libpng at
# its fastest level (time and file size).
#
#   bench/formats_compare.sh            # build folder build, 5 rounds
#   BUILD=build REPS=9 bench/formats_compare.sh
#
# Prints the median and the least wall and processor time of each, and the
# ratio of medians to the bitmap run; nothing is asserted. Every PNG is
# checked to hold the same pixels as zorvel-cli's.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
WORK=${WORK:-/tmp/zorvel-formats-bench}
REPS=${REPS:-5}
PYTHON=/usr/bin/python3   # the system's, which has python3-pil
TIME=/usr/bin/time

missing=()
command -v cjpeg >/dev/null || missing+=(libjpeg-turbo-progs)
command -v composite >/dev/null || missing+=(imagemagick)
command -v vips >/dev/null || missing+=(libvips-tools)
command -v bc >/dev/null || missing+=(bc)
[ -x "$TIME" ] || missing+=(time)
"$PYTHON" -c "import PIL" 2>/dev/null || missing+=(python3-pil)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}" >&2
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -Wno-dev >/dev/null
cmake --build "$BUILD" -j2 --target zorvel-cli make_stereo_pair formats_bench >/dev/null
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

PIL_PNG='import sys
from PIL import Image
l, r = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
Image.merge("RGB", (l.getchannel("R"), r.getchannel("G"), r.getchannel("B"))).save(sys.argv[3], "PNG", compress_level=1)'

# name|output file|command. ImageMagick's composite puts its second picture
# in red; libvips takes one operation a call, so it goes through its own
# uncompressed format.
runs=(
    "zorvel-cli -> .bmp (the reference)|a.bmp|'$CLI' -q '$L' '$R' -o '$O/a.bmp'"
    "zorvel-cli -> .png|a.png|'$CLI' -q '$L' '$R' -o '$O/a.png'"
    "zorvel-cli -> .jpg (q95, 4:4:4)|a.jpg|'$CLI' -q '$L' '$R' -o '$O/a.jpg'"
    "zorvel-cli -> .tif|a.tif|'$CLI' -q '$L' '$R' -o '$O/a.tif'"
    "zorvel-cli -> .tif --compress|d.tif|'$CLI' -q '$L' '$R' -o '$O/d.tif' --compress deflate"
    "ImageMagick composite -stereo -> .png, level 1|im.png|composite -stereo +0+0 '$R' '$L' -define png:compression-level=1 '$O/im.png'"
    "libvips extract_band, bandjoin -> .png, level 1|vips.png|vips extract_band '$L' '$O/l.v' 0 && vips extract_band '$R' '$O/r.v' 1 --n 2 && vips bandjoin '$O/l.v $O/r.v' '$O/vips.png[compression=1]' && rm '$O/l.v' '$O/r.v'"
    "PIL -> .png, compress_level 1|pil.png|'$PYTHON' -c '$PIL_PNG' '$L' '$R' '$O/pil.png'"
)

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
least() { sort -n | head -1; }

declare -A walls cpus sizes
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for round in $(seq "$REPS"); do
    for i in "${!runs[@]}"; do
        entry=${runs[$i]}
        file=${entry#*|}
        file=${file%%|*}
        command=${entry#*|*|}
        rm -f "$O/$file"
        "$TIME" -f "%e %U %S" -o "$WORK/time.txt" bash -c "$command"
        read -r wall user sys <"$WORK/time.txt"
        walls[$i]+="$wall "
        cpus[$i]+="$(echo "$user + $sys" | bc) "
        sizes[$i]=$(stat -c %s "$O/$file")
        # Keep the last round's files for the pixel check.
        [ "$round" -eq "$REPS" ] || rm -f "$O/$file"
    done
done

echo "$REPS rounds; load average (1, 5, 15 minutes) before: $load_before, after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %s | %s | %s | %s | %s |\n' "tool" "wall, median (least)" "CPU, median" "file" "× bitmap"
printf '|---|---|---|---|---|\n'
reference=""
for i in "${!runs[@]}"; do
    name=${runs[$i]%%|*}
    wall=$(tr ' ' '\n' <<<"${walls[$i]}" | grep . | median)
    fastest=$(tr ' ' '\n' <<<"${walls[$i]}" | grep . | least)
    cpu=$(tr ' ' '\n' <<<"${cpus[$i]}" | grep . | median)
    [ -n "$reference" ] || reference=$wall
    printf '| %s | %.2f s (%.2f) | %.2f s | %.1f MB | %.2f |\n' "$name" "$wall" "$fastest" "$cpu" \
        "$(echo "${sizes[$i]} / 1000000" | bc -l)" "$(echo "$wall / $reference" | bc -l)"
done

# The same pixels in every PNG.
"$PYTHON" - "$O/a.png" "$O/im.png" "$O/vips.png" "$O/pil.png" <<'EOF'
import sys
from PIL import Image
ours = Image.open(sys.argv[1]).convert("RGB").tobytes()
for path in sys.argv[2:]:
    same = Image.open(path).convert("RGB").tobytes() == ours
    print(("same pixels: " if same else "DIFFERENT pixels: ") + path)
EOF
rm -f "$O"/*

echo
echo "== writing one anaglyph in each format (formats_bench)"
"$BUILD/bin/formats_bench" "$L" "$R" "$O" "$REPS"
rm -f "$O"/*
