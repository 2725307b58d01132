#!/usr/bin/env bash
# The end-to-end test of tamsurin.exe under Wine, on the X server that with-display.sh started:
#     run.sh <Windows build directory>
# In a Japanese prefix (code page 932): the list file in code page 932 without a mark; the clipboard
# set from X, held open by another Wine program while the capture starts; Alt+S with the addresses
# recorded by a handler of the test's own, in list order; a text too long for the shell, cut at a
# whole character and told in a box; a close that writes the list back byte for byte; a change of
# tick that the next write carries; the window at 144 dpi; the end with the shell's error box up.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/errtrap.sh"
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/lib/wine-prefix.sh"

fail() {
    echo "e2e-wine: FAILED: $*" >&2
    import -window root "$work/failure.png" 2>/dev/null && echo "e2e-wine: screen at $work/failure.png" >&2
    exit 1
}
# wait_for <seconds> <command...>: until the command succeeds.
wait_for() {
    local limit=$(($1 * 20)) i
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}
# The program's visible window. xdotool's search gives up with BadWindow when another window (a
# launch's, a closing one) vanishes while it walks the tree, so it is asked again until one is found.
find_window() {
    local deadline=$((SECONDS + 30)) id
    while ((SECONDS < deadline)); do
        id=$(xdotool search --onlyvisible --name '^Tamsurin$' 2>/dev/null | head -n1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
# activate <window>: until the window manager reports it as the active window, so that keys the
# window manager itself binds (Alt+F4) reach it and not a window that appeared meanwhile.
activate() {
    local deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)); do
        timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || true
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
JAWIKI_PREFIX="https://ja.wikipedia.org/w/index.php?search="
# The query encoding for letters, digits, blanks and anything else as %XX of its UTF-8 bytes.
encode() {
    local byte out=""
    for byte in $(printf '%s' "$1" | od -An -v -tx1); do
        # shellcheck disable=SC2059  # the format is a \x escape, printed as the byte it names
        case "$byte" in
        3[0-9] | 4[1-9a-f] | 5[0-9a] | 6[1-9a-f] | 7[0-9a]) out+="$(printf "\\x$byte")" ;;
        20) out+="+" ;;
        *) out+="%${byte^^}" ;;
        esac
    done
    printf '%s' "$out"
}

work="$build/e2e-wine/run"
rm -rf "$work"
mkdir -p "$work"
wine_prefix "$build/wine-e2e" ja_JP.UTF-8
clipboard_owners=()
cleanup() {
    local pid
    for pid in "${clipboard_owners[@]}"; do kill "$pid" 2>/dev/null || true; done
    wine_prefix_stop
}
trap cleanup EXIT
# set_x_clipboard <text>: owned by an xclip of this script's own, in the foreground so its id is known.
set_x_clipboard() {
    printf '%s' "$1" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
    clipboard_owners+=($!)
    # shellcheck disable=SC2016  # expanded by the inner bash, not here
    wait_for 10 bash -c '[ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ]' _ "$1" ||
        fail "xclip did not take the clipboard"
}

# The resolution: 96 dpi for the first runs, whatever an earlier run of this prefix left.
set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f </dev/null >/dev/null 2>&1
    wine_prefix_stop
    wineserver -w 2>/dev/null || true
    wine_prefix "$build/wine-e2e" ja_JP.UTF-8
}
set_dpi 96

# The recorder answers for both schemes (Wine 8 reads the handler from HKLM only).
recorded="$work/addresses.txt"
handler_command="\"$(winpath "$build/e2e-wine/recorder.exe")\" \"$(winpath "$recorded")\" \"%1\""
for scheme in http https; do
    wine reg add "HKLM\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /t REG_SZ \
        /d "$handler_command" /f </dev/null >/dev/null 2>&1
done

cp "$build/tamsurin.exe" "$work/"
list_utf8=$'https://www.google.com/search?q=\r\n#https://duckduckgo.com/?q=\r\nhttps://ja.wikipedia.org/w/index.php?search=\r\nhttps://例え.テスト/検索?q=\r\n'
printf '%s' "$list_utf8" | iconv -f UTF-8 -t CP932 >"$work/search.lst"
cp "$work/search.lst" "$work/original.lst"

clip=$'日本語 テキスト\nabc'
set_x_clipboard "$clip"

