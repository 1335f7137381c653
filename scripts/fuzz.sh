#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz) and runs each for SECONDS (default 10) on a copy of its
# seed corpus outside the tree, so that runs never change the tree:
#   ${XDG_CACHE_HOME:-~/.cache}/quillstone/fuzz-corpus/<target>/
#                                  the corpus, kept and grown from run to run and shared by the
#                                  clones on this machine (delete it to start over)
#   build/fuzz/findings/<target>/  inputs that crashed, leaked, hung or broke a property
# Prints executions per second and in total for every target; exits 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
if [[ ! "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS per target]" >&2
  exit 2
fi

scripts/install-deps.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Reports name functions and lines only through clang's own symbolizer.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

targets=(url glob z85 base64 semver json image bridge commands)
work="build/fuzz"
corpora="${XDG_CACHE_HOME:-$HOME/.cache}/quillstone/fuzz-corpus"
failed=()
summary=()
for target in "${targets[@]}"; do
  binary="$work/fuzz/fuzz_$target"
  corpus="$corpora/$target"
  findings="$work/findings/$target"
  log="$work/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  cp -n fuzz/corpus/"$target"/* "$corpus"/
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/"
           # The bridge reports every dropped message on standard error; libFuzzer's and the
           # sanitizers' reports still come through.
           -close_fd_mask=2)
  [[ -f "fuzz/$target.dict" ]] && options+=(-dict="fuzz/$target.dict")

  echo "fuzzing $target for ${seconds}s"
  status=0
  "$binary" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if ((status == 0)); then
    verdict="ok"
  else
    verdict="FOUND (exit $status)"
    failed+=("$target")
    echo "---- $target: $log"
    grep -E "ERROR|SUMMARY|runtime error|Test unit written|property failed" "$log" | head -n 20 || true
    # The target's own message went to the closed stream: run the input again with it open.
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    if [[ -n "$artifact" ]]; then
      echo "---- $target again on $artifact"
      "$binary" "$artifact" 2>&1 | grep -vE "^(INFO|Running|Executed|\*\*\*)" | tail -n 40 || true
    fi
  fi
  summary+=("$(printf '%-8s %10s exec/s %12s executions  %s' "$target" "${rate:-?}" "${runs:-?}" "$verdict")")
done

echo
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzzing found problems in: ${failed[*]} (inputs under $work/findings/)"
  exit 1
fi
