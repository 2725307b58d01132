#!/usr/bin/env bash
# The Linux program's command line: --version, --help (-h), and anything else refused with exit
# code 2, each without a window: no display is given, so a program that tried to open one would
# fail with Qt's own message.
#     commandline.sh <program> <version>
set -uo pipefail
program="$1" version="$2"
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
status=0
fail() {
    echo "commandline: FAILED: $*" >&2
    status=1
}
run() {  # <expected exit code> <arguments...>
    local expected="$1" code=0
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 20 "$program" "$@" >"$out" 2>"$err" || code=$?
    [ "$code" -eq "$expected" ] || fail "$* exits $code, not $expected: $(cat "$err")"
}

run 0 --version
[ "$(cat "$out")" = "Tamsurin $version" ] || fail "--version prints \"$(cat "$out")\""
[ ! -s "$err" ] || fail "--version writes to standard error: $(cat "$err")"

for option in --help -h; do
    run 0 "$option"
    [ "$(head -n1 "$out")" = "使い方: tamsurin [--help | --version]" ] || fail "$option: first line \"$(head -n1 "$out")\""
    # shellcheck disable=SC2088,SC2016  # the help text names these paths literally
    for text in "--version" "~/.config/tamsurin/search.lst" '$XDG_CONFIG_HOME/tamsurin/search.lst' \
        '$XDG_CONFIG_DIRS (既定 /etc/xdg)' "/usr/share/tamsurin/search.lst"; do
        grep -qF -- "$text" "$out" || fail "$option does not say $text"
    done
    [ ! -s "$err" ] || fail "$option writes to standard error: $(cat "$err")"
done

for arguments in "-x" "--verbose" "notes.txt" "--help extra" "--version --help extra"; do
    # shellcheck disable=SC2086
    run 2 $arguments
    unknown="${arguments##* }"
    [ "$(head -n1 "$err")" = "tamsurin: 不明なオプションです: $unknown" ] ||
        fail "$arguments: standard error says \"$(head -n1 "$err")\""
    [ ! -s "$out" ] || fail "$arguments writes to standard output"
done
# Options that exist but cannot go together are named as such, not as unknown ones.
for arguments in "--help --version" "--version --help" "-h --help" "--version --version"; do
    # shellcheck disable=SC2086
    run 2 $arguments
    [ "$(head -n1 "$err")" = "tamsurin: オプションは一つだけ指定できます: $arguments" ] ||
        fail "$arguments: standard error says \"$(head -n1 "$err")\""
    [ ! -s "$out" ] || fail "$arguments writes to standard output"
done
run 0 --help
for text in "root で実行したときは root 自身のホームのコピーを使い" "その理由を示し、変更を捨てて閉じるかどうかを尋ねます"; do
    grep -qF -- "$text" "$out" || fail "--help does not say $text"
done
[ "$status" -eq 0 ] && echo "commandline: passed"
exit "$status"
