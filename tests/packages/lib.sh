# Helpers shared by scripts/test-packages.sh and scripts/screenshots.sh: an X server of their own
# with a window manager, waiting on conditions, finding and photographing the program's window.
# Source it; the caller sets `trap stop_display EXIT` (or calls stop_display itself).

# Polls a command every 0.1 s until it succeeds or the seconds run out; returns its last status.
wait_until() {  # seconds command...
    local deadline=$((SECONDS + $1))
    shift
    while true; do
        "$@" && return 0
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Xvfb on a display number of our own (from 93 up, the first one free), 96 dpi, and openbox: a
# frame with title and icon, and Wine closes windows at once with a window manager present.
# Exports DISPLAY.
start_display() {
    local n
    for n in $(seq 93 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        # -noreset: otherwise the server resets when its last client (the probe) leaves, and a
        # program connecting just then is turned away.
        Xvfb ":$n" -screen 0 1280x800x24 -dpi 96 -nolisten tcp -noreset >/dev/null 2>&1 &
        XVFB_PID=$!
        # Ours when the lock file names our server (another one may have won the race for this
        # number; ours then ends), and up when it answers.
        ours() { [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$n-lock")" = "$XVFB_PID" ]; }
        wait_until 20 eval 'ours && xdpyinfo -display ":$n" >/dev/null 2>&1 || ! kill -0 "$XVFB_PID" 2>/dev/null'
        if kill -0 "$XVFB_PID" 2>/dev/null && ours && xdpyinfo -display ":$n" >/dev/null 2>&1; then
            export DISPLAY=":$n"
            # Run from a desktop session, programs must still come to this server, not the desktop's.
            unset WAYLAND_DISPLAY
            export QT_QPA_PLATFORM=xcb
            openbox >/dev/null 2>&1 &
            WM_PID=$!
            # (No pipe into grep -q here: under pipefail its early exit can fail the test.)
            wait_until 20 eval '[[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *"window id"* ]]' ||
                { echo "openbox did not start on $DISPLAY" >&2; return 1; }
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=""
    done
    echo "no X server could be started" >&2
    return 1
}

stop_display() {
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    WM_PID="" XVFB_PID=""
}

# Puts text on the CLIPBOARD selection (xclip keeps serving it until another program takes it).
set_clipboard() {  # text
    printf '%s' "$1" | xclip -selection clipboard -i >/dev/null 2>&1
}

# Prints the id of the visible top-level window titled exactly "Tamsurin", if there is one.
program_window() {
    local windows
    windows=$(xdotool search --onlyvisible --name '^Tamsurin$' 2>/dev/null) || return 1
    [ -n "$windows" ] && echo "${windows%%$'\n'*}"
}

# Waits for the program's window and prints its id.
wait_for_window() {  # seconds
    local window=""
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        window=$(program_window || true)
        [ -n "$window" ] && { echo "$window"; return 0; }
        sleep 0.1
    done
    return 1
}

# Saves the window with its window manager frame, cut out of the whole screen.
window_shot() {  # window file
    local info x y w h left=0 right=0 top=0 bottom=0 extents
    # xwininfo, not xdotool: xdotool reports a reparented window's position off by the frame.
    info=$(xwininfo -id "$1")
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    w=$(sed -n 's/^ *Width: *//p' <<<"$info")
    h=$(sed -n 's/^ *Height: *//p' <<<"$info")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then IFS=, read -r left right top bottom <<<"$extents"; fi
    import -window root -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$2"
}
