#!/usr/bin/env bash
# Start-up of the release program against the plain-Qt baseline window, interleaved, with the
# harness of the shared bench folder (copied to a writable place first, since it builds itself).
# Usage: bench/startup/compare.sh <shared bench dir> [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
shared=${1:?the shared bench folder (holding startup-to-map and baseline/)}
rounds=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$shared"/. "$work/bench"
chmod -R u+w "$work/bench"
c++ -O2 -std=c++17 -fPIC -o "$work/qt6-app" "$work/bench/baseline/qt6-app.cpp" $(pkg-config --cflags --libs Qt6Widgets)
cp "$work/bench/baseline/rows.txt" "$work/"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_TESTS=OFF >/dev/null
cmake --build build/release --target tamsurin >/dev/null
mkdir "$work/tamsurin"
cp build/release/tamsurin "$work/tamsurin/"
cp assets/search.lst "$work/tamsurin/"
"$work/bench/startup-to-map" -T Tamsurin -n "$rounds" -w 3 -m paint \
    -L baseline -c "$work/qt6-app" -L tamsurin -c "$work/tamsurin/tamsurin" 2>&1 | grep -v 'warning\|snprintf\|\^\|^ *|'
