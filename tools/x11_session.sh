# Shared by the end-to-end tests (tests/e2e/) and tools/screenshot.sh: an X server of
# our own and waiting for windows by name. The caller defines `fail MESSAGE`,
# `work` (a temporary folder) and `wait_seconds`.

# Starts Xvfb on a free display (it writes the number once it accepts
# clients), sets xvfb_pid and DISPLAY, and makes Qt use it.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local i
    for ((i = 0; i < wait_seconds * 10; i++)); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display within ${wait_seconds}s"
    export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
    export QT_QPA_PLATFORM=xcb     # test.sh exports offscreen for the window tests
    unset QT_QPA_PLATFORMTHEME
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# Prints the id of the first visible window whose name matches, once it is
# there: wait_window NAME [WHAT_FOR].
wait_window() {
    local id
    id=$(timeout "$wait_seconds" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] || fail "no window named /$1/ within ${wait_seconds}s${2:+: $2}"
    echo "$id"
}

# Waits until that one window (by id: the next box may have the same name)
# is gone: wait_gone ID NAME [WHAT_FOR].
wait_gone() {
    local deadline=$((SECONDS + wait_seconds))
    while xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "window /$2/ still open after ${wait_seconds}s${3:+: $3}"
        sleep 0.1
    done
}

# Zorvel Studio's Save is disabled while it reads, aligns or saves a pair, so
# its save dialog opening is the sign that the work is done: presses Ctrl+S
# in the window until the dialog is there, and prints the dialog's id:
# studio_save_dialog MAIN_WINDOW [WHAT_FOR].
studio_save_dialog() {
    local deadline=$((SECONDS + wait_seconds)) dialog=
    while [ -z "$dialog" ]; do
        [ "$SECONDS" -lt "$deadline" ] || fail "no save dialog within ${wait_seconds}s${2:+: $2}"
        timeout "$wait_seconds" xdotool windowfocus --sync "$1" || fail "could not focus window $1"
        xdotool key ctrl+s
        dialog=$(timeout 2 xdotool search --sync --onlyvisible --name '^Save As$' 2>/dev/null | head -n 1) || true
    done
    echo "$dialog"
}

# Waits until the studio's work is done, its save dialog opened and closed
# again: studio_wait_idle MAIN_WINDOW [WHAT_FOR].
studio_wait_idle() {
    local dialog
    dialog=$(studio_save_dialog "$@")
    timeout "$wait_seconds" xdotool windowfocus --sync "$dialog" || fail "could not focus the save dialog"
    xdotool key Escape
    wait_gone "$dialog" '^Save As$' "the save dialog did not close"
}
