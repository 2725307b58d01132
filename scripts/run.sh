#!/usr/bin/env bash
# Builds the Linux program (release, build/release) and starts it. The first time, the project's
# default list goes beside the program as its "search.lst"; later runs keep the user's list.
#
# Without a display (no DISPLAY and no WAYLAND_DISPLAY: a server, a container) the program runs on
# a virtual X display instead, and a screenshot of its window is saved and named. From a terminal it
# then keeps running until Ctrl+C; otherwise it is closed (its list written back) after the shot.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_TESTS=OFF >/dev/null
cmake --build "$build" --target tamsurin
program="$build/tamsurin"
[ -e "$build/search.lst" ] || cp assets/search.lst "$build/search.lst"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

echo "No display here: starting Tamsurin on a virtual X display (Xvfb) and saving a screenshot."
source tests/display.sh  # wait_until
work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the descriptor.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
if command -v openbox >/dev/null; then  # a frame with the title and icon
    openbox >/dev/null 2>&1 &
    pids+=($!)
    # The program asks the window manager for its frame before it shows the window, to centre it by
    # the frame; started together, it can ask before openbox is there and be placed by its inner size.
    wait_until 10 eval '[[ "$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null)" == *"window id"* ]]' || true
fi

"$program" &
program_pid=$!
pids+=("$program_pid")
window=""
for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name '^Tamsurin$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$program_pid" 2>/dev/null || { echo "Tamsurin ended before its window showed." >&2; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "No Tamsurin window appeared." >&2; exit 1; }
sleep 1  # let the window manager frame it and the first paint settle
shot="$PWD/$build/screenshot.png"
import -window root "$shot"
echo "Screenshot: $shot"

close_program() {  # a real close request: the list is written back, then the program ends
    wmctrl -c Tamsurin 2>/dev/null || xdotool windowclose "$window" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$program_pid" 2>/dev/null || return 0; sleep 0.1; done
}
if [ -t 0 ]; then
    echo "Tamsurin is running on $DISPLAY; press Ctrl+C to end it."
    trap 'close_program; exit 0' INT TERM
    wait "$program_pid" || true
else
    close_program
fi
