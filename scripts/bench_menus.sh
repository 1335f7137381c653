#!/usr/bin/env bash
# Menu bars of the shapes that froze the window before their size was bounded, timed end to end:
# the UI thread's time for each of five changes and the close. Shapes are "<levels>,<flat items>":
# a chain of <levels> submenus that each hold the next one twice, and a submenu of <flat items>.
# Shapes past the limit are refused by the program now, and the run prints the refusal; the test
# command runs the shape at the limit (MenuTest.AMenuBarAtTheLimit...).
# Needs the ci build (cmake --preset ci && cmake --build --preset ci --target e2e_menu
# quillstone_test_host). Run it a few times and quote the median, as the machine is shared.
#   scripts/bench_menus.sh [shape...]     default: 7,245 (the limit) 13,0 0,16000
set -euo pipefail
cd "$(dirname "$0")/.."
shapes=("$@")
if [[ ${#shapes[@]} -eq 0 ]]; then
    shapes=(7,245 13,0 0,16000)
fi
for shape in "${shapes[@]}"; do
    echo "shape $shape:"
    QS_MENU_BENCH_SHAPE=$shape build/ci/tests/e2e/e2e_menu \
        --gtest_filter='MenuTest.AMenuBarAtTheLimitChangesWithinTheBudgetAndTheWindowStillClosesWithinASecond' |
        grep -E '^(menu bar of|UI-thread time|close with)' || true
done
