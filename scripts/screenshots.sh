#!/usr/bin/env bash
# The README's pictures: each program, unpacked from its package, with the shipped list and a
# Japanese text on the clipboard, photographed on an X server of its own.
#
#     docs/screenshot-linux.png     the Linux program, framed by the window manager (openbox)
#     docs/screenshot-windows.png   the Windows program under Wine, on a Wine desktop so that the
#                                   frame is drawn as Windows draws it
#
#     scripts/screenshots.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

[ "${1:-}" = --no-build ] || scripts/package.sh >/dev/null
clip="東京 天気"

source scripts/lib/package-run.sh
source scripts/lib/wine-prefix.sh
version=$(package_version)
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-shots.XXXXXX")
program_pid=""
trap package_cleanup EXIT
mkdir -p docs "$work/linux" "$work/windows"
tar -xzf "build/packages/tamsurin-$version-linux-x86_64.tar.gz" -C "$work/linux"
unzip -q "build/packages/tamsurin-$version-windows-x64.zip" -d "$work/windows"

start_display

# Ends the program with a close request, as a user would; it has a few seconds.
close_program() {  # window
    xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4 2>/dev/null || true
    wait_until 15 eval '! kill -0 '"$program_pid"' 2>/dev/null' || kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
    program_pid=""
}

set_clipboard "$clip"
(cd / && LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 exec "$work/linux/tamsurin/tamsurin") >"$work/linux.out" 2>&1 &
program_pid=$!
window=$(wait_for_window 60) || { echo "The Linux program's window did not show:" >&2; cat "$work/linux.out" >&2; exit 1; }
sleep 1  # the frame and the first paint
window_shot "$window" docs/screenshot-linux.png
close_program "$window"
echo "Saved docs/screenshot-linux.png"

wine_prefix "$root/build/package-wine" ja_JP.UTF-8 >/dev/null 2>&1
# Wine draws the caption buttons with the Marlett font, which Debian's Wine does not put in new
# prefixes by itself: without it they show as the letters "0 1 r".
fonts="$WINEPREFIX/drive_c/windows/Fonts"
if [ ! -f "$fonts/marlett.ttf" ] && [ -f /usr/share/wine/fonts/marlett.ttf ]; then
    mkdir -p "$fonts"
    cp /usr/share/wine/fonts/marlett.ttf "$fonts/"
    wineserver -k 2>/dev/null || true
    wine_prefix "$root/build/package-wine" ja_JP.UTF-8 >/dev/null 2>&1
fi
set_clipboard "$clip"
desktop="TamsurinShot"
(cd / && exec wine explorer "/desktop=$desktop,800x400" "$work/windows/tamsurin/tamsurin.exe") \
    >"$work/windows.out" 2>&1 &
program_pid=$!
desktop_window=""
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 60 eval 'desktop_window=$(xdotool search --onlyvisible --name "^$desktop - Wine desktop\$")' ||
    { echo "No Wine desktop showed:" >&2; cat "$work/windows.out" >&2; exit 1; }
desktop_window=${desktop_window%%$'\n'*}
# The program's window lives inside the Wine desktop: it shows once the desktop's picture is more
# than its background colour.
one_colour() { [ "$(import -window "$desktop_window" -format '%k' info: 2>/dev/null)" = 1 ]; }
wait_until 60 eval '! one_colour' || { echo "The Windows program's window did not show" >&2; exit 1; }
sleep 2  # the first paint of every control
# The desktop's background around the window is cut away.
import -window "$desktop_window" -trim +repage docs/screenshot-windows.png
close_program "$desktop_window"
echo "Saved docs/screenshot-windows.png"
