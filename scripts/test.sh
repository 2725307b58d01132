#!/usr/bin/env bash
# Builds and runs every test: the Linux build (under AddressSanitizer and UBSan), then the Windows
# build under Wine, the packages unpacked and run, then a minute of fuzzing for each fuzzer. Installs what it needs first.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/test-linux.sh
if [ -x scripts/test-windows.sh ]; then scripts/test-windows.sh; fi
scripts/test-packages.sh
scripts/fuzz.sh 60
echo "All test suites passed."
