#!/usr/bin/env bash
# The one command on a fresh Debian machine: installs the packages that are missing, builds the
# project and runs all its tests. Usage: scripts/test.sh [BUILD_FOLDER [CMAKE_OPTION...]]
# (default build folder: build).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${1:-build}
shift || true
# The build's jobs: CMAKE_BUILD_PARALLEL_LEVEL where set (as cmake --build itself reads it), else
# one per processor.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure
