#!/usr/bin/env bash
# Makes a browser the default handler for http and https, as a desktop does: a desktop entry in
# XDG_DATA_HOME/applications and a mimeapps.list in XDG_CONFIG_HOME naming it.
#
#     default-browser.sh FOLDER [--field CODE] [--cold slow|stays] [--after CODE]
#                        [--only-for DESKTOP] [--home HOME]
#     default-browser.sh FOLDER --entry NAME EXEC
#
# Without --entry the browser is the stub of stub-browser.sh, copied into FOLDER, which is its state
# folder (what it records is FOLDER/opened.txt: see stub-browser.sh). Its entry runs it with the
# field code CODE (%U by default; "" for none). --cold and --after set how its launches behave.
# --only-for: the stub is the default only in DESKTOP's own list (<desktop>-mimeapps.list, read where
# XDG_CURRENT_DESKTOP names it), as a desktop's settings may keep it; the shared mimeapps.list then
# names a decoy, another stub whose state folder is FOLDER/decoy.
# --entry: the entry NAME runs EXEC (a desktop entry's Exec value), a real browser.
#
# The setup is private (FOLDER/config, FOLDER/data; FOLDER/empty for the system's folders, so the
# machine's own browsers and settings stay out of it) and the environment that selects it, and only
# it, is printed, a NAME=value line each (XDG_CURRENT_DESKTOP too with --only-for). --home HOME: the
# setup is HOME's own (~/.config, ~/.local/share), as a user's session reads it without any XDG
# variable; nothing is printed.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/errtrap.sh"

usage() {
    echo "usage: ${0##*/} FOLDER [--field CODE] [--cold slow|stays] [--after CODE]" \
        "[--only-for DESKTOP] [--home HOME] | FOLDER --entry NAME EXEC" >&2
    exit 2
}
[ $# -ge 1 ] || usage
folder=$1
shift
field=%U cold="" after="" desktop="" home="" name="" exec_line=""
while [ $# -gt 0 ]; do
    case $1 in
        --field) [ $# -ge 2 ] || usage; field=$2; shift 2 ;;
        --cold) [ $# -ge 2 ] || usage; cold=$2; shift 2 ;;
        --after) [ $# -ge 2 ] || usage; after=$2; shift 2 ;;
        --only-for) [ $# -ge 2 ] || usage; desktop=$2; shift 2 ;;
        --home) [ $# -ge 2 ] || usage; home=$2; shift 2 ;;
        --entry) [ $# -ge 3 ] || usage; name=$2 exec_line=$3; shift 3 ;;
        *) usage ;;
    esac
done
case $cold in "" | slow | stays) ;; *) usage ;; esac

case $folder in /*) ;; *) folder=$PWD/$folder ;; esac
# The entry quotes the stub's path: a character the quoting or the field codes would read is refused.
case $folder in *[\"\`\$\\%]* | *$'\n'*)
    echo "${0##*/}: the folder may not hold \" \` \$ \\ % or a line break: $folder" >&2
    exit 1 ;;
esac
if [ -n "$home" ]; then
    config=$home/.config data=$home/.local/share
else
    config=$folder/config data=$folder/data
    mkdir -p "$folder/empty"
fi
mkdir -p "$config" "$data/applications"

# The stub, with its state, into `state`: an entry `name` that runs it with `field`.
install_stub() {  # state name field
    local state=$1
    mkdir -p "$state"
    install -m 755 "$(dirname "${BASH_SOURCE[0]}")/stub-browser.sh" "$state/stub-browser"
    : >"$state/launches.txt"
    : >"$state/alive"
    rm -f "$state/warm" "$state/gate"
    write_entry "$2" "\"$state/stub-browser\"${3:+ $3}"
}
write_entry() {  # name exec-line
    printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\nMimeType=%s\n' "$1" "$2" \
        'x-scheme-handler/http;x-scheme-handler/https;' >"$data/applications/$1.desktop"
}
write_default() {  # list-file name
    printf '[Default Applications]\nx-scheme-handler/http=%s.desktop\nx-scheme-handler/https=%s.desktop\n' \
        "$2" "$2" >"$config/$1"
}

if [ -n "$name" ]; then
    write_entry "$name" "$exec_line"
    write_default mimeapps.list "$name"
else
    install_stub "$folder" stub-browser "$field"
    printf '%s\n' "$cold" >"$folder/cold"
    if [ -n "$after" ]; then printf '%s\n' "$after" >"$folder/after"; else rm -f "$folder/after"; fi
    if [ -n "$desktop" ]; then
        install_stub "$folder/decoy" decoy-browser %U
        write_default mimeapps.list decoy-browser
        write_default "$(printf '%s' "$desktop" | tr '[:upper:]' '[:lower:]')-mimeapps.list" stub-browser
    else
        write_default mimeapps.list stub-browser
    fi
fi

[ -z "$home" ] || exit 0
printf '%s\n' "XDG_CONFIG_HOME=$config" "XDG_DATA_HOME=$data" "XDG_CONFIG_DIRS=$folder/empty" \
    "XDG_DATA_DIRS=$folder/empty"
[ -z "$desktop" ] || echo "XDG_CURRENT_DESKTOP=$desktop"
