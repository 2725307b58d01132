#!/usr/bin/env bash
# Runs a copy of the Win32 layer's test program from a directory whose Windows path is longer than
# MAX_PATH (and holds Japanese), from another working directory, and has it check that its program
# directory is exactly that path.  Usage: programpath_deep.sh <wine> <test program> <scratch dir>
set -euo pipefail
wine="$1" program="$2" scratch="$3"
rm -rf "$scratch"
deep="$scratch"
while [ "${#deep}" -lt 320 ]; do deep="$deep/検索リスト-a-rather-long-folder-name"; done
mkdir -p "$deep"
cp "$program" "$deep/tamsurin_win32_tests.exe"
expected="Z:${deep//\//\\}\\"
cd /
status=0
TAMSURIN_EXPECTED_DIRECTORY="$expected" "$wine" "$deep/tamsurin_win32_tests.exe" \
    --gtest_filter=ProgramPath.DirectoryHoldsThisProgram || status=$?
rm -rf "$scratch"
exit "$status"
