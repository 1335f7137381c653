#!/usr/bin/env bash
# Runs clang-tidy 16 (the checks in .clang-tidy, every finding an error) over the program's own
# sources, as each build compiles them: the Linux sources from build/ci, and, when the Windows
# build is there, the Windows-only sources from build/windows with the mingw-w64 C++ library.
# Prints each finding and how many files were checked; fails on any finding.
#   tools/check_tidy.sh [project root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

tidy=clang-tidy-16
runner=run-clang-tidy-16
command -v "$tidy" >/dev/null || { echo "check_tidy.sh: $tidy is not installed" >&2; exit 2; }
[[ -f build/ci/compile_commands.json ]] || { echo "check_tidy.sh: configure the ci preset first" >&2; exit 2; }

jobs=$(nproc)
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# The files of src/ a build compiles, as absolute paths, one a line.
sources() {
    local db=$1
    python3 - "$db" "$root/src/" <<'PY'
import json, os, sys
db, src = sys.argv[1], sys.argv[2]
files = sorted({os.path.normpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(db))})
print("\n".join(f for f in files if f.startswith(src)))
PY
}

status=0
mapfile -t linux < <(sources build/ci/compile_commands.json)
"$runner" -clang-tidy-binary "$(command -v "$tidy")" -p build/ci -j "$jobs" -quiet "${linux[@]}" >"$out" 2>&1 || status=1
checked=${#linux[@]}

if [[ -f build/windows/compile_commands.json ]]; then
    # Only what the Linux pass has not seen: the Win32 backend and the *_win32 support files.
    mapfile -t windows < <(sources build/windows/compile_commands.json | grep -E '/win32/|_win32\.cpp$')
    gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    extra=(--target=x86_64-w64-mingw32 -nostdinc++ "-isystem$gcc_dir/include/c++"
           "-isystem$gcc_dir/include/c++/x86_64-w64-mingw32" "-isystem$gcc_dir/include/c++/backward")
    "$runner" -clang-tidy-binary "$(command -v "$tidy")" -p build/windows -j "$jobs" -quiet \
        "${extra[@]/#/-extra-arg=}" "${windows[@]}" >>"$out" 2>&1 || status=1
    checked=$((checked + ${#windows[@]}))
fi

findings=$(grep -E '^/.*: (error|warning): ' "$out" | sort -u || true)
[[ -n $findings ]] && echo "$findings"
count=$(grep -c . <<<"$findings" || true)
echo "clang-tidy: $count findings in $checked files"
if ((status != 0)) && ((count == 0)); then
    # clang-tidy failed without a finding (a file it could not parse): show what it said.
    tail -n 40 "$out"
fi
((status == 0 && count == 0))
