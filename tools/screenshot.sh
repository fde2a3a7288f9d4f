#!/usr/bin/env bash
# Takes the README's pictures of the windows under Xvfb.
#   tools/screenshot.sh [path/to/Zorvel]
#     docs/main-window.png: starts Zorvel, runs the quick creation ("Авто") on
#     a generated 640 x 480 stereo pair, saves the result in a temporary folder
#     and takes a picture of the main window (default build/bin/Zorvel).
#   tools/screenshot.sh studio [path/to/zorvel-studio]
#     docs/studio.png: Zorvel Studio with a real pair (the Panasonic GX8 pair
#     of /work/shared/realdata/pairs, or the folder $ZORVEL_REALDATA names),
#     the dubois anaglyph, aligned (default build/bin/zorvel-studio).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=window
if [ "${1:-}" = studio ]; then
    mode=studio
    shift
fi
if [ "$mode" = studio ]; then
    zorvel=${1:-build/bin/zorvel-studio}
    output=docs/studio.png
    realdata=${ZORVEL_REALDATA:-/work/shared/realdata}
else
    zorvel=${1:-build/bin/Zorvel}
    output=docs/main-window.png
fi
python=/usr/bin/python3        # the system's Python, which has PIL (python3-pil)
# Aligning the real pair at full size takes a while on a busy machine.
wait_seconds=90

fail() {
    echo "screenshot: $*" >&2
    exit 1
}
for tool in Xvfb xdotool import /usr/bin/convert timeout; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (packages xvfb, xdotool, imagemagick)"
done
[ -x "$zorvel" ] || fail "no program at $zorvel: build it first (./run.sh or cmake --build build --target $(basename "$zorvel"))"
"$python" -c 'import PIL' 2>/dev/null || fail "$python cannot import PIL (package python3-pil)"

work=$(mktemp -d)
xvfb_pid=
zorvel_pid=
cleanup() {
    set +e
    [ -n "$zorvel_pid" ] && kill "$zorvel_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

source tools/x11_session.sh
start_xvfb

# Fewer colours keep the file small; the pictures still read well.
save_shot() {
    mkdir -p docs
    import -window "$1" "$work/shot.png"
    /usr/bin/convert "$work/shot.png" $2 -colors 255 "PNG8:$output"
    echo "screenshot: $output ($(stat -c %s "$output") bytes)"
}

if [ "$mode" = studio ]; then
    for view in l r; do
        [ -f "$realdata/pairs/gx8_$view.jpg" ] || fail "no $realdata/pairs/gx8_$view.jpg (set ZORVEL_REALDATA)"
        cp "$realdata/pairs/gx8_$view.jpg" "$work/"
    done
    # Settings of its own (no remembered method or window size); the pair
    # named relative to its folder, so the window shows short names.
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME"
    (cd "$work" && exec "$OLDPWD/$zorvel" gx8_l.jpg gx8_r.jpg) >"$work/zorvel.log" 2>&1 &
    zorvel_pid=$!
    main=$(wait_window '^gx8_l\.jpg - Zorvel Studio$' "the pair was not opened")
    timeout "$wait_seconds" xdotool windowfocus --sync "$main" || fail "could not focus the window"
    xdotool key --delay 50 alt+m Home Down Down Down alt+a   # the dubois method, aligned
    studio_wait_idle "$main" "the alignment did not end"
    # The keyboard focus back on the picture, off the panel's boxes.
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove --sync $((X + 100)) $((Y + 300)) click 1 mousemove $((X + WIDTH + 100)) 0
    sleep 0.5                              # the click's repaint
    save_shot "$main" "-dither FloydSteinberg"
    exit 0
fi

# A synthetic stereo pair: a textured backdrop far away (small shift between
# the eyes) and three shapes at different depths (nearer ones shift more).
"$python" - "$work" <<'PY'
import random, sys
from PIL import Image, ImageDraw, ImageFilter
work = sys.argv[1]
W, H = 640, 480
rng = random.Random(7)
backdrop = Image.new("RGB", (W + 80, H))
draw = ImageDraw.Draw(backdrop)
for y in range(H):  # sky to ground
    t = y / H
    draw.line([(0, y), (W + 80, y)], fill=(int(90 + 120 * t), int(150 + 60 * t), int(230 - 120 * t)))
for _ in range(2500):  # grass and stones
    x, y = rng.randrange(W + 80), rng.randrange(H // 2, H)
    r = rng.randrange(1, 4)
    g = rng.randrange(90, 170)
    draw.ellipse([x - r, y - r, x + r, y + r], fill=(g // 2, g, g // 3))
for _ in range(12):  # clouds
    x, y = rng.randrange(W + 80), rng.randrange(20, H // 3)
    draw.ellipse([x - 50, y - 15, x + 50, y + 15], fill=(235, 240, 250))
backdrop = backdrop.filter(ImageFilter.GaussianBlur(1))

shapes = [  # (kind, box, colour, shift between the eyes in pixels)
    ("ellipse", (360, 120, 520, 280), (220, 60, 40), 14),
    ("rectangle", (90, 200, 250, 400), (240, 200, 40), 24),
    ("polygon", [(300, 440), (420, 250), (540, 440)], (60, 90, 200), 36),
]
for eye, sign in (("left", 1), ("right", -1)):
    picture = backdrop.crop((40 - sign * 3, 0, 40 - sign * 3 + W, H))
    draw = ImageDraw.Draw(picture)
    for kind, box, colour, shift in shapes:
        dx = sign * shift // 2
        if kind == "polygon":
            draw.polygon([(x + dx, y) for x, y in box], fill=colour, outline=(20, 20, 20))
        else:
            x0, y0, x1, y1 = box
            getattr(draw, kind)([x0 + dx, y0, x1 + dx, y1], fill=colour, outline=(20, 20, 20), width=2)
    picture.save(f"{work}/{eye}.bmp")
PY

# Waits for a window, types the text (if any) and presses Return in it.
answer() {
    local window
    window=$(wait_window "$1")
    timeout "$wait_seconds" xdotool windowfocus --sync "$window" || fail "could not focus /$1/"
    [ -z "$2" ] || xdotool type --delay 5 "$2"
    xdotool key Return
    wait_gone "$window" "$1"
}

"$zorvel" >"$work/zorvel.log" 2>&1 &
zorvel_pid=$!
main=$(wait_window '^Zorvel v1\.2$')
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --sync $((X + 8 + 280 + 28)) $((Y + 328 + 272 + 12)) click 1   # Button12 "Авто"

answer '^Information$' ""                      # start the wizard: Yes
answer '^Zorvel$' ""                           # choose the left picture
answer '^Open$' "$work/left.bmp"
answer '^Zorvel$' ""                           # choose the right picture
answer '^Open$' "$work/right.bmp"
answer '^Zorvel$' ""                           # press OK to start
answer '^Zorvel$' ""                           # done, save the result
answer '^Save As$' "$work/result"
[ -s "$work/result.bmp" ] || fail "the quick creation wrote no result: $(cat "$work/zorvel.log")"

save_shot "$main" "-dither None"
