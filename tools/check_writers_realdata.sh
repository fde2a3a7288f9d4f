#!/usr/bin/env bash
# Every real stereo pair of the shared material written by zorvel-cli as a
# bitmap, PNG, TIFF (uncompressed and deflated) and JPEG with every method,
# each file read back by its format's reference library (libpng, libtiff,
# libjpeg: tools/read_back.cpp) and by PIL. The bitmap as PIL reads it is the
# reference: PNG and TIFF must hold exactly its pixels, a JPEG at most a
# little more error than libjpeg's own encoding of those pixels at the same
# settings (PIL, quality 95, 4:4:4). Prints one line per file that fails and
# a summary; exits 1 when any failed.
#
# Usage: tools/check_writers_realdata.sh [REALDATA_FOLDER]
#   (default: the shared realdata folder beside the tree's parent);
#   ZORVEL_CLI names the program (default build/bin/zorvel-cli).
set -euo pipefail
cd "$(dirname "$0")/.."

realdata=${1:-}
if [ -z "$realdata" ]; then
    for candidate in ../shared/realdata ../../shared/realdata /work/shared/realdata; do
        [ -d "$candidate/pairs" ] && { realdata=$candidate; break; }
    done
fi
[ -d "${realdata:-}/pairs" ] || { echo "no realdata folder with pairs/ (give it as the argument)" >&2; exit 2; }
cli=${ZORVEL_CLI:-build/bin/zorvel-cli}
[ -x "$cli" ] || { echo "$cli is not built" >&2; exit 2; }
python=/usr/bin/python3
"$python" -c 'import PIL, numpy' || { echo "$python needs PIL and numpy (python3-pil, python3-numpy)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zorvel-realdata-XXXXXX")
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 tools/read_back.cpp $(pkg-config --cflags --libs libpng libtiff-4 libjpeg) -o "$work/read_back"

# NAME, then zorvel-cli's input arguments.
pairs=()
pairs_args=()
add() { pairs+=("$1"); shift; pairs_args+=("$*"); }
for left in "$realdata"/pairs/*_l.jpg; do
    add "$(basename "${left%_l.jpg}")" "$left ${left%_l.jpg}_r.jpg"
done
for file in "$realdata"/pairs/*.mpo; do add "$(basename "$file")" "$file"; done
for file in "$realdata"/pairs/*.sbs.jpg; do add "$(basename "$file")" "$file --layout sbs"; done
for file in "$realdata"/pairs/*.cross.jpg; do add "$(basename "$file")" "$file --layout cross"; done

methods=(color half-color gray dubois fitted)
failures=0
checked=0
files=0
: >"$work/jpeg_errors"
for i in "${!pairs[@]}"; do
    name=${pairs[$i]}
    # shellcheck disable=SC2206
    input=(${pairs_args[$i]})
    for method in "${methods[@]}"; do
        stem=$work/$name.$method
        readable=()
        for extension in bmp png tif tiff jpg; do
            options=(--method "$method" -q)
            [ "$extension" = tiff ] && options+=(--compress deflate)
            files=$((files + 1))
            if ! nice "$cli" "${input[@]}" -o "$stem.$extension" "${options[@]}" 2>"$work/err"; then
                echo "FAIL $name --method $method .$extension: zorvel-cli: $(cat "$work/err")"
                failures=$((failures + 1))
                continue
            fi
            [ "$extension" = bmp ] && continue
            if ! "$work/read_back" "$stem.$extension" "$stem.$extension.ppm" >"$stem.$extension.info" 2>&1; then
                echo "FAIL $name --method $method .$extension: $(cat "$stem.$extension.info")"
                failures=$((failures + 1))
                continue
            fi
            readable+=("$extension")
        done
        if [ -f "$stem.bmp" ] && [ ${#readable[@]} -gt 0 ]; then
            "$python" tools/compare_read_back.py "$name --method $method" "$stem" "${readable[@]}" >"$work/compared"
            grep '^FAIL' "$work/compared" || true
            failures=$((failures + $(grep -c '^FAIL' "$work/compared" || true)))
            checked=$((checked + $(sed -n 's/^checked //p' "$work/compared")))
            grep '^jpeg' "$work/compared" >>"$work/jpeg_errors" || true
        fi
        # The files of a 24-megapixel pair take hundreds of megabytes.
        rm -f "$stem".*
    done
done

echo "${#pairs[@]} pairs x ${#methods[@]} methods: $files files written, $checked read back by their" \
     "reference library and by PIL, $failures failures"
for reader in libjpeg PIL; do
    sort -k3,3gr "$work/jpeg_errors" | awk -v r="$reader" '$2 == r {
        printf "JPEG by %s: largest error %s (root mean square), libjpeg'"'"'s own encoding of that picture %s\n", r, $3, $4
        exit }'
done
[ "$failures" -eq 0 ]
