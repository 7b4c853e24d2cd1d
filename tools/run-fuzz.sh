#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz and runs every target for a bounded time on its seed corpus.
#   tools/run-fuzz.sh [SECONDS]     seconds per target, 60 by default
# New inputs go to build-fuzz/corpus/<target>/ (the committed corpus in tests/fuzz/corpus/ is
# only read); a crash leaves its input in build-fuzz/artifacts/ and fails the run.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."
root=$(pwd)

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    echo "run-fuzz: clang is not installed; the fuzz targets are skipped"
    exit 0
fi
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

CC=clang CXX=clang++ cmake -S . -B build-fuzz "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARVIK_FUZZ=ON -DTARVIK_SANITIZE=ON -DTARVIK_WITH_SDL=OFF >/dev/null
cmake --build build-fuzz --target tarvik_fuzz -j "$(nproc)"

mkdir -p build-fuzz/artifacts
status=0
shopt -s nullglob
for exe in build-fuzz/tests/fuzz/fuzz_*; do
    [[ -x $exe && -f $exe ]] || continue
    name=$(basename "$exe")
    seed=$root/tests/fuzz/corpus/$name
    work=$root/build-fuzz/corpus/$name
    mkdir -p "$work" "$seed"
    echo "run-fuzz: $name for ${seconds}s"
    # Standard output is the program's message channel; it is closed to keep the log
    # readable (standard error keeps libFuzzer's report).
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$root/$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -close_fd_mask=1 -print_final_stats=1 \
        -artifact_prefix="$root/build-fuzz/artifacts/$name-" "$work" "$seed"; then
        echo "run-fuzz: $name FAILED"
        status=1
    fi
done
exit $status
