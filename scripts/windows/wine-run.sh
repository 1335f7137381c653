#!/usr/bin/env bash
# Runs one Windows program of the cross build under Wine, in the build's own prefix; CMake uses it as
# the emulator for every test. WINEDEBUG keeps Wine quiet unless the caller asks for channels
# (WINEDEBUG=err+module tells which DLL a program misses).
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX="${QS_WINEPREFIX:-$root/build/windows-deps/wine}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"
