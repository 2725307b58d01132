#!/usr/bin/env bash
# The packages as people get them: builds them (scripts/package.sh), unpacks each into a fresh
# temporary folder and runs the unpacked program there, end to end: the Linux program on an X
# server of its own, the Windows program under Wine. It starts, finds its list beside itself, opens
# the addresses of one press, and writes its list back on close. Then install.sh and uninstall.sh
# into a temporary home, and the desktop entry through desktop-file-validate. The archives and the
# source tarball are made again from another folder, time zone, umask and locale, and must be the
# same bytes. The Debian package is checked (lintian on the source and binary upload, AppStream,
# the desktop entry) and, in throwaway Debian 12 and 13 roots, run through autopkgtest and
# piuparts (scripts/test-packages-deb.sh); that part needs root, and runs through sudo for an
# ordinary user. Nothing is installed on or removed from this machine.
#
#     scripts/test-packages.sh [--no-build]     (--no-build: test the packages already made)
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
root=$PWD

# Every tool the tests use, named at once when one is missing (scripts/deps.sh installs them).
missing=()
for tool in mmdebstrap autopkgtest piuparts lintian appstreamcli desktop-file-validate dpkg-deb \
    dpkg-scanpackages Xvfb openbox xdotool wmctrl xclip xwininfo import gio wine \
    x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-objdump zip unzip man readelf; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
    echo "test-packages.sh: cannot run without ${missing[*]} (scripts/deps.sh installs them)" >&2
    exit 1
fi
source scripts/lib/roots.sh
roots_need_root "test-packages.sh: the Debian package is tested in roots entered with chroot" \
    scripts/test-packages.sh "$@"
[ "${1:-}" = --no-build ] || bash scripts/package.sh >/dev/null
shots="$root/build/test-packages"  # screenshots of failures
mkdir -p "$shots"

source scripts/lib/package-run.sh
source scripts/lib/wine-prefix.sh
source scripts/test-packages-deb.sh
version=$(package_version)
debversion=$(debian_version)
tarball="$root/build/packages/tamsurin-$version-linux-x86_64.tar.gz"
zipfile="$root/build/packages/tamsurin-$version-windows-x64.zip"
sources="$root/build/packages/tamsurin-$version.tar.gz"
debfile="$root/build/packages/tamsurin_${debversion}_amd64.deb"
work=$(mktemp -d "${TMPDIR:-/tmp}/tamsurin-packages.XXXXXX")
program_pid=""
# The throwaway roots unmounted and removed whatever happens, then the rest.
trap 'deb_cleanup || true; package_cleanup; roots_give_back "$root/build"' EXIT

failures=0
check() {  # description command...
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures=$((failures + 1))
    fi
}

# What one press must open: every ticked line of the shipped list (no "#"), in list order, with
# the clipboard's text behind it, encoded by hand here.
clip="東京 天気"
query="%E6%9D%B1%E4%BA%AC+%E5%A4%A9%E6%B0%97"
expected="$work/expected.txt"
tail -c +4 assets/search.lst | tr -d '\r' | grep -v '^#' | sed "s|\$|$query|" > "$expected"
[ "$(wc -l < "$expected")" -ge 1 ] || { echo "the shipped list has no ticked service" >&2; exit 1; }

same_bytes() { cmp -s "$1" "$2"; }
gone() { local f; for f in "$@"; do [ ! -e "$f" ] || { echo "    still there: $f"; return 1; }; done; }
listing() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
is_executable() { [ -f "$1" ] && [ -x "$1" ]; }
is_file() { local f; for f in "$@"; do [ -f "$f" ] || { echo "    missing: $f"; return 1; }; done; }
newer_than_2001() { [ "$(stat -c %Y "$1")" -gt 1000000000 ]; }
same_lines_in_order() { diff -u "$1" "$2"; }
same_lines_any_order() { diff -u <(LC_ALL=C sort "$1") <(LC_ALL=C sort "$2"); }

