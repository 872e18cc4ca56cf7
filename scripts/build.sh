#!/usr/bin/env bash
# Configures and builds the suite into build/ (installation folder: build/bin).
#
#   bash scripts/build.sh                 the normal build, everything
#   bash scripts/build.sh --sanitized [TARGET...]
#       the sanitized build in build-sanitized/ ($TOLVAN_SANITIZED_BUILD_DIR):
#       clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the
#       fuzz targets; by default only what the sanitized test run needs
#       (the target sanitized_tests), not the Chromium-based programs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
configuration=(-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo})
targets=()
if [ "${1:-}" = "--sanitized" ]; then
  shift
  build=${TOLVAN_SANITIZED_BUILD_DIR:-$top/build-sanitized}
  configuration+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTOLVAN_FUZZ=ON)
  targets=(--target "${@:-sanitized_tests}")
else
  build=${TOLVAN_BUILD_DIR:-$top/build}
fi
bash "$top/scripts/setup-deps.sh"
launcher=()
# ccache, when the machine has it, shares compiled objects between clones:
# paths inside the clone are hashed relative to its top folder (debug
# information may then name the clone that compiled an object first).
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" "${configuration[@]}" "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel 2 "${targets[@]}"
