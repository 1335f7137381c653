#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test tier:
# unit, then e2e (real windows and a real web engine under Xvfb), then windows (the cross-built
# program under Wine), then clang-tidy over both builds' sources, then package (the installer, the
# zip and the .deb, installed and started); then unit and e2e again built with ASan + UBSan, and last
# every fuzz target for a few seconds. At the end it prints each stage's wall time and result, also
# when a stage failed.
#   scripts/test.sh           everything (what CI runs)
#   scripts/test.sh --quick   format, layers, the ci build, its unit and e2e tiers: the everyday loop
set -euo pipefail
cd "$(dirname "$0")/.."

quick=false
for option in "$@"; do
    case "$option" in
        --quick) quick=true ;;
        *)
            echo "test.sh: unknown option $option" >&2
            exit 2
            ;;
    esac
done

stages=()
started_all=$(date +%s)
report() {
    local status=$?
    printf '\n%-44s %8s  %s\n' "stage" "seconds" "result"
    local line
    for line in "${stages[@]}"; do printf '%s\n' "$line"; done
    printf '%-44s %8s  %s\n' "total" "$(($(date +%s) - started_all))" "$([[ $status -eq 0 ]] && echo passed || echo FAILED)"
    exit "$status"
}
trap report EXIT

# Runs one stage, noting its wall time and result; a failed stage ends the run.
stage() {
    local name=$1
    shift
    local start status=0
    start=$(date +%s)
    printf '\n=== %s\n' "$name"
    "$@" || status=$?
    stages+=("$(printf '%-44s %8s  %s' "$name" "$(($(date +%s) - start))" "$([[ $status -eq 0 ]] && echo passed || echo "FAILED ($status)")")")
    return "$status"
}

if $quick; then
    stage "install what is missing" scripts/install-deps.sh
else
    stage "install what is missing" scripts/install-deps.sh --fuzz
fi
stage "layers" bash tools/check_layers.sh
stage "format" bash tools/check_format.sh
stage "ci build" bash -c 'cmake --preset ci && cmake --build --preset ci -j "$(nproc)"'

# The e2e tests start their own virtual displays; each test gets a fresh one.
stage "unit + e2e (ci)" ctest --preset ci -L 'unit|e2e' --timeout 180 -j 2
$quick && exit 0

# The Windows build, cross-compiled with mingw-w64, and its unit and windows tiers under Wine.
stage "windows build + unit + windows (Wine)" bash scripts/windows/test.sh

# clang-tidy over the program's sources, as the Linux and the Windows builds compile them: the
# files whose inputs changed since they were found clean. A file's key holds everything its result
# depends on, so this gives the same findings as a full pass (`tools/check_tidy.sh --full`), which
# alone takes over seven minutes on two cores; a machine without the cache runs the full pass.
stage "clang-tidy" bash tools/check_tidy.sh

# The packages, made from the two programs just built, and the package tier: the .deb unpacked into
# a private root and its program run under Xvfb, the installer in a fresh Wine prefix.
stage "packages" bash scripts/package.sh
stage "package tier (.deb)" ctest --preset ci -L package --timeout 300
stage "package tier (installer)" ctest --test-dir build/windows -L package --timeout 600 --output-on-failure

# The same two tiers with AddressSanitizer and UndefinedBehaviorSanitizer; a report ends its process
# with an error.
stage "asan build" bash -c 'cmake --preset asan && cmake --build --preset asan -j "$(nproc)"'
stage "unit + e2e (asan)" ctest --preset asan -L 'unit|e2e' --timeout 300 -j 2

# The libFuzzer targets, 10 seconds each on their seed corpora and what earlier runs added.
stage "fuzz (10 s a target)" bash scripts/fuzz.sh 10