# Runs a program end to end: clipboard text, Alt+S, a close request through the window manager.
# $1 = name, $2 = the list the program writes back, $3 = the file of recorded addresses,
# $4 = "ordered" or "any order"; the program's command follows.
recorded_at_least() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
run_and_check() {
    local name=$1 list=$2 record=$3 order=$4
    shift 4
    set_clipboard "$clip"
    # An old time on the list shows whether the close really wrote it.
    touch -d 2001-01-01 "$list"
    if [ "$(type -t "$1")" = file ]; then
        (cd / && exec "$@") >"$work/$name.out" 2>&1 &
    else
        (cd / && "$@") >"$work/$name.out" 2>&1 &
    fi
    program_pid=$!
    local window
    if ! window=$(wait_for_window 60); then
        check "$name: the window shows" false
        import -window root "$shots/$name-no-window.png" || true
        sed 's/^/    /' "$work/$name.out"
        kill "$program_pid" 2>/dev/null || true
        program_pid=""
        return
    fi
    echo "ok   $name: the window shows"
    timeout 20 xdotool windowactivate --sync "$window" key --clearmodifiers alt+s || true
    wait_until 20 recorded_at_least "$record" "$(wc -l < "$expected")" || true
    sleep 0.5  # room for a stray extra address to show up
    cat "$record" > "$work/$name-opened.txt" 2>/dev/null || true
    if [ "$order" = ordered ]; then
        check "$name: Alt+S opens the clipboard's text behind every ticked service, in list order" \
            same_lines_in_order "$expected" "$work/$name-opened.txt"
    else
        check "$name: Alt+S opens the clipboard's text behind every ticked service" \
            same_lines_any_order "$expected" "$work/$name-opened.txt"
    fi
    [ "$failures" -eq 0 ] || import -window root "$shots/$name-after-search.png" || true

    timeout 20 wmctrl -c Tamsurin || true
    local status=0
    if ! wait_until 30 ended "$program_pid"; then
        check "$name: the close request ends the program" false
        import -window root "$shots/$name-no-close.png" || true
        kill "$program_pid" 2>/dev/null || true
        program_pid=""
        return
    fi
    wait "$program_pid" || status=$?
    program_pid=""
    check "$name: the close request ends the program with exit code 0 (got $status)" [ "$status" -eq 0 ]
    check "$name: the close wrote the list back" newer_than_2001 "$list"
    check "$name: ... byte for byte as shipped, no tick having changed" same_bytes "$list" assets/search.lst
}

start_display

echo "== Linux: $(basename "$tarball")"
linux="$work/linux"
mkdir -p "$linux"
tar -xzf "$tarball" -C "$linux"
cat > "$work/linux-files.txt" <<'LIST'
./tamsurin
./tamsurin/LICENSE
./tamsurin/icons
./tamsurin/icons/tamsurin-128.png
./tamsurin/icons/tamsurin-16.png
./tamsurin/icons/tamsurin-22.png
./tamsurin/icons/tamsurin-24.png
./tamsurin/icons/tamsurin-256.png
./tamsurin/icons/tamsurin-32.png
./tamsurin/icons/tamsurin-48.png
./tamsurin/icons/tamsurin-64.png
./tamsurin/install.sh
./tamsurin/readme.txt
./tamsurin/search.lst
./tamsurin/tamsurin
./tamsurin/tamsurin-launcher
./tamsurin/tamsurin.desktop
./tamsurin/tamsurin.png
./tamsurin/uninstall.sh
LIST
check "the archive holds one folder tamsurin/ with exactly the package's files" \
    diff -u "$work/linux-files.txt" <(listing "$linux")
app="$linux/tamsurin"
check "search.lst is the shipped list, byte for byte" same_bytes "$app/search.lst" assets/search.lst
check "LICENSE is the project's" same_bytes "$app/LICENSE" LICENSE
for f in tamsurin tamsurin-launcher install.sh uninstall.sh; do check "$f is executable" is_executable "$app/$f"; done
check "the desktop entry passes desktop-file-validate" desktop-file-validate "$app/tamsurin.desktop"

# Every library the program links comes from a package that the readme names (or from the base
# system that every Debian has), and so does the X platform plugin that Qt loads at start.
runtime_packages_named() {
    local named needed path pkg bad=0
    named=$(cat packaging/linux-runtime-packages-debian12.txt)
    for needed in $(readelf -d "$app/tamsurin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        case "$needed" in libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|ld-linux*) continue ;; esac
        path=$(ldd "$app/tamsurin" | awk -v lib="$needed" '$1 == lib { print $3 }')
        [ -n "$path" ] || { echo "    $needed is not found"; bad=1; continue; }
        pkg=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1)
        grep -qx "$pkg" <<<"$named" || { echo "    $needed comes from ${pkg:-no package}, not named"; bad=1; }
    done
    path=$(find /usr/lib -path '*qt6/plugins/platforms/libqxcb.so' | head -n1)
    pkg=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1)
    grep -qx "$pkg" <<<"$named" || { echo "    the X platform plugin comes from ${pkg:-no package}, not named"; bad=1; }
    for pkg in $named; do
        grep -q -- "$pkg" "$app/readme.txt" || { echo "    the readme does not name $pkg"; bad=1; }
    done
    return $bad
}
check "the Qt libraries the program needs are the packages the readme names" runtime_packages_named

