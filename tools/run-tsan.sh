#!/usr/bin/env bash
# Builds the platform's threaded tests with ThreadSanitizer in build-tsan and runs the tests
# labelled tsan. Any report from the sanitizer fails the run (halt_on_error).
#   tools/run-tsan.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

cmake -S . -B build-tsan "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_TSAN=ON \
    -DTARVIK_WITH_SDL=OFF >/dev/null
# Every test program: other areas label their threaded tests tsan too.
cmake --build build-tsan -j "$(nproc)"
supp=$root/tests/tsan/tsan.supp
opts="halt_on_error=1 second_deadlock_stack=1 history_size=4"
[[ -s $supp ]] && opts="$opts suppressions=$supp"
cd build-tsan
TSAN_OPTIONS="$opts" ctest --output-on-failure -L tsan "$@"
