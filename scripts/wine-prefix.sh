# The Wine prefix helpers live in scripts/lib/wine-prefix.sh; this forwards there for the callers
# that still source this path (tests/e2e-wine/, bench/).
source "$(dirname "${BASH_SOURCE[0]}")/lib/wine-prefix.sh"
