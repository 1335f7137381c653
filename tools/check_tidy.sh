#!/usr/bin/env bash
# Runs clang-tidy 16 (the checks in .clang-tidy, every finding an error) over the program's own
# sources, as each build compiles them: the Linux sources from build/ci, and, when the Windows
# build is there, the Windows-only sources from build/windows with the mingw-w64 C++ library.
# Prints each finding and how many files were checked; fails on any finding.
# A file found clean before with the same inputs (the same clang-tidy and .clang-tidy, compile
# command, source and headers; see tidy_cache.py) is not checked again: the per-user cache
# ${XDG_CACHE_HOME:-~/.cache}/quillstone/tidy remembers it. --full checks every file.
#   tools/check_tidy.sh [--full] [project root]
set -euo pipefail
full=false
if [[ ${1:-} == --full ]]; then
    full=true
    shift
fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

tidy=clang-tidy-16
runner=run-clang-tidy-16
command -v "$tidy" >/dev/null || { echo "check_tidy.sh: $tidy is not installed" >&2; exit 2; }
[[ -f build/ci/compile_commands.json ]] || { echo "check_tidy.sh: configure the ci preset first" >&2; exit 2; }

jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
: >"$out"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quillstone/tidy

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
checked=0
ran=0
# One pass over the files a build compiles: those not found clean before, with `extra` arguments.
tidy_pass() {
    local build=$1 salt=$2
    shift 2
    local -a files=("$@") todo
    checked=$((checked + ${#files[@]}))
    # A full run looks in an empty cache, and records what it finds clean all the same.
    local look_in=$cache
    $full && look_in=$work/empty
    mapfile -t todo < <(python3 tools/tidy_cache.py select "$root" "$build" "$look_in" "$salt" "$work/keys" "${files[@]}")
    ((${#todo[@]} > 0)) || return 0
    ran=$((ran + ${#todo[@]}))
    "$runner" -clang-tidy-binary "$(command -v "$tidy")" -p "$build" -j "$jobs" -quiet \
        "${extra[@]/#/-extra-arg=}" "${todo[@]}" >>"$out" 2>&1 || status=1
}

# What decides a result beside each file's own inputs.
{ "$tidy" --version; cat .clang-tidy; } >"$work/salt-linux"
extra=()
mapfile -t linux < <(sources build/ci/compile_commands.json)
tidy_pass build/ci "$work/salt-linux" "${linux[@]}"

if [[ -f build/windows/compile_commands.json ]]; then
    # Only what the Linux pass has not seen: the Win32 backend and the *_win32 support files.
    mapfile -t windows < <(sources build/windows/compile_commands.json | grep -E '/win32/|_win32\.cpp$')
    gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
    extra=(--target=x86_64-w64-mingw32 -nostdinc++ "-isystem$gcc_dir/include/c++"
           "-isystem$gcc_dir/include/c++/x86_64-w64-mingw32" "-isystem$gcc_dir/include/c++/backward")
    { cat "$work/salt-linux"; printf '%s\n' "${extra[@]}"; } >"$work/salt-windows"
    tidy_pass build/windows "$work/salt-windows" "${windows[@]}"
fi

findings=$(grep -E '^/.*: (error|warning): ' "$out" | sort -u || true)
[[ -n $findings ]] && echo "$findings"
count=$(grep -c . <<<"$findings" || true)
echo "clang-tidy: $count findings in $checked files ($ran checked in this run, the rest found clean before with the same inputs)"
if ((status != 0)) && ((count == 0)); then
    # clang-tidy failed without a finding (a file it could not parse): show what it said.
    tail -n 40 "$out"
fi
# Remember the files found clean, unless clang-tidy failed in a way that names no file.
if [[ -f $work/keys ]] && ! ((status != 0 && count == 0)); then
    printf '%s\n' "$findings" >"$work/findings"
    python3 tools/tidy_cache.py record "$cache" "$work/keys" "$work/findings"
fi
((status == 0 && count == 0))
