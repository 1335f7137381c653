#!/usr/bin/env bash
# Round trips per second from page script of plugin:window|inner_size and of greet, side by side in
# one run, 10,000 calls each. Needs the ci build (cmake --preset ci && cmake --build --preset ci).
# Prints the figures per run; quote the medians, as the machine is shared.
#   scripts/bench_window_commands.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
for ((i = 1; i <= runs; i++)); do
    QS_WINDOW_BENCH=1 build/ci/tests/e2e/e2e_window_commands \
        --gtest_filter=WindowCommandsTest.RoundTripsOfAWindowCommandBesideGreet | grep '^window commands:'
done
