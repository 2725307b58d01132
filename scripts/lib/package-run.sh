# shellcheck shell=bash
# Helpers shared by scripts/test-packages.sh and scripts/screenshots.sh: the X server of
# display.sh, the package version of version.sh, the clean-up of a run, finding and photographing
# the program's window. Source it; the caller sets `trap package_cleanup EXIT`.

source "$(dirname "${BASH_SOURCE[0]}")/display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/version.sh"

# Ends what a run started (the program, the Wine server, the X server) and removes $work.
# (Under set -e a failed last command of an && list would end the clean-up there.)
package_cleanup() {
    if [ -n "${program_pid:-}" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "${WINEPREFIX:-}" ]; then wine_prefix_stop || true; fi
    stop_display
    # shellcheck disable=SC2154  # set by the sourcing script
    rm -rf "$work"
    return 0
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