# A stub browser, the default handler through a private XDG setup as a desktop's mimeapps.list makes it.
stub_env=$(scripts/lib/default-browser.sh "$work/stub")
mapfile -t stub_env <<<"$stub_env"
run_and_check linux "$app/search.lst" "$work/stub/opened.txt" ordered \
    env "${stub_env[@]}" LANG=C.UTF-8 LC_ALL=C.UTF-8 "$app/tamsurin"

echo "== Linux: install.sh and uninstall.sh"
# A home of its own: nothing of the machine's user is touched.
home="$work/home"
mkdir -p "$home"
inst() { env -u XDG_DATA_HOME HOME="$home" "$@" >"$work/install.out" 2>&1 || { cat "$work/install.out"; return 1; }; }
check "install.sh runs" inst "$app/install.sh"
opt="$home/.local/opt/tamsurin"
share="$home/.local/share"
says_where_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        grep -qF "Running as root: Tamsurin goes into $opt and into root's own menu ($share)" "$work/install.out"
    elif grep -q "^Running as root" "$work/install.out"; then
        return 1
    fi
}
check "... saying, when run as root, where it installs and that it is for root only" says_where_as_root
check "the program lands in ~/.local/opt/tamsurin" same_bytes "$opt/tamsurin" "$app/tamsurin"
check "its launcher lands beside it" same_bytes "$opt/tamsurin-launcher" "$app/tamsurin-launcher"
check "... with the shipped list beside it" same_bytes "$opt/search.lst" assets/search.lst
check "... and is executable there" is_executable "$opt/tamsurin"
check "... with the licence" same_bytes "$opt/LICENSE" LICENSE
entry="$share/applications/tamsurin.desktop"
check "the desktop entry is registered and passes desktop-file-validate" desktop-file-validate "$entry"
check "... Exec is the installed program's absolute path" grep -qx "Exec=\"$opt/tamsurin\"" "$entry"
check "... Icon=tamsurin" grep -qx "Icon=tamsurin" "$entry"
icons_installed() {
    local size
    for size in 16 22 24 32 48 64 128 256; do
        cmp -s "$share/icons/hicolor/${size}x${size}/apps/tamsurin.png" "assets/icon/png/tamsurin-$size.png" ||
            { echo "    no ${size}x${size} icon"; return 1; }
    done
}
check "the icons are in ~/.local/share/icons/hicolor/<size>/apps/tamsurin.png" icons_installed

printf '\357\273\277#https://www.google.com/search?q=\r\nhttps://example.org/?q=\r\n' > "$work/users.lst"
cp "$work/users.lst" "$opt/search.lst"
check "install.sh runs again over an installed copy" inst "$app/install.sh"
check "... and keeps the user's search.lst" same_bytes "$opt/search.lst" "$work/users.lst"

# A folder of the user's choice whose path needs the desktop entry's quoting; the entry is then
# launched as a desktop would launch it (GLib's gio), and must start the program installed there.
odd="$home/My Apps/a\"b\$c\\d"
check "install.sh into a folder with a blank, a quote, a dollar and a backslash" inst "$app/install.sh" "$odd"
check "... its desktop entry passes desktop-file-validate" desktop-file-validate "$entry"
check "... Exec quotes and escapes the path" \
    grep -qxF "Exec=\"$home/My Apps/a\\\\\"b\\\\\$c\\\\\\\\d/tamsurin\"" "$entry"
launched_from_entry() {
    touch -d 2001-01-01 "$odd/search.lst"
    (cd / && HOME="$home" timeout 20 gio launch "$entry") >"$work/gio.out" 2>&1 || { cat "$work/gio.out"; return 1; }
    local window pid exe
    window=$(wait_for_window 30) || { echo "    no window"; return 1; }
    pid=$(xdotool getwindowpid "$window")
    exe=$(readlink "/proc/$pid/exe")
    timeout 20 wmctrl -c Tamsurin || true
    wait_until 30 ended "$pid" || { echo "    it did not close"; kill "$pid"; return 1; }
    [ "$exe" = "$odd/tamsurin" ] || { echo "    started $exe"; return 1; }
    newer_than_2001 "$odd/search.lst" || { echo "    the installed list was not written back"; return 1; }
}
check "... the desktop entry starts the installed program, which writes its list back there" launched_from_entry

refused() { ! HOME="$home" "$app/install.sh" "$home/100%" >/dev/null 2>&1 && [ ! -e "$home/100%" ]; }
check "install.sh refuses a folder with a \"%\" in its path, which desktops' launchers cannot start" refused

