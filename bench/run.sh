#!/usr/bin/env bash
# Builds the tools and the benchmark driver in release mode (in build-release/) and prints every
# figure beside its reference. Arguments go to the driver: --rounds N, --only novar,type,start,
# --sizes 64,128,255, --pictures 200,2000, --before DIR (the tools of another build, measured in
# the same rounds).
set -euo pipefail
cd "$(dirname "$0")/.."
# -O2: GCC's -O3 warns falsely (-Wrestrict) in code the warnings-as-errors build cannot take.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  >/dev/null
cmake --build build-release -j"$(nproc)" --target mirak_bench >/dev/null
exec build-release/bin/mirak_bench "$@"
