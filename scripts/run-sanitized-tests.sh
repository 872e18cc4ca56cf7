#!/usr/bin/env bash
# Builds the sanitized configuration (scripts/build.sh --sanitized) and runs
# its tests: the platform layer, the automation values, the client over the
# fake engine, the tray tool and the updater, with every program they start
# built the same way, and each fuzz target over its committed inputs.
#
# A test is chosen by its CTest label (platform, client, traytool, updater,
# fuzz); the programs that carry Chromium are not built here, so their tests
# do not run. A test program that cannot run under the sanitizers gets the
# label no-sanitizer; a single case can skip itself when the macro
# TOLVAN_SANITIZED_BUILD is defined.
#
# Every process writes its sanitizer reports to build-sanitized/sanitizer-
# reports (programs started by tests have no terminal); any report fails the
# run, after the tests, with the reports printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVAN_SANITIZED_BUILD_DIR:-$top/build-sanitized}
bash "$top/scripts/build.sh" --sanitized

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

cd "$build"
status=0
ctest --output-on-failure --parallel 2 --timeout 600 -L 'platform|client|traytool|updater|fuzz' -LE no-sanitizer "$@" ||
  status=$?

# A report names an error; files with only the statistics of the
# suppressions used are no finding.
found=$(grep -l -E 'ERROR: |runtime error: ' "$reports"/* 2>/dev/null || true)
if [ -n "$found" ]; then
  echo "run-sanitized-tests: the sanitizers reported (in $reports):" >&2
  for report in $found; do
    echo "---- $report" >&2
    head -60 "$report" >&2
  done
  status=1
fi
exit $status
