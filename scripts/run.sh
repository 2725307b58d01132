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
source scripts/lib/display.sh
program_pid=""
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    stop_display
    wait 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb and openbox (a frame with the title and icon). start_display returns once openbox answers:
# the program asks the window manager for its frame before it shows the window, to centre it by the
# frame, and started too early it would be placed by its inner size.
start_display

"$program" &
program_pid=$!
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
