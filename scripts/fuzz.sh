#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/README.md), one after the other on one core.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names like profile or window_wire
# (default: all). Each target starts from its committed seeds and regression
# cases (fuzz/corpus, fuzz/regressions) and from what earlier runs found
# (build-sanitized/fuzz-work/<target>, kept between runs). An input that
# breaks a property or crashes is saved as build-sanitized/fuzz-crashes/
# <target>/crash-*; the script then ends with status 1. One line per target
# tells the executions, the coverage reached and the result.
#
#   TOLVAN_FUZZ_RUNS=N    also stop a target after N executions (a campaign:
#                         TOLVAN_FUZZ_RUNS=1000000 scripts/fuzz.sh 600)
#   TOLVAN_FUZZ_MERGE=1   afterwards, add what the run found (minimised) to
#                         the committed seeds in fuzz/corpus/<target>
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVAN_SANITIZED_BUILD_DIR:-$top/build-sanitized}
seconds=${1:-60}
shift || true

bash "$top/scripts/build.sh" --sanitized fuzz_targets >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    [ -x "$program" ] && [ -f "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
  done
fi

status=0
for target in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$target"
  work="$build/fuzz-work/$target"
  crashes="$build/fuzz-crashes/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"
  inputs=("$work")
  for folder in corpus regressions; do
    [ -d "$top/fuzz/$folder/$target" ] && inputs+=("$top/fuzz/$folder/$target")
  done
  result=ok
  runs=()
  [ -n "${TOLVAN_FUZZ_RUNS:-}" ] && runs=(-runs="$TOLVAN_FUZZ_RUNS")
  "$program" -max_total_time="$seconds" "${runs[@]}" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${inputs[@]}" >"$log" 2>&1 || result="FAILED (see $log, input in $crashes)"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  echo "fuzz $target: ${executions:-?} executions in ${took:-$seconds}s, ${coverage:-no coverage line}: $result"
  if [ "$result" != ok ]; then
    status=1
    grep -E -A4 'property failed|ERROR: ' "$log" | head -12 || true
  elif [ -n "${TOLVAN_FUZZ_MERGE:-}" ]; then
    mkdir -p "$top/fuzz/corpus/$target"
    "$program" -merge=1 "$top/fuzz/corpus/$target" "$work" >>"$log" 2>&1
  fi
done
exit $status
