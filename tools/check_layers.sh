#!/usr/bin/env bash
# Fails when a file in src/ includes a header of a layer above its own. The layers, bottom up:
#   support → policy → manifest → platform interface → shell → platform backends → lib → entry
# A backend may include the layers below the shell and its own folder, never the shell (it holds
# none of the shell's rules) and never the other backend.
# Code for one system alone lives in a file of its own, chosen by the build: outside support/ and
# the Win32 backend no file asks for `_WIN32`.
#   tools/check_layers.sh [project root]   prints each upward include or system test and their number
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/src"

# The layer of a path under src/, by rank; the backends share a rank.
rank() {
    case "$1" in
        support/*) echo 0 ;;
        policy/*) echo 1 ;;
        manifest/*) echo 2 ;;
        platform/gtk/*|platform/win32/*) echo 5 ;;
        platform/*) echo 3 ;;
        shell/*) echo 4 ;;
        lib/*) echo 6 ;;
        *) echo 7 ;;  # the process entry files
    esac
}
backend() {
    case "$1" in
        platform/gtk/*) echo gtk ;;
        platform/win32/*) echo win32 ;;
        *) echo "" ;;
    esac
}

found=0
while IFS= read -r file; do
    own=$(rank "$file")
    own_backend=$(backend "$file")
    while IFS=: read -r line header; do
        [[ -f $header ]] || continue  # system and generated headers
        theirs=$(rank "$header")
        their_backend=$(backend "$header")
        why=""
        if ((theirs > own)); then
            why="a layer above its own"
        elif [[ -n $own_backend && $header == shell/* ]]; then
            why="the shell, which a backend never sees"
        elif [[ -n $own_backend && -n $their_backend && $their_backend != "$own_backend" ]]; then
            why="another backend"
        fi
        if [[ -n $why ]]; then
            printf 'src/%s:%s includes "%s": %s\n' "$file" "$line" "$header" "$why"
            found=$((found + 1))
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.inc' \) | sed 's|^\./||' | sort)

echo "upward includes: $found"

# Where a file may test for Windows.
may_test_windows() {
    case "$1" in
        support/*|platform/win32/*) return 0 ;;
        *) return 1 ;;
    esac
}
tests=0
while IFS= read -r file; do
    may_test_windows "$file" && continue
    while IFS=: read -r line _; do
        printf 'src/%s:%s tests for _WIN32: put the system'"'"'s code in a file of its own\n' "$file" "$line"
        tests=$((tests + 1))
    done < <(grep -n '_WIN32' "$file" || true)
done < <(find . -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.inc' \) | sed 's|^\./||' | sort)
echo "system tests outside their files: $tests"
((found == 0 && tests == 0))
