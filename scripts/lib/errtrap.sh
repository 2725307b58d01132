# shellcheck shell=bash
# Under set -e a failing command would end a script without a word: this names it. Source it right
# after `set -Eeuo pipefail` (-E: the trap holds inside functions and subshells too).
trap 'echo "${0##*/}: line $LINENO failed (exit $?): $BASH_COMMAND" >&2' ERR

# Runs a command whose output matters only when it fails: then it is shown, so the reason is never
# thrown away.
quietly() {
    local out status=0
    out=$("$@" 2>&1) || status=$?
    if ((status)); then printf '%s\n' "$out" >&2; fi
    return "$status"
}
