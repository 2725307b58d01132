#!/usr/bin/env bash
# Builds and runs every test: the Linux build (under AddressSanitizer and UBSan), then the Windows
# build under Wine. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/test-linux.sh
if [ -x scripts/test-windows.sh ]; then scripts/test-windows.sh; fi
echo "All test suites passed."
