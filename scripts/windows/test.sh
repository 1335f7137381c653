#!/usr/bin/env bash
# The Windows build: prepares what is missing (setup.sh), cross-builds with the windows preset and
# runs the unit and windows test tiers under Wine, in the build's own Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

bash scripts/windows/setup.sh
cmake --preset windows
cmake --build --preset windows -j 2

# QS_WINEPREFIX lets two runs on one machine use prefixes of their own (a copy of this one).
export WINEPREFIX=${QS_WINEPREFIX:-$root/build/windows-deps/wine}
export QS_WINEPREFIX=$WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# One Wine server for the whole run, kept alive between programs, and one program to bring the
# prefix up first: otherwise every test waits seconds for a server of its own. Only this prefix's
# server is stopped afterwards, and one left over from an earlier run goes first.
wineserver -k >/dev/null 2>&1 || true
wineserver -w
wineserver -p
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true

exe=build/windows/src/quillstone.exe
printf 'quillstone.exe: %s bytes (stripped), WebView2Loader.dll beside it: %s bytes\n' \
    "$(stat -c %s "$exe")" "$(stat -c %s build/windows/src/WebView2Loader.dll)"

# Wine's own loader now and then aborts while a program exits, after the test has passed ("ld.so:
# dl-fini.c: _dl_fini: Assertion ... failed"). A test that failed with that in its output is run
# once more; any other failure fails the tier.
report=$root/build/windows/Testing/windows-tiers.xml
status=0
ctest --preset windows --timeout 300 -j 2 --output-on-failure --test-output-size-failed 4000000 \
    --output-junit "$report" || status=$?
((status == 0)) && exit 0
[[ -f $report ]] || exit "$status"
again=$(python3 scripts/windows/wine_exit_faults.py "$report")
echo "once more, after Wine's exit fault: $again"
ctest --preset windows --timeout 300 -j 2 --output-on-failure -R "$again"
