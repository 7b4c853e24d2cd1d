#!/usr/bin/env bash
# Builds Tarvik and runs every test: the plain build (unit, scenario and the real window
# under Xvfb), the same tests with AddressSanitizer + UndefinedBehaviorSanitizer, the
# threaded tests with ThreadSanitizer, and each fuzz target for a bounded time (when clang
# is installed).
#   tools/run-tests.sh [FUZZ_SECONDS]     seconds per fuzz target, 30 by default
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-30}
jobs=$(nproc)
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

echo "== plain build"
cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan "${gen[@]}" -DCMAKE_BUILD_TYPE=Debug -DTARVIK_SANITIZE=ON \
    -DTARVIK_WITH_SDL=OFF >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs" -LE window)

echo "== ThreadSanitizer"
tools/run-tsan.sh -j "$jobs"

echo "== fuzz targets, ${fuzz_seconds}s each"
tools/run-fuzz.sh "$fuzz_seconds"
echo "== all tests passed"
