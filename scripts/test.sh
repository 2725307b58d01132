#!/usr/bin/env bash
# Builds and runs every test: the Linux build (under AddressSanitizer and UBSan), then the Windows
# build under Wine, the packages unpacked and run, then a minute of fuzzing for each fuzzer. Installs
# what it needs first. Run as root or as a user who may use sudo: sudo is asked once, here.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
source scripts/lib/privileges.sh
privileges_start "root installs the Debian packages the tests need when some are missing, runs the \
tests that only root can show, and enters the throwaway roots the Debian package is built and tried in; \
asked once now, it is kept for the whole run."
trap privileges_stop EXIT
# Each through bash: a script that lost its exec bit still runs, never skipped in silence.
bash scripts/deps.sh
bash scripts/check-format.sh
# Every shell script of the project, the sourced libraries too (each names its shell in a directive),
# with the files they source followed from the script's own folder.
mapfile -t shell_scripts < <(git ls-files '*.sh'; git grep -lE '^#!(/usr/bin/env |/bin/)(ba)?sh' -- ':!*.sh')
shellcheck --external-sources --source-path=SCRIPTDIR "${shell_scripts[@]}"
bash scripts/lint-workflows.sh
bash scripts/test-linux.sh
bash scripts/test-windows.sh
bash scripts/test-packages.sh
bash scripts/fuzz.sh 60
echo "All test suites passed."
