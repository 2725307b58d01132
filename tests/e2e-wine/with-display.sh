#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb, 96 dpi) with a window manager (openbox: without
# one Wine takes about 2 s to close each window), then stops both. The Wine prefix and its server
# come from the caller's environment.
#
#     with-display.sh <command> [arguments...]
set -euo pipefail

free_display() {
    local n
    for n in $(seq 95 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo "$n"; return; }
    done
    return 1
}

# The server is ours once the display's lock file names its process: another script that picked
# the same number at the same moment would otherwise share (and later pull away) our display.
ours() { [ -f "/tmp/.X$DISPLAY_NUMBER-lock" ] && [ "$(tr -d ' \n' <"/tmp/.X$DISPLAY_NUMBER-lock")" = "$XVFB_PID" ]; }

start_display() {  # sets DISPLAY_NUMBER, XVFB_PID, WM_PID
    local tries waited
    for tries in 1 2 3 4 5; do
        DISPLAY_NUMBER=$(free_display)
        # -noreset: the probe below disconnecting must not reset the server under openbox.
        Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x800x24 -dpi 96 -nolisten tcp -noreset >/dev/null 2>&1 &
        XVFB_PID=$!
        for waited in $(seq 1 100); do
            kill -0 "$XVFB_PID" 2>/dev/null || break  # lost the race for this number
            if ours && xdpyinfo -display ":$DISPLAY_NUMBER" >/dev/null 2>&1; then
                DISPLAY=":$DISPLAY_NUMBER" openbox >/dev/null 2>&1 &
                WM_PID=$!
                # openbox is ready once it has claimed the window manager's selection.
                for waited in $(seq 1 100); do
                    DISPLAY=":$DISPLAY_NUMBER" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
                    sleep 0.05
                done
                return 0
            fi
            sleep 0.05
        done
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    done
    echo "with-display.sh: no X server could be started" >&2
    return 1
}

stop_display() {
    [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null || true
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}

start_display
trap stop_display EXIT
export DISPLAY=":$DISPLAY_NUMBER"
"$@"
