# shellcheck shell=bash
# Under set -e a failing command would end a script without a word: this names it. Source it right
# after `set -Eeuo pipefail` (-E: the trap holds inside functions and subshells too).
trap 'echo "${0##*/}: line $LINENO failed (exit $?): $BASH_COMMAND" >&2' ERR
