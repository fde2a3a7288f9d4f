#!/usr/bin/env bash
# Zorvel Studio run as a user would, under its own X server, driven with
# xdotool through the keyboard: a pair opened from the command line and an
# MPO through the real open dialog; a method chosen, the right view aligned
# (the MPO also with the automatic window), the result saved as PNG through
# the real save dialog. Each saved file must be byte for byte what zorvel-cli
# makes with the same settings, given both independently and as the command
# line the window shows (copied through the clipboard).
# Usage: studio_e2e.sh path/to/zorvel-studio path/to/zorvel-cli DATA_DIR
set -euo pipefail

studio=${1:?usage: studio_e2e.sh path/to/zorvel-studio path/to/zorvel-cli DATA_DIR}
cli=${2:?usage: studio_e2e.sh path/to/zorvel-studio path/to/zorvel-cli DATA_DIR}
data=${3:?usage: studio_e2e.sh path/to/zorvel-studio path/to/zorvel-cli DATA_DIR}
python=/usr/bin/python3        # the system's Python, which has PIL (python3-pil)
# Aligning runs at full size; a busy machine gets a long watchdog.
wait_seconds=${E2E_WAIT_SECONDS:-90}

fail() {
    echo "studio_e2e: FAIL: $*" >&2
    exit 1
}

for tool in Xvfb xdotool xclip timeout; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing: install xvfb, xauth, xdotool and xclip (./test.sh does)"
done
[ -x "$studio" ] || fail "no program at $studio"
[ -x "$cli" ] || fail "no program at $cli"
"$python" -c 'import PIL' 2>/dev/null || fail "$python cannot import PIL: install python3-pil (./test.sh does)"

