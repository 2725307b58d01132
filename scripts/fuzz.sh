#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a while (seconds, default 60), starting from the
# project's own small fixtures. A crash leaves its input in build/fuzz/ and fails the run; make it a
# regression fixture under tests/assets/.
set -Eeuo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib/errtrap.sh"
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
quietly cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTAMSURIN_FUZZ=ON -DTAMSURIN_TESTS=OFF -DTAMSURIN_QT=OFF -DTAMSURIN_WERROR=ON
cmake --build "$build" --target listfile_fuzz encodequery_fuzz
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run() {  # name, directories of starting inputs...
    local name=$1
    shift
    mkdir -p "$build/corpus-$name"
    (cd "$build" && "./fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="./crash-$name-" "corpus-$name" "$@" 2>&1 | tail -n 12)
}
run listfile "$PWD/fuzz/corpus/listfile" "$PWD/tests/assets" "$PWD/assets"
run encodequery "$PWD/fuzz/corpus/encodequery"
echo "Fuzzing found nothing in ${seconds} s per target."
