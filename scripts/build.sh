#!/usr/bin/env bash
# Configures and builds the suite into build/ (installation folder: build/bin).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVAN_BUILD_DIR:-$top/build}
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
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel 2