work=$(mktemp -d)
xvfb_pid=
studio_pid=
cleanup() {
    local status=$?
    set +e
    if [ "$status" -ne 0 ] && [ -n "${DISPLAY:-}" ] && command -v import >/dev/null 2>&1; then
        import -display "$DISPLAY" -window root "$PWD/studio_e2e-failure.png" 2>/dev/null &&
            echo "studio_e2e: the screen at the failure: $PWD/studio_e2e-failure.png" >&2
    fi
    if [ "$status" -ne 0 ] && [ -s "$work/studio.log" ]; then
        echo "studio_e2e: the program's output:" >&2
        cat "$work/studio.log" >&2
    fi
    [ -n "$studio_pid" ] && kill "$studio_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

source "$(dirname "$0")/../../tools/x11_session.sh"
start_xvfb
# Settings of its own: no method or folder remembered from another run.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

mkdir "$work/in"
cp "$data/realpairs/gopro-rig_l.jpg" "$data/realpairs/gopro-rig_r.jpg" "$data/realpairs/3ds-sugarshack.mpo" "$work/in/"

# ---- helpers ------------------------------------------------------------------
main=
keys() {
    timeout "$wait_seconds" xdotool windowfocus --sync "$main" || fail "could not focus the main window"
    xdotool key --delay 50 "$@"
}

# Ctrl+S until the save dialog opens (the window is idle), and idle waits:
# studio_save_dialog and studio_wait_idle in tools/x11_session.sh.
open_save_dialog() { studio_save_dialog "$main" "$1"; }
wait_idle() { studio_wait_idle "$main" "$1"; }

# save_png FILE [WHAT_FOR]: through the real save dialog, the name typed; waits until
# the file is written and the window idle again.
save_png() {
    local dialog
    dialog=$(open_save_dialog "$2")
    timeout "$wait_seconds" xdotool windowfocus --sync "$dialog" || fail "could not focus the save dialog"
    xdotool type --delay 5 "$1"
    xdotool key Return
    wait_gone "$dialog" '^Save As$' "the save dialog did not take $1"
    local deadline=$((SECONDS + wait_seconds))
    until [ -s "$1" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "$1 not written within ${wait_seconds}s"
        sleep 0.2
    done
    wait_idle "after saving $1"
}

# shown_command SAVED: the command line the window shows, through its Copy
# the command line (Ctrl+Shift+C) and the clipboard, once the clipboard holds
# the one that writes SAVED (the window takes the key after xdotool returns).
shown_command() {
    keys ctrl+shift+c
    local deadline=$((SECONDS + wait_seconds)) shown=
    until [[ $shown == *"$1"* ]]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the command line copied does not write $1: '$shown'"
        sleep 0.2
        shown=$(timeout 10 xclip -o -selection clipboard 2>/dev/null) || shown=
    done
    echo "$shown"
}

# same_as_cli SAVED EXPECTED_ARGS...: the saved file is zorvel-cli's output
# for those arguments, and that of the command line the window shows.
same_as_cli() {
    local saved=$1
    shift
    "$cli" "$@" -o "$work/cli.png" >"$work/cli.log" 2>&1 || fail "zorvel-cli $*: $(cat "$work/cli.log")"
    cmp "$saved" "$work/cli.png" || fail "$saved differs from zorvel-cli $* -o cli.png"
    local shown
    shown=$(shown_command "$saved")
    [[ $shown == "zorvel-cli "* ]] || fail "the window shows '$shown'"
    # Run as shown, into the same name: the studio's file moved aside first.
    mv "$saved" "$work/studio.png"
    (PATH="$(dirname "$cli"):$PATH" && eval "$shown") >"$work/cli.log" 2>&1 || fail "$shown: $(cat "$work/cli.log")"
    cmp "$work/studio.png" "$saved" || fail "$saved differs from the output of the command line shown: $shown"
    "$python" - "$saved" "$@" <<'PY' || fail "PIL does not read $saved as expected"
import sys
from PIL import Image
with Image.open(sys.argv[1]) as picture:
    picture.load()
    if picture.format != "PNG" or picture.size[0] < 100 or picture.size[1] < 100:
        sys.exit(f"{sys.argv[1]}: {picture.format} {picture.size}")
PY
}

# ---- a pair from the command line: dubois, aligned ---------------------------------
"$studio" "$work/in/gopro-rig_l.jpg" "$work/in/gopro-rig_r.jpg" >"$work/studio.log" 2>&1 &
studio_pid=$!
main=$(wait_window '^gopro-rig_l\.jpg - Zorvel Studio$' "the pair given on the command line was not opened")
# The desktop entry's StartupWMClass is the window's class, which docks match.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../data/org.example.ZorvelStudio.desktop")
xdotool search --classname "^$wm_class\$" 2>/dev/null | grep -qx "$main" ||
    fail "the window's class is not the desktop entry's StartupWMClass '$wm_class'"
# Alt+M: the method box; its first entry, then the fourth (dubois).
keys alt+m Home Down Down Down
keys alt+a                                   # Align the right view
save_png "$work/pair.png" "the alignment of the pair did not end"
same_as_cli "$work/pair.png" "$work/in/gopro-rig_l.jpg" "$work/in/gopro-rig_r.jpg" --method dubois --align

# ---- an MPO through the open dialog: half-color, aligned, automatic window -------------
keys ctrl+o
dialog=$(wait_window '^Open two pictures or one stereo file$' "Ctrl+O opened no dialog")
timeout "$wait_seconds" xdotool windowfocus --sync "$dialog" || fail "could not focus the open dialog"
xdotool type --delay 5 "$work/in/3ds-sugarshack.mpo"
xdotool key Return
wait_gone "$dialog" '^Open two pictures or one stereo file$' "the open dialog did not take the MPO"
main=$(wait_window '^3ds-sugarshack\.mpo - Zorvel Studio$' "the MPO was not opened")
keys alt+m Home Down                         # the second method: half-color
keys alt+a                                   # Align the right view
wait_idle "the alignment of the MPO did not end"
keys alt+w                                   # Auto window, once aligned
save_png "$work/mpo.png" "the automatic window of the MPO was not found"
same_as_cli "$work/mpo.png" "$work/in/3ds-sugarshack.mpo" --method half-color --align --window auto

echo "studio_e2e: a pair and an MPO saved through the window, the same as zorvel-cli"
