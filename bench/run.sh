#!/usr/bin/env bash
# The program beside the bare engine program (bench/bare_webkit_window.cpp), in interleaved runs on
# one virtual display, with the table of medians and ratios: start to page load, the main process's
# memory, greet round trips, event round trips, window queries against greet. Then the cost of the
# call check. Builds what it needs in the ci build first.
#   bench/run.sh [runs]            (default 15)
#   bench/run.sh [runs] <host>     another build's quillstone_test_host in the bare program's place
# The machine may be shared: quote the medians and ratios of one run, never one absolute time.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
other=${2:-}
cmake --preset ci >/dev/null
cmake --build --preset ci -j 2 --target bench_side_by_side bench_policy >/dev/null
build/ci/tests/e2e/bench_side_by_side "$runs" ${other:+"$other"}
echo
echo "call check (median of 9 repetitions)"
build/ci/bench/bench_policy --benchmark_repetitions=9 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep '_median'
