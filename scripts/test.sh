#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test tier:
# unit, then e2e (real windows and a real web engine under Xvfb), then windows (the cross-built
# program under Wine) when its toolchain is set up.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
bash tools/check_layers.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"

# The e2e tests start their own virtual displays; each test gets a fresh one.
ctest --preset ci -L 'unit|e2e' --timeout 180 -j 2

# The Windows build, cross-compiled with mingw-w64, and its unit and windows tiers under Wine.
bash scripts/windows/test.sh
