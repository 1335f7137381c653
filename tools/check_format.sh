#!/usr/bin/env bash
# Fails when a C++ file the project tracks differs from what clang-format makes of it, and names
# the files. The style is .clang-format at the root; the formatter is Debian 12's clang-format (14),
# pinned because another version lays out a few constructs differently. It also fails on whitespace
# errors and leftover merge-conflict markers in any tracked file (git's own --check).
#   tools/check_format.sh [project root]       check
#   tools/check_format.sh --fix [project root] reformat in place
set -euo pipefail
fix=false
if [[ ${1:-} == --fix ]]; then
    fix=true
    shift
fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

formatter=clang-format-14
command -v "$formatter" >/dev/null || { echo "check_format.sh: $formatter is not installed" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc')
if $fix; then
    "$formatter" -i --style=file -- "${files[@]}"
    exit 0
fi

# Every tracked file as it is in the work tree, against the empty tree: whitespace errors and
# conflict markers anywhere, not only in what changed since the last commit.
empty_tree=$(git hash-object -t tree /dev/null)
if ! git -c core.whitespace=blank-at-eol,space-before-tab,blank-at-eof diff --check "$empty_tree" -- .; then
    echo "whitespace errors or conflict markers above (git diff --check)"
    exit 1
fi

bad=0
for f in "${files[@]}"; do
    if ! "$formatter" --style=file -- "$f" | cmp -s - "$f"; then
        echo "not formatted: $f (tools/check_format.sh --fix)"
        bad=$((bad + 1))
    fi
done
echo "files not formatted: $bad of ${#files[@]}"
((bad == 0))
