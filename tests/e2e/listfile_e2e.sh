#!/usr/bin/env bash
# The list file when someone else changes it while a window is open, with the real program on a
# real X server: a hand edit saved meanwhile, then two windows (two processes) on one list closed in
# either order. Each close must keep the other party's lines and carry its own tick changes only.
# On Linux also a close that waits for another save (the window answers keys meanwhile).
# Then a folder that is not the user's (the list then lives in the user's own copy), and windows
# whose tick changes can be written nowhere or that read no list: never trapped.
#
#     listfile_e2e.sh linux <program> <lsan suppressions>     # the Qt program; starts its own X server
#     listfile_e2e.sh wine <tamsurin.exe>                     # under Wine, on the caller's display
#                                                             # and Wine prefix (tests/e2e-wine/listfile.sh)
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/errtrap.sh"
mode="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/lib/display.sh"
source "$here/../../scripts/lib/wine-prefix.sh"

work="$(mktemp -d /tmp/tamsurin-listfile-e2e.XXXXXX)"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ "$mode" = linux ]; then stop_display; fi
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work" "$work.release"
}
trap cleanup EXIT
fail() {
    echo "listfile-e2e ($mode): FAILED: $*" >&2
    [ -s "$work/stderr" ] && tail -n 20 "$work/stderr" >&2
    exit 1
}
ok() { echo "listfile-e2e ($mode): ok: $*"; }

case "$mode" in
linux)
    cp "$2" "$work/tamsurin"
    LSAN_OPTIONS="suppressions=$(realpath "$3")"
    export LSAN_OPTIONS LANG=C.UTF-8
    start_display
    start() { (cd / && exec "$work/tamsurin" </dev/null >/dev/null 2>>"$work/stderr") & }
    # The text box has the focus; Tab goes to the button, Tab to the list's first row.
    into_list() { printf '%s\n' ctrl+Home Tab Tab; }
    ;;
wine)
    cp "$2" "$work/tamsurin.exe"
    start() { (cd "$work" && exec wine tamsurin.exe </dev/null >/dev/null 2>>"$work/stderr") & }
    # The Win32 list's first row holds the focus after the fill: Space ticks it at once.
    into_list() { printf '%s\n' Tab Tab; }
    ;;
*) fail "unknown mode $mode" ;;
esac

# Text on the clipboard, so the window starts with text in its box and its button enabled (the
# keys below count on that focus order).
printf 'listfile' | xclip -selection clipboard -i >/dev/null 2>&1
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 10 eval '[ "$(xclip -o -selection clipboard 2>/dev/null)" = listfile ]' || fail "xclip did not take the clipboard"

visible() { xdotool search --onlyvisible --name '^Tamsurin$' 2>/dev/null | sort || true; }

# open_window <variable> [start function]: starts the program and waits for its window; sets
# <variable>_pid and <variable>_window.
open_window() {
    local before new
    before="$(visible)"
    "${2:-start}"
    local pid=$!
    pids+=("$pid")
    # shellcheck disable=SC2016  # expanded by eval at each try, not here
    wait_until 60 eval '[ -n "$(comm -13 <(echo "$before") <(visible))" ]' || fail "no new window"
    new="$(comm -13 <(echo "$before") <(visible) | head -n1)"
    printf -v "$1_pid" '%s' "$pid"
    printf -v "$1_window" '%s' "$new"
}

# toggle <window> <row>: the row's tick box, with the keyboard.
toggle() {
    local window="$1" row="$2" downs=() i
    for ((i = 0; i < row; i++)); do downs+=(Down); done
    timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null || true
    sleep 0.3
    # shellcheck disable=SC2046
    xdotool key --clearmodifiers $(into_list) "${downs[@]}" space
    sleep 0.5
}

# close_window <pid> <window>: the window manager's close request; the program must end with 0.
close_window() {
    local pid="$1" window="$2" status=0
    wmctrl -i -c "$(printf '0x%x' "$window")"
    # shellcheck disable=SC2016  # expanded by eval at each try, not here
    wait_until 30 eval '! kill -0 "$pid" 2>/dev/null' || fail "the program did not end on a close"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$work/stderr" >&2; fail "exit code $status"; }
}

