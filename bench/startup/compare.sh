#!/usr/bin/env bash
# Start-up of the release program against the plain-Qt baseline window, with the harness of the
# shared bench folder (copied to a writable place first, since it builds itself), one round at a
# time with the order turned every round (bench/startup/alternate.py), on one Xvfb of its own.
# Usage: bench/startup/compare.sh <shared bench dir> [rounds [release build directory]]
set -euo pipefail
cd "$(dirname "$0")/../.."
shared=${1:?the shared bench folder (holding startup-to-map and baseline/)}
rounds=${2:-21}
build=${3:-build/release}
work=$(mktemp -d)
xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
cp -r "$shared"/. "$work/bench"
chmod -R u+w "$work/bench"
read -ra qt_flags < <(pkg-config --cflags --libs Qt6Widgets)
c++ -O2 -std=c++17 -fPIC -o "$work/qt6-app" "$work/bench/baseline/qt6-app.cpp" "${qt_flags[@]}"
cp "$work/bench/baseline/rows.txt" "$work/"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAMSURIN_TESTS=OFF >/dev/null
cmake --build "$build" --target tamsurin >/dev/null
mkdir "$work/tamsurin"
cp "$build/tamsurin" "$work/tamsurin/"
cp assets/search.lst "$work/tamsurin/"
# The harness would start an X server for every round; one for all, as the harness makes it.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 2>/dev/null &
xvfb=$!
read -r -t 10 display <&3
python3 bench/startup/alternate.py "$work/bench/startup-to-map" "$rounds" 3 -- -d ":$display" \
    -T Tamsurin -m paint -L baseline -c "$work/qt6-app" -L tamsurin -c "$work/tamsurin/tamsurin"