# --- First run: busy clipboard, capture, Alt+S, close without changes -------------------------
wine "$build/e2e-wine/clipholder.exe" "$(winpath "$work/ready")" 200 </dev/null &
holder=$!
wait_for 30 test -e "$work/ready" || fail "the clipboard holder did not start"
(cd "$work" && exec wine tamsurin.exe </dev/null) &
app=$!
holder_status=0
wait "$holder" || holder_status=$?
[ "$holder_status" -eq 0 ] || fail "the clipboard holder let go after the window was shown (status $holder_status)"

window=$(find_window) || fail "no window"
activate "$window" || fail "the window did not become the active one"
sleep 0.5
import -window root "$build/e2e-wine/screenshot.png"

# What the text box holds, copied out of it: the clipboard's text, its line break as CR LF.
set_x_clipboard placeholder
xdotool key --clearmodifiers ctrl+a ctrl+c
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 10 bash -c '[ "$(xclip -o -selection clipboard 2>/dev/null)" != placeholder ]' ||
    fail "nothing copied out of the text box"
copied="$(xclip -o -selection clipboard | tr -d '\r')"
[ "$copied" = "$clip" ] || fail "text box holds '$copied', not '$clip'"

query="$(encode $'日本語 テキスト\r\nabc')"
xdotool key --clearmodifiers alt+s
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 30 bash -c '[ -f "$1" ] && [ "$(wc -l <"$1")" -ge 3 ]' _ "$recorded" || fail "the addresses did not arrive"
sleep 0.5  # nothing more may come
expected="$(printf '%s\n' "https://www.google.com/search?q=$query" \
    "https://ja.wikipedia.org/w/index.php?search=$query" "https://例え.テスト/検索?q=$query")"
actual="$(cat "$recorded")"
[ "$actual" = "$expected" ] || fail "addresses, in list order:
$actual
expected:
$expected"
echo "e2e-wine: recorded addresses match, in list order ($(wc -l <"$recorded") launches)"

