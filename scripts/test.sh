#!/usr/bin/env bash
# The one command on a fresh Debian machine: installs the packages that are missing, builds the
# project and runs all its tests. Usage: scripts/test.sh [BUILD_FOLDER [CMAKE_OPTION...]]
# (default build folder: build).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libgtest-dev libgmock-dev libpng-dev zlib1g-dev libsdl2-dev libcli11-dev
  libgif-dev console-data xvfb xdotool pkg-config)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi

build=${1:-build}
shift || true
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" -j"$jobs" --output-on-failure
