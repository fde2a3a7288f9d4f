#!/usr/bin/env bash
# The batch run as a user makes it: the built program under its own X
# server, driven with xdotool. The list window's lists are filled through the
# real file dialog, "Автообработка" is confirmed, and once "Обработка
# завершена" is up, the files written are checked byte by byte.
# Usage: batch_e2e.sh path/to/Zorvel
set -euo pipefail

zorvel=${1:?usage: batch_e2e.sh path/to/Zorvel}
python=/usr/bin/python3        # the system's Python, which has PIL (python3-pil)
wait_seconds=${E2E_WAIT_SECONDS:-30}

fail() {
    echo "batch_e2e: FAIL: $*" >&2
    exit 1
}

for tool in Xvfb xdotool timeout; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: install xvfb, xauth and xdotool (./test.sh does)"
done
[ -x "$zorvel" ] || fail "no program at $zorvel"
"$python" -c 'import PIL' 2>/dev/null || fail "$python cannot import PIL: install python3-pil (./test.sh does)"

work=$(mktemp -d)
xvfb_pid=
zorvel_pid=
cleanup() {
    local status=$?
    set +e
    if [ "$status" -ne 0 ] && [ -n "${DISPLAY:-}" ] && command -v import >/dev/null 2>&1; then
        import -display "$DISPLAY" -window root "$PWD/batch_e2e-failure.png" 2>/dev/null &&
            echo "batch_e2e: the screen at the failure: $PWD/batch_e2e-failure.png" >&2
    fi
    if [ "$status" -ne 0 ] && [ -s "$work/zorvel.log" ]; then
        echo "batch_e2e: the program's output:" >&2
        cat "$work/zorvel.log" >&2
    fi
    [ -n "$zorvel_pid" ] && kill "$zorvel_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

# ---- an X server on a free display -------------------------------------------
source "$(dirname "$0")/../../tools/x11_session.sh"
start_xvfb

# ---- two pairs of pictures, 24-bit bitmaps as another program writes them -----
mkdir "$work/left" "$work/right"
"$python" - "$work" <<'PY'
import sys
from PIL import Image
work = sys.argv[1]
# An odd width gives rows with padding.
for n, (w, h) in ((1, (8, 6)), (2, (7, 5))):
    left = Image.new("RGB", (w, h))
    right = Image.new("RGB", (w, h))
    for y in range(h):
        for x in range(w):
            left.putpixel((x, y), ((n * 50 + x * 20) % 256, (y * 30 + 7) % 256, (x * y * 5 + n) % 256))
            right.putpixel((x, y), ((x * 9 + 3) % 256, (n * 60 + y * 25) % 256, (x * 13 + y * 11 + n * 40) % 256))
    left.save(f"{work}/left/p{n}.bmp")
    right.save(f"{work}/right/p{n}r.bmp")
PY

# ---- helpers ------------------------------------------------------------------
# Clicks at a point given within a window (there is no window manager, so
# the window's origin is its client area's).
click_in() {
    local window=$1 x=$2 y=$3 X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --sync $((X + x)) $((Y + y)) click 1
}

focus_and_type() {
    timeout "$wait_seconds" xdotool windowfocus --sync "$1" || fail "could not focus window $1"
    [ -z "$2" ] || xdotool type --delay 5 "$2"
    xdotool key Return
}

# ---- the run --------------------------------------------------------------------
"$zorvel" >"$work/zorvel.log" 2>&1 &
zorvel_pid=$!

main=$(wait_window '^Zorvel v1\.2$' "the main window did not appear")
click_in "$main" $((704 + 17)) $((568 + 16))                # BitBtn2 "Список"
list=$(wait_window '^Zorvel - Список файлов$' "BitBtn2 did not show the list window")

add_files() {  # button centre x, then the text typed into the file name field
    click_in "$list" "$1" $((360 + 12))
    local dialog
    dialog=$(wait_window '^Добавить файлы$' "the add dialog did not open")
    focus_and_type "$dialog" "$2"
    wait_gone "$dialog" '^Добавить файлы$' "the dialog did not take the typed files"
}
# Given out of order: the list sorts them.
add_files $((16 + 40)) "\"$work/left/p2.bmp\" \"$work/left/p1.bmp\""      # Button1, left
add_files $((384 + 37)) "\"$work/right/p1r.bmp\" \"$work/right/p2r.bmp\""  # Button4, right

click_in "$list" $((200 + 84)) $((360 + 12))               # Button3 "Автообработка"
confirm=$(wait_window '^Information$' "the batch run asked nothing")
focus_and_type "$confirm" ""                               # Yes is the default button
wait_window '^Zorvel$' "no message box after the run" >/dev/null

# ---- the files written -------------------------------------------------------------
"$python" - "$work" <<'PY' || fail "the files written are not as expected"
import os, struct, sys
from PIL import Image
work = sys.argv[1]
expected = {"p1r.bmp", "p2r.bmp", "p1_p1r.bmp", "p2_p2r.bmp"}
found = set(os.listdir(f"{work}/right"))
if found != expected:
    sys.exit(f"files beside the right pictures: {sorted(found)}, expected {sorted(expected)}")
for n in (1, 2):
    name = f"{work}/right/p{n}_p{n}r.bmp"
    left = Image.open(f"{work}/left/p{n}.bmp").convert("RGB")
    right = Image.open(f"{work}/right/p{n}r.bmp").convert("RGB")
    w, h = left.size
    data = open(name, "rb").read()
    if len(data) != 54 + w * h * 4:
        sys.exit(f"{name}: {len(data)} bytes, expected {54 + w * h * 4}")
    magic, size, _, _, offset, header, width, height, planes, bits, compression = struct.unpack_from(
        "<2sIHHIIiiHHI", data)
    if (magic, size, offset, header, width, height, planes, bits, compression) != (
            b"BM", len(data), 54, 40, w, h, 1, 32, 0):
        sys.exit(f"{name}: header {magic, size, offset, header, width, height, planes, bits, compression}")
    # Red + cyan: the left picture's red with the right picture's green and blue.
    for y in range(h):
        for x in range(w):
            o = 54 + ((h - 1 - y) * w + x) * 4
            b, g, r, zero = data[o:o + 4]
            want = (left.getpixel((x, y))[0], right.getpixel((x, y))[1], right.getpixel((x, y))[2])
            if (r, g, b, zero) != want + (0,):
                sys.exit(f"{name}: pixel ({x}, {y}) is R G B 0 = {(r, g, b, zero)}, expected {want + (0,)}")
print("batch_e2e: 2 pairs written and checked")
PY
