#!/usr/bin/env bash
# Events through the native side at full counts: 10,000 emit round trips (page emits, its own
# listener receives) and the UI process's resident memory around 100,000 listen/unlisten pairs.
# Needs the ci build (cmake --preset ci && cmake --build --preset ci). Prints the figures; run it a
# few times and quote the median, as the machine is shared.
#   scripts/bench_events.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
for ((i = 1; i <= runs; i++)); do
    QS_EVENT_BENCH=1 build/ci/tests/e2e/e2e_events \
        --gtest_filter=EventTest.ManyRoundTripsAllArriveAndListenersDoNotPileUp | grep '^events:'
done