data="$home/data"
check "install.sh with XDG_DATA_HOME set" inst env XDG_DATA_HOME="$data" "$app/install.sh" "$home/x"
check "... registers the entry and icons there" \
    is_file "$data/applications/tamsurin.desktop" "$data/icons/hicolor/16x16/apps/tamsurin.png"
check "... and uninstall.sh takes them away there" \
    inst env XDG_DATA_HOME="$data" "$home/x/uninstall.sh" --remove-list
check "... all of them" gone "$data/applications/tamsurin.desktop" "$data/icons/hicolor/16x16/apps/tamsurin.png" "$home/x"

echo "notes" > "$opt/notes.txt"
check "the installed uninstall.sh runs" inst "$opt/uninstall.sh"
names_no_removed_script() {
    ! grep -qF "$opt/uninstall.sh" "$work/install.out" && grep -q "^To remove it too: rm " "$work/install.out"
}
check "... and, keeping the list, names no script it has just removed" names_no_removed_script
check "... the program's files, desktop entry and icons are gone" \
    gone "$opt/tamsurin" "$opt/tamsurin-launcher" "$opt/uninstall.sh" "$opt/LICENSE" "$opt/icons" "$entry" "$share/icons/hicolor/48x48/apps/tamsurin.png"
check "... the user's search.lst stays" same_bytes "$opt/search.lst" "$work/users.lst"
check "... and so does a file of the user's" [ -f "$opt/notes.txt" ]
rm "$opt/notes.txt"
check "uninstall.sh --remove-list from the unpacked folder" inst "$app/uninstall.sh" --remove-list
check "... removes the list and the folder" gone "$opt"
check "the other folder's own uninstall.sh" inst "$odd/uninstall.sh"
# The command it suggests for the kept list, run as a user would paste it (its path has a blank, a
# quote, a dollar and a backslash).
suggested_command_works() { sh -c "$(sed -n "s/^To remove it too: //p" "$work/install.out")" && gone "$odd"; }
check "... suggests a command that removes the kept list and the folder" suggested_command_works
check "the unpacked folder itself is untouched" same_bytes "$app/search.lst" assets/search.lst

# A CDPATH that holds a folder named like the unpacked one: the scripts work where they are.
mkdir -p "$work/decoy/tamsurin"
with_cdpath() { (cd "$linux" && CDPATH="$work/decoy" inst sh "tamsurin/$1" "${@:2}"); }
check "install.sh with CDPATH set, run by a relative path" with_cdpath install.sh "$home/cdpath"
check "... installs the unpacked folder's program" same_bytes "$home/cdpath/tamsurin" "$app/tamsurin"
check "... and uninstall.sh with CDPATH set takes it away" with_cdpath uninstall.sh --remove-list "$home/cdpath"
check "... all of it" gone "$home/cdpath"
# No HOME: a sentence that says so, and nothing made.
home_unset_said() {
    if (cd "$linux" && env -u HOME -u XDG_DATA_HOME sh tamsurin/"$1") >"$work/install.out" 2>&1 ||
        ! grep -q "^$1: HOME is not set, so there is no home folder" "$work/install.out"; then
        sed 's/^/    /' "$work/install.out"
        return 1
    fi
}
check "install.sh without HOME says that HOME is not set" home_unset_said install.sh
check "uninstall.sh without HOME says that HOME is not set" home_unset_said uninstall.sh

# Unpacked straight into the default folder, install.sh there only registers it.
tar -xzf "$tarball" -C "$work" --one-top-level=inplace
mkdir -p "$home/.local/opt"
mv "$work/inplace/tamsurin" "$opt"
check "install.sh run from the default folder itself" inst "$opt/install.sh"
registered_in_place() {
    grep -qx "Exec=\"$opt/tamsurin\"" "$entry" && same_bytes "$opt/tamsurin" "$app/tamsurin" &&
        same_bytes "$opt/search.lst" assets/search.lst
}
check "... registers it and leaves its files as they are" registered_in_place
check "... and its uninstall.sh takes everything away with --remove-list" inst "$opt/uninstall.sh" --remove-list
check "... all of it" gone "$opt" "$entry"

echo "== Debian: $(basename "$debfile")"
deb_static_checks "$debfile" "$root/build/deb/tamsurin_${debversion}_amd64.changes"
deb_root_checks "$debfile" "$root/build/deb/tamsurin_${debversion}.dsc" "$root/build/deb/tamsurin_${debversion}_amd64.changes"

echo "== Windows: $(basename "$zipfile")"
windows="$work/windows"
mkdir -p "$windows"
unzip -q "$zipfile" -d "$windows"
check "the archive holds one folder tamsurin/ with tamsurin.exe, search.lst, readme.txt, LICENSE.txt" \
    diff -u <(printf '%s\n' ./tamsurin ./tamsurin/LICENSE.txt ./tamsurin/readme.txt ./tamsurin/search.lst \
              ./tamsurin/tamsurin.exe) <(listing "$windows")
check "LICENSE.txt is the project's licence, with CR LF line ends" \
    same_bytes <(sed 's/$/\r/' LICENSE) "$windows/tamsurin/LICENSE.txt"
exe="$windows/tamsurin/tamsurin.exe"
check "search.lst is the shipped list, byte for byte" same_bytes "$windows/tamsurin/search.lst" assets/search.lst
readme_for_notepad() {
    [ "$(head -c 3 "$1" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
        [ "$(grep -c $'\r$' "$1")" -eq "$(wc -l < "$1")" ]
}
check "readme.txt has the UTF-8 mark and CR LF line ends" readme_for_notepad "$windows/tamsurin/readme.txt"
system_dlls_only() {
    local dll bad=0
    for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p'); do
        case "${dll,,}" in
            kernel32.dll|user32.dll|gdi32.dll|comctl32.dll|shell32.dll|ole32.dll|msvcrt.dll|advapi32.dll|shlwapi.dll|uxtheme.dll|api-ms-win-*) ;;
            *) echo "    imports $dll"; bad=1 ;;
        esac
    done
    return $bad
}
check "tamsurin.exe needs no DLL beyond the system's" system_dlls_only

