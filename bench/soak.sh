#!/usr/bin/env bash
# Soak: tarvik headless on the demo source, SOAK_SCOPE_S seconds of scope mode (default
# 600) and then SOAK_RUNS Run captures (default 200). Prints the process's memory (RSS),
# threads and open descriptors after start-up and again at the end, and their growth.
#   bench/soak.sh [path/to/tarvik]
set -euo pipefail
tarvik=$(realpath "${1:-build/tarvik}")
scope_s=${SOAK_SCOPE_S:-600}
runs=${SOAK_RUNS:-200}
# The run's directory lies beside the executable unless SOAK_DIR names another place: a
# shared temporary directory may be swept while the soak runs.
work=$(mktemp -d "${SOAK_DIR:-$(dirname "$tarvik")}/soak.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

{
    echo "idle"
    echo "shot before.png"
    echo "wait 2000"
    echo "key s"
    echo "wait $((scope_s * 1000))"
    echo "key Space"
    echo "idle 60"
    for _ in $(seq "$runs"); do
        echo "key r"
        echo "idle 60"
    done
    echo "shot after.png"
    echo "wait 3000"
    echo "key Esc"
} >soak.script

"$tarvik" --headless --script=soak.script --source=demo &
pid=$!

sample() {
    local rss threads fds
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
    fds=$(ls "/proc/$pid/fd" | wc -l)
    echo "$rss $threads $fds"
}
wait_for() { while [ ! -f "$1" ]; do kill -0 "$pid" 2>/dev/null || return 1; sleep 0.2; done; sleep 1; }

ended_early() {
    echo "soak: tarvik ended before the $1 sample" >&2
    wait "$pid" || true
    exit 1
}
wait_for before.png || ended_early first
read -r rss0 thr0 fd0 < <(sample)
wait_for after.png || ended_early last
read -r rss1 thr1 fd1 < <(sample)
wait "$pid" && status=0 || status=$?

echo "soak_scope_s: $scope_s"
echo "soak_runs: $runs"
echo "soak_rss_kb_before: $rss0"
echo "soak_rss_kb_after: $rss1"
echo "soak_rss_growth_kb: $((rss1 - rss0))"
echo "soak_threads_before: $thr0"
echo "soak_threads_after: $thr1"
echo "soak_fds_before: $fd0"
echo "soak_fds_after: $fd1"
echo "soak_exit_status: $status"
