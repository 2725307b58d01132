# shellcheck shell=bash
# An X server of the tests' own with a window manager, shared by the end-to-end, package and
# screenshot scripts. Source it; call start_display, and stop_display when done (e.g. from a trap).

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
        # shellcheck disable=SC2016  # expanded by eval at each try, not here
        wait_until 20 eval 'ours && xdpyinfo -display ":$n" >/dev/null 2>&1 || ! kill -0 "$XVFB_PID" 2>/dev/null'
        if kill -0 "$XVFB_PID" 2>/dev/null && ours && xdpyinfo -display ":$n" >/dev/null 2>&1; then
            export DISPLAY=":$n"
            # Run from a desktop session, programs must still come to this server, not the desktop's.
            unset WAYLAND_DISPLAY
            export QT_QPA_PLATFORM=xcb
            openbox >/dev/null 2>&1 &
            WM_PID=$!
            # (No pipe into grep -q here: under pipefail its early exit can fail the test.)
            # shellcheck disable=SC2016  # expanded by eval at each try, not here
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
    if [ -n "${WM_PID:-}" ]; then kill "$WM_PID" 2>/dev/null || true; fi
    if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    WM_PID="" XVFB_PID=""
}