# The Windows stub browser (the one the Windows end-to-end test registers), registered for https
# and http in the prefix (HKLM: Wine 8 does not let HKCU override a scheme's handler). A windows-subsystem
# program, as a browser is: a console one gets a console window from Wine at each launch.
x86_64-w64-mingw32-gcc-posix -O2 -municode -mwindows -Wall -Wextra -Werror -o "$work/recorder.exe" scripts/lib/stub-browser.c
wine_prefix "$root/build/package-wine" ja_JP.UTF-8 >"$work/wine-prefix.out" 2>&1 ||
    { sed 's/^/    /' "$work/wine-prefix.out"; echo "test-packages.sh: the Wine prefix could not be made" >&2; exit 1; }
# shellcheck disable=SC1003  # tr's '\\' is one backslash, the Windows separator
winpath() { printf 'Z:%s' "$(tr / '\\' <<<"$1")"; }
register_stub() {  # scheme
    wine reg add "HKLM\\Software\\Classes\\$1\\shell\\open\\command" /ve /t REG_SZ \
        /d "\"$(winpath "$work/recorder.exe")\" \"$(winpath "$work/windows-record.txt")\" \"%1\"" /f \
        </dev/null >"$work/wine-reg.out" 2>&1 || { sed 's/^/    /' "$work/wine-reg.out"; return 1; }
}
for scheme in http https; do
    register_stub "$scheme" || { echo "test-packages.sh: wine reg add for $scheme failed (above)" >&2; exit 1; }
done
run_and_check windows "$windows/tamsurin/search.lst" "$work/windows-record.txt" ordered wine "$exe"

echo "== The same bytes from another folder, time zone, umask and locale"
# The source tarball again, from the same tree.
again_sources() {
    (umask 077 && TZ=Asia/Tokyo LC_ALL=C source_tarball "$work/sources-again.tar.gz") &&
        same_bytes "$sources" "$work/sources-again.tar.gz"
}
check "the source tarball made again is the same bytes" again_sources
# The archives again from the source tarball unpacked elsewhere (no git there: the last commit's
# time handed over), the Windows program built again in that folder.
again="$work/elsewhere/tamsurin-$version"
mkdir -p "$again"
tar -xzf "$sources" -C "$work/elsewhere"
epoch=$(git log -1 --format=%ct)
if (cd "$again" && umask 077 && TZ=Asia/Tokyo LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=$epoch \
        bash scripts/package.sh --from-deb "$debfile" --out "$work/again") >"$work/again.out" 2>&1; then
    for f in "${tarball##*/}" "${zipfile##*/}"; do
        check "$f made again is the same bytes" same_bytes "$root/build/packages/$f" "$work/again/$f"
    done
else
    check "the archives made again from the source tarball elsewhere" false
    tail -n 30 "$work/again.out" | sed 's/^/    /'
fi

echo
if [ "$failures" -ne 0 ]; then
    echo "Package tests: $failures failure(s); screenshots in $shots"
    exit 1
fi
echo "Package tests passed."
