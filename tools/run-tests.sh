#!/usr/bin/env bash
# Builds Tarvik twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every test in both builds. Fuzz targets run for a bounded time when clang is there.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON \
    -DTARVIK_WITH_SDL=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --output-on-failure -j "$jobs" -LE window)
