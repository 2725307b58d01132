# shellcheck shell=bash
# Root's share of the test command for an ordinary user: sudo, asked once at the start, then used
# without a prompt by every stage (sudo -n: a stage never stops to wait for a password). Root itself
# (as in CI) runs everything straight. Source it.
#
#     privileges_start REASON   run once by the top script: asks sudo for the password with REASON,
#                               keeps the ticket alive until that script ends, and tells its stages
#                               (TAMSURIN_PRIVILEGES) whether root's steps can run
#     have_root                 true where as_root will work
#     as_root COMMAND...        runs a command as root (straight, or through sudo -n)
#     no_root_reason            why as_root will not work, in a few words
#     run_root_only_tests BUILD JUNIT
#                               runs again as root the tests of ctest's JUnit report that were
#                               skipped for the lack of it (their skip says "needs root")

have_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    case "${TAMSURIN_PRIVILEGES:-}" in
        sudo) return 0 ;;
        none) return 1 ;;
    esac
    # A stage started on its own: sudo counts when it needs no password now.
    command -v sudo >/dev/null && sudo -n true 2>/dev/null
}

no_root_reason() {
    if [ -n "${TAMSURIN_PRIVILEGES_WHY:-}" ]; then
        echo "$TAMSURIN_PRIVILEGES_WHY"
    elif ! command -v sudo >/dev/null; then
        echo "not root, and sudo is not installed"
    else
        echo "not root, and sudo asks for a password (run scripts/test.sh, which asks once, or sudo -v first)"
    fi
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo -n -- "$@"
    fi
}

privileges_start() {  # reason
    if [ "$(id -u)" -eq 0 ]; then
        export TAMSURIN_PRIVILEGES=root
        return 0
    fi
    export TAMSURIN_PRIVILEGES=none
    if ! command -v sudo >/dev/null; then
        export TAMSURIN_PRIVILEGES_WHY="not root, and sudo is not installed"
    elif sudo -n true 2>/dev/null; then
        TAMSURIN_PRIVILEGES=sudo
    else
        echo "sudo: $1"
        if sudo -v; then
            TAMSURIN_PRIVILEGES=sudo
        else
            TAMSURIN_PRIVILEGES_WHY="not root, and sudo -v gave $(id -un) no ticket (its reason above)"
            export TAMSURIN_PRIVILEGES_WHY
        fi
    fi
    if [ "$TAMSURIN_PRIVILEGES" = none ]; then
        echo "Without root: $TAMSURIN_PRIVILEGES_WHY. Missing packages cannot be installed, the test cases"
        echo "that only root can show are left out, and so is what the package stage needs root for:"
        echo "each of these says so where it comes."
        return 0
    fi
    # The ticket lasts minutes; the run, most of an hour. Renewed while this shell lives, never
    # with a prompt.
    local parent=$$
    (
        while kill -0 "$parent" 2>/dev/null; do
            sudo -n -v 2>/dev/null || exit 0
            sleep 30
        done
    ) </dev/null >/dev/null 2>&1 &
    PRIVILEGES_KEEPER=$!
}

privileges_stop() {
    if [ -n "${PRIVILEGES_KEEPER:-}" ]; then kill "$PRIVILEGES_KEEPER" 2>/dev/null || true; fi
    PRIVILEGES_KEEPER=""
}

# The tests' own commands and environment come from ctest itself (--show-only=json-v1), so that a
# test runs as root just as ctest runs it, only without writing into the build folder as root.
run_root_only_tests() {  # build junit-report
    local build=$1 report=$2
    [ "$(id -u)" -eq 0 ] && return 0
    local skipped
    skipped=$(python3 - "$report" <<'EOF'
import sys
import xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    out = case.find("system-out")
    if case.find("skipped") is not None and out is not None and "needs root" in (out.text or ""):
        print(case.get("name"))
EOF
    ) || { echo "test-linux.sh: ctest's report $report could not be read" >&2; return 1; }
    [ -n "$skipped" ] || return 0
    if ! have_root; then
        echo "Not run as root ($(no_root_reason)); skipped here:"
        awk '{ print "    " $0 }' <<<"$skipped"
        return 0
    fi
    echo "Run again as root, for they were skipped as $(id -un):"
    # Each test as its name, its count of words, then the words (its environment, then its
    # command), every one ended by a NUL.
    local fields=()
    mapfile -d '' fields < <(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
wanted = set(sys.argv[1].split("\n"))
for test in json.load(sys.stdin)["tests"]:
    if test["name"] in wanted:
        env = next((p["value"] for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"), [])
        words = env + test["command"]
        sys.stdout.write("".join(w + "\0" for w in [test["name"], str(len(words))] + words))
' "$skipped")
    local status=0 i=0 name count out
    while ((i < ${#fields[@]})); do
        name=${fields[i]} count=${fields[i + 1]}
        local words=("${fields[@]:i+2:count}")
        i=$((i + 2 + count))
        # ctest's environment for the test and the sanitizers' options, through env; a pass counts
        # only where the test ran (no skip again) and passed.
        if out=$(cd / && as_root env ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
                TMPDIR=/tmp "${words[@]}" 2>&1) && ! grep -q '\[  SKIPPED \]' <<<"$out" &&
            grep -q '\[  PASSED  \] 1 test' <<<"$out"; then
            echo "    ok   $name"
        else
            echo "    FAIL $name"
            awk '{ print "        " $0 }' <<<"$out"
            status=1
        fi
    done
    return "$status"
}
