#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test tier:
# unit, then e2e (real windows and a real web engine under Xvfb), then windows (the cross-built
# program under Wine), then clang-tidy over both builds' sources, then package (the installer, the
# zip and the .deb, installed and started); then unit and e2e again built with ASan + UBSan, and last every fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --fuzz
bash tools/check_layers.sh
bash tools/check_format.sh
cmake --preset ci
cmake --build --preset ci -j "$(nproc)"

# The e2e tests start their own virtual displays; each test gets a fresh one.
ctest --preset ci -L 'unit|e2e' --timeout 180 -j 2

# The Windows build, cross-compiled with mingw-w64, and its unit and windows tiers under Wine.
bash scripts/windows/test.sh

# clang-tidy over the program's sources, as the Linux and the Windows builds compile them.
bash tools/check_tidy.sh

# The packages, made from the two programs just built, and the package tier: the .deb unpacked into
# a private root and its program run under Xvfb, the installer in a fresh Wine prefix.
bash scripts/package.sh
ctest --preset ci -L package --timeout 300
ctest --test-dir build/windows -L package --timeout 600 --output-on-failure

# The same two tiers with AddressSanitizer and UndefinedBehaviorSanitizer; a report ends its process
# with an error.
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan -L 'unit|e2e' --timeout 300 -j 2

# The libFuzzer targets, 10 seconds each on their seed corpora and what earlier runs added.
bash scripts/fuzz.sh 10
