# The X server helpers live in scripts/lib/display.sh; this forwards there for the callers that
# still source this path (tests/e2e-wine/with-display.sh).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib/display.sh"