# A text too long for Wine's shell: the handler's command line, the address in place of its %1,
# holds 1,024 characters. The query is cut behind the longest prefix at a whole character (each of
# these is nine characters encoded), every service opens with it, and a box says so once.
long_text="$(printf '東京タワー%.0s' $(seq 60))"  # 300 characters, 2,700 encoded
room=$((1024 - (${#handler_command} - 2) - ${#JAWIKI_PREFIX}))
cut_query="$(encode "${long_text:0:$((room / 9))}")"
set_x_clipboard "$long_text"
activate "$window" || fail "the window could not be activated again after the launches"
: >"$recorded"
xdotool mousemove --window "$window" 200 60 click 1  # into the text box
sleep 0.2
xdotool key --clearmodifiers ctrl+a ctrl+v
sleep 0.3
xdotool key --clearmodifiers alt+s
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 30 bash -c '[ "$(xdotool search --onlyvisible --name "^Tamsurin\$" 2>/dev/null | wc -l)" -ge 2 ]' ||
    fail "no box told that the text was shortened"
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 30 bash -c '[ -f "$1" ] && [ "$(wc -l <"$1")" -ge 3 ]' _ "$recorded" || fail "the shortened addresses did not arrive"
sleep 0.5
expected="$(printf '%s\n' "https://www.google.com/search?q=$cut_query" \
    "https://ja.wikipedia.org/w/index.php?search=$cut_query" "https://例え.テスト/検索?q=$cut_query")"
actual="$(cat "$recorded")"
[ "$actual" = "$expected" ] || fail "shortened addresses, in list order:
$actual
expected:
$expected"
box=$(xdotool search --onlyvisible --name '^Tamsurin$' | grep -vx "$window" | head -n1)
activate "$box" || fail "the box could not be activated"
import -window root "$build/e2e-wine/shortened.png"
xdotool key --clearmodifiers Return
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 10 bash -c '[ "$(xdotool search --onlyvisible --name "^Tamsurin\$" 2>/dev/null | wc -l)" -eq 1 ]' ||
    fail "the box did not go"
echo "e2e-wine: a text of ${#long_text} characters went out cut to $((room / 9)) behind every service, and was told"

# The launches may have taken the activation (as a browser does): the window is activated again.
activate "$window" || fail "the window could not be activated again after the launches"
xdotool key --clearmodifiers alt+F4
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 30 bash -c '! kill -0 "$1" 2>/dev/null' _ "$app" || fail "the program did not end on Alt+F4"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status"
cmp "$work/original.lst" "$work/search.lst" || fail "the list file changed on the way back"
echo "e2e-wine: the code page 932 list came back byte for byte"

# --- Second run: untick the first service with the keyboard, close with the window manager ------
(cd "$work" && exec wine tamsurin.exe </dev/null) &
app=$!
window=$(find_window) || fail "no window"
activate "$window" || fail "the window did not become the active one"
sleep 0.3
xdotool key --clearmodifiers Tab Tab space  # text box -> button -> list, its first row focused; untick
sleep 1  # the close request comes by another way than the keys and must not overtake them
wmctrl -c Tamsurin
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 30 bash -c '! kill -0 "$1" 2>/dev/null' _ "$app" || fail "the program did not end on a close"
wait "$app" || fail "exit code $?"
printf '%s' "#$list_utf8" | iconv -f UTF-8 -t CP932 >"$work/expected.lst"
cmp "$work/expected.lst" "$work/search.lst" || fail "the unticked service was not written with its marker"
echo "e2e-wine: the tick change was written back"

# --- Third run: at 144 dpi the client area and the controls scale by half again -----------------
set_dpi 144
(cd "$work" && exec wine tamsurin.exe </dev/null) &
app=$!
window=$(find_window) || fail "no window"
size="$(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}')"
import -window root "$build/e2e-wine/screenshot-144dpi.png"
wmctrl -c Tamsurin
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 30 bash -c '! kill -0 "$1" 2>/dev/null' _ "$app" || fail "the program did not end on a close"
wait "$app" || fail "exit code $?"
[ "$size" = "1041x405" ] || fail "client area at 144 dpi is $size, not 1041x405"
echo "e2e-wine: 144 dpi: client area $size"
set_dpi 96

# --- Fourth run: the shell's error box, modal to the window; answered, then the window closed ------
# One service of a scheme nothing is registered for: the shell says so in a box owned by the
# program's main window, so the window takes no close while it is up (the system turns the request
# away, as for any modal box). Answered, the window closes and the program ends.
printf 'zz:x\r\n' >"$work/search.lst"
set_x_clipboard "abc"  # short: no box of the program's own about a shortened text
(cd "$work" && exec wine tamsurin.exe </dev/null) &
app=$!
window=$(find_window) || fail "no window"
activate "$window" || fail "the window did not become the active one"
sleep 0.3
xdotool key --clearmodifiers alt+s
# The program's other visible window: Wine names every window's X class after the program.
box=
for ((i = 0; i < 600; i++)); do
    box=$(xdotool search --onlyvisible --classname 'tamsurin' 2>/dev/null | grep -vx "$window" | head -n1) || true
    [ -n "$box" ] && break
    sleep 0.05
done
[ -n "$box" ] || fail "the shell showed no box for an address it cannot open"
# A close request while the box is up: the window stays, under its box.
wmctrl -ic "$window" || true
sleep 1
xdotool search --onlyvisible --name '^Tamsurin$' 2>/dev/null | grep -qx "$window" ||
    fail "the window went under the shell's box, which should be modal to it"
activate "$box" || fail "the shell's box could not be activated"
xdotool key --clearmodifiers Return
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 10 bash -c '! xdotool search --onlyvisible --classname tamsurin 2>/dev/null | grep -qx "$1"' _ "$box" ||
    fail "the shell's box did not go"
closed=
for ((i = 0; i < 10; i++)); do
    sleep 0.5
    wmctrl -ic "$window"
    # shellcheck disable=SC2016  # expanded by the inner bash, not here
    if wait_for 2 bash -c '! xdotool search --onlyvisible --name "^Tamsurin\$" 2>/dev/null | grep -qx "$1"' _ "$window"; then
        closed=1
        break
    fi
done
[ -n "$closed" ] || fail "the window did not close once the shell's box was answered"
# shellcheck disable=SC2016  # expanded by the inner bash, not here
wait_for 30 bash -c '! kill -0 "$1" 2>/dev/null' _ "$app" || fail "the program did not end"
wait "$app" || fail "exit code $?"
echo "e2e-wine: the shell's box was modal to the window; answered, the window closed and the program ended"
echo "e2e-wine: passed"