expect_list() {  # <expected bytes (printf format)> <what>
    # shellcheck disable=SC2059  # the argument is a format: its escapes are the bytes expected
    printf "$1" >"$work/expected.lst"
    cmp -s "$work/expected.lst" "$work/search.lst" ||
        fail "$2: the list holds $(od -c "$work/search.lst" | head -n 20), not $(od -c "$work/expected.lst" | head -n 20)"
    ok "$2"
}

mark='\xef\xbb\xbf'
google='https://www.google.com/search?q='
enwiki='https://en.wikipedia.org/w/index.php?search='
yahoo='https://search.yahoo.co.jp/search?p='
added='https://duckduckgo.com/?q='
list="$mark$google\r\n#$enwiki\r\n$yahoo\r\n"

# A hand edit saved while the window is open (LF line ends, a service added, one ticked), and a
# tick that the user changes in the window: the edit stays, only the window's change goes in.
# shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
printf "$list" >"$work/search.lst"
open_window a
# shellcheck disable=SC2154  # set by open_window through printf -v
toggle "$a_window" 0
# shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
printf "$mark$google\n$enwiki\n$yahoo\n$added\n" >"$work/search.lst"
# shellcheck disable=SC2154  # set by open_window through printf -v
close_window "$a_pid" "$a_window"
expect_list "$mark#$google\n$enwiki\n$yahoo\n$added\n" "a hand edit made meanwhile is kept, with the window's tick change"

# The same edit with no tick changed in the window: the file stays byte for byte.
# shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
printf "$list" >"$work/search.lst"
open_window a
# shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
printf "$mark$google\n$enwiki\n$yahoo\n$added\n" >"$work/search.lst"
close_window "$a_pid" "$a_window"
expect_list "$mark$google\n$enwiki\n$yahoo\n$added\n" "with no tick changed the edited file is left byte for byte"

# Two windows on one list, closed in either order: both windows' changes stay.
for order in first-first second-first; do
    # shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
    printf "$list" >"$work/search.lst"
    open_window a
    open_window b
    toggle "$a_window" 0  # unticks Google
    # shellcheck disable=SC2154  # set by open_window through printf -v
    toggle "$b_window" 1  # ticks English Wikipedia
    if [ "$order" = first-first ]; then
        close_window "$a_pid" "$a_window"
        # shellcheck disable=SC2154  # set by open_window through printf -v
        close_window "$b_pid" "$b_window"
    else
        close_window "$b_pid" "$b_window"
        close_window "$a_pid" "$a_window"
    fi
    expect_list "$mark#$google\r\n$enwiki\r\n$yahoo\r\n" "two windows closed $order keep both tick changes"
done
# Another window's save under way (its lock on the list's folder, held here by flock): the close
# waits, and meanwhile the window takes keys (typed, selected and copied to the clipboard while the
# lock is still held); once the lock is let go the close saves its change and ends. The lock is
# held until the test has seen the keys (a file tells the holder), at most 9 s: within the
# program's own bound on the wait (10 s), however slow the machine.
if [ "$mode" = linux ]; then
    # shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
    printf "$list" >"$work/search.lst"
    open_window a
    toggle "$a_window" 0
    release="$work.release"
    rm -f "$release"
    # shellcheck disable=SC2016  # expanded by the holder's shell
    flock "$work" bash -c 'for _ in $(seq 90); do [ -e "$1" ] && break; sleep 0.1; done; rm -f "$1"' _ "$release" &
    holder=$!
    pids+=("$holder")
    # shellcheck disable=SC2016  # expanded by eval at each try, not here
    wait_until 5 eval '! flock -n "$work" true' || fail "the test could not take the list's lock"
    wmctrl -i -c "$(printf '0x%x' "$a_window")"
    sleep 0.5
    kill -0 "$a_pid" 2>/dev/null || fail "the close did not wait for the other save"
    timeout 10 xdotool windowactivate --sync "$a_window" 2>/dev/null || true
    # From the list back to the text box (button, then text box), its text replaced, then copied.
    xdotool key --clearmodifiers shift+Tab shift+Tab ctrl+a
    xdotool type --delay 50 typed-while-waiting
    xdotool key --clearmodifiers ctrl+a ctrl+c
    # shellcheck disable=SC2016  # expanded by eval at each try, not here
    wait_until 9 eval '[ "$(xclip -o -selection clipboard 2>/dev/null)" = typed-while-waiting ]' ||
        fail "the window took no keys while its close waited: the clipboard holds '$(xclip -o -selection clipboard 2>/dev/null)'"
    kill -0 "$holder" 2>/dev/null || fail "the lock was let go before the keys were seen: too slow to tell"
    kill -0 "$a_pid" 2>/dev/null || fail "the close did not wait for the other save"
    ok "the window takes keys while its close waits for another save"
    touch "$release"
    wait "$holder" || true
    close_status=0
    # shellcheck disable=SC2016  # expanded by eval at each try, not here
    wait_until 15 eval '! kill -0 "$a_pid" 2>/dev/null' || fail "the program did not end once the lock was let go"
    wait "$a_pid" || close_status=$?
    [ "$close_status" -eq 0 ] || { cat "$work/stderr" >&2; fail "exit code $close_status"; }
    expect_list "$mark#$google\r\n#$enwiki\r\n$yahoo\r\n" "the close that waited saves its change"
    # The copied text went with its window: the clipboard text the keys below count on, again.
    printf 'listfile' | xclip -selection clipboard -i >/dev/null 2>&1
    # shellcheck disable=SC2016  # expanded by eval at each try, not here
    wait_until 10 eval '[ "$(xclip -o -selection clipboard 2>/dev/null)" = listfile ]' || fail "xclip did not take the clipboard"
