#!/usr/bin/env bash
# Builds the tools and the window benchmark in release mode (in build-release/) and runs it on an
# X server of its own (Xvfb, 1366 x 768, through tests/window/with_xvfb.sh): the share of a core
# and the wake-ups of each waiting window, the time from a key or a click to the pixels beside a
# minimal SDL2 program, and novar drawing in the window beside headless.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  >/dev/null
cmake --build build-release -j6 --target window_bench >/dev/null
exec tests/window/with_xvfb.sh --screen 1366x768 build-release/bin/window_bench
