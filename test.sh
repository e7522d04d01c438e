#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
#   ./test.sh              plain build, all tests
#   ./test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build, all tests
#   ./test.sh --fuzz       clang libFuzzer build, each fuzzer for a bounded number of inputs
set -euo pipefail
cd "$(dirname "$0")"

mode=plain
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --fuzz) mode=fuzz ;;
  "") ;;
  *) echo "usage: $0 [--sanitize|--fuzz]" >&2; exit 2 ;;
esac

if [ "$mode" = fuzz ]; then scripts/install-deps.sh --fuzz; else scripts/install-deps.sh; fi

jobs=$(nproc)
case "$mode" in
  plain)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$jobs"
    (cd build && ctest --output-on-failure -LE fuzz -j"$jobs")
    ;;
  sanitize)
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
    cmake --build build-sanitize -j"$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    (cd build-sanitize && ctest --output-on-failure -LE fuzz -j"$jobs")
    ;;
  fuzz)
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON >/dev/null
    # Only the fuzzers: the rest of the tree is covered by the other two builds.
    cmake --build build-fuzz --target fuzzers -j"$jobs"
    (cd build-fuzz && ctest --output-on-failure -L fuzz)
    ;;
esac