fi
# Where the program's folder is not the user's (0555, as an unprivileged user: "nobody" when this
# runs as root), and where nothing can be written at all: the window is never trapped. Under Wine
# in a prefix of that user's own, made here.
folder="$work/readonly"
home="$work/home"
mkdir "$folder" "$home"
# shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
printf "$list" >"$folder/search.lst"
chmod 0755 "$work"
as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(runuser -u nobody --)
    chown nobody "$home"
fi
user_env=(PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home")
case "$mode" in
linux)
    cp "$work/tamsurin" "$folder/"
    cp "$(realpath "$3")" "$work/lsan.supp"
    config="$home/config"
    copy="$config/tamsurin/search.lst"
    user_env+=(QT_QPA_PLATFORM=xcb LANG=C.UTF-8 XDG_CONFIG_HOME="$config" XDG_CONFIG_DIRS="$work/no-xdg"
               LSAN_OPTIONS="suppressions=$work/lsan.supp" ASAN_OPTIONS="${ASAN_OPTIONS:-}"
               UBSAN_OPTIONS="${UBSAN_OPTIONS:-}")
    program=("$folder/tamsurin")
    yes_key=alt+y  # the box's access key for Yes
    ;;
wine)
    cp "$work/tamsurin.exe" "$folder/"
    user_env+=(WINEPREFIX="$home/prefix" "${wine_settings[@]}" LANG=ja_JP.UTF-8)
    program=(wine "$folder/tamsurin.exe")
    yes_key=y  # the box's access key for Yes
    "${as_user[@]}" env -i "${user_env[@]}" wineboot -i </dev/null >"$work/wineboot.out" 2>&1 ||
        { cat "$work/wineboot.out" >&2; fail "wineboot could not make the user's prefix"; }
    "${as_user[@]}" env -i "${user_env[@]}" wineserver -w
    stop_user_server() { "${as_user[@]}" env -i "${user_env[@]}" wineserver -k 2>/dev/null || true; }
    trap 'stop_user_server; cleanup' EXIT
    config="$(echo "$home"/prefix/drive_c/users/*/AppData/Roaming)/Tamsurin"
    copy="$config/search.lst"
    ;;
esac
chmod 0555 "$folder"
start_as_user() {
    (cd / && exec "${as_user[@]}" env -i "${user_env[@]}" "${program[@]}" </dev/null >/dev/null 2>>"$work/stderr") &
}
boxes() { visible | wc -l; }  # the window and any box, all titled "Tamsurin"
# The program itself, for signals: under runuser it is runuser's child (a signal to runuser
# would end its whole session).
program_pid() { if [ ${#as_user[@]} -gt 0 ]; then pgrep -P "$1" | head -n1; else echo "$1"; fi; }
# A second close request while the box is up: signals on Linux, the window manager's under Wine.
close_again() {
    if [ "$mode" = linux ]; then
        kill -TERM "$(program_pid "$1")"
        kill -HUP "$(program_pid "$1")"
    else
        wmctrl -i -c "$(printf '0x%x' "$2")"
    fi
}

# A tick changed in a folder that is not the user's: it goes into the user's own copy, made
# from the list beside the program, which stays as shipped.
open_window a start_as_user
toggle "$a_window" 0
close_window "$a_pid" "$a_window"
cp "$copy" "$work/search.lst"
expect_list "$mark#$google\r\n#$enwiki\r\n$yahoo\r\n" "a tick changed in a read-only folder goes into the user's copy"
# shellcheck disable=SC2012  # any name left, however odd, still fails this
[ "$(ls -A "$folder" | sort | tr '\n' ' ')" = "search.lst $(basename "${program[-1]}") " ] || fail "files left in the folder"
# shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
cmp -s <(printf "$list") "$folder/search.lst" || fail "the list beside the program was written"
# The next start reads that copy: ticking Google again writes the copy back as shipped.
open_window a start_as_user
toggle "$a_window" 0
close_window "$a_pid" "$a_window"
cp "$copy" "$work/search.lst"
expect_list "$list" "the next start reads and writes the user's copy"

# The tick can be written nowhere (a file where the user's folder would be): a box asks. No keeps
# the window; close requests while the box is up bring no second box; Yes closes.
rm -rf "$config"
printf 'a file where the folder would be' >"$config"
open_window a start_as_user
toggle "$a_window" 0
wmctrl -i -c "$(printf '0x%x' "$a_window")"
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 20 eval '[ "$(boxes)" -ge 2 ]' || fail "no box when the changes could be written nowhere"
close_again "$a_pid" "$a_window"
sleep 1
[ "$(boxes)" -eq 2 ] || fail "close requests while the box is up stacked $(boxes) windows"
xdotool key --clearmodifiers Return  # No, the box's default: Enter by reflex keeps the ticks
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 10 eval '[ "$(boxes)" -eq 1 ]' || fail "the box did not go at Enter"
sleep 1
kill -0 "$a_pid" 2>/dev/null || fail "No did not keep the window"
[ "$(boxes)" -eq 1 ] || fail "a close request taken while the box was up asked again"
ok "a tick written nowhere asks; Enter answers No and keeps the window; requests meanwhile stack no box"
wmctrl -i -c "$(printf '0x%x' "$a_window")"
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 20 eval '[ "$(boxes)" -ge 2 ]' || fail "no box at the next close"
xdotool key --clearmodifiers "$yes_key"
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 30 eval '! kill -0 "$a_pid" 2>/dev/null' || fail "Yes did not close the window"
status=0
wait "$a_pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status after Yes"
# shellcheck disable=SC2059  # a format: its escapes are the bytes of the list
cmp -s <(printf "$list") "$folder/search.lst" || fail "the list beside the program was written"
ok "Yes closes, the changes lost"

# search.lst a directory, and no user's folder: nothing to lose, nothing asked. With no list
# anywhere the window reports the missing list and goes when that box is dismissed; where the
# package's list is installed (/usr/share, Linux), the window reads it and closes unchanged.
chmod 0755 "$folder"
rm -f "$folder/search.lst"
mkdir "$folder/search.lst"
chmod 0555 "$folder"
before="$(visible)"
start_as_user
pid=$!
pids+=("$pid")
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 60 eval '[ -n "$(comm -13 <(echo "$before") <(visible))" ]' || fail "no window"
window="$(comm -13 <(echo "$before") <(visible) | head -n1)"
if [ "$mode" = linux ] && [ -e /usr/share/tamsurin/search.lst ]; then
    sleep 1
    wmctrl -i -c "$(printf '0x%x' "$window")"
else
    timeout 10 xdotool windowactivate --sync "$window" 2>/dev/null || true
    sleep 0.5
    xdotool key --clearmodifiers Return
fi
# shellcheck disable=SC2016  # expanded by eval at each try, not here
wait_until 30 eval '! kill -0 "$pid" 2>/dev/null' || fail "the window with nothing to lose was trapped"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit code $status for the window with nothing to lose"
[ -f "$config" ] || fail "the user's folder appeared"
ok "search.lst a directory, nowhere to write: the window goes"
chmod 0755 "$folder"
echo "listfile-e2e ($mode): passed"
